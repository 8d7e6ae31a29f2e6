// The package's own Version field against the version picked, the installed one, and the one
// dpkg records as installed under the package's name, read from real packages with the real
// dpkg-deb and dpkg-query. dpkg-query reads a package database of this test's own
// (DPKG_ADMINDIR), so whatever the machine has installed plays no part.

#include "transfer/packagecheck.h"

#include "support/signedpackage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The packages are built once in initTestCase() and shared by the rows, which only read them. The
// package database is made anew for each row by adminDir(), so a record from one row cannot
// influence the next.
class TestPackageCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void versionBinding_data();
    void versionBinding();

private:
    // A package database whose status file records `record` ("STATE VERSION" for the test
    // package, "" for nothing, or any other text written as it is), for dpkg-query.
    QString adminDir(const QString &record);
    // Gives the path under which makeSignedPackage() stores a version: "3.13-1" becomes
    // torvex-bp-3.13-1-i386.deb in the test's directory.
    QString package(const QString &version) const
    {
        return m_dir.filePath(QStringLiteral("torvex-bp-%1-i386.deb").arg(version));
    }

    QTemporaryDir m_dir;
    // Number of databases made so far; it gives each one a directory name of its own.
    int m_adminDirs = 0;
};

// Returns the directory to use as DPKG_ADMINDIR. "installed 3.13-1" splits into two parts with a
// known state and becomes a full entry with "Status: install ok installed" and "Version: 3.13-1".
// An empty record splits into one empty part and gives an empty status file, that is, a database
// without packages.
QString TestPackageCheck::adminDir(const QString &record)
{
    const QString dir = m_dir.filePath(QStringLiteral("admin%1").arg(++m_adminDirs));
    QDir().mkpath(dir);
    QByteArray status;
    const QStringList parts = record.split(QLatin1Char(' '));
    // Maps a package state to the wanted action that stands before it in the Status field. Only a
    // package of which just the configuration files remain goes with "deinstall".
    static const QHash<QString, QByteArray> wants{{QStringLiteral("installed"), "install"},
                                                  {QStringLiteral("unpacked"), "install"},
                                                  {QStringLiteral("config-files"), "deinstall"},
                                                  {QStringLiteral("half-configured"), "install"}};
    if (parts.size() == 2 && wants.contains(parts.at(0))) {
        status = "Package: torvex-test-pkg\nStatus: " + wants.value(parts.at(0)) + " ok " +
                 parts.at(0).toUtf8() + "\nVersion: " + parts.at(1).toUtf8() +
                 "\nArchitecture: all\nMaintainer: Torvex Tests <t@torvex.invalid>\n"
                 "Description: throwaway\n\n";
    } else {
        // Whole status entries and deliberately broken text contain more than one blank, so they
        // end up here and are written unchanged.
        status = record.toUtf8();
    }
    QFile f(dir + QStringLiteral("/status"));
    // QVERIFY returns without a value and cannot be used in a function that returns a string, so a
    // failed write ends the program. The file is closed, and its buffer written out, when f goes
    // out of scope.
    if (!f.open(QIODevice::WriteOnly) || f.write(status) != status.size())
        qFatal("cannot write %s", qPrintable(f.fileName()));
    return dir;
}

// QTest calls this before the other tests and runs none of them if it fails, so the rows can rely
// on the packages being there.
void TestPackageCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // dpkg takes 3.13-1 and 3.13-01 for the same version although the texts differ; the rows on
    // versions "written otherwise" need both spellings.
    for (const char *v : {"3.13-1", "3.13-2", "3.13-01", "3.12-5", "3.10-0"})
        QVERIFY(makeSignedPackage(m_dir.path(), QLatin1String(v)));
    QFile text(m_dir.filePath(QStringLiteral("not-a-package.deb")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("<html><body>404 Not Found</body></html>\n");
}

void TestPackageCheck::versionBinding_data()
{
    QTest::addColumn<QString>("file"); // a package version, or a file name in the directory
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("internal");
    QTest::addColumn<PackageRefusal>("refusal");
    QTest::addColumn<QString>("packageVersion");
    QTest::addColumn<QString>("recorded"); // what dpkg records (see adminDir), "" for nothing

    const QString picked = QStringLiteral("3.13-1");
    const QString installed = QStringLiteral("3.12-5");
    QTest::newRow("the version picked")
        << picked << picked << installed << false << PackageRefusal::None << picked << QString();
    QTest::newRow("a reinstall of the installed version")
        << installed << installed << installed << false << PackageRefusal::None << installed
        << QString();
    // The file's version is the one installed, so the order check alone would let it pass; it is
    // refused because it is not what was picked.
    QTest::newRow("an older package under the picked name")
        << installed << picked << installed << false << PackageRefusal::NotPickedVersion
        << installed << QString();
    QTest::newRow("a newer package than the one picked")
        << QStringLiteral("3.13-2") << picked << installed << false
        << PackageRefusal::NotPickedVersion << QStringLiteral("3.13-2") << QString();
    // The picked version is compared as text: 3.13-01 is refused although dpkg would call it equal
    // to 3.13-1. The comparison with dpkg's record further down follows dpkg's order instead.
    QTest::newRow("the same number written otherwise")
        << QStringLiteral("3.13-01") << picked << installed << false
        << PackageRefusal::NotPickedVersion << QStringLiteral("3.13-01") << QString();
    QTest::newRow("the picked version older than the installed one")
        << QStringLiteral("3.10-0") << QStringLiteral("3.10-0") << installed << false
        << PackageRefusal::OlderThanInstalled << QStringLiteral("3.10-0") << QString();
    // The technician's access lifts the ban on older versions. As the next row shows, it does not
    // lift the demand that the package be the version picked.
    QTest::newRow("an older version with the technician's access")
        << QStringLiteral("3.10-0") << QStringLiteral("3.10-0") << installed << true
        << PackageRefusal::None << QStringLiteral("3.10-0") << QString();
    QTest::newRow("a wrong version also with the technician's access")
        << installed << picked << installed << true << PackageRefusal::NotPickedVersion << installed
        << QString();
    // With no readable package there is no version to report, hence the empty packageVersion.
    QTest::newRow("an error page instead of a package")
        << QStringLiteral("not-a-package.deb") << picked << installed << false
        << PackageRefusal::Unreadable << QString() << QString();
    QTest::newRow("no file") << QStringLiteral("missing.deb") << picked << installed << false
                             << PackageRefusal::Unreadable << QString() << QString();

    // dpkg's own record counts too, whatever "last_update.info" says.
    const QString older = QStringLiteral("3.12-5");
    // The installed version is empty here, so the refusal rests on dpkg's record alone: 3.12-5 is
    // older than 3.13-1.
    QTest::newRow("dpkg records a newer version, the version file is damaged")
        << older << older << QString() << false << PackageRefusal::OlderThanInstalled << older
        << QStringLiteral("installed 3.13-1");
    QTest::newRow("dpkg records a newer version than the version file says")
        << older << older << older << false << PackageRefusal::OlderThanInstalled << older
        << QStringLiteral("installed 3.13-1");
    // The picked 3.13-1 is newer than the 3.12-5 passed as installed, yet older than the unpacked
    // 3.13-2. A state short of "installed" must therefore count as well.
    QTest::newRow("a newer version unpacked but not configured")
        << picked << picked << older << false << PackageRefusal::OlderThanInstalled << picked
        << QStringLiteral("unpacked 3.13-2");
    QTest::newRow("a newer version half configured")
        << picked << picked << older << false << PackageRefusal::OlderThanInstalled << picked
        << QStringLiteral("half-configured 3.13-2");
    QTest::newRow("dpkg records the same version")
        << older << older << QString() << false << PackageRefusal::None << older
        << QStringLiteral("installed 3.12-5");
    QTest::newRow("dpkg records the same version written otherwise")
        << picked << picked << older << false << PackageRefusal::None << picked
        << QStringLiteral("installed 3.13-01");
    QTest::newRow("dpkg records an older version")
        << picked << picked << QString() << false << PackageRefusal::None << picked
        << QStringLiteral("installed 3.12-5");
    // As text "3.13" sorts before "3.9"; as numbers 13 is above 9, so 3.13-1 is the newer one and
    // is accepted.
    QTest::newRow("dpkg orders the numbers, not the text")
        << picked << picked << QString() << false << PackageRefusal::None << picked
        << QStringLiteral("installed 3.9-9");
    // In the state config-files the program itself is gone, so the recorded 3.13-1 does not stand
    // in the way of 3.12-5.
    QTest::newRow("only the configuration files of a newer version left")
        << older << older << QString() << false << PackageRefusal::None << older
        << QStringLiteral("config-files 3.13-1");
    QTest::newRow("dpkg records a newer version, with the technician's access")
        << QStringLiteral("3.10-0") << QStringLiteral("3.10-0") << older << true
        << PackageRefusal::None << QStringLiteral("3.10-0") << QStringLiteral("installed 3.13-1");
    // The first entry, 3.12-5, would allow the picked 3.13-1; only the second, 3.13-2, forbids it.
    // A check that stopped at the first entry would give the wrong answer.
    const QString twoArchitectures =
        QStringLiteral("Package: torvex-test-pkg\nStatus: install ok installed\nVersion: 3.12-5\n"
                       "Architecture: amd64\nMulti-Arch: same\nMaintainer: x\nDescription: x\n\n"
                       "Package: torvex-test-pkg\nStatus: install ok unpacked\nVersion: 3.13-2\n"
                       "Architecture: i386\nMulti-Arch: same\nMaintainer: x\nDescription: x\n\n");
    QTest::newRow("two architectures installed, one of them newer")
        << picked << picked << older << false << PackageRefusal::OlderThanInstalled << picked
        << twoArchitectures;
    // A failed query must not be taken for "nothing installed": the package is refused with a kind
    // of its own. Its version is still reported, as the package could be read.
    QTest::newRow("dpkg's database is not readable")
        << picked << picked << older << false << PackageRefusal::InstalledUnknown << picked
        << QStringLiteral("this is no status file\n:::\n");
}

void TestPackageCheck::versionBinding()
{
    QFETCH(QString, file);
    QFETCH(QString, picked);
    QFETCH(QString, installed);
    QFETCH(bool, internal);
    QFETCH(PackageRefusal, refusal);
    QFETCH(QString, packageVersion);
    QFETCH(QString, recorded);
    // Set before the check and replaced in each row, so dpkg-query, which inherits the
    // environment, reads the database of the current row.
    qputenv("DPKG_ADMINDIR", QFile::encodeName(adminDir(recorded)));

    // A value ending in .deb is a file name in the test's directory, other values are versions:
    // "missing.deb" is used as it is, "3.13-2" goes through package().
    const QString path =
        file.endsWith(QLatin1String(".deb")) ? m_dir.filePath(file) : package(file);
    const PackageCheck check = checkPackageVersion(path, picked, installed, internal);
    // QVERIFY2 rather than QCOMPARE, so that a failure prints the reason that the check gave.
    QVERIFY2(check.refusal == refusal, qPrintable(check.reason));
    QCOMPARE(check.ok(), refusal == PackageRefusal::None);
    QCOMPARE(check.packageVersion, packageVersion);
    QCOMPARE(check.packageName,
             packageVersion.isEmpty() ? QString() : QStringLiteral("torvex-test-pkg"));
    // Without an installed version the reason has to name dpkg's record as its source. For
    // "installed 3.13-1" the blank is at index 9 and mid(10) gives "3.13-1", so the text looked
    // for is "dpkg records 3.13-1".
    if (refusal == PackageRefusal::OlderThanInstalled && installed.isEmpty())
        QVERIFY2(check.reason.contains(QStringLiteral("dpkg records ") +
                                       recorded.mid(recorded.indexOf(QLatin1Char(' ')) + 1)),
                 qPrintable(check.reason));
    if (!check.ok()) {
        // The reason names its kind and, where there is one, the version found.
        QVERIFY2(check.reason.startsWith(packageRefusalText(refusal)), qPrintable(check.reason));
        if (!packageVersion.isEmpty())
            QVERIFY2(check.reason.contains(packageVersion), qPrintable(check.reason));
    }
}

QTEST_GUILESS_MAIN(TestPackageCheck)
#include "tst_packagecheck.moc"

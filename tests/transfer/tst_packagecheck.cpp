// The package's own Version field against the version picked and the installed one, read from
// real packages with the real dpkg-deb.

#include "transfer/packagecheck.h"

#include "support/signedpackage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPackageCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void versionBinding_data();
    void versionBinding();

private:
    QString package(const QString &version) const
    {
        return m_dir.filePath(QStringLiteral("torvex-bp-%1-i386.deb").arg(version));
    }

    QTemporaryDir m_dir;
};

void TestPackageCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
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

    const QString picked = QStringLiteral("3.13-1");
    const QString installed = QStringLiteral("3.12-5");
    QTest::newRow("the version picked")
        << picked << picked << installed << false << PackageRefusal::None << picked;
    QTest::newRow("a reinstall of the installed version")
        << installed << installed << installed << false << PackageRefusal::None << installed;
    QTest::newRow("an older package under the picked name")
        << installed << picked << installed << false << PackageRefusal::NotPickedVersion
        << installed;
    QTest::newRow("a newer package than the one picked")
        << QStringLiteral("3.13-2") << picked << installed << false
        << PackageRefusal::NotPickedVersion << QStringLiteral("3.13-2");
    QTest::newRow("the same number written otherwise")
        << QStringLiteral("3.13-01") << picked << installed << false
        << PackageRefusal::NotPickedVersion << QStringLiteral("3.13-01");
    QTest::newRow("the picked version older than the installed one")
        << QStringLiteral("3.10-0") << QStringLiteral("3.10-0") << installed << false
        << PackageRefusal::OlderThanInstalled << QStringLiteral("3.10-0");
    QTest::newRow("an older version with the technician's access")
        << QStringLiteral("3.10-0") << QStringLiteral("3.10-0") << installed << true
        << PackageRefusal::None << QStringLiteral("3.10-0");
    QTest::newRow("a wrong version also with the technician's access")
        << installed << picked << installed << true << PackageRefusal::NotPickedVersion
        << installed;
    QTest::newRow("an error page instead of a package")
        << QStringLiteral("not-a-package.deb") << picked << installed << false
        << PackageRefusal::Unreadable << QString();
    QTest::newRow("no file") << QStringLiteral("missing.deb") << picked << installed << false
                             << PackageRefusal::Unreadable << QString();
}

void TestPackageCheck::versionBinding()
{
    QFETCH(QString, file);
    QFETCH(QString, picked);
    QFETCH(QString, installed);
    QFETCH(bool, internal);
    QFETCH(PackageRefusal, refusal);
    QFETCH(QString, packageVersion);

    const QString path =
        file.endsWith(QLatin1String(".deb")) ? m_dir.filePath(file) : package(file);
    const PackageCheck check = checkPackageVersion(path, picked, installed, internal);
    QVERIFY2(check.refusal == refusal, qPrintable(check.reason));
    QCOMPARE(check.ok(), refusal == PackageRefusal::None);
    QCOMPARE(check.packageVersion, packageVersion);
    if (!check.ok()) {
        // The reason names its kind and, where there is one, the version found.
        QVERIFY2(check.reason.startsWith(packageRefusalText(refusal)), qPrintable(check.reason));
        if (!packageVersion.isEmpty())
            QVERIFY2(check.reason.contains(packageVersion), qPrintable(check.reason));
    }
}

QTEST_GUILESS_MAIN(TestPackageCheck)
#include "tst_packagecheck.moc"

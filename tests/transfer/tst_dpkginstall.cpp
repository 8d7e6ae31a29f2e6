// The window's installation with the real gdebi and dpkg (only apt's index refresh is replaced,
// it would go to the network), on throwaway packages that are purged before and after every
// case: a configuration file edited on the till survives an upgrade without anybody answering
// dpkg, and dpkg's own record of the installed version stops a rollback that a damaged
// "last_update.info" would let through at boot. Needs root; skipped otherwise.

#include "support/signedpackage.h"
#include "support/toolrun.h"
#include "support/updatertest.h"

#include "common/globals.h"
#include "config/configquery.h"
#include "support/httpserver.h"
#include "support/messagecapture.h"
#include "support/testdb.h"
#include "transfer/installer.h"

#include <QProcess>
#include <QScopeGuard>

#include <unistd.h>

namespace {

const QString downloadTitle = QStringLiteral("Download del aggiornamento");
const QString doneTitle = QStringLiteral("Operazione terminata");
const QString conffilePackage = QStringLiteral("torvex-test-conffile");
const QString guardPackage = QStringLiteral("torvex-test-guard");
const QString conffile = QStringLiteral("/etc/torvex-test-conffile/probe.conf");
const QByteArray localEdit = "edited on the till\n";

// "installed 3.12-5", "" when dpkg knows no such package.
QString recorded(const QString &name)
{
    const ToolRun r =
        runTool(QStringLiteral("dpkg-query"),
                {QStringLiteral("--show"),
                 QStringLiteral("--showformat=${db:Status-Status} ${Version}"), name});
    return r.status == 0 ? QString::fromUtf8(r.output).trimmed() : QString();
}

void purge(const QString &name)
{
    const ToolRun r = runTool(QStringLiteral("dpkg"), {QStringLiteral("--purge"), name});
    if (r.status != 0)
        qWarning("dpkg --purge %s: %s", qPrintable(name), r.output.constData());
}

} // namespace

class TestDpkgInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void conffileEditedOnTheTill_data();
    void conffileEditedOnTheTill();
    void rollbackAtBootWithDamagedVersionFile_data();
    void rollbackAtBootWithDamagedVersionFile();

private:
    // The signed package of name and version, also served under /<name>/.
    bool makePackage(const QString &name, const QString &version, const QString &conffileText);
    QString debFile(const QString &name, const QString &version) const
    {
        return m_work.filePath(QStringLiteral("debs/%1/torvex-bp-%2-i386.deb").arg(name, version));
    }
    QString base(const QString &name) const
    {
        return QStringLiteral("http://%1/%2/").arg(m_server.hostAndPort(), name);
    }
    bool browse(TorvexUpgrade &w, TillDir &till, const QStringList &rows, const QString &name);
    static bool waitForEnd(TorvexUpgrade &w);
    static QString lastCritical()
    {
        return ConfigQuery().getString(QStringLiteral("LastCriticalUpdate"), QString());
    }
    void purgeAll();

    TestHttpServer m_server;
    QTemporaryDir m_work;
    bool m_ready = false;
};

bool TestDpkgInstall::makePackage(const QString &name, const QString &version,
                                  const QString &conffileText)
{
    const QString keys = m_work.filePath(QStringLiteral("keys"));
    if (!makeSignedPackage(keys, version, name, conffileText))
        return false;
    const QString made = keys + QStringLiteral("/torvex-bp-%1-i386.deb").arg(version);
    const QString kept = debFile(name, version);
    QDir().mkpath(QFileInfo(kept).path());
    return QFile::rename(made, kept) &&
           m_server.putFile(QLatin1Char('/') + name + QLatin1Char('/') + QFileInfo(kept).fileName(),
                            kept);
}

void TestDpkgInstall::initTestCase()
{
    if (geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/gdebi")))
        QSKIP("needs root and the real gdebi");
    QVERIFY(m_server.isRunning());
    QVERIFY(makePackage(conffilePackage, QStringLiteral("3.12-5"), QStringLiteral("setting=1")));
    // The next version ships the same configuration file, the one after a changed one.
    QVERIFY(makePackage(conffilePackage, QStringLiteral("3.13-1"), QStringLiteral("setting=1")));
    QVERIFY(makePackage(conffilePackage, QStringLiteral("3.13-2"), QStringLiteral("setting=2")));
    QVERIFY(makePackage(guardPackage, QStringLiteral("3.10-1"), QString()));
    QVERIFY(makePackage(guardPackage, QStringLiteral("3.12-5"), QString()));

    const QString conf = m_work.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, readFile(m_work.filePath(QStringLiteral("keys/upgrade.conf"))) +
                                "\n[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=5\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    QVERIFY(!InstallSettings::instance().signatureKeyringsDir().isEmpty());

    const QString bin = m_work.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::link(QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/fakebin/apt"),
                        bin + QStringLiteral("/apt")));
    qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    qunsetenv("DPKG_FORCE");

    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(QStringLiteral("tvx_dpkg_install")));
    hostId = 7;
    m_ready = true;
}

void TestDpkgInstall::purgeAll()
{
    purge(conffilePackage);
    purge(guardPackage);
    QVERIFY2(recorded(conffilePackage).isEmpty() ||
                 recorded(conffilePackage) == QLatin1String("not-installed"),
             qPrintable(recorded(conffilePackage)));
    QVERIFY2(recorded(guardPackage).isEmpty() ||
                 recorded(guardPackage) == QLatin1String("not-installed"),
             qPrintable(recorded(guardPackage)));
    QVERIFY(!QFileInfo::exists(conffile));
}

void TestDpkgInstall::cleanupTestCase()
{
    if (m_ready)
        purgeAll();
}

void TestDpkgInstall::init()
{
    purgeAll();
    m_server.clearControl();
    QVERIFY(m_server.put(releasePath,
                         Pages::releaseInfo({QStringLiteral("3.10-1"), QStringLiteral("3.12-5"),
                                             QStringLiteral("3.13-1"), QStringLiteral("3.13-2")})));
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
}

void TestDpkgInstall::cleanup()
{
    purgeAll();
    for (const char *v : {"3.10-1", "3.12-5", "3.13-1", "3.13-2"})
        QFile::remove(
            FixedPaths::packageFile(QStringLiteral("torvex-bp-%1-i386.deb").arg(QLatin1String(v))));
}

bool TestDpkgInstall::browse(TorvexUpgrade &w, TillDir &till, const QStringList &rows,
                             const QString &name)
{
    if (!m_server.put(listPath, Pages::updateList(rows, base(name))))
        return false;
    return showUpdateList(w, till, m_server.hostAndPort());
}

bool TestDpkgInstall::waitForEnd(TorvexUpgrade &w)
{
    return waitForInstallEnd(w, 120000);
}

void TestDpkgInstall::conffileEditedOnTheTill_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("shipped"); // "" when the package's own file did not change
    QTest::newRow("the package ships a changed file")
        << QStringLiteral("3.13-2") << QByteArray("setting=2\n");
    QTest::newRow("the package ships the same file") << QStringLiteral("3.13-1") << QByteArray();
}

// dpkg would ask whether to keep the edited file; nobody is at the till to answer. The
// upgrade goes through, the technician's edit stays, and the output says what dpkg did.
void TestDpkgInstall::conffileEditedOnTheTill()
{
    QFETCH(QString, version);
    QFETCH(QByteArray, shipped);
    const ToolRun first =
        runTool(QStringLiteral("dpkg"),
                {QStringLiteral("--install"), debFile(conffilePackage, QStringLiteral("3.12-5"))});
    QVERIFY2(first.status == 0, first.output.constData());
    QCOMPARE(readFile(conffile), QByteArray("setting=1\n"));
    {
        QFile edit(conffile);
        QVERIFY(edit.open(QIODevice::Append));
        QCOMPARE(edit.write(localEdit), qint64(localEdit.size()));
    }

    TillDir till("3.12-5\n");
    ModalWatcher watcher;
    watcher.fallbackMs = 60000;
    TorvexUpgrade w;
    QVERIFY(browse(w, till,
                   {QStringLiteral("3.12-5|01/01/2024"), version + QStringLiteral("|01/02/2024")},
                   conffilePackage));
    QCOMPARE(w.versionChoice().selectedVersion(), version);
    watcher.boxes.clear();

    MessageCapture capture;
    QElapsedTimer took;
    took.start();
    form(w).installBtn->click();
    QVERIFY(waitForEnd(w));
    const QString output = form(w).installBrowser->toPlainText();
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QVERIFY2(form(w).installLabel->text() == QLatin1String("Installazione terminata"),
             qPrintable(output));
    QCOMPARE(watcher.titles(), QStringList{doneTitle});
    QVERIFY(w.is_completed());
    QCOMPARE(recorded(conffilePackage), QStringLiteral("installed ") + version);
    QCOMPARE(readFile(QStringLiteral("/opt/torvex-test-conffile/VERSION")),
             version.toUtf8() + '\n');
    // The till's file as the technician left it; the package's own beside it, when it has one.
    QCOMPARE(readFile(conffile), QByteArray("setting=1\n") + localEdit);
    const QString dist = conffile + QStringLiteral(".dpkg-dist");
    QCOMPARE(QFileInfo::exists(dist), !shipped.isEmpty());
    if (!shipped.isEmpty()) {
        QCOMPARE(readFile(dist), shipped);
        // dpkg's note, on its error output, reaches the window with the rest.
        for (const char *note : {"Configuration file '/etc/torvex-test-conffile/probe.conf'",
                                 "Modified (by you or by a script) since installation.",
                                 "Package distributor has shipped an updated version.",
                                 "Keeping old config file as default."})
            QVERIFY2(output.contains(QLatin1String(note)), qPrintable(output));
    } else {
        QVERIFY2(!output.contains(QLatin1String("Configuration file")), qPrintable(output));
    }
    QVERIFY2(!output.contains(QLatin1String("end of file on stdin")), qPrintable(output));
    // The technician's log says how dpkg was told to answer.
    QCOMPARE(capture.lines().filter(QStringLiteral("Installer environment: ")),
             QStringList{QStringLiteral("Installer environment: DPKG_FORCE=") +
                         dpkgDefaultForceFlags() + QStringLiteral(",confdef,confold")});
    QVERIFY(took.elapsed() < 100000);
}

void TestDpkgInstall::rollbackAtBootWithDamagedVersionFile_data()
{
    QTest::addColumn<QString>("before");       // the version dpkg has installed, "" for none
    QTest::addColumn<bool>("databaseDamaged"); // dpkg's status file cannot be parsed
    QTest::addColumn<QString>("reason");       // the refusal box's reason, "" when installed
    QTest::addColumn<QString>("logged");       // in the "Package refused" line
    QTest::newRow("a newer version installed")
        << QStringLiteral("3.12-5") << false
        << QStringLiteral("Il pacchetto scaricato e' piu' vecchio della versione installata.")
        << QStringLiteral("older than the installed version: the package is 3.10-1, dpkg "
                          "records 3.12-5 installed as torvex-test-guard");
    QTest::newRow("the package database unreadable")
        << QString() << true
        << QStringLiteral("Non e' possibile verificare la versione installata.")
        << QStringLiteral("installed version not readable from the package database: the "
                          "package is torvex-test-guard 3.10-1: dpkg-query: error");
    QTest::newRow("the same version installed")
        << QStringLiteral("3.10-1") << false << QString() << QString();
    QTest::newRow("nothing installed") << QString() << false << QString() << QString();
}

// "last_update.info" cut to "3.1" reads as no installed version, and a hostile list marks an
// old, validly signed version critical. At boot the package is refused because dpkg records
// a newer one under its name, or cannot tell; with no such record it is installed as before.
void TestDpkgInstall::rollbackAtBootWithDamagedVersionFile()
{
    QFETCH(QString, before);
    QFETCH(bool, databaseDamaged);
    QFETCH(QString, reason);
    QFETCH(QString, logged);
    if (!before.isEmpty()) {
        const ToolRun first = runTool(QStringLiteral("dpkg"),
                                      {QStringLiteral("--install"), debFile(guardPackage, before)});
        QVERIFY2(first.status == 0, first.output.constData());
        QCOMPARE(recorded(guardPackage), QStringLiteral("installed ") + before);
    }
    // A package database of its own for the program only (the test's own dpkg calls name the
    // machine's), whose status file is garbage.
    QTemporaryDir damaged;
    if (databaseDamaged) {
        QVERIFY(writeFile(damaged.filePath(QStringLiteral("status")), "not a status file\n:::\n"));
        qputenv("DPKG_ADMINDIR", QFile::encodeName(damaged.path()));
    }
    const auto restore = qScopeGuard([] { qunsetenv("DPKG_ADMINDIR"); });

    TillDir till("3.1");
    ModalWatcher watcher;
    watcher.fallbackMs = 60000;
    TorvexUpgrade w;
    w.check_critical(true);
    QVERIFY(browse(w, till, {QStringLiteral("3.10-1|01/03/2024|critical")}, guardPackage));
    QCOMPARE(w.versionChoice().installedVersion(), QString());
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.10-1"));
    QVERIFY(w.isVisible());
    watcher.boxes.clear();

    MessageCapture capture;
    form(w).installBtn->click();
    QVERIFY(waitForEnd(w));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    qunsetenv("DPKG_ADMINDIR");
    const QString installedFile = QStringLiteral("/opt/torvex-test-guard/VERSION");
    if (!reason.isEmpty()) {
        QCOMPARE(watcher.titles(), QStringList{downloadTitle});
        QCOMPARE(watcher.boxes.constFirst().reason, reason);
        QCOMPARE(recorded(guardPackage),
                 before.isEmpty() ? QString() : QStringLiteral("installed ") + before);
        QCOMPARE(readFile(installedFile), before.isEmpty() ? QByteArray() : before.toUtf8() + '\n');
        QCOMPARE(lastCritical(), QStringLiteral("3.0-0"));
        QVERIFY(!w.is_completed());
        QVERIFY(!QFile::exists(till.filePath(QStringLiteral("finalized"))));
        QVERIFY(!QFileInfo::exists(
            FixedPaths::packageFile(QStringLiteral("torvex-bp-3.10-1-i386.deb"))));
        const QStringList lines = capture.lines().filter(QStringLiteral("Package refused"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.constFirst().contains(logged), qPrintable(lines.constFirst()));
        QVERIFY2(w.outcome().startsWith(QStringLiteral("failed: package of 3.10-1 refused: ") +
                                        logged.left(20)),
                 qPrintable(w.outcome()));
    } else {
        QCOMPARE(watcher.titles(), QStringList{doneTitle});
        QCOMPARE(recorded(guardPackage), QStringLiteral("installed 3.10-1"));
        QCOMPARE(readFile(installedFile), QByteArray("3.10-1\n"));
        QCOMPARE(lastCritical(), QStringLiteral("3.10-1"));
        QVERIFY(w.is_completed());
    }
}

QTEST_MAIN(TestDpkgInstall)
#include "tst_dpkginstall.moc"

// The package a hostile update server hands out: a validly signed older package under the name
// of the newer critical version picked, or one whose control file names another version. The
// real program, on a real X display (Xvfb) and driven by clicks as a person would, refuses it
// like a broken download in normal and in critical mode: nothing is installed and the critical
// update is not recorded as done, so it is offered again. The picked version itself installs.

#include "faulttest.h"

#include "common/globals.h"
#include "config/configquery.h"
#include "fetch/packagedownloadcache.h"
#include "support/testdb.h"
#include "support/xdisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

namespace {

const QString database = QStringLiteral("tvx_faults_package");

enum class Outcome
{
    Refused,        // downloaded whole, refused before any installer runs
    DownloadFailed, // the download itself failed
    Installed
};

} // namespace

class TestFaultPackage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void servedPackage_data();
    void servedPackage();

private:
    QString lastCritical()
    {
        return ConfigQuery().getString(QStringLiteral("LastCriticalUpdate"), QString());
    }

    TestHttpServer m_server;
    QTemporaryDir m_work;
    QString m_keys;
};

void TestFaultPackage::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(QFile::exists(QStringLiteral(TORVEX_EXE)));
    for (const char *tool : {"Xvfb", "xdotool", "matchbox-window-manager"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    m_keys = m_work.filePath(QStringLiteral("keys"));
    for (const char *version : {"3.13-1", "3.12-5", "3.13-2"})
        QVERIFY(makeSignedPackage(m_keys, QLatin1String(version)));
    QVERIFY(m_server.put(releasePath,
                         Pages::releaseInfo({QStringLiteral("3.12-5"), QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(listPath, Faults::twoVersions(m_server, true)));
    QVERIFY(Faults::useSettings(m_work.filePath(QStringLiteral("upgrade.conf")),
                                readFile(m_keys + QStringLiteral("/upgrade.conf")), m_server));
    Faults::useFakeTools();

    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(database));
    hostId = 7;
}

void TestFaultPackage::servedPackage_data()
{
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QString>("inside");      // the version of the package served as 3.13-1
    QTest::addColumn<QByteArray>("settings"); // more installation settings of [update]
    QTest::addColumn<Outcome>("outcome");

    // The test package is about 1 KB, the pages are smaller.
    const QByteArray none;
    for (const bool critical : {false, true}) {
        const QString mode = critical ? QStringLiteral(", critical mode") : QString();
        auto row = [&](const char *name, const char *inside, const QByteArray &settings,
                       Outcome outcome) {
            QTest::newRow(qPrintable(QLatin1String(name) + mode))
                << critical << QString::fromLatin1(inside) << settings << outcome;
        };
        row("older package under the picked name", "3.12-5", none, Outcome::Refused);
        row("other version in the control file", "3.13-2", none, Outcome::Refused);
        row("the version picked", "3.13-1", none, Outcome::Installed);
        row("package over its size limit", "3.13-1", "max_package_bytes=1000\n",
            Outcome::DownloadFailed);
        // The bound of the pages is not the one of a package.
        row("package over the pages' size limit", "3.13-1", "max_text_bytes=900\n",
            Outcome::Installed);
    }
}

void TestFaultPackage::servedPackage()
{
    QFETCH(bool, critical);
    QFETCH(QString, inside);
    QFETCH(QByteArray, settings);
    QFETCH(Outcome, outcome);
    const bool installs = outcome == Outcome::Installed;
    // The settings end with their [update] part: more keys of it go at the end.
    const QString conf = m_work.filePath(QStringLiteral("run.conf"));
    QVERIFY(writeFile(conf, readFile(m_work.filePath(QStringLiteral("upgrade.conf"))) + settings));
    QVERIFY(m_server.putFile(Faults::packagePath,
                             m_keys + QStringLiteral("/torvex-bp-%1-i386.deb").arg(inside)));
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
    const QString toolsLog = m_work.filePath(QStringLiteral("tools.log"));
    QFile::remove(toolsLog);
    qputenv("FAKE_TOOLS_LOG", toolsLog.toLocal8Bit());
    const QString local = FixedPaths::packageFile(Faults::package);
    QFile::remove(local);
    QVERIFY(QDir(PackageDownloadCache::baseDir()).removeRecursively());

    XDisplay display;
    QVERIFY(display.start());
    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));

    QProcess program;
    QProcessEnvironment env = display.environment();
    env.insert(QStringLiteral("TORVEX_FORCED_HOST_ID"), QStringLiteral("7"));
    env.insert(QStringLiteral("MYSQL_TCP_PORT"), QString::number(TestDb::port()));
    env.insert(QStringLiteral("TORVEX_UPGRADE_CONF"), conf);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(till.path());
    program.setStandardOutputFile(QProcess::nullDevice());
    QStringList args{QStringLiteral("torvexdb")};
    if (critical)
        args << QStringLiteral("critical");
    program.start(QStringLiteral(TORVEX_EXE), args);
    QVERIFY(program.waitForStarted(10000));
    auto stop = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });

    // The critical update is announced in both modes.
    const QByteArray notice =
        display.waitWindow(QStringLiteral("Verifica aggiornamenti"), 30000, program);
    QVERIFY2(!notice.isEmpty(), program.readAllStandardError().constData());
    display.pressReturn(notice);
    const QByteArray main =
        display.waitWindow(QStringLiteral("Aggiornamenti Torvex"), 10000, program);
    QVERIFY(!main.isEmpty());
    QThread::msleep(500);
    display.click(main, 80, 31); // "Installa"

    const QString expected =
        installs ? QStringLiteral("Operazione terminata") : Faults::downloadTitle;
    const QByteArray box = display.waitWindow(
        QStringLiteral("Operazione terminata|Errore critico|") + Faults::downloadTitle, 60000,
        program);
    QVERIFY2(!box.isEmpty(), program.readAllStandardError().constData());
    const QByteArray title =
        display.xdotool({QStringLiteral("getwindowname"), QString::fromLatin1(box)}).trimmed();
    QCOMPARE(QString::fromUtf8(title), expected);
    display.pressReturn(box);
    // "Esci" (pressed again should a click come too early for the window).
    for (int attempt = 0; attempt < 5 && program.state() != QProcess::NotRunning; ++attempt) {
        QThread::msleep(1000);
        display.click(main, -80, 31);
        program.waitForFinished(3000);
    }
    QVERIFY(program.waitForFinished(10000) || program.state() == QProcess::NotRunning);
    const QByteArray errors = program.readAllStandardError();

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // Completed after the installation, and in critical mode after a failed download, which
    // ends the run there; a refused package leaves the run uncompleted in both modes.
    const bool completed = installs || (critical && outcome == Outcome::DownloadFailed);
    QCOMPARE(program.exitCode(), completed ? 0 : 1);
    QCOMPARE(QFileInfo::exists(toolsLog), installs);
    QCOMPARE(lastCritical(), installs ? QStringLiteral("3.13-1") : QStringLiteral("3.0-0"));
    QCOMPARE(QFileInfo::exists(till.filePath(QStringLiteral("finalized"))), installs);
    if (!installs)
        QVERIFY(!QFileInfo::exists(local));
    if (outcome == Outcome::Refused) {
        QVERIFY2(errors.contains("Package refused: not the picked version: the package is " +
                                 inside.toUtf8() + ", 3.13-1 was picked"),
                 errors.constData());
    } else if (outcome == Outcome::DownloadFailed) {
        QVERIFY2(errors.contains("Request of phase 3 failed: too large: announced"),
                 errors.constData());
    }
}

QTEST_MAIN(TestFaultPackage)
#include "tst_faultpackage.moc"

// Critical mode from end to end: the real program, started as the till's start-up script
// does it, against the private database and a local update server.

#include "support/updatertest.h"

#include "common/globals.h"
#include "config/configquery.h"
#include "support/httpserver.h"
#include "support/testdb.h"

#include <QJsonObject>
#include <QProcess>

namespace {

// Runs the real program in critical mode once per data row and checks how it ends and what it
// asked of a local HTTP server. The setup publishes the release page, points the program at the
// server through a configuration file and prepares the database. Each row then sets the server's
// answers, the recorded "LastCriticalUpdate" and the till's network state before the program
// starts. The result is read from outside: the exit code, or a process still running, and the
// server's request log.
const QString database = QStringLiteral("tvx_updater_critical");

} // namespace

class TestUpdaterCritical : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void criticalRun_data();
    void criticalRun();

private:
    TestHttpServer m_server;
    // Must outlive every row: TORVEX_UPGRADE_CONF keeps pointing at the file written in here.
    QTemporaryDir m_conf;
};

void TestUpdaterCritical::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(QFile::exists(QStringLiteral(TORVEX_EXE)));
    const QString conf = m_conf.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, "[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=2\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo({QStringLiteral("3.13-1")})));

    // A skip in initTestCase skips every row, so without the database the program is never
    // started.
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(database));
    hostId = 7; // the station the program runs as
}

void TestUpdaterCritical::criticalRun_data()
{
    QTest::addColumn<int>("network");
    QTest::addColumn<bool>("releaseFails");
    QTest::addColumn<QString>("criticalFlag"); // of the row of 3.13-1
    QTest::addColumn<QString>("lastCritical");
    QTest::addColumn<int>("exitCode"); // -1: still running, the window waits for the user
    // Leaves out the request for the signed index, which the check at the end adds.
    QTest::addColumn<int>("requests");

    const QString critical = QStringLiteral("critical");
    const QString normal = QStringLiteral("normal");
    QTest::newRow("no network") << 1 << false << critical << QString() << 1 << 0;
    // A failed release request still exits with 0, unlike the missing network, and the list is not
    // asked for.
    QTest::newRow("request fails") << 0 << true << critical << QString() << 0 << 1;
    QTest::newRow("nothing critical") << 0 << false << normal << QString() << 0 << 2;
    QTest::newRow("critical update handled already")
        << 0 << false << critical << QStringLiteral("3.13-1") << 0 << 2;
    // Differs from the row above only in the recorded version: 3.13-1 is newer than 3.10-0, so the
    // window stays open.
    QTest::newRow("critical update pending")
        << 0 << false << critical << QStringLiteral("3.10-0") << -1 << 2;
}

void TestUpdaterCritical::criticalRun()
{
    QFETCH(int, network);
    QFETCH(bool, releaseFails);
    QFETCH(QString, criticalFlag);
    QFETCH(QString, lastCritical);
    QFETCH(int, exitCode);
    QFETCH(int, requests);

    // The server is shared by the rows; without this the 500 set for "request fails" would reach
    // the later ones.
    m_server.clearControl();
    if (releaseFails)
        m_server.setControl(releasePath, QJsonObject{{QStringLiteral("status"), 500}});
    const QString base = QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort());
    QVERIFY(m_server.put(listPath,
                         Pages::updateList({QStringLiteral("3.12-5|01/01/2024"),
                                            QStringLiteral("3.13-1|01/02/2024|") + criticalFlag},
                                           base)));
    ConfigQuery config;
    // An empty value stands for no record at all, so what an earlier row stored has to be removed.
    if (lastCritical.isEmpty())
        config.removeString(QStringLiteral("LastCriticalUpdate"));
    else
        config.setString(QStringLiteral("LastCriticalUpdate"), lastCritical);

    TillDir till;
    till.setNetwork(network, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));

    QProcess program;
    // Taken before the start, so that only this run's requests are compared below.
    const int before = m_server.requests().size();
    till.startCriticalRun(program, TestDb::port());
    QVERIFY(program.waitForStarted(10000));

    if (exitCode < 0) {
        // The window is up with the critical notice: the program waits for the user.
        QVERIFY(!program.waitForFinished(4000));
        // Nobody answers the window, so the process is ended here and waited for before its
        // QProcess is destroyed.
        program.kill();
        QVERIFY(program.waitForFinished(10000));
    } else {
        QVERIFY(program.waitForFinished(30000));
        // Checked first because the exit code means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
    }
    // The signed index is asked for first; this server publishes none.
    const QStringList seen = m_server.requests().mid(before);
    // With the index counted, 2 expected requests give 3 in the log and 1 gives 2; 0 means not
    // even the index was asked for.
    QCOMPARE(seen.size(), requests > 0 ? requests + 1 : 0);
    if (requests > 0)
        QCOMPARE(seen.constFirst(), QStringLiteral("/download/torvex/torvex_index.asc"));
    if (requests == 2)
        QCOMPARE(seen.constLast(), listPath);
}

QTEST_MAIN(TestUpdaterCritical)
#include "tst_updatercritical.moc"

// The critical check of the till's start-up against an update server that stops answering
// mid-request: the program gives up after the stall timeout and ends as after any failed
// request, instead of holding up the start-up.

#include "faulttest.h"

#include "support/testdb.h"

#include <QJsonObject>

namespace {

const QString database = QStringLiteral("tvx_faults_critical");

} // namespace

class TestFaultCritical : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void stalledServer_data();
    void stalledServer();

private:
    TestHttpServer m_server;
    QTemporaryDir m_conf;
};

void TestFaultCritical::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(QFile::exists(QStringLiteral(TORVEX_EXE)));
    QVERIFY(Faults::useSettings(m_conf.filePath(QStringLiteral("upgrade.conf")), QByteArray(),
                                m_server));
    QVERIFY(m_server.put(Faults::releasePath, Pages::releaseInfo({QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(Faults::listPath, Faults::twoVersions(m_server, true)));
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::createDatabase(database));
}

void TestFaultCritical::stalledServer_data()
{
    QTest::addColumn<QString>("stalled");
    QTest::newRow("release information") << Faults::releasePath;
    QTest::newRow("update list") << Faults::listPath;
}

void TestFaultCritical::stalledServer()
{
    QFETCH(QString, stalled);
    m_server.clearControl();
    m_server.setControl(stalled, QJsonObject{{QStringLiteral("stall"), true}});

    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    QProcess program;
    const int before = m_server.requests().size();
    till.startCriticalRun(program, TestDb::port());
    QVERIFY(program.waitForStarted(10000));

    // A stall timeout of one second: well within this the program has ended (the default
    // timeout would hold it for a minute).
    const bool ended = program.waitForFinished(10000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    QVERIFY2(ended, "the program still waits for the stalled server");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QStringList seen = m_server.requests().mid(before);
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.constLast(), stalled);
}

QTEST_MAIN(TestFaultCritical)
#include "tst_faultcritical.moc"

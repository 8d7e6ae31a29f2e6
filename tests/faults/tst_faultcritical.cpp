// The critical check of the till's start-up against an update server that misbehaves: it stops
// answering, drips a byte now and then, sends more than any page may hold, cuts the transfer
// or breaks its framing. The real program gives up in bounded time, ends as after any failed
// request, and leaves nothing of the broken transfer behind.

#include "faulttest.h"

#include "support/testdb.h"

#include <QElapsedTimer>
#include <QJsonObject>

namespace {

const QString database = QStringLiteral("tvx_faults_critical");
// The settings' stall timeout, in seconds, and the largest page accepted.
constexpr int stallSeconds = 2;
constexpr int maxTextBytes = 16384;
// The longest one request of the check may take, in seconds.
constexpr int requestSeconds = 3;

} // namespace

class TestFaultCritical : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void brokenTransfer_data();
    void brokenTransfer();
    void checkAsAWholeIsBounded();

private:
    void servePages();

    TestHttpServer m_server;
    QTemporaryDir m_conf;
};

void TestFaultCritical::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(QFile::exists(QStringLiteral(TORVEX_EXE)));
    const QString conf = m_conf.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, "[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=" + QByteArray::number(stallSeconds) +
                                "\nmax_text_bytes=" + QByteArray::number(maxTextBytes) +
                                "\nrequest_timeout_s=" + QByteArray::number(requestSeconds) +
                                "\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::createDatabase(database));
}

void TestFaultCritical::servePages()
{
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo({QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(listPath, Faults::twoVersions(m_server, true)));
}

void TestFaultCritical::brokenTransfer_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<int>("bodyBytes"); // > 0: the page is replaced by one of that size

    auto rows = [](const char *what, const QJsonObject &control, int bodyBytes = 0) {
        const struct
        {
            const char *name;
            QString path;
        } pages[] = {{"release information", releasePath},
                     {"update list", listPath}};
        for (const auto &page : pages) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1: %2").arg(QLatin1String(page.name), QLatin1String(what))))
                << page.path << control << bodyBytes;
        }
    };
    const QJsonValue yes(true);
    rows("stalled", {{QStringLiteral("stall"), yes}});
    // Never a second of silence, so only the rate tells that it will take for ever.
    rows("dripping a byte every 0.3 s", {{QStringLiteral("drip"), 0.3}});
    rows("too large, length announced", {}, 3 * maxTextBytes);
    rows("too large, no length announced", {{QStringLiteral("chunked"), yes}}, 3 * maxTextBytes);
    rows("cut short", {{QStringLiteral("cut"), yes}});
    // Unpacked on the way, the half that came would read as a whole, shorter page.
    rows("gzip body cut at half", {{QStringLiteral("gzip"), yes}, {QStringLiteral("cut"), yes}});
    // Steadily above the lowest rate, but far longer than one request may take.
    rows("trickle just above the lowest rate", {{QStringLiteral("rate"), 1300}}, 12000);
    rows("absurd chunk size, then silence",
         {{QStringLiteral("bad_chunk"), QStringLiteral("ffffffffffffffffffff")}});
    rows("absurd chunk size, silence, then the connection closes",
         {{QStringLiteral("bad_chunk"), QStringLiteral("7fffffffffffffff")},
          {QStringLiteral("then_close"), 0.5}});
}

void TestFaultCritical::brokenTransfer()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, control);
    QFETCH(int, bodyBytes);
    servePages();
    if (bodyBytes > 0)
        QVERIFY(m_server.put(path, QByteArray(bodyBytes, 'x')));
    m_server.clearControl();
    if (!control.isEmpty())
        m_server.setControl(path, control);
    const bool releaseFails = path == releasePath;
    const QString stored =
        releaseFails ? FixedPaths::releaseInfoFile() : FixedPaths::updateListFile();
    QFile::remove(FixedPaths::releaseInfoFile());
    QFile::remove(FixedPaths::updateListFile());

    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    QProcess program;
    const int before = m_server.requests().size();
    till.startCriticalRun(program, TestDb::port(), true);
    QVERIFY(program.waitForStarted(10000));

    // From the moment the broken request reaches the server, the program has ended within
    // about twice the stall timeout (the default timeout would hold it for minutes, a drip
    // for ever).
    QElapsedTimer total;
    total.start();
    QElapsedTimer sinceRequest;
    while (program.state() != QProcess::NotRunning && total.elapsed() < 30000) {
        program.waitForFinished(20);
        if (!sinceRequest.isValid() && m_server.requests().mid(before).contains(path))
            sinceRequest.start();
    }
    const bool ended = program.state() == QProcess::NotRunning;
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(ended, "the program still waits for the broken transfer");
    QVERIFY(sinceRequest.isValid());
    QVERIFY2(
        sinceRequest.elapsed() < 2 * stallSeconds * 1000,
        qPrintable(QStringLiteral("ended %1 ms after the request").arg(sinceRequest.elapsed())));

    // Ended as after any failed request of the check: completed, nothing shown.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QStringList seen = m_server.requests().mid(before);
    QCOMPARE(seen.constLast(), path);
    // After the signed index, which this server does not publish.
    QCOMPARE(seen.size(), releaseFails ? 2 : 3);
    const QByteArray failed =
        "Request of phase " + QByteArray::number(releaseFails ? 1 : 2) + " failed";
    QVERIFY2(errors.contains(failed), errors.constData());
    // Nothing of the broken body is left; what came whole before it stays.
    QVERIFY(!QFileInfo::exists(stored));
    QCOMPARE(QFileInfo::exists(FixedPaths::releaseInfoFile()), !releaseFails);
}

// Each page within its own bound, both together over the check's: the run still ends when the
// check's time is up.
void TestFaultCritical::checkAsAWholeIsBounded()
{
    servePages();
    // About 2.5 s each at 1,300 bytes a second; each request may take 3 s, the check 4 s.
    QVERIFY(m_server.put(releasePath, QByteArray(3200, 'r')));
    m_server.clearControl();
    for (const QString &path : {releasePath, listPath})
        m_server.setControl(path, {{QStringLiteral("rate"), 1300}});
    QString list = QString::fromUtf8(Faults::twoVersions(m_server, true));
    list += QString(3200 - list.size(), QLatin1Char(' '));
    QVERIFY(m_server.put(listPath, list.toUtf8()));
    const QString conf = m_conf.filePath(QStringLiteral("check.conf"));
    QVERIFY(writeFile(conf, "[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=2\nrequest_timeout_s=3\ncheck_timeout_s=4\n"));
    const QByteArray saved = qgetenv("TORVEX_UPGRADE_CONF");
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    auto restore = qScopeGuard([&] { qputenv("TORVEX_UPGRADE_CONF", saved); });

    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    QProcess program;
    const int before = m_server.requests().size();
    till.startCriticalRun(program, TestDb::port(), true);
    QVERIFY(program.waitForStarted(10000));
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(ended, "the program still waits for the slow server");
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(m_server.requests().mid(before).size(), 3); // the index (none), the two pages
    // The release information came whole; the list was cut off at the check's bound.
    QVERIFY2(errors.contains("Request of phase 2 failed: too slow: not complete after"),
             errors.constData());
    QVERIFY(QFileInfo::exists(FixedPaths::releaseInfoFile()));
    QVERIFY(!QFileInfo::exists(FixedPaths::updateListFile()));
}

QTEST_MAIN(TestFaultCritical)
#include "tst_faultcritical.moc"

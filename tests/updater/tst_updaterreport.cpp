// The run's report to the vendor, from the till to the vendor's fleet report: the program
// itself (critical mode) and the real start-up driven through its window (report_driver) run
// against trees served by the real web server (scripts/serve), each ending with one report in
// the server's access log; a report the server could not take waits for the next run; and
// scripts/fleet-report reads the logs of those runs back.

#include "support/servedtree.h"
#include "support/signedpackage.h"
#include "support/testdb.h"
#include "support/toolrun.h"
#include "support/updatertest.h"

#include "config/configquery.h"
#include "config/shopid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QUrlQuery>

namespace {

// Publishes two signed package versions into two served trees, runs the program or its driver
// against them and reads the resulting reports from the servers' access logs. The second tree
// loses its newer package after publishing, which gives a download that fails. run hands over its
// folders through environment variables, and waitForReports polls a log with reportsIn until
// enough reports have arrived. Logs grow across the tests, so each test counts from the number it
// found at its start. The last test evaluates what the earlier ones left in the logs, so the order
// of the test functions matters.
const QString database = QStringLiteral("tvx_updater_report");
// The query starts right after this text, and log lines without it are other requests.
const QByteArray reportMark = "GET /download/torvex/torvex_report?";

// The reports of an access log, as query items, with the line's status and User-Agent.
struct Report
{
    QUrlQuery query;
    QByteArray status;
    QByteArray agent;
    // A missing item and an empty one both give an empty string, so a row that expects nothing
    // accepts either.
    QString item(const char *name) const
    {
        return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    }
};

QList<Report> reportsIn(const QString &log)
{
    QList<Report> out;
    for (const QByteArray &line : readFile(log).split('\n')) {
        const qsizetype at = line.indexOf(reportMark);
        if (at < 0)
            continue;
        // The query ends at the space before the protocol. For "...torvex_report?a=1&b=2 HTTP/1.1"
        // 204 ..." it is a=1&b=2, and the rest of the line begins with that space, which makes the
        // status item 2 when split at spaces: empty, protocol, 204.
        const qsizetype end = line.indexOf(' ', at + reportMark.size());
        const QByteArray query = line.mid(at + reportMark.size(), end - at - reportMark.size());
        // The line ends with the quoted agent, so splitting at the quotes leaves it second to
        // last, before what follows the closing quote. Counting from the end does not depend on
        // the quoted fields in between.
        const QList<QByteArray> quoted = line.mid(end).split('"');
        // "request" status bytes "range" "forwarded" "agent"
        out.append({QUrlQuery(QString::fromLatin1(query)), line.mid(end).split(' ').value(2),
                    quoted.value(quoted.size() - 2)});
    }
    return out;
}

// Builds the expected shop and till ids: the first 16 hex digits of the SHA-256, that is 64 of its
// 256 bits.
QString hashed(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

// Both trees, their keys and the caches of all runs stay for the whole class, so a later test can
// read what an earlier one caused.
class TestUpdaterReport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void reportOfEachOutcome_data();
    void reportOfEachOutcome();
    void queuedWhileTheServerIsDownSentByTheNextRun();
    void fleetReportNamesVersionsAndFailures();

private:
    // One run in a till of its own (cache folder `cache`): the program in critical mode, or the
    // driver with `drive`; network: the server the network script names.
    int run(const QString &drive, const QString &network, const QString &cache,
            const QByteArray &lastUpdate = "3.12-5\n");
    // Waits until log holds `count` reports (lighttpd writes its log a little late).
    QList<Report> waitForReports(const QString &log, int count);

    // Declared before the servers and therefore destroyed after them, as the folders they serve
    // lie inside it.
    QTemporaryDir m_work;
    QString m_keys;
    std::unique_ptr<ServedTree> m_good;
    // Still lists 3.13-0 but no longer has its package file.
    std::unique_ptr<ServedTree> m_noPackage;
    QStringList m_logs;
};

void TestUpdaterReport::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(TORVEX_EXE)));
    QVERIFY(QFile::exists(QStringLiteral(REPORT_DRIVER)));
    m_keys = m_work.filePath(QStringLiteral("keys"));
    const QString in = m_work.filePath(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    // Both packages are signed with the keys in one folder and then copied to a folder that holds
    // nothing else, which is what gets published.
    for (const char *v : {"3.12-5", "3.13-0"}) {
        QVERIFY(makeSignedPackage(m_keys, QString::fromLatin1(v)));
        const QString name = QStringLiteral("torvex-bp-%1-i386.deb").arg(QString::fromLatin1(v));
        QVERIFY(QFile::copy(m_keys + QLatin1Char('/') + name, in + QLatin1Char('/') + name));
    }
    const QString notes = m_work.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, "version 3.12-5 01/03/2024\nnew: Funzione 3.12-5\n\n"
                             "version 3.13-0 01/04/2024\nnew: Novita' 3.13-0\n"));
    for (const char *name : {"good", "nopackage"}) {
        const QString out = m_work.filePath(QString::fromLatin1(name));
        QVERIFY(QDir().mkpath(out));
        // The server has to run before publishing, because the publish script is given its address
        // for the package links.
        auto served = std::make_unique<ServedTree>(out);
        QVERIFY2(served->isRunning(), "scripts/serve did not start");
        // No deltas are asked for, which fits the "full" that the installed row expects as the way
        // of the update.
        const ToolRun publish =
            runTool(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/publish"),
                    {QStringLiteral("--verify-key"),
                     QString::fromLatin1(readFile(m_keys + QStringLiteral("/keyid"))).trimmed(),
                     QStringLiteral("--gnupghome"), m_keys + QStringLiteral("/gnupg"),
                     QStringLiteral("--deltas"), QStringLiteral("0"), in, notes,
                     served->url(QStringLiteral("/pkgs")), out},
                    120000);
        QVERIFY2(publish.status == 0, publish.output.constData());
        m_logs << served->accessLog();
        (qstrcmp(name, "good") == 0 ? m_good : m_noPackage) = std::move(served);
    }
    // Removed only after publishing, so the lists still offer 3.13-0 and the program finds out at
    // the download, with a 404.
    QVERIFY(
        QFile::remove(m_work.filePath(QStringLiteral("nopackage/pkgs/torvex-bp-3.13-0-i386.deb"))));

    const QString conf = m_work.filePath(QStringLiteral("upgrade.conf"));
    // The settings that belong to the signing keys come first; the added section turns reports on
    // and shortens the stall timeout.
    QVERIFY(writeFile(conf, readFile(m_keys + QStringLiteral("/upgrade.conf")) +
                                "\n[update]\nreport=on\nstall_timeout_s=5\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    // Put in front, so that commands in the test folder are found before the system's own of the
    // same name.
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + qgetenv("PATH"));

    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(database));
}

void TestUpdaterReport::cleanupTestCase()
{
    // Either pointer is still null when the preparation ended before that tree was stored.
    for (auto *tree : {m_good.get(), m_noPackage.get()}) {
        if (tree)
            tree->stop();
    }
}

// Returns the exit code, or -1 when the program did not start or did not end within 90 seconds.
// The till is gone when this returns, while the cache folder belongs to the caller and survives;
// that is how a report kept by one run can reach the next.
int TestUpdaterReport::run(const QString &drive, const QString &network, const QString &cache,
                           const QByteArray &lastUpdate)
{
    TillDir till(lastUpdate);
    till.setNetwork(0, network.toUtf8() + "\n");
    writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database));
    const QString tmp = till.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    QDir().mkpath(cache);
    // Leaves the cache folder open to its owner only, whatever the umask gave it when it was made.
    QFile::setPermissions(cache,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess program;
    // These must be set before the copy of the environment is taken for the driver below, or it
    // would get the values of the previous run.
    qputenv("TORVEX_TMP_DIR", tmp.toLocal8Bit());
    qputenv("TORVEX_CACHE_DIR", cache.toLocal8Bit());
    qputenv("REPORT_DRIVE", drive.toLocal8Bit());
    if (drive.isEmpty()) {
        till.startCriticalRun(program, TestDb::port(), true);
    } else {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYSQL_TCP_PORT"), QString::number(TestDb::port()));
        // The driver's window needs no display this way.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The fixed host id makes the till's hash predictable; the expected value ends in ":7" for
        // this reason.
        env.insert(QStringLiteral("TORVEX_FORCED_HOST_ID"), QStringLiteral("7"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(till.path());
        program.start(QStringLiteral(REPORT_DRIVER), {QStringLiteral("torvexdb")});
    }
    if (!program.waitForFinished(90000)) {
        program.kill();
        program.waitForFinished(5000);
        return -1;
    }
    return program.exitCode();
}

// On a timeout it returns what has arrived, so the caller's comparison shows the actual number. It
// may also return more than asked for, which is why callers check the exact size.
QList<Report> TestUpdaterReport::waitForReports(const QString &log, int count)
{
    QList<Report> reports;
    (void)QTest::qWaitFor(
        [&] {
            // The whole log is read again at each try.
            reports = reportsIn(log);
            return reports.size() >= count;
        },
        15000);
    return reports;
}

void TestUpdaterReport::reportOfEachOutcome_data()
{
    QTest::addColumn<QString>("drive"); // "": critical mode; else the driver's part
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("fail");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("way");
    const QString none;
    // Here pick is the version chosen and to the version the till has at the end: both are 3.13-0
    // after an install, while a failed or cancelled download keeps to at 3.12-5.
    QTest::newRow("installed") << QStringLiteral("install") << QStringLiteral("good")
                               << QStringLiteral("installed") << none << QStringLiteral("3.13-0")
                               << QStringLiteral("3.13-0") << QStringLiteral("full");
    QTest::newRow("download failed: the package is missing")
        << QStringLiteral("install") << QStringLiteral("nopackage") << QStringLiteral("failed")
        << QStringLiteral("download-http-404") << QStringLiteral("3.13-0")
        << QStringLiteral("3.12-5") << none;
    QTest::newRow("download cancelled")
        << QStringLiteral("cancel") << QStringLiteral("good") << QStringLiteral("cancelled") << none
        << QStringLiteral("3.13-0") << QStringLiteral("3.12-5") << none;
    // Critical mode picks nothing here although 3.13-0 is published, so pick stays empty and the
    // till remains on 3.12-5.
    QTest::newRow("nothing to do: no critical update pending")
        << none << QStringLiteral("good") << QStringLiteral("nothing") << none << none
        << QStringLiteral("3.12-5") << none;
}

void TestUpdaterReport::reportOfEachOutcome()
{
    QFETCH(QString, drive);
    QFETCH(QString, tree);
    QFETCH(QString, outcome);
    QFETCH(QString, fail);
    QFETCH(QString, pick);
    QFETCH(QString, to);
    QFETCH(QString, way);
    // Only the row with the missing package uses the second tree; the other three share the first
    // and its log.
    ServedTree *server = tree == QLatin1String("good") ? m_good.get() : m_noPackage.get();
    // The shared log already holds the reports of earlier rows: the cancelled row, for example,
    // finds the installed row's report and expects one more.
    const int before = int(reportsIn(server->accessLog()).size());
    // A cache of its own for each row keeps packages and queued reports of one row out of the
    // next.
    const QString cache =
        m_work.filePath(QStringLiteral("cache-") + QString::fromUtf8(QTest::currentDataTag()));
    // Any exit code will do as long as the run ended; the result is judged by the report.
    QVERIFY(run(drive, server->hostAndPort(), cache) >= 0);
    const QList<Report> reports = waitForReports(server->accessLog(), before + 1);
    // Exactly one new report: a run that sent it twice fails here as well.
    QCOMPARE(reports.size(), before + 1);
    const Report &r = reports.constLast();
    QCOMPARE(r.status, QByteArray("204"));
    QVERIFY2(r.agent.startsWith("torvex-upgrade/"), r.agent.constData());
    QVERIFY2(r.item("outcome") == outcome, qPrintable(r.query.toString()));
    QCOMPARE(r.item("fail"), fail);
    QCOMPARE(r.item("pick"), pick);
    QCOMPARE(r.item("from"), QStringLiteral("3.12-5"));
    QCOMPARE(r.item("to"), to);
    QCOMPARE(r.item("way"), way);
    QCOMPARE(r.item("via"), QStringLiteral("direct"));
    QCOMPARE(r.item("mode"),
             drive.isEmpty() ? QStringLiteral("critical") : QStringLiteral("normal"));
    QVERIFY(r.item("ms").toLongLong() > 0);
    // The shop and the till are counted, not named: hashes of the shop's value of the
    // configuration store, and of it with the host id.
    const QString shop = shopId();
    QCOMPARE(shop.size(), 64); // 256 bits in hex
    QCOMPARE(r.item("shop"), hashed(QStringLiteral("torvex-shop:") + shop));
    // For a shop value S the hashed text is "torvex-till:S:7", so the same host id in another shop
    // gives another till.
    QCOMPARE(r.item("till"), hashed(QStringLiteral("torvex-till:%1:7").arg(shop)));
    // A report that was delivered must not also be waiting for the next run.
    QVERIFY(!QFile::exists(cache + QStringLiteral("/state/report-queue")));
}

// The update server cannot be reached: the run ends within the bound, its report kept in the
// cache folder; the next run, with the server back, sends both, the queued one with its own
// time.
void TestUpdaterReport::queuedWhileTheServerIsDownSentByTheNextRun()
{
    // Listening on port 0 gets a free port from the system; once closed, nothing answers there and
    // a connection is refused at once.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    const QString cache = m_work.filePath(QStringLiteral("cache-queue"));
    QElapsedTimer clock;
    clock.start();
    // The exit code is 0 although the check failed, as an unreachable server does not count as a
    // failed run in critical mode.
    QCOMPARE(run(QString(), nowhere, cache), 0);
    QVERIFY2(clock.elapsed() < 20000, "the run's end waited too long for its report");
    const QString queue = cache + QStringLiteral("/state/report-queue");
    const QByteArray queued = readFile(queue);
    QVERIFY2(queued.contains("outcome=failed&fail=check-cannot-connect"), queued.constData());
    // One report is one line of the queue.
    QCOMPARE(queued.count('\n'), 1);
    // The User flags describe the rights of whoever runs the test, so they are masked out; what
    // remains must be reading and writing for the owner alone.
    QCOMPARE(QFileInfo(queue).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);

    const int before = int(reportsIn(m_good->accessLog()).size());
    // The same cache folder as before is what lets this run find the queued report.
    QCOMPARE(run(QString(), m_good->hostAndPort(), cache), 0);
    const QList<Report> reports = waitForReports(m_good->accessLog(), before + 2);
    QCOMPARE(reports.size(), before + 2);
    // The run sends its own report first and the queued one after it, so the older report stands
    // later in the log.
    QCOMPARE(reports.at(before).item("outcome"), QStringLiteral("nothing"));
    QCOMPARE(reports.at(before + 1).item("fail"), QStringLiteral("check-cannot-connect"));
    // The queued report keeps the time of the run it describes, so it must not be later than the
    // report sent before it.
    QVERIFY(reports.at(before + 1).item("t").toLongLong() <=
            reports.at(before).item("t").toLongLong());
    // The queue file goes away once its report has been taken.
    QVERIFY(!QFile::exists(queue));
}

// The vendor's view of the runs above: every till's version and every failure, from the
// server's logs (one of them compressed, as scripts/serve rotates it).
void TestUpdaterReport::fleetReportNamesVersionsAndFailures()
{
    // With this function run alone the log has no reports, and there is nothing to evaluate.
    if (reportsIn(m_good->accessLog()).isEmpty())
        QSKIP("no runs above");
    const QString rotated = m_work.filePath(QStringLiteral("access-rotated.log"));
    // A copy is compressed, since gzip replaces its input with the .gz file and the server's own
    // log should stay in place.
    QVERIFY(QFile::copy(m_noPackage->accessLog(), rotated));
    QCOMPARE(runTool(QStringLiteral("gzip"), {rotated}).status, 0);
    const ToolRun text =
        runTool(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/fleet-report"),
                {QStringLiteral("--text"), m_good->accessLog(), rotated + QStringLiteral(".gz")});
    QCOMPARE(text.status, 0);
    const QString out = QString::fromUtf8(text.output);
    // One shop, one till (every run is host 7 of the same shop): its latest report is the last
    // run above, on 3.12-5.
    QVERIFY2(out.contains(QStringLiteral("1 shops, 1 tills")), qPrintable(out));
    const QString shop = hashed(QStringLiteral("torvex-shop:") + shopId());
    // The installed row reported 3.13-0 earlier, but the till counts only with its latest version,
    // so 3.12-5 has the one till. The line breaks in the pattern keep it from matching part of a
    // longer row.
    QVERIFY2(QRegularExpression(QStringLiteral("\\n  3\\.12-5 +1 +1\\n")).match(out).hasMatch(),
             qPrintable(out));
    // The failed download stands under the version that was picked, 3.13-0, and the failed check
    // in the next pattern under 3.12-5, as that run had picked none.
    QVERIFY2(QRegularExpression(QStringLiteral("\\n  3\\.13-0 +download-http-404 +1 +1 +") + shop)
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
    QVERIFY2(
        QRegularExpression(QStringLiteral("\\n  3\\.12-5 +check-cannot-connect +1 +1 +") + shop)
            .match(out)
            .hasMatch(),
        qPrintable(out));
    // Without the text option the tool writes a page, with its chart embedded as image data
    // instead of a separate file.
    const ToolRun page =
        runTool(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/fleet-report"), {m_good->accessLog()});
    QCOMPARE(page.status, 0);
    QVERIFY(
        page.output.contains("<img alt='tills per version per day' src='data:image/png;base64,"));
}

QTEST_MAIN(TestUpdaterReport)
#include "tst_updaterreport.moc"

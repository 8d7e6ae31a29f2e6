// How a run of the real program ends when its surroundings do not cooperate: a termination
// signal in the middle of a transfer, a database server that never answers or refuses the
// password, and several runs at once on one log.

#include "startup/inifile.h"
#include "support/httpserver.h"
#include "support/signedpackage.h"
#include "support/testdb.h"
#include "support/updatertest.h"
#include "support/xdisplay.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

const QString defaultLog = QStringLiteral("log/torvex-upgrade.log");
const QString database = QStringLiteral("t_runend");

// The messages of a log, without their times; a line without its time is kept whole, so
// that a comparison shows it.
QStringList logMessages(const QString &path)
{
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    QStringList out;
    const QString text = QString::fromUtf8(readFile(path));
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamp.match(line);
        out << (m.hasMatch() ? m.captured(1) : QStringLiteral("no time: ") + line);
    }
    return out;
}

// Polls until `ready` holds; false after timeoutMs.
template <class F> bool waitFor(F ready, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString scrambledPassword(const QString &clear)
{
    QString text = clear;
    scrambleText(text, InstallSettings(InstallSettings::defaultPath()).scrambleKey(), true);
    return text;
}

} // namespace

class TestRunEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signalDuringATransfer_data();
    void signalDuringATransfer();
    void signalWithABoxOpen();
    void signalWhileTheInstallerRuns();
    void databaseFailure_data();
    void databaseFailure();
    void concurrentRunsKeepTheHistory();

private:
    void useSettings(const QByteArray &settings);
    // Starts the program in till with args, on the database port given.
    void start(QProcess &program, const TillDir &till, const QStringList &args, int dbPort) const;
    // Ends it by force should a test leave it running.
    static void stop(QProcess &program);

    TestHttpServer m_server;
    QTemporaryDir m_conf;
    std::unique_ptr<QProcess> m_program;
};

void TestRunEnd::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(QFile::exists(QStringLiteral(TORVEX_EXE)));
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::createDatabase(database));
}

void TestRunEnd::init()
{
    m_server.clearControl();
    m_program = std::make_unique<QProcess>();
    QFile::remove(FixedPaths::releaseInfoFile());
}

void TestRunEnd::cleanup()
{
    stop(*m_program);
    m_program.reset();
    qunsetenv("TORVEX_UPGRADE_CONF");
}

void TestRunEnd::useSettings(const QByteArray &settings)
{
    const QString conf = m_conf.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, settings));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
}

void TestRunEnd::start(QProcess &program, const TillDir &till, const QStringList &args,
                       int dbPort) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MYSQL_TCP_PORT"), QString::number(dbPort));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORVEX_FORCED_HOST_ID"), QStringLiteral("7"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(till.path());
    program.start(QStringLiteral(TORVEX_EXE), args);
}

void TestRunEnd::stop(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.kill();
    program.waitForFinished(10000);
}

void TestRunEnd::signalDuringATransfer_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("critical");
    QTest::newRow("SIGTERM, critical mode at boot") << int(SIGTERM) << true;
    QTest::newRow("SIGTERM, window shown") << int(SIGTERM) << false;
    QTest::newRow("SIGINT, window shown") << int(SIGINT) << false;
}

void TestRunEnd::signalDuringATransfer()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, critical);
    // The release information arrives a byte at a time, slowly but above the speed floor.
    useSettings("[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                "\nstall_timeout_s=120\nlow_speed_bytes=1\n");
    QByteArray info = Pages::releaseInfo({QStringLiteral("3.12-5"), QStringLiteral("3.13-1")});
    QVERIFY(m_server.put(releasePath, info));
    m_server.setControl(releasePath, QJsonObject{{QStringLiteral("drip"), 0.05}});

    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    QStringList args{QStringLiteral("torvexdb")};
    if (critical)
        args << QStringLiteral("critical");
    QProcess &program = *m_program;
    start(program, till, args, TestDb::port());
    QVERIFY(program.waitForStarted(10000));

    // Part of the page is in the file.
    const QString partial = FixedPaths::releaseInfoFile();
    QVERIFY2(waitFor([&] { return QFileInfo(partial).size() > 10; }, 30000),
             program.readAllStandardError().constData());
    QVERIFY(QFileInfo(partial).size() < info.size());
    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);

    // No box waits for anyone: the program ends by itself.
    QVERIFY2(program.waitForFinished(15000), program.readAllStandardError().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(!QFileInfo::exists(partial), qPrintable(partial));
    const QString name =
        signalNumber == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
    const QStringList log = logMessages(till.filePath(defaultLog));
    QVERIFY2(log.contains(name + QStringLiteral(" received: ending the run")),
             qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(log.constLast(),
             QStringLiteral("Outcome: ended by %1: left before the check ended; exit status 1")
                 .arg(name));
    // The update list was never asked for.
    QVERIFY(!m_server.requests().join(QLatin1Char('\n')).contains(QLatin1String("torvex_updates")));
}

void TestRunEnd::signalWithABoxOpen()
{
    // A critical update is listed: outside critical mode the window says so in a box before it
    // shows the version's notes, and waits.
    useSettings("[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo({QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(
        QStringLiteral("/download/torvex/torvex_updates.php"),
        Pages::updateList({QStringLiteral("3.13-1|01/02/2024|critical")},
                          QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort()))));
    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    QProcess &program = *m_program;
    start(program, till, {QStringLiteral("torvexdb")}, TestDb::port());
    QVERIFY(program.waitForStarted(10000));
    const QString logFile = till.filePath(defaultLog);
    const auto logged = [&](const QString &text) {
        return !logMessages(logFile).filter(text).isEmpty();
    };
    QVERIFY(waitFor([&] { return logged(QStringLiteral("LastCriticalUpdate=")); }, 30000));
    QThread::msleep(500);
    // The box holds the window before the notes of the version are shown.
    QVERIFY(program.state() == QProcess::Running);
    QVERIFY(!logged(QStringLiteral("Selected index")));

    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(15000), program.readAllStandardError().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // Closed as the operator would have: the window went on, then the run ended.
    QVERIFY(logged(QStringLiteral("Selected index")));
    QCOMPARE(logMessages(logFile).constLast(),
             QStringLiteral("Outcome: ended by SIGTERM: left without installing (3.13-1 offered, "
                            "3.12-5 installed); exit status 1"));
}

// The installer is never stopped halfway: the run waits for it, answers the box that follows
// and then ends by itself.
void TestRunEnd::signalWhileTheInstallerRuns()
{
    QTemporaryDir keys;
    QVERIFY(makeSignedPackage(keys.path(), QStringLiteral("3.13-1")));
    const QString package = QStringLiteral("torvex-bp-3.13-1-i386.deb");
    QVERIFY(m_server.putFile(QStringLiteral("/pkgs/") + package, keys.filePath(package)));
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo({QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(
        listPath,
        Pages::updateList({QStringLiteral("3.13-1|01/02/2024")},
                          QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort()))));
    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    const QString conf = till.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, readFile(keys.filePath(QStringLiteral("upgrade.conf"))) +
                                "\n[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\n"));
    XDisplay display;
    QVERIFY(display.start());
    const QString toolsLog = till.filePath(QStringLiteral("tools.log"));
    QProcessEnvironment env = display.environment();
    env.insert(QStringLiteral("MYSQL_TCP_PORT"), QString::number(TestDb::port()));
    env.insert(QStringLiteral("TORVEX_FORCED_HOST_ID"), QStringLiteral("7"));
    env.insert(QStringLiteral("TORVEX_UPGRADE_CONF"), conf);
    env.insert(QStringLiteral("FAKE_TOOLS_LOG"), toolsLog);
    env.insert(QStringLiteral("FAKE_GDEBI_SLEEP"), QStringLiteral("3"));
    env.insert(QStringLiteral("PATH"), QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/fakebin:") +
                                           env.value(QStringLiteral("PATH")));
    QProcess &program = *m_program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(till.path());
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(QStringLiteral(TORVEX_EXE), {QStringLiteral("torvexdb")});
    QVERIFY(program.waitForStarted(10000));
    const QByteArray window =
        display.waitWindow(QStringLiteral("Aggiornamenti Torvex"), 30000, program);
    QVERIFY2(!window.isEmpty(), program.readAllStandardError().constData());
    const QString logFile = till.filePath(defaultLog);
    QVERIFY(waitFor(
        [&] { return !logMessages(logFile).filter(QStringLiteral("Selected index")).isEmpty(); },
        10000));
    display.click(window, 80, 31); // "Installa"
    QVERIFY2(waitFor([&] { return readFile(toolsLog).contains("gdebi"); }, 30000),
             qPrintable(logMessages(logFile).join(QLatin1Char('\n'))));

    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(30000),
             qPrintable(logMessages(logFile).join(QLatin1Char('\n'))));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QStringList log = logMessages(logFile);
    QVERIFY2(log.contains(QStringLiteral("The run ends once the installer has finished")),
             qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY2(log.constLast().startsWith(QStringLiteral("Outcome: ended by SIGTERM: ")),
             qPrintable(log.constLast()));
    QVERIFY(QFile::exists(till.filePath(QStringLiteral("finalized"))));
}

void TestRunEnd::databaseFailure_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QString>("reason");
    const QString handshake = QStringLiteral("handshake");
    QTest::newRow("silent server") << true << false << handshake;
    QTest::newRow("silent server, critical mode") << true << true << handshake;
    QTest::newRow("wrong password")
        << false << false << QStringLiteral("Access denied for user 'tvx'");
}

void TestRunEnd::databaseFailure()
{
    QFETCH(bool, silent);
    QFETCH(bool, critical);
    QFETCH(QString, reason);
    // A bound of one second instead of the built-in few.
    useSettings("[database]\nconnect_timeout_s=1\nread_timeout_s=1\nwrite_timeout_s=1\n");
    // A listening socket that nobody accepts from: the kernel completes the connection and the
    // server never says a word.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    listener.pauseAccepting();

    const QString password = QStringLiteral("Wr0ngPw9");
    const QString scrambled = scrambledPassword(password);
    QVERIFY(scrambled != password);
    TillDir till;
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")),
                      "Driver=QMYSQL3\nDatabase=" + database.toLatin1() +
                          "\nHost=127.0.0.1\nUserName=tvx\nPassword=" + scrambled.toLatin1() +
                          "\n"));
    QStringList args{QStringLiteral("torvexdb")};
    if (critical)
        args << QStringLiteral("critical");
    QProcess &program = *m_program;
    QElapsedTimer clock;
    clock.start();
    start(program, till, args, silent ? listener.serverPort() : TestDb::port());
    QVERIFY(program.waitForStarted(10000));

    // The failure and its reason reach the log while the set-up dialog waits for the operator.
    const QString logFile = till.filePath(defaultLog);
    QVERIFY2(
        waitFor(
            [&] {
                return !logMessages(logFile).filter(QStringLiteral("DB open failed")).isEmpty();
            },
            30000),
        qPrintable(logMessages(logFile).join(QLatin1Char('\n'))));
    const QString failed =
        logMessages(logFile).filter(QStringLiteral("DB open failed")).constFirst();
    QVERIFY2(failed.contains(reason), qPrintable(failed));
    QVERIFY(program.state() == QProcess::Running);

    // The operator's "Spegni" stands in for a SIGTERM here: the dialog closes as rejected.
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QStringList log = logMessages(logFile);
    QCOMPARE(log.constLast(), QStringLiteral("Outcome: ended by SIGTERM: failed: no database "
                                             "connection, the set-up was left; exit status 0"));
    QVERIFY(!log.contains(QStringLiteral("Before show ....")));

    // The password is nowhere, in neither form; the echo shows it masked.
    const QByteArray out = program.readAllStandardOutput();
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(out.contains("  5: Password=********\n"), out);
    for (const QByteArray &text : {out, err, readFile(logFile)}) {
        QVERIFY(!text.contains(password.toLatin1()));
        QVERIFY(!text.contains(scrambled.toLatin1()));
    }
}

void TestRunEnd::concurrentRunsKeepTheHistory()
{
    // A small bound and a history just under it: the first lines of the runs rotate it.
    // Every run that opened the file before that must follow the rename and count the
    // file's real size, or a second rotation puts a fresh file over the history.
    const int bound = 16 * 1024;
    useSettings("[log]\nmax_bytes=" + QByteArray::number(bound) + "\n");
    TillDir till;
    till.setNetwork(1, QByteArray()); // critical runs that end at once, each with a few lines
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    QDir().mkpath(till.filePath(QStringLiteral("log")));
    QStringList history;
    QByteArray content;
    for (int i = 0; content.size() < bound - 300; ++i) {
        history << QStringLiteral("history %1").arg(i, 4, 10, QLatin1Char('0'));
        content += "2024-01-01 10:00:00.000 " + history.constLast().toLatin1() + '\n';
    }
    QVERIFY(writeFile(till.filePath(defaultLog), content));

    const int runs = 8;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < runs; ++i) {
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->setStandardOutputFile(QProcess::nullDevice());
        start(*programs.back(), till, {QStringLiteral("torvexdb"), QStringLiteral("critical")},
              TestDb::port());
    }
    for (auto &p : programs) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitCode(), 1);
    }

    const QString older = till.filePath(defaultLog + QStringLiteral(".1"));
    QVERIFY(!QFileInfo::exists(till.filePath(defaultLog + QStringLiteral(".2"))));
    const QStringList all = logMessages(older) + logMessages(till.filePath(defaultLog));
    // The history whole and first, every line with its time, each run's outcome once.
    QCOMPARE(all.mid(0, history.size()), history);
    const QStringList rest = all.mid(history.size());
    QCOMPARE(rest.filter(QStringLiteral("no time: ")), QStringList());
    QCOMPARE(rest.filter(QStringLiteral("history ")), QStringList());
    QCOMPARE(rest.filter(QRegularExpression(QStringLiteral("^Outcome: "))).size(), runs);
    QCOMPARE(rest.filter(QRegularExpression(QStringLiteral("^Using ini file "))).size(), runs);
}

QTEST_GUILESS_MAIN(TestRunEnd)
#include "tst_runend.moc"

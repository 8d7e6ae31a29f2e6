// The start-up paths of the real program, run as a process.
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts the real executable, and a separate probe executable, as child processes and judges them
// by exit status, the two output streams and the files left behind. init() empties the shared
// working directory before each test row, the test then writes the ini files there, and only after
// that is the process started in that directory. arguments() and eventLoopCode() go through run(),
// which returns a Run; commandLine() builds its own process because it needs an environment
// without any display. The database that the ini files name is created once, up front, in
// initTestCase().
QByteArray usage()
{
    return "Usage: torvex-upgrade ";
}

// What one child process left behind. exitCode stays -1 when the process timed out, failed to
// start or crashed, so it counts only together with finished: a crash gives finished = true with
// -1.
struct Run
{
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};

class StartupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void arguments_data();
    void arguments();
    void eventLoopCode_data();
    void eventLoopCode();
    void commandLine_data();
    void commandLine();

private:
    // waitMs is a limit, not a delay: the call returns as soon as the process ends. An empty
    // extraEnvName adds no variable.
    Run run(const QString &program, const QStringList &args, int waitMs,
            const QByteArray &extraEnvName = {}, const QByteArray &extraEnvValue = {});
    void writeIni(const QString &name);

    // One directory for the whole test object, with the same path for each row; init() only
    // replaces its content.
    QTemporaryDir m_dir;
};

// A skip here skips the whole test class, since no row can pass without the server. The database
// name must match the one writeIni() and commandLine() put into the ini files.
void StartupTest::initTestCase()
{
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::createDatabase(QStringLiteral("t_startup")));
}

void StartupTest::init()
{
    // A fresh working directory without the network script: the check cannot start.
    QDir(m_dir.path()).removeRecursively();
    // removeRecursively() deletes the directory itself too, so it has to be made again before a
    // file can be written or a process started in it.
    QDir().mkpath(m_dir.path());
}

// The file is flushed and closed when f goes out of scope, so the content is complete on disk
// before the caller starts the process.
void StartupTest::writeIni(const QString &name)
{
    QFile f(m_dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Keys out of order and in another case: read all the same, rewritten canonical.
    f.write("host=127.0.0.1\nUSERNAME=root\ndatabase=t_startup\ndriver=QMYSQL3\n# note\n");
}

// Starts the program in m_dir, waits, and collects its output whether it ended by itself or had to
// be killed. The caller decides which of the two is the expected result.
Run StartupTest::run(const QString &program, const QStringList &args, int waitMs,
                     const QByteArray &extraEnvName, const QByteArray &extraEnvValue)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MYSQL_TCP_PORT"), QString::number(TestDb::port()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORVEX_FORCED_HOST_ID"), QStringLiteral("7"));
    // Inserted after the fixed variables, so a caller could also override one of those.
    if (!extraEnvName.isEmpty())
        env.insert(QString::fromLatin1(extraEnvName), QString::fromLatin1(extraEnvValue));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir.path());
    p.start(program, args);
    Run r;
    r.finished = p.waitForFinished(waitMs);
    // After the kill, the second wait lets the process really end, so that it does not outlive the
    // row and its last output is collected.
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    } else {
        // exitCode() has a meaning only after a normal exit; a crash is mapped to -1 so that it
        // cannot pass for a status.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Each row gives a command line, the ini file it must select and whether it must lead to critical
// mode. The ini column is also the file that gets written, so a wrong choice by the program shows
// in its messages.
void StartupTest::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("critical");

    const QString station = QStringLiteral("station.ini");
    QTest::newRow("no arguments") << QStringList() << QStringLiteral("torvexdb.ini") << false;
    QTest::newRow("ini base name") << QStringList{QStringLiteral("station")} << station << false;
    QTest::newRow("critical") << QStringList{QStringLiteral("station"), QStringLiteral("critical")}
                              << station << true;
    // The second argument is compared exactly: another letter case, or the trailing blank of the
    // next row, leaves the program in normal mode.
    QTest::newRow("letter case differs")
        << QStringList{QStringLiteral("station"), QStringLiteral("Critical")} << station << false;
    QTest::newRow("trailing blank")
        << QStringList{QStringLiteral("station"), QStringLiteral("critical ")} << station << false;
    // Qt takes its own options, with their values, out of the line, so "station" still counts as
    // the first argument and "critical" as the second.
    QTest::newRow("toolkit option first")
        << QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"),
                       QStringLiteral("station"), QStringLiteral("critical")}
        << station << true;
    QTest::newRow("toolkit options with two dashes and with =")
        << QStringList{QStringLiteral("--reverse"), QStringLiteral("-style=Fusion"),
                       QStringLiteral("station"), QStringLiteral("critical")}
        << station << true;
    // The X11 platform's option stays in the line under "offscreen": not an ini base name.
    QTest::newRow("X11 option under another platform")
        << QStringList{QStringLiteral("-display"), QStringLiteral(":99"), QStringLiteral("station"),
                       QStringLiteral("critical")}
        << station << true;
}

// The four normal rows use up their full 4 s each, about 16 s in all, since the window stays open.
// The 20 s of the critical rows are only an upper limit.
void StartupTest::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, ini);
    QFETCH(bool, critical);
    writeIni(ini);

    // Critical mode without a network ends at once with 1; normal mode shows the window and
    // waits for the operator, so it is still running when the test ends it.
    const Run r = run(QStringLiteral(TORVEX_EXE), args, critical ? 20000 : 4000);
    QVERIFY2(r.err.contains("Using ini file " + ini.toLatin1() + "\n"), r.err);
    QVERIFY2(r.err.contains("DB successfully opened\n"), r.err);
    QVERIFY2(r.err.contains("DB Style: []\n"), r.err);
    // The message must be there in normal mode and absent in critical mode, so one comparison
    // covers both.
    QCOMPARE(r.err.contains("Before show ....\n"), !critical);
    if (critical) {
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
    } else {
        QVERIFY2(!r.finished, r.err);
    }
    // The echo of the ini file as read, then the canonical rewrite.
    QVERIFY2(r.out.startsWith("  1: host=127.0.0.1\n  2: USERNAME=root\n"), r.out);
    QFile f(m_dir.filePath(ini));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: fixed key order and spelling, the "# note" line gone, and a Password
    // key added with an empty value because the input had none.
    QCOMPARE(f.readAll(), QByteArray("Driver=QMYSQL3\nDatabase=t_startup\nHost=127.0.0.1\n"
                                     "UserName=root\nPassword=\n"));
}

// loopCode is handed to the probe; status is what its process must return. Code 3 passes through
// as 3, while 0 becomes 1 because no run was completed.
void StartupTest::eventLoopCode_data()
{
    QTest::addColumn<QByteArray>("loopCode");
    QTest::addColumn<int>("status");
    QTest::newRow("non-zero code is the status") << QByteArray("3") << 3;
    QTest::newRow("zero without a completed run") << QByteArray("0") << 1;
}

// The probe gets its code through the environment, not as an argument, so its command line stays
// empty and torvexdb.ini is the file prepared for it.
void StartupTest::eventLoopCode()
{
    QFETCH(QByteArray, loopCode);
    QFETCH(int, status);
    writeIni(QStringLiteral("torvexdb.ini"));
    const Run r = run(QStringLiteral(STARTUP_EXIT_PROBE), {}, 20000, "PROBE_EXIT_CODE", loopCode);
    QVERIFY2(r.finished, r.err);
    QCOMPARE(r.exitCode, status);
}

// An empty out or err column means that the stream must stay empty, not that its content does not
// matter; commandLine() checks it that way.
void StartupTest::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // what standard output begins with
    QTest::addColumn<QByteArray>("err"); // what standard error begins with

    const QByteArray usage = "Usage: torvex-upgrade ";
    const auto args = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *a : list)
            out << QString::fromLatin1(a);
        return out;
    };
    QTest::newRow("--help") << args({"--help"}) << 0 << usage << QByteArray();
    QTest::newRow("-h") << args({"-h"}) << 0 << usage << QByteArray();
    QTest::newRow("help after the ini base name")
        << args({"station", "--help"}) << 0 << usage << QByteArray();
    QTest::newRow("help after a toolkit option")
        << args({"-style", "Fusion", "-h"}) << 0 << usage << QByteArray();
    // With both present, help decides: status 0, and not a word about the unknown option on
    // standard error.
    QTest::newRow("help wins over an unknown option")
        << args({"--bogus", "--help"}) << 0 << usage << QByteArray();
    QTest::newRow("--version") << args({"--version"}) << 0
                               << QByteArray("torvex-upgrade " TORVEX_VERSION "\n") << QByteArray();
    // An unknown option gives status 2 and puts the message, a blank line and the usage text on
    // standard error, with nothing on standard output.
    QTest::newRow("unknown long option")
        << args({"--bogus"}) << 2 << QByteArray()
        << QByteArray("torvex-upgrade: unknown option '--bogus'\n\n") + usage;
    QTest::newRow("unknown short option before the ini base name")
        << args({"-x", "station"}) << 2 << QByteArray()
        << QByteArray("torvex-upgrade: unknown option '-x'\n\n") + usage;
    QTest::newRow("unknown option after critical")
        << args({"station", "critical", "-v"}) << 2 << QByteArray()
        << QByteArray("torvex-upgrade: unknown option '-v'\n\n") + usage;
    // A single dash counts as an unknown option, not as an ini base name.
    QTest::newRow("a lone dash") << args({"-"}) << 2 << QByteArray()
                                 << QByteArray("torvex-upgrade: unknown option '-'\n\n") + usage;
}

void StartupTest::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    // Ini files the database would rewrite, were it opened.
    const QByteArray ini = "host=127.0.0.1\ndatabase=t_startup\n";
    // Both names are written, so whichever ini a row would select exists. Lower-case keys and the
    // missing driver make the content differ from the canonical form, so a rewrite would show.
    for (const QString &name : {QStringLiteral("torvexdb.ini"), QStringLiteral("station.ini")}) {
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    // Taken after the ini files are written and before the process starts; hidden entries are
    // included so that a dot file would be noticed too.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    // No display at all: the answer needs none.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform setting inherited from the caller would hide a start-up that needs a display, so
    // this goes as well.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("MYSQL_TCP_PORT"), QString::number(TestDb::port()));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir.path());
    p.start(QStringLiteral(TORVEX_EXE), args);
    QVERIFY(p.waitForFinished(20000));
    const QByteArray stdOut = p.readAllStandardOutput();
    const QByteArray stdErr = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
    // startsWith() is true for an empty prefix, so the second half is needed: with nothing
    // expected, the stream itself must be empty.
    QVERIFY2(stdOut.startsWith(out) && (!out.isEmpty() || stdOut.isEmpty()), stdOut);
    QVERIFY2(stdErr.startsWith(err) && (!err.isEmpty() || stdErr.isEmpty()), stdErr);
    const QByteArray &text = status == 0 ? stdOut : stdErr;
    // The usage text comes either first (help) or after the blank line that follows an error
    // message. The --version output matches neither, so the list of parts is skipped for it.
    if (text.startsWith(usage()) || text.contains("\n\n" + usage())) {
        for (const char *part : {"INI-BASE-NAME", "critical", "/etc/torvex/upgrade.conf",
                                 "TORVEX_UPGRADE_CONF", "TORVEX_FORCED_HOST_ID", "Exit status:",
                                 "  2  an unknown option", "log/torvex-upgrade.log"})
            QVERIFY2(text.contains(part), part);
    }

    // Nothing made, nothing rewritten: neither a log nor the database.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    for (const QString &name : {QStringLiteral("torvexdb.ini"), QStringLiteral("station.ini")}) {
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), ini);
    }
}

} // namespace

// The test needs no GUI itself; the processes it starts bring their own application object.
QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"

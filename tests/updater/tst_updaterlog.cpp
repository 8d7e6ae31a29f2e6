// The technician's log of the real program: what a run wrote to its error output, with the
// time of each line, and the outcome line at the end; where the setting puts it, or that it is
// off; and that the database password never gets into it.

#include "support/updatertest.h"

#include "common/installsettings.h"
#include "startup/inifile.h"
#include "support/httpserver.h"
#include "support/testdb.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Runs the real program in critical mode in a TillDir made for each run, then compares the files
// it left there with what it wrote to its output streams. initTestCase prepares the web server and
// the database that the tests share, and init puts the default settings back before each test and
// each data row. A test that needs other settings calls useSettings again before run, because the
// path reaches the program through the environment. readLog and filesBelow turn the result on disk
// into lists that can be compared whole.
const QString database = QStringLiteral("tvx_updater_log");
const QString defaultLog = QStringLiteral("log/torvex-upgrade.log");

struct LogLine
{
    QDateTime time;
    QString message;
};

// The lines of a log file; a line without its time fails the test through an invalid time.
QList<LogLine> readLog(const QString &path)
{
    // Group 1 takes the time with its milliseconds and group 2 the rest, which may be empty: a
    // stamped line without text still counts as a line.
    static const QRegularExpression line(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"));
    QList<LogLine> out;
    const QString text = QString::fromUtf8(readFile(path));
    // Skipping empty parts keeps the newline at the end of the file from adding a line of its own.
    for (const QString &l : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        // A line that does not match keeps its full text as the message, so a failing check can
        // show it.
        out.append({m.hasMatch() ? QDateTime::fromString(m.captured(1),
                                                         QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                                 : QDateTime(),
                    m.hasMatch() ? m.captured(2) : l});
    }
    return out;
}

// Every file below dir, relative to it.
QStringList filesBelow(const QString &dir)
{
    QStringList out;
    // Hidden files are included so that a dot file left by the program shows up too; folders
    // themselves are not listed.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted before it is compared.
    out.sort();
    return out;
}

} // namespace

// The server and the settings folder live as long as the test object; the tills and processes
// belong to the single test function.
class TestUpdaterLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void outcome_data();
    void outcome();
    void whereTheLogGoes_data();
    void whereTheLogGoes();
    void passwordNeverLogged();

private:
    // The settings file of the next run: the server as default host, plus `extra`.
    void useSettings(const QByteArray &extra);
    // Runs the program in critical mode in `till` until it ends.
    bool run(TillDir &till, QProcess &program);

    TestHttpServer m_server;
    QTemporaryDir m_conf;
};

void TestUpdaterLog::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(QFile::exists(QStringLiteral(TORVEX_EXE)));
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo({QStringLiteral("3.13-1")})));
    // A skip here skips every test of the class, since all of them open the database.
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(database));
}

void TestUpdaterLog::init()
{
    // Without this the status 500 that the "check fails" row sets would also answer the rows after
    // it.
    m_server.clearControl();
    useSettings(QByteArray());
}

void TestUpdaterLog::useSettings(const QByteArray &extra)
{
    const QString conf = m_conf.filePath(QStringLiteral("upgrade.conf"));
    // The extra text comes last, so it can add keys to [update] or open a section of its own, as
    // "[log]\nfile=..." does.
    QVERIFY(writeFile(conf, "[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=2\n" + extra));
    // This sets the variable in the test's own process, so it has to happen before the program is
    // started.
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
}

// True means only that the program ended; its exit code is left to the caller. A program still
// running after 30 seconds is killed and waited for, so that it does not outlive the till it works
// in.
bool TestUpdaterLog::run(TillDir &till, QProcess &program)
{
    till.startCriticalRun(program, TestDb::port(), true);
    if (!program.waitForStarted(10000))
        return false;
    if (program.waitForFinished(30000))
        return true;
    program.kill();
    program.waitForFinished(10000);
    return false;
}

void TestUpdaterLog::outcome_data()
{
    QTest::addColumn<int>("network");
    QTest::addColumn<bool>("releaseFails");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("no network") << 1 << false << 1
                                << QStringLiteral(
                                       "failed: no network (systools/get_corvana_vpn_addr failed)");
    // A failed update check is logged as a failure, yet the program still exits with 0; only the
    // missing network gives 1.
    QTest::newRow("check fails") << 0 << true << 0
                                 << QStringLiteral("failed: update check: HTTP status 500");
    QTest::newRow("nothing to do")
        << 0 << false << 0 << QStringLiteral("nothing to do: no critical update pending");
}

void TestUpdaterLog::outcome()
{
    QFETCH(int, network);
    QFETCH(bool, releaseFails);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);
    // The row's text "HTTP status 500" comes from this forced answer.
    if (releaseFails)
        m_server.setControl(releasePath, QJsonObject{{QStringLiteral("status"), 500}});
    const QString base = QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort());
    QVERIFY(m_server.put(listPath, Pages::updateList({QStringLiteral("3.12-5|01/01/2024"),
                                                      QStringLiteral("3.13-1|01/02/2024")},
                                                     base)));

    TillDir till;
    till.setNetwork(network, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    // What an earlier run left is kept.
    QDir().mkpath(till.filePath(QStringLiteral("log")));
    // This line has the log's own format, so readLog splits it like the others and it can be taken
    // off the front below.
    QVERIFY(writeFile(till.filePath(defaultLog), "2024-01-01 10:00:00.000 an earlier run\n"));

    QProcess program;
    // The window in which the log's times must fall gets a second of slack at each end.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(run(till, program));
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);

    QList<LogLine> log = readLog(till.filePath(defaultLog));
    // At least four lines are due: the earlier run's, the ini file's, the database's and the
    // outcome.
    QVERIFY(log.size() > 3);
    QCOMPARE(log.takeFirst().message, QStringLiteral("an earlier run"));
    // The error output as before, line by line, each with the time it was written; the
    // outcome line only in the log.
    QStringList errorLines =
        QString::fromLocal8Bit(program.readAllStandardError()).split(QLatin1Char('\n'));
    // Splitting text that ends in a newline leaves one empty item at the end. Only that one goes;
    // an empty line in the middle stays, as its stamped counterpart does in the log.
    if (errorLines.constLast().isEmpty())
        errorLines.removeLast();
    QStringList messages;
    for (const LogLine &l : std::as_const(log)) {
        QVERIFY2(l.time >= start && l.time <= end, qPrintable(l.message));
        messages << l.message;
    }
    // Comparing the whole lists proves order and completeness at once: a line missing from the
    // log, written twice or added to it fails. The "no network" row, for example, must end in ";
    // exit status 1".
    QCOMPARE(
        messages,
        errorLines +
            QStringList{QStringLiteral("Outcome: %1; exit status %2").arg(outcome).arg(exitCode)});
    QCOMPARE(messages.constFirst(), QStringLiteral("Using ini file torvexdb.ini"));
    QVERIFY(messages.contains(QStringLiteral("DB successfully opened")));
}

void TestUpdaterLog::whereTheLogGoes_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("file"); // empty: no log at all
    QTest::newRow("default") << QByteArray() << defaultLog;
    QTest::newRow("elsewhere, its folders made")
        << QByteArray("[log]\nfile=var/upgrade/run.log\n") << QStringLiteral("var/upgrade/run.log");
    // A key that is present but empty turns the log off, unlike the first row, where the key is
    // absent and the default path applies.
    QTest::newRow("off") << QByteArray("[log]\nfile=\n") << QString();
}

void TestUpdaterLog::whereTheLogGoes()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, file);
    // This overwrites the settings that init has just written.
    useSettings(settings);
    TillDir till;
    // The failing network script gives every row the same short run with exit code 1, so only the
    // place of the log differs.
    till.setNetwork(1, QByteArray());
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    // Taken after the test has put its own files in place and before the program starts, so any
    // difference comes from the run.
    const QStringList before = filesBelow(till.path());

    QProcess program;
    QVERIFY(run(till, program));
    QCOMPARE(program.exitCode(), 1);

    QStringList expected = before;
    if (!file.isEmpty())
        expected << file;
    expected.sort();
    // The log must be the only new file; with the log off, nothing at all may be added.
    QCOMPARE(filesBelow(till.path()), expected);
    if (file.isEmpty())
        return;
    const QList<LogLine> log = readLog(till.filePath(file));
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.constLast().message,
             QStringLiteral("Outcome: failed: no network (systools/get_corvana_vpn_addr failed); "
                            "exit status 1"));
    // The log must not be readable by other users of the machine.
    QVERIFY(!(QFileInfo(till.filePath(file)).permissions() & QFile::ReadOther));
}

void TestUpdaterLog::passwordNeverLogged()
{
    const QString password = QStringLiteral("Pw4Log9Zq");
    // Dropping the user first lets the test run again on a server that still has it from an
    // earlier run.
    QVERIFY(TestDb::exec(QStringLiteral("DROP USER IF EXISTS 'tvxlog'@'%'; "
                                        "CREATE USER 'tvxlog'@'%' IDENTIFIED BY '%1'; "
                                        "GRANT ALL ON %2.* TO 'tvxlog'@'%'")
                             .arg(password, database)));
    QString scrambled = password;
    // The text is changed in place, with the key of the installation's settings, to the form the
    // ini file holds.
    scrambleText(scrambled, InstallSettings(InstallSettings::defaultPath()).scrambleKey(), true);
    // If both forms were equal, the separate checks for each of them below would prove nothing.
    QVERIFY(scrambled != password);

    TillDir till;
    till.setNetwork(1, QByteArray());
    QByteArray ini = TestDb::iniFor(database);
    ini.replace("UserName=root", "UserName=tvxlog");
    ini.replace("Password=\n", "Password=" + scrambled.toLatin1() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), ini));

    QProcess program;
    QVERIFY(run(till, program));
    QCOMPARE(program.exitCode(), 1); // connected (else the set-up dialog would wait)

    // The ini file's echo on standard output shows the password masked, the log neither form
    // of it.
    const QByteArray out = program.readAllStandardOutput();
    QVERIFY2(out.contains(": Password=********\n"), out);
    QVERIFY(!out.contains(scrambled.toLatin1()));
    QVERIFY(!out.contains(password.toLatin1()));
    const QByteArray log = readFile(till.filePath(defaultLog));
    // Shows that the log was written and the connection made with this password, so the absences
    // checked next mean something.
    QVERIFY(log.contains("DB successfully opened"));
    QVERIFY(!log.contains(password.toLatin1()));
    QVERIFY(!log.contains(scrambled.toLatin1()));
    // Not even the masked line of the ini file's echo may reach the log.
    QVERIFY(!log.contains("Password"));
}

QTEST_MAIN(TestUpdaterLog)
#include "tst_updaterlog.moc"

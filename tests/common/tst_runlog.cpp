// The technician's log: lines with their time, passed on unchanged, bounded with one rotated
// copy or left to logrotate, shared by runs at the same time without a line or the history
// lost, and never written through a link planted in its place, into a file someone else can
// write, or in a folder someone else can change.
#include "common/runlog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stands in for the handler that was there before the log: what the program wrote to
// standard error.
QStringList s_passedOn;
void passOn(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_passedOn << message;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The messages of a log file without their time; every line must carry one.
QStringList messages(const QString &path)
{
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    QStringList out;
    const QList<QByteArray> lines = readAll(path).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break; // after the last line break
        const QRegularExpressionMatch m = stamp.match(QString::fromUtf8(lines[i]));
        if (!m.hasMatch())
            return {QStringLiteral("line without a time: ") + QString::fromUtf8(lines[i])};
        out << m.captured(1);
    }
    return out;
}

} // namespace

class TestRunLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void linesGoToTheFileAndOn();
    void off();
    void appendsAcrossRuns();
    void sizeBoundAndRotation_data();
    void sizeBoundAndRotation();
    void batchIsWrittenAtItsEnd();
    void burstOfMessages_data();
    void burstOfMessages();
    void longMessageIsCut();
    void refusedFile_data();
    void refusedFile();
    void acceptedFolder_data();
    void acceptedFolder();
    void controlCharactersEscaped();
    void followsAFileMovedAway();
    void noBoundLeavesTheFileToLogrotate();
    void twoRunsShareTheLog();

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("log/run.log")); }

    QTemporaryDir m_dir;
    QtMessageHandler m_testHandler = nullptr;
};

void TestRunLog::init()
{
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
    QDir::setCurrent(m_dir.path());
    s_passedOn.clear();
    m_testHandler = qInstallMessageHandler(&passOn);
}

void TestRunLog::cleanup()
{
    qInstallMessageHandler(m_testHandler);
}

void TestRunLog::linesGoToTheFileAndOn()
{
    {
        RunLog log(QStringLiteral("log/run.log")); // relative to the working directory
        QVERIFY(log.isOpen());
        QCOMPARE(log.filePath(), logPath());
        qDebug("Using ini file %s", "torvexdb.ini");
        qWarning("two\nlines\r");
        qDebug("accented: caff\xc3\xa8");
        log.outcome(QStringLiteral("installed 3.13-1 from 3.12-5"), 0);
    }
    qDebug("after the log");

    QCOMPARE(
        s_passedOn,
        QStringList({QStringLiteral("Using ini file torvexdb.ini"), QStringLiteral("two lines "),
                     QStringLiteral("accented: caff\u00e8"), QStringLiteral("after the log")}));
    QCOMPARE(messages(logPath()),
             QStringList({QStringLiteral("Using ini file torvexdb.ini"),
                          QStringLiteral("two lines "), QStringLiteral("accented: caff\u00e8"),
                          QStringLiteral("Outcome: installed 3.13-1 from 3.12-5; exit status 0")}));
    QFileInfo info(logPath());
    QCOMPARE(info.permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
}

void TestRunLog::off()
{
    {
        RunLog log{QString()};
        QVERIFY(!log.isOpen());
        qDebug("only on");
        log.outcome(QStringLiteral("nothing to do"), 0);
    }
    QCOMPARE(s_passedOn, QStringList{QStringLiteral("only on")});
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestRunLog::appendsAcrossRuns()
{
    for (int run = 1; run <= 2; ++run) {
        RunLog log(logPath());
        qDebug("run %d", run);
        log.outcome(QStringLiteral("nothing to do"), run);
    }
    QCOMPARE(messages(logPath()),
             QStringList({QStringLiteral("run 1"),
                          QStringLiteral("Outcome: nothing to do; exit status 1"),
                          QStringLiteral("run 2"),
                          QStringLiteral("Outcome: nothing to do; exit status 2")}));
}

void TestRunLog::sizeBoundAndRotation_data()
{
    QTest::addColumn<bool>("batched");
    QTest::newRow("line by line") << false;
    // Gathered lines are written in parts that keep to the bound all the same.
    QTest::newRow("in one batch") << true;
}

void TestRunLog::sizeBoundAndRotation()
{
    QFETCH(bool, batched);
    const qint64 bound = 16 * 1024;
    const QString rotated = logPath() + QStringLiteral(".1");
    const QByteArray filler(100, 'x');
    int written = 0;
    {
        RunLog log(logPath(), bound);
        std::optional<RunLog::Batch> batch;
        if (batched)
            batch.emplace();
        // Three files' worth: the log is rotated twice, the oldest copy is gone.
        while (written * 124 < 3 * bound)
            qDebug("line %05d %s", written++, filler.constData());
    }
    const QStringList current = messages(logPath());
    const QStringList older = messages(rotated);
    QVERIFY(QFileInfo(logPath()).size() <= bound);
    QVERIFY(QFileInfo(rotated).size() <= bound);
    QVERIFY(QFileInfo(rotated).size() > bound - 200); // filled before it was rotated
    QVERIFY(!QFile::exists(logPath() + QStringLiteral(".2")));
    // The newest lines in the file, the ones before them in the copy, without a gap.
    QVERIFY(!current.isEmpty() && !older.isEmpty());
    QVERIFY(current.constLast().startsWith(
        QStringLiteral("line %1 ").arg(written - 1, 5, 10, QLatin1Char('0'))));
    const int firstCurrent = current.constFirst().mid(5, 5).toInt();
    const int lastOlder = older.constLast().mid(5, 5).toInt();
    QCOMPARE(lastOlder + 1, firstCurrent);
    QVERIFY(older.constFirst().mid(5, 5).toInt() > 0); // the first copy was replaced

    // A file already over the bound when a run starts is rotated at its first line.
    QVERIFY(QFile::resize(logPath(), bound + 1));
    {
        RunLog log(logPath(), bound);
        qDebug("fresh");
    }
    QCOMPARE(messages(logPath()), QStringList{QStringLiteral("fresh")});
    QCOMPARE(QFileInfo(rotated).size(), bound + 1);
}

void TestRunLog::batchIsWrittenAtItsEnd()
{
    std::optional<RunLog> log(std::in_place, logPath());
    qDebug("before");
    {
        const RunLog::Batch batch;
        qDebug("one");
        {
            const RunLog::Batch inner;
            qDebug("two");
        }
        qDebug("three");
        // Still gathered past the end of the inner batch, and already passed on.
        QCOMPARE(messages(logPath()), QStringList{QStringLiteral("before")});
        QCOMPARE(s_passedOn.size(), 4);
        // Another thread's line follows the ones gathered before it.
        std::unique_ptr<QThread> other(QThread::create([] { qDebug("other thread"); }));
        other->start();
        QVERIFY(other->wait(10000));
        qDebug("four");
    }
    QCOMPARE(messages(logPath()),
             QStringList({QStringLiteral("before"), QStringLiteral("one"), QStringLiteral("two"),
                          QStringLiteral("three"), QStringLiteral("other thread"),
                          QStringLiteral("four")}));
    // A log that ends within a batch writes what was gathered.
    {
        const RunLog::Batch batch;
        qDebug("five");
        log->outcome(QStringLiteral("installed"), 0);
        log.reset();
    }
    QCOMPARE(
        messages(logPath()).mid(6),
        QStringList({QStringLiteral("five"), QStringLiteral("Outcome: installed; exit status 0")}));
}

// Another program's lines sent in one go: each a line of the file, in its place among the other
// messages, escaped; passed on as one message of one line each; gathered by a batch around them.
void TestRunLog::burstOfMessages_data()
{
    QTest::addColumn<bool>("logging");
    QTest::addColumn<bool>("inBatch");
    QTest::newRow("alone") << true << false;
    QTest::newRow("in a batch") << true << true;
    // Without a log they go on as any other message would, one by one.
    QTest::newRow("no active log") << false << false;
}

void TestRunLog::burstOfMessages()
{
    QFETCH(bool, logging);
    QFETCH(bool, inBatch);
    const QStringList burst{QStringLiteral("Process response: 10%\r20%"), QString(),
                            QStringLiteral("Process response: \x1b[2J caff\u00e8")};
    std::optional<RunLog> log;
    if (logging)
        log.emplace(logPath());
    {
        std::optional<RunLog::Batch> batch;
        if (inBatch)
            batch.emplace();
        qDebug("before");
        RunLog::debug(burst);
        qDebug("after");
        if (inBatch)
            QVERIFY(!QFile::exists(logPath()) || messages(logPath()).isEmpty());
    }
    log.reset();
    const QStringList escaped{QStringLiteral("Process response: 10% 20%"), QString(),
                              QStringLiteral("Process response: \\x1b[2J caff\u00e8")};
    if (logging) {
        QCOMPARE(messages(logPath()), QStringList{QStringLiteral("before")} + escaped +
                                          QStringList{QStringLiteral("after")});
        QCOMPARE(s_passedOn, QStringList({QStringLiteral("before"), escaped.join(QLatin1Char('\n')),
                                          QStringLiteral("after")}));
    } else {
        QVERIFY(!QFile::exists(logPath()));
        QCOMPARE(s_passedOn, QStringList{QStringLiteral("before")} + burst +
                                 QStringList{QStringLiteral("after")});
    }
}

void TestRunLog::longMessageIsCut()
{
    {
        RunLog log(logPath());
        qDebug("%s", QByteArray(3 * RunLog::MaxLineBytes, 'y').constData());
        qDebug("next");
    }
    const QByteArray content = readAll(logPath());
    const QList<QByteArray> lines = content.split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].size() + 1, RunLog::MaxLineBytes);
    QVERIFY(lines[0].endsWith("y [...]"));
    QVERIFY(lines[1].endsWith(" next"));
    QCOMPARE(s_passedOn.constFirst().size(), 3 * RunLog::MaxLineBytes); // not cut on its way on
}

void TestRunLog::refusedFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link") << QStringLiteral("symlink");
    QTest::newRow("dangling symbolic link") << QStringLiteral("dangling");
    QTest::newRow("second name of another file") << QStringLiteral("hardlink");
    QTest::newRow("named pipe") << QStringLiteral("fifo");
    QTest::newRow("file of another user") << QStringLiteral("other owner");
    QTest::newRow("file others may write") << QStringLiteral("world writable");
    QTest::newRow("file its group may write") << QStringLiteral("group writable");
    QTest::newRow("folder all may write") << QStringLiteral("folder world writable");
}

void TestRunLog::refusedFile()
{
    QFETCH(QString, kind);
    QDir().mkpath(m_dir.filePath(QStringLiteral("log")));
    const QString victim = m_dir.filePath(QStringLiteral("victim"));
    const QByteArray victimContent = "precious\n";
    QFile v(victim);
    QVERIFY(v.open(QIODevice::WriteOnly));
    v.write(victimContent);
    v.close();
    const QByteArray logName = QFile::encodeName(logPath());
    const QByteArray folderName = QFile::encodeName(m_dir.filePath(QStringLiteral("log")));
    // A file someone else left at the log's name: kept as it is.
    const QByteArray planted = "planted\n";
    const uid_t nobody = 65534;
    if (kind.startsWith(QLatin1String("folder")) || kind.endsWith(QLatin1String("writable")) ||
        kind == QLatin1String("other owner")) {
        QFile f(logPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(planted);
        f.close();
        QCOMPARE(::chmod(logName.constData(), 0640), 0);
    }
    if (kind == QLatin1String("other owner")) {
        if (::geteuid() != 0)
            QSKIP("needs root to give a file to another user");
        QCOMPARE(::chown(logName.constData(), nobody, gid_t(-1)), 0);
    }
    if (kind == QLatin1String("other owner") || kind.startsWith(QLatin1String("folder")) ||
        kind.endsWith(QLatin1String("writable"))) {
        if (kind == QLatin1String("world writable"))
            QCOMPARE(::chmod(logName.constData(), 0646), 0);
        else if (kind == QLatin1String("group writable"))
            QCOMPARE(::chmod(logName.constData(), 0660), 0);
        else if (kind == QLatin1String("folder world writable"))
            QCOMPARE(::chmod(folderName.constData(), 0777), 0);
    } else if (kind == QLatin1String("symlink"))
        QVERIFY(QFile::link(victim, logPath()));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("created")), logPath()));
    else if (kind == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(victim).constData(), logName.constData()), 0);
    else
        QCOMPARE(::mkfifo(logName.constData(), 0600), 0);

    {
        RunLog log(logPath());
        QVERIFY(!log.isOpen());
        qDebug("not in a planted file");
        log.outcome(QStringLiteral("nothing to do"), 0);
    }
    QCOMPARE(s_passedOn.size(), 2);
    QVERIFY2(s_passedOn.constFirst().startsWith(QStringLiteral("No log file ") + logPath()),
             qPrintable(s_passedOn.constFirst()));
    QCOMPARE(s_passedOn.constLast(), QStringLiteral("not in a planted file"));
    QCOMPARE(readAll(victim), victimContent);
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("created"))));
    if (QFileInfo(logPath()).isFile() && !QFileInfo(logPath()).isSymLink() &&
        kind != QLatin1String("hardlink"))
        QCOMPARE(readAll(logPath()), planted);
}

void TestRunLog::acceptedFolder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    // As /tmp: others may make names there but not take this program's file away.
    QTest::newRow("writable by all, sticky") << 01777 << false;
    // The product's own user may own its working folder: the file stays the program's.
    QTest::newRow("of another user, only it may write") << 0755 << true;
    QTest::newRow("writable by its group") << 0775 << false;
}

void TestRunLog::acceptedFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    const QByteArray folder = QFile::encodeName(m_dir.filePath(QStringLiteral("log")));
    QDir().mkpath(QString::fromLocal8Bit(folder));
    QCOMPARE(::chmod(folder.constData(), mode_t(mode)), 0);
    if (otherOwner) {
        if (::geteuid() != 0)
            QSKIP("needs root to give a folder to another user");
        QCOMPARE(::chown(folder.constData(), 65534, gid_t(-1)), 0);
    }
    {
        RunLog log(logPath());
        QVERIFY(log.isOpen());
        qDebug("in the folder");
    }
    QCOMPARE(messages(logPath()), QStringList{QStringLiteral("in the folder")});
}

void TestRunLog::controlCharactersEscaped()
{
    // Escape sequences a server could put into a page: clear the screen, set the terminal's
    // title, ring; and the one-character introducer of the 8-bit set.
    // And both ends of the C0 set that a C string can carry.
    const char *hostile = "title \x1b[2J\x1b]0;pwned\x07 tab\there del\x7f"
                          " us\x1f"
                          " soh\x01";
    {
        RunLog log(logPath());
        qDebug("%s", hostile);
        qDebug("c1 \xc2\x9b"
               "31m end");
    }
    QCOMPARE(
        messages(logPath()),
        QStringList({QStringLiteral(
                         "title \\x1b[2J\\x1b]0;pwned\\x07 tab\\x09here del\\x7f us\\x1f soh\\x01"),
                     QStringLiteral("c1 \\u009b31m end")}));
    // Standard error, often a terminal, gets the message escaped the same way.
    QCOMPARE(
        s_passedOn,
        QStringList({QStringLiteral(
                         "title \\x1b[2J\\x1b]0;pwned\\x07 tab\\x09here del\\x7f us\\x1f soh\\x01"),
                     QStringLiteral("c1 \\u009b31m end")}));
}

void TestRunLog::followsAFileMovedAway()
{
    const QString moved = logPath() + QStringLiteral(".moved");
    {
        RunLog log(logPath());
        qDebug("before the move");
        // What logrotate does, or another run's rotation.
        QVERIFY(QFile::rename(logPath(), moved));
        qDebug("after the move");
        QVERIFY(QFile::remove(logPath()));
        qDebug("after a removal");
    }
    QCOMPARE(messages(moved), QStringList{QStringLiteral("before the move")});
    QCOMPARE(messages(logPath()), QStringList{QStringLiteral("after a removal")});
}

void TestRunLog::noBoundLeavesTheFileToLogrotate()
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("log")));
    QFile f(logPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2 * RunLog::DefaultMaxBytes, 'h'));
    f.close();
    {
        RunLog log(logPath(), 0);
        QVERIFY(log.isOpen());
        qDebug("kept on");
    }
    QVERIFY(!QFile::exists(logPath() + QStringLiteral(".1")));
    const QByteArray content = readAll(logPath());
    QVERIFY(content.startsWith(QByteArray(2 * RunLog::DefaultMaxBytes, 'h')));
    QVERIFY(content.endsWith(" kept on\n"));
}

void TestRunLog::twoRunsShareTheLog()
{
    // A history just under the bound: the first run to write rotates it. The second run
    // opened the file before that and writes after it; it must neither write into the copy
    // as if it were the log nor rotate again on a size it counted itself, which would put
    // the first run's new file over the copy and lose the history.
    const qint64 bound = 16 * 1024;
    QDir().mkpath(m_dir.filePath(QStringLiteral("log")));
    QStringList history;
    {
        QFile f(logPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; f.size() < bound - 50; ++i) {
            history << QStringLiteral("history %1").arg(i, 4, 10, QLatin1Char('0'));
            f.write("2024-01-01 10:00:00.000 " + history.constLast().toLatin1() + '\n');
            f.flush();
        }
    }
    QProcess a;
    QProcess b;
    auto command = [](QProcess &p, const QByteArray &line) {
        if (!line.isEmpty())
            p.write(line + '\n');
        while (!p.canReadLine()) {
            if (!p.waitForReadyRead(10000))
                return QByteArray("no answer");
        }
        return p.readLine().trimmed();
    };
    for (QProcess *p : {&a, &b}) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(RUNLOG_WRITER), {logPath(), QString::number(bound)});
        QCOMPARE(command(*p, QByteArray()), QByteArray("ready"));
    }
    QCOMPARE(command(a, "w a 3"), QByteArray("ready"));
    QCOMPARE(command(b, "w b 3"), QByteArray("ready"));
    QCOMPARE(command(a, "w a2 3"), QByteArray("ready"));
    QCOMPARE(command(b, "w b2 3"), QByteArray("ready"));
    for (QProcess *p : {&a, &b}) {
        p->write("q\n");
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(p->exitCode(), 0);
    }

    const QStringList older = messages(logPath() + QStringLiteral(".1"));
    const QStringList current = messages(logPath());
    QVERIFY(!QFile::exists(logPath() + QStringLiteral(".2")));
    // One rotation: the whole history in the copy, each run's lines once, in its order.
    QCOMPARE(older.mid(0, history.size()), history);
    QStringList runs = older.mid(history.size()) + current;
    for (const QString &tag : {QStringLiteral("a"), QStringLiteral("b")}) {
        QStringList mine;
        for (const QString &m : std::as_const(runs)) {
            if (m.startsWith(tag + QLatin1Char(' ')) || m.startsWith(tag + QStringLiteral("2 ")))
                mine << m;
        }
        QCOMPARE(mine, (QStringList{tag + QStringLiteral(" 0"), tag + QStringLiteral(" 1"),
                                    tag + QStringLiteral(" 2"), tag + QStringLiteral("2 0"),
                                    tag + QStringLiteral("2 1"), tag + QStringLiteral("2 2")}));
    }
    QCOMPARE(runs.size(), 12);
}

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"

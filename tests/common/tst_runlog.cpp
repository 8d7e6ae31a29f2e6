// The technician's log: lines with their time, passed on unchanged, bounded with one rotated
// copy, and never written through a link planted in its place.
#include "common/runlog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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
    void sizeBoundAndRotation();
    void longMessageIsCut();
    void refusedFile_data();
    void refusedFile();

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
        QStringList({QStringLiteral("Using ini file torvexdb.ini"), QStringLiteral("two\nlines\r"),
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

void TestRunLog::sizeBoundAndRotation()
{
    const qint64 bound = 16 * 1024;
    const QString rotated = logPath() + QStringLiteral(".1");
    const QByteArray filler(100, 'x');
    int written = 0;
    {
        RunLog log(logPath(), bound);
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
    if (kind == QLatin1String("symlink"))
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
}

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"

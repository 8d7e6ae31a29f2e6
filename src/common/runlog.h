#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The technician's log of a run. While an object lives, every message of the debug and
// warning channels still goes where it went before (standard error, control characters escaped
// there too, so that a server's text cannot drive the terminal) and is also appended to
// the log file as one line "yyyy-MM-dd hh:mm:ss.zzz message"; control characters in a message
// (from a server's page, say) are written escaped, "\x1b", and a line break as a blank. A file
// that would grow past the size bound is first renamed to the same name plus ".1", replacing
// the older copy, and a new one begun; with no bound the file is left to logrotate. Each line
// is written as it comes (the lines of a Batch together at its end), so a crash keeps everything
// logged before it. Only the debug and
// warning channels reach the file: whatever else the program prints (the ini file's echo on
// standard output) stays out of it.
//
// Runs at the same time share the file: each line is appended whole under the file's lock,
// under which the size is looked at and the file rotated, and a file renamed away meanwhile
// (by another run's rotation or by logrotate) is followed by opening the name again.
//
// The file is never opened through a symbolic link, nor when it is not a regular file with a
// single name that belongs to the program's user and that no one else may write to, nor in a
// folder that anyone may change (writable by all without the sticky bit); then the run has no
// log and a warning says so.
// Not nestable: one at a time.
class RunLog
{
public:
    static constexpr qint64 DefaultMaxBytes = 1024 * 1024;
    // Longer messages are cut to this many bytes in the file.
    static constexpr qint64 MaxLineBytes = 8 * 1024;

    // path: the log file, relative to the working directory; empty: no log file, messages
    // only go where they went before. maxBytes is the size bound of the file (at least
    // MaxLineBytes); 0: none, the program never rotates the file.
    explicit RunLog(const QString &path, qint64 maxBytes = DefaultMaxBytes);
    ~RunLog();
    RunLog(const RunLog &) = delete;
    RunLog &operator=(const RunLog &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString filePath() const { return m_path; }

    // The last line of a run: what it did and the exit status. Only in the file.
    void outcome(const QString &what, int exitStatus);

    // While one lives, the lines of this thread's messages are gathered and written in one go
    // when it ends (or once BatchBytes have gathered), under one turn of the lock: a burst of
    // messages, such as the installer's lines of one read, costs one write instead of one for
    // each. Lines of other threads meanwhile follow the gathered ones. Nestable; no effect
    // without an active log.
    class Batch
    {
    public:
        Batch();
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
    };
    static constexpr qint64 BatchBytes = 64 * 1024;

    // Each of messages on the debug channel, as qDebug("%s", ...) of each in turn would put
    // it: a line of its own in the file, the lines written together; where messages went
    // before, all of them in one message, one line each (so that standard error takes them in
    // one write). For a burst of another program's text, such as the installer's lines of one
    // read, which would otherwise cost two writes a line. Without an active log the messages go
    // to qDebug one by one. Nothing when debug messages are disabled.
    static void debug(const QStringList &messages);

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QString open(); // empty, or why the file could not be opened
    QString openFile();
    bool lockCurrent(qint64 *size); // size: the file's, once locked
    void rotate();
    void writeLine(const QString &text);
    void writePending();
    void closeAll();

    QString m_path;    // absolute; empty: no file
    QByteArray m_name; // the file's name in its folder
    qint64 m_maxBytes;
    int m_dirFd = -1;
    int m_fd = -1;
    QtMessageHandler m_previous = nullptr;
    QByteArray m_pending; // lines of a batch not written yet
};

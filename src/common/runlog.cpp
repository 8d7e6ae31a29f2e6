#include "runlog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QScopedValueRollback>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Guards the active log and its file: messages may come from any thread.
QMutex s_mutex;
RunLog *s_active = nullptr;
QtMessageHandler s_previous = nullptr;
// Set while this thread writes to the file, so that a message raised meanwhile only goes on.
thread_local bool t_writing = false;
// The RunLog::Batch objects of this thread that live.
thread_local int t_batches = 0;

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// What another program (a server, the installer) put into a message reaches the file as
// text: a line break as a blank, any other control character as "\xNN".
QByteArray escaped(const QString &text)
{
    // Most lines have nothing to escape: taken whole.
    const auto plain = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u != 0x7f && (u < 0x80 || u > 0x9f);
    };
    if (std::all_of(text.cbegin(), text.cend(), plain))
        return text.toUtf8();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r')
            out += QLatin1Char(' ');
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (u >= 0x80 && u <= 0x9f)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out.toUtf8();
}

// A folder that anyone may change lets anyone take the log away or put another file in its
// place; the sticky bit (as on /tmp) keeps others from the program's own files.
bool folderTrusted(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && (!(st.st_mode & S_IWOTH) || (st.st_mode & S_ISVTX));
}

// "yyyy-MM-dd hh:mm:ss.zzz " of now, local time. The zone is looked up once a second (at
// every line it would read the zone file again): the text up to the seconds is kept for the
// second it belongs to. Called under s_mutex.
QByteArray timestamp()
{
    static qint64 s_second = -1;
    static QByteArray s_prefix;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms / 1000;
    if (second != s_second) {
        s_prefix = QDateTime::fromMSecsSinceEpoch(second * 1000)
                       .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss."))
                       .toUtf8();
        s_second = second;
    }
    const int millis = int(ms - second * 1000);
    const char tail[] = {char('0' + millis / 100), char('0' + millis / 10 % 10),
                         char('0' + millis % 10), ' '};
    return s_prefix + QByteArray(tail, sizeof tail);
}

bool lockFile(int fd)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

RunLog::RunLog(const QString &path, qint64 maxBytes)
    : m_maxBytes(maxBytes <= 0 ? 0 : qMax(maxBytes, MaxLineBytes))
{
    if (!path.isEmpty())
        m_path = QDir::current().absoluteFilePath(path);
    QString failure;
    {
        QMutexLocker lock(&s_mutex);
        if (!m_path.isEmpty()) {
            failure = open();
            if (!failure.isEmpty())
                closeAll();
        }
        s_active = this;
        m_previous = qInstallMessageHandler(&RunLog::handle);
        s_previous = m_previous;
    }
    if (!failure.isEmpty())
        qWarning("No log file %s: %s", qPrintable(m_path), qPrintable(failure));
}

RunLog::~RunLog()
{
    QMutexLocker lock(&s_mutex);
    const QScopedValueRollback<bool> writing(t_writing, true);
    writePending();
    qInstallMessageHandler(m_previous);
    s_active = nullptr;
    closeAll();
}

void RunLog::closeAll()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_fd = m_dirFd = -1;
}

QString RunLog::open()
{
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    QDir().mkpath(folder);
    m_name = QFile::encodeName(info.fileName());
    // The folder may be a link (a product's log folder kept elsewhere); what is checked and
    // used is the folder it leads to.
    m_dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st = {};
    if (::fstat(m_dirFd, &st) != 0 || !folderTrusted(st))
        return QStringLiteral("the folder %1 may be changed by anyone").arg(folder);
    return openFile();
}

// Opens the name in the folder held open, in place of the file held before (its lock goes with
// it).
QString RunLog::openFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Never through a planted link; a FIFO must not block the start.
    const int fd =
        ::openat(m_dirFd, m_name.constData(),
                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st = {};
    // A second name could be a link planted to another file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return QStringLiteral("not a regular file with a single name");
    }
    // A file someone else made or may write can be read, cut or filled by them.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        ::close(fd);
        return QStringLiteral("the file belongs to another user or others may write to it");
    }
    m_fd = fd;
    return QString();
}

// Locks the file the name leads to and leaves it in m_fd, its size in size. Runs at the same time
// take turns on that file's lock (the log's own: nobody else may open it); when the name leads
// elsewhere once the lock is held (another run rotated the file, logrotate moved it), the name is
// opened again. False when the file cannot be opened or locked.
bool RunLog::lockCurrent(qint64 *size)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (!lockFile(m_fd))
            return false;
        struct stat named = {};
        struct stat held = {};
        if (::fstatat(m_dirFd, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            ::fstat(m_fd, &held) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            *size = held.st_size;
            return true;
        }
        if (!openFile().isEmpty())
            return false;
    }
    return false;
}

void RunLog::rotate()
{
    // Should the old copy not give way, the full log goes rather than the bound.
    const QByteArray older = m_name + ".1";
    if (::renameat(m_dirFd, m_name.constData(), m_dirFd, older.constData()) != 0)
        ::unlinkat(m_dirFd, m_name.constData(), 0);
    // The new file locked before the old one's lock goes, so that a run waiting for that one
    // finds the new file taken, not free to rotate as well.
    const int old = ::dup(m_fd);
    if (openFile().isEmpty() && !lockFile(m_fd))
        closeAll();
    if (old >= 0)
        ::close(old);
}

void RunLog::writeLine(const QString &text)
{
    if (m_fd < 0)
        return;
    QByteArray line = timestamp();
    QByteArray body = escaped(text);
    const qint64 room = MaxLineBytes - line.size() - 1;
    if (body.size() > room) {
        const QByteArray cut = " [...]";
        body.truncate(room - cut.size());
        // Not in the middle of a character.
        while (!body.isEmpty() && (uchar(body.back()) & 0xC0) == 0x80)
            body.chop(1);
        if (!body.isEmpty() && uchar(body.back()) >= 0xC0)
            body.chop(1);
        body += cut;
    }
    line += body;
    line += '\n';

    // What is written in one go stays within the bound, so that a rotation never leaves a file
    // over it.
    const qint64 most = m_maxBytes > 0 ? qMin(m_maxBytes, BatchBytes) : BatchBytes;
    if (m_pending.size() + line.size() > most)
        writePending();
    m_pending += line;
    if (t_batches == 0 || m_pending.size() >= most)
        writePending();
}

void RunLog::writePending()
{
    if (m_pending.isEmpty())
        return;
    const QByteArray lines = std::exchange(m_pending, QByteArray());
    if (m_fd < 0)
        return;
    // A name that cannot be opened again leaves the rest of the run without a log.
    qint64 size = 0;
    if (!lockCurrent(&size)) {
        closeAll();
        return;
    }
    if (m_maxBytes > 0 && size > 0 && size + lines.size() > m_maxBytes)
        rotate();
    if (m_fd < 0) {
        closeAll();
        return;
    }
    writeAll(m_fd, lines);
    ::flock(m_fd, LOCK_UN);
}

RunLog::Batch::Batch()
{
    ++t_batches;
}

RunLog::Batch::~Batch()
{
    if (--t_batches > 0)
        return;
    QMutexLocker lock(&s_mutex);
    const QScopedValueRollback<bool> writing(t_writing, true);
    if (s_active)
        s_active->writePending();
}

void RunLog::debug(const QStringList &messages)
{
    if (messages.isEmpty() || !QLoggingCategory::defaultCategory()->isDebugEnabled())
        return;
    // As qDebug() gives it in a release build.
    const QMessageLogContext context(nullptr, 0, nullptr, "default");
    QtMessageHandler previous = nullptr;
    bool logged = false;
    {
        const QScopedValueRollback<bool> writing(t_writing, true);
        QMutexLocker lock(&s_mutex);
        if (s_active) {
            // Gathered as in a batch; one that lives around this call writes them at its end.
            ++t_batches;
            for (const QString &message : messages)
                s_active->writeLine(qFormatLogMessage(QtDebugMsg, context, message));
            if (--t_batches == 0)
                s_active->writePending();
            previous = s_previous;
            logged = true;
        }
    }
    if (!logged) {
        for (const QString &message : messages)
            QMessageLogger().debug("%s", qUtf8Printable(message));
        return;
    }
    if (!previous)
        return;
    QByteArray text;
    for (const QString &message : messages) {
        if (!text.isEmpty())
            text += '\n';
        text += escaped(message);
    }
    previous(QtDebugMsg, context, QString::fromUtf8(text));
}

void RunLog::outcome(const QString &what, int exitStatus)
{
    QMutexLocker lock(&s_mutex);
    const QScopedValueRollback<bool> writing(t_writing, true);
    writeLine(QStringLiteral("Outcome: %1; exit status %2").arg(what).arg(exitStatus));
}

void RunLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    if (t_writing) {
        previous = s_previous; // this thread holds the lock already
    } else {
        const QScopedValueRollback<bool> writing(t_writing, true);
        QMutexLocker lock(&s_mutex);
        if (s_active)
            s_active->writeLine(qFormatLogMessage(type, context, message));
        previous = s_previous;
    }
    // Standard error is a terminal as often as not: what a server sent must not drive it.
    if (previous)
        previous(type, context, QString::fromUtf8(escaped(message)));
}

#include "runlog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QScopedValueRollback>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Guards the active log and its file: messages may come from any thread.
QMutex s_mutex;
RunLog *s_active = nullptr;
QtMessageHandler s_previous = nullptr;
// Set while this thread writes to the file, so that a message raised meanwhile only goes on.
thread_local bool t_writing = false;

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

} // namespace

RunLog::RunLog(const QString &path, qint64 maxBytes) : m_maxBytes(qMax(maxBytes, MaxLineBytes))
{
    if (!path.isEmpty())
        m_path = QDir::current().absoluteFilePath(path);
    QString failure;
    {
        QMutexLocker lock(&s_mutex);
        if (!m_path.isEmpty())
            failure = open();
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
    qInstallMessageHandler(m_previous);
    s_active = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
}

QString RunLog::open()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray name = QFile::encodeName(m_path);
    // Never through a planted link; a FIFO must not block the start.
    const int fd =
        ::open(name.constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st = {};
    // A second name could be a link planted to another file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return QStringLiteral("not a regular file with a single name");
    }
    m_fd = fd;
    m_size = st.st_size;
    return QString();
}

void RunLog::rotate()
{
    ::close(m_fd);
    m_fd = -1;
    const QByteArray name = QFile::encodeName(m_path);
    // Should the old copy not give way, the full log goes rather than the bound.
    if (::rename(name.constData(), (name + ".1").constData()) != 0)
        ::unlink(name.constData());
    open();
}

void RunLog::writeLine(const QString &text)
{
    if (m_fd < 0)
        return;
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")).toUtf8();
    QByteArray body = text.toUtf8();
    // One message, one line.
    body.replace('\n', ' ').replace('\r', ' ');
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

    if (m_size > 0 && m_size + line.size() > m_maxBytes) {
        rotate();
        if (m_fd < 0)
            return;
    }
    if (writeAll(m_fd, line))
        m_size += line.size();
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
    if (previous)
        previous(type, context, message);
}

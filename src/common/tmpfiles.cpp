#include "tmpfiles.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void report(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString systemReason(int err)
{
    return qt_error_string(err);
}

} // namespace

bool TmpFiles::removeStale(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        report(error, QStringLiteral("no file name"));
        return false;
    }
    // unlink() removes a link itself, never its target.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        report(error, QStringLiteral("cannot remove %1: %2").arg(path, systemReason(errno)));
        return false;
    }
    return true;
}

bool TmpFiles::createFresh(QFile &file, const QString &path, int mode, QString *error)
{
    if (!removeStale(path, error))
        return false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode_t(mode));
    if (fd < 0) {
        report(error, QStringLiteral("cannot create %1: %2").arg(path, systemReason(errno)));
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        report(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool TmpFiles::writeFresh(const QString &path, const QByteArray &content, int mode, QString *error)
{
    QFile file;
    if (!createFresh(file, path, mode, error))
        return false;
    errno = 0;
    if (file.write(content) != content.size()) {
        report(error, QStringLiteral("cannot write %1: %2")
                          .arg(path, errno ? systemReason(errno) : file.errorString()));
        return false;
    }
    file.close();
    return true;
}

bool TmpFiles::openOwned(QFile &file, const QString &path, QIODevice::OpenMode extra,
                         QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        report(error, QStringLiteral("no file name"));
        return false;
    }
    // O_NONBLOCK: a planted FIFO must not hold the program in open().
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        report(error, QStringLiteral("cannot open %1: %2").arg(path, systemReason(errno)));
        return false;
    }
    struct stat st
    {
    };
    // What was opened is checked, not the name, which may have changed since.
    // A second name (a hard link someone made to another file of this user) is refused too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1) {
        ::close(fd);
        report(error, QStringLiteral("%1 is not a file of this user").arg(path));
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly | extra, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        report(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool TmpFiles::moveFresh(const QString &from, const QString &path, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!removeStale(path, error))
        return false;
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return fail(QStringLiteral("cannot move %1: %2").arg(from, qt_error_string(errno)));
    // Another file system: copied into a file created afresh.
    QFile in(from);
    QFile out;
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(from, in.errorString()));
    if (!createFresh(out, path, 0644, error))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1024 * 1024);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            const QString why =
                QStringLiteral("cannot copy to %1: %2").arg(path, out.errorString());
            out.close();
            QFile::remove(path);
            return fail(why);
        }
    }
    in.close();
    QFile::remove(from);
    return true;
}

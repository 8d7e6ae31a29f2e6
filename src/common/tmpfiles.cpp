/*
 * Creates, reads and moves files at names where something foreign may already stand, and returns a
 * failure as a Status with its reason. For writing, the old name is unlinked, a new file is
 * created exclusively and its descriptor goes to the caller's QFile, which writeFresh() and the
 * copy in moveFresh() then fill. For reading, the file is opened first and checked through its
 * descriptor.
 */
#include "tmpfiles.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int err)
{
    return qt_error_string(err);
}

} // namespace

// ENOENT counts as success, so callers need not test for the name first; a directory makes
// unlink() fail and is reported.
Status TmpFiles::removeStale(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return Status::failure(QStringLiteral("no file name"));
    // unlink() removes a link itself, never its target.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return Status::failure(
            QStringLiteral("cannot remove %1: %2").arg(path, systemReason(errno)));
    return Status::success();
}

Status TmpFiles::createFresh(QFile &file, const QString &path, int mode)
{
    if (Status removed = removeStale(path); !removed)
        return removed;
    const QByteArray name = QFile::encodeName(path);
    // If the name is taken again after the removal, O_EXCL makes open() fail with EEXIST. The
    // umask still narrows mode: 0666 under umask 022 gives 0644.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode_t(mode));
    if (fd < 0)
        return Status::failure(
            QStringLiteral("cannot create %1: %2").arg(path, systemReason(errno)));
    // Only a successful open hands the descriptor over to file; until then it must be closed here.
    // Unbuffered lets write() itself report a full disk, not a later flush.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Status::failure(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    }
    return Status::success();
}

Status TmpFiles::writeFresh(const QString &path, const QByteArray &content, int mode)
{
    QFile file;
    if (Status created = createFresh(file, path, mode); !created)
        return created;
    // Cleared so that an errno left by an earlier call is not given as the reason; if it stays 0,
    // file's own text is used.
    errno = 0;
    if (file.write(content) != content.size())
        return Status::failure(QStringLiteral("cannot write %1: %2")
                                   .arg(path, errno ? systemReason(errno) : file.errorString()));
    file.close();
    return Status::success();
}

Status TmpFiles::openOwned(QFile &file, const QString &path, QIODevice::OpenMode extra)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return Status::failure(QStringLiteral("no file name"));
    // O_NONBLOCK: a planted FIFO must not hold the program in open().
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Status::failure(QStringLiteral("cannot open %1: %2").arg(path, systemReason(errno)));
    struct stat st
    {
    };
    // What was opened is checked, not the name, which may have changed since.
    // A second name (a hard link someone made to another file of this user) is refused too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1) {
        ::close(fd);
        return Status::failure(QStringLiteral("%1 is not a file of this user").arg(path));
    }
    // Only the opening needed the flag; reads then go on in ordinary blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly | extra, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Status::failure(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    }
    return Status::success();
}

Status TmpFiles::moveFresh(const QString &from, const QString &path)
{
    if (Status removed = removeStale(path); !removed)
        return removed;
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(path).constData()) == 0)
        return Status::success();
    if (errno != EXDEV)
        return Status::failure(
            QStringLiteral("cannot move %1: %2").arg(from, qt_error_string(errno)));
    // Another file system: copied into a file created afresh.
    QFile in(from);
    QFile out;
    if (!in.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("cannot read %1: %2").arg(from, in.errorString()));
    if (Status created = createFresh(out, path, 0644); !created)
        return created;
    // At most 1 MiB is held at a time, so 2.5 MiB take three rounds. An empty chunk before the end
    // counts as a failure.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1024 * 1024);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            const QString why =
                QStringLiteral("cannot copy to %1: %2").arg(path, out.errorString());
            out.close();
            QFile::remove(path);
            return Status::failure(why);
        }
    }
    // The source goes only after every chunk was written, so a failed copy leaves it in place.
    in.close();
    QFile::remove(from);
    return Status::success();
}

/*
 * Locates the cache directory and hands out a folder in it only after checking owner and mode. The
 * top is checked before the folder below it, since mkdir makes one level at a time and whoever may
 * write to the top could replace what lies in it. Every request looks at the file system again, so
 * a directory changed meanwhile is noticed.
 */
#include "cachedir.h"

#include "installsettings.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Anything but a directory of the program's user that group and others cannot write (a link, a
// file, someone else's directory) is not used.
bool CacheDir::ownOnlyDir(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {
    };
    // lstat does not follow a link, so a link fails S_ISDIR below. The second lstat fills st for a
    // directory just made.
    if (::lstat(name.constData(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(name.constData(), 0700) != 0 ||
            ::lstat(name.constData(), &st) != 0) {
            qDebug("Cache directory %s cannot be made: %s", name.constData(),
                   qPrintable(qt_error_string(errno)));
            return false;
        }
    }
    // 022 holds the write bits of group and others: 0755 passes, 0775 does not.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        qDebug("Cache directory %s not used: not a directory of this user only", name.constData());
        return false;
    }
    return true;
}

bool CacheDir::sameFileSystem(const QString &a, const QString &b)
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

QString CacheDir::base()
{
    QString dir = InstallSettings::instance().cacheDir();
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(qgetenv("TORVEX_CACHE_DIR"));
    if (dir.isEmpty())
        dir = QStringLiteral("/var/cache/torvex-upgrade");
    // "/a//" becomes "/a"; the size test keeps "/" from becoming empty.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString CacheDir::sub(const char *name)
{
    const QString top = base();
    if (!ownOnlyDir(top))
        return {};
    const QString dir = top + QLatin1Char('/') + QLatin1String(name);
    return ownOnlyDir(dir) ? dir : QString();
}

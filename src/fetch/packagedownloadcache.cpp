/*
 * Finds the folders of the download cache and keeps the records in them: the meta file that says
 * what a cut transfer belongs to, and the one kept copy of the installed package. No state is held
 * in memory; the functions look their folder up anew on each call, and an empty path from that
 * lookup means the cache cannot be used, so they give up quietly with false, "" or nothing done.
 * Writing a record, reading it back and pruning depend on one another: bytes whose record does not
 * read back are pruned.
 */
#include "packagedownloadcache.h"

#include "common/cachedir.h"
#include "common/fixedpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 partialLifeSeconds = 7 * 24 * 3600;

QString metaPath(const QString &dir, const QString &name)
{
    return dir + QLatin1Char('/') + name + QStringLiteral(".meta");
}

// The partial folder beside the temporary directory's files, where the cache's is on another
// file system; "" when the cache's is fit (or none can be used).
QString nearPartialDir(const QString &cached)
{
    // An empty result leaves the choice to partialDir(), which then uses the cache's own folder,
    // even across file systems when the near one is refused.
    const QString tmp = FixedPaths::tmpDir();
    if (cached.isEmpty() || CacheDir::sameFileSystem(cached, tmp))
        return {};
    const QString near = tmp + QStringLiteral("/torvex-upgrade-partial");
    return CacheDir::ownOnlyDir(near) ? near : QString();
}

} // namespace

namespace PackageDownloadCache {

QString baseDir()
{
    return CacheDir::base();
}

QString partialDir()
{
    const QString cached = CacheDir::sub("partial");
    const QString near = nearPartialDir(cached);
    return near.isEmpty() ? cached : near;
}

QString installedDir()
{
    return CacheDir::sub("installed");
}

QString gnupgDir()
{
    return CacheDir::sub("gnupg");
}

// info is filled in field by field, so it may be partly overwritten when the result is false. A
// file longer than 64 KiB is cut off, fails to parse and counts as having no record.
bool readPartial(const QString &name, PartialInfo *info)
{
    const QString dir = partialDir();
    if (dir.isEmpty())
        return false;
    QFile f(metaPath(dir, name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject o = QJsonDocument::fromJson(f.read(64 * 1024)).object();
    info->url = o.value(QStringLiteral("url")).toString();
    info->validator = o.value(QStringLiteral("validator")).toString().toLatin1();
    info->started =
        QDateTime::fromString(o.value(QStringLiteral("started")).toString(), Qt::ISODate);
    info->viaShopCache = o.value(QStringLiteral("via_shop_cache")).toBool();
    return !info->url.isEmpty() && !info->validator.isEmpty() && info->started.isValid();
}

bool writePartial(const QString &name, const PartialInfo &info)
{
    const QString dir = partialDir();
    if (dir.isEmpty())
        return false;
    QJsonObject o{{QStringLiteral("url"), info.url},
                  {QStringLiteral("validator"), QString::fromLatin1(info.validator)},
                  {QStringLiteral("started"), info.started.toString(Qt::ISODate)}};
    if (info.viaShopCache)
        o.insert(QStringLiteral("via_shop_cache"), true);
    const QString path = metaPath(dir, name);
    QFile f(path + QStringLiteral(".new"));
    // The flush brings a write error such as a full disk to light before the rename, so a
    // truncated record does not replace a good one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0 || !f.flush())
        return false;
    f.close();
    // rename() replaces an existing meta file in one step, which QFile::rename would refuse to do.
    // A ".new" left by a failed write matches no kept name, so prunePartials() clears it.
    return ::rename(QFile::encodeName(f.fileName()).constData(),
                    QFile::encodeName(path).constData()) == 0;
}

void removePartial(const QString &name)
{
    const QString dir = partialDir();
    if (dir.isEmpty())
        return;
    QFile::remove(dir + QLatin1Char('/') + name + QStringLiteral(".part"));
    QFile::remove(metaPath(dir, name));
}

void removePartialInfo(const QString &name)
{
    const QString dir = partialDir();
    if (!dir.isEmpty())
        QFile::remove(metaPath(dir, name));
}

void prunePartials(const QStringList &keep)
{
    const QString dir = partialDir();
    if (dir.isEmpty())
        return;
    // What the cache's own folder kept before its files moved beside the temporary ones.
    const QString cached = CacheDir::sub("partial");
    if (cached != dir) {
        for (const QFileInfo &entry : QDir(cached).entryInfoList(QDir::Files | QDir::System))
            QFile::remove(entry.filePath());
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::System);
    for (const QFileInfo &entry : entries) {
        QString name = entry.fileName();
        // Both suffixes are five characters: "a.deb.part" and "a.deb.meta" both become "a.deb",
        // the form keep uses.
        if (name.endsWith(QLatin1String(".part")) || name.endsWith(QLatin1String(".meta")))
            name.chop(5);
        PartialInfo info;
        // The start and the file's own last change must each be under 604800 seconds old, so
        // resuming again and again does not prolong a transfer that began eight days ago.
        const bool kept =
            keep.contains(name) && readPartial(name, &info) &&
            info.started.secsTo(now) < partialLifeSeconds &&
            entry.lastModified().secsTo(QDateTime::currentDateTime()) < partialLifeSeconds;
        if (!kept) {
            qDebug("Partial download %s removed", qPrintable(entry.fileName()));
            QFile::remove(entry.filePath());
        }
    }
}

QString installedCopy(const QString &fileName)
{
    const QString dir = installedDir();
    if (dir.isEmpty() || fileName.isEmpty())
        return {};
    const QString path = dir + QLatin1Char('/') + fileName;
    const QFileInfo info(path);
    // isFile() follows links, hence the separate test that turns a symbolic link away.
    return info.isFile() && !info.isSymLink() ? path : QString();
}

bool keepInstalledCopy(const QString &packagePath)
{
    const QString dir = installedDir();
    if (dir.isEmpty())
        return false;
    const QString name = QFileInfo(packagePath).fileName();
    // Emptied first because neither link() nor QFile::copy overwrites an existing target.
    // packagePath must therefore lie outside this folder, and a failure below leaves no copy at
    // all.
    for (const QFileInfo &old : QDir(dir).entryInfoList(QDir::Files | QDir::System))
        QFile::remove(old.filePath());
    const QString target = dir + QLatin1Char('/') + name;
    // The package is root's own file, checked before it was installed.
    if (::link(QFile::encodeName(packagePath).constData(), QFile::encodeName(target).constData()) ==
            0 ||
        QFile::copy(packagePath, target)) {
        qDebug("Installed package kept as %s", qPrintable(target));
        return true;
    }
    qDebug("Installed package not kept: %s", qPrintable(qt_error_string(errno)));
    return false;
}

} // namespace PackageDownloadCache

/*
 * Forms and checks the names under which a package, its delta and its compressed copy are
 * requested and stored, as plain string work with no state but one compiled pattern.
 */
#include "packagenames.h"

#include "common/fixedpaths.h"

#include <QRegularExpression>

namespace PackageNames {

bool isPackageFileName(const QString &fileName, const QString &version, const QString &prefix,
                       const QString &suffix)
{
    // What a version of the list may be made of: no separator, no name of its own.
    static const QRegularExpression versionChars(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z][0-9A-Za-z.+~-]*")));
    // The whole version must match, so an empty one or one that starts with a dot fails even when
    // the file name agrees with it.
    if (prefix.isEmpty() || suffix.isEmpty() || !versionChars.match(version).hasMatch() ||
        fileName != prefix + version + suffix)
        return false;
    const QString local = FixedPaths::packageFile(fileName);
    // A name that fits the rule can still resolve to a path the program uses for its own data, and
    // a package stored there would replace it.
    for (const QString &fixed :
         {FixedPaths::hostIdFile(), FixedPaths::serverAddressFile(), FixedPaths::releaseInfoFile(),
          FixedPaths::updateListFile(), FixedPaths::updateIndexFile()}) {
        if (local == fixed)
            return false;
    }
    return true;
}

QString deltaFileName(const QString &from, const QString &to, bool zstdPatch)
{
    // The three-argument arg() fills the markers in one pass, so marker-like text inside a version
    // is not replaced again.
    return QStringLiteral("torvex-bp_%1_%2_i386.%3")
        .arg(from, to, zstdPatch ? QStringLiteral("zstpatch") : QStringLiteral("debdelta"));
}

QString deltaUrl(const QString &packageUrl, const QString &from, const QString &to, bool zstdPatch)
{
    // "pool/a.deb" gives "pool/deltas/" and the delta's name. Without a slash lastIndexOf() is -1,
    // nothing is kept, and the result starts at "deltas/".
    return packageUrl.left(packageUrl.lastIndexOf(QLatin1Char('/')) + 1) +
           QStringLiteral("deltas/") + deltaFileName(from, to, zstdPatch);
}

QString transportSuffix()
{
    return QStringLiteral(".zst");
}

} // namespace PackageNames

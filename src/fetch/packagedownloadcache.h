#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The package download's own directory (update/cache_dir, else $TORVEX_CACHE_DIR, else
// /var/cache/torvex-upgrade), used only when it is a directory of the program's user that no one
// else may write to: what lies there is applied to packages or resumed without further proof
// than its name. It holds
//   partial/<name>.part and partial/<name>.meta  a cut transfer and what it belongs to
//   installed/<package file>                     a copy of the package installed last
//   gnupg/                                       the keys a delta must be signed with
// A finished package is renamed from its partial file to its place in the temporary directory;
// when the cache directory lies on another file system than that one (a /tmp of its own, a
// cache on a data partition), the partial files are kept in "torvex-upgrade-partial" of the
// temporary directory instead, made and used under the same rule, so that the rename never
// becomes a copy of the whole package. A cut transfer kept there lasts as long as the
// temporary directory's files (a /tmp in memory loses it at a reboot).
namespace PackageDownloadCache {

// The cache directory's path.
QString baseDir();
// dir (under baseDir(), made when missing) when it is root's only; "" otherwise (logged).
// partialDir() is the folder of the partial files described above.
QString partialDir();
QString installedDir();
QString gnupgDir();

// What a cut transfer belongs to.
struct PartialInfo
{
    QString url;
    QByteArray validator;
    QDateTime started;
    // Some of the bytes kept came from a shop cache: a package made of them that the checks
    // refuse is fetched again from the update server.
    bool viaShopCache = false;
};

// Reads name's meta file in partialDir(); false when there is none or it does not parse.
bool readPartial(const QString &name, PartialInfo *info);
bool writePartial(const QString &name, const PartialInfo &info);
// Removes name's partial file and meta file.
void removePartial(const QString &name);
// Removes only name's meta file: its bytes can no longer be resumed by a later run.
void removePartialInfo(const QString &name);
// Removes every partial but those of the names kept, and those older than a week.
void prunePartials(const QStringList &keep);

// The copy of the package installed last, when it is fileName; "" when there is none.
QString installedCopy(const QString &fileName);
// Keeps packagePath as the copy of the package installed last (a link when it can, else a
// copy), removing any earlier one.
bool keepInstalledCopy(const QString &packagePath);

} // namespace PackageDownloadCache

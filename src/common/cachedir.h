#pragma once

#include <QString>

// The program's own directory of what it keeps between runs (update/cache_dir, else
// $TORVEX_CACHE_DIR, else /var/cache/torvex-upgrade). What lies there is believed without
// further proof, so a folder is used only when it is a directory of the program's user that no
// one else may write to.
namespace CacheDir {

// The directory's path, without a trailing slash.
QString base();
// base()/name, made when missing, when both are the program's user's only; "" otherwise
// (logged).
QString sub(const char *name);
// path as a directory of the program's user that no one else may write to, made so when it is
// missing; false (logged) when anything else stands there.
bool ownOnlyDir(const QString &path);
// Whether the two paths lie on one file system, where a rename moves a file without a copy.
bool sameFileSystem(const QString &a, const QString &b);

} // namespace CacheDir

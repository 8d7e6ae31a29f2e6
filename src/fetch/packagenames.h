#pragma once

#include <QString>

// The names of the files one package download asks for and keeps: the package, its delta from
// the installed version, its compressed transport copy.
namespace PackageNames {

// fileName is the package file of version by the naming rule, and none of the program's own
// fixed names.
bool isPackageFileName(const QString &fileName, const QString &version, const QString &prefix,
                       const QString &suffix);
// "torvex-bp_<from>_<to>_i386.debdelta", or ".zstpatch" for a zstd patch.
QString deltaFileName(const QString &from, const QString &to, bool zstdPatch);
// The package's folder, "deltas/", the delta's file name.
QString deltaUrl(const QString &packageUrl, const QString &from, const QString &to, bool zstdPatch);
// The compressed copy of a package that travels in its place: the same name, ".zst" added.
QString transportSuffix();

} // namespace PackageNames

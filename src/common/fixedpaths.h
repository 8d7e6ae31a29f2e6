#pragma once

#include <QString>

// The fixed file names the program shares with the product's scripts. The files in /tmp live
// in one directory, /tmp unless TORVEX_TMP_DIR names another: tests point it at a directory
// of their own so that they never touch a till's real files.
namespace FixedPaths {

// The directory of the shared temporary files, without a trailing slash.
QString tmpDir();
// For tests in the same process; an empty dir returns to the default.
void setTmpDir(const QString &dir);

QString hostIdFile();        // "/tmp/mujnib"
QString serverAddressFile(); // "/tmp/intranet_server_addr"
QString releaseInfoFile();   // "/tmp/tvx_release_info"
QString updateListFile();    // "/tmp/tvx_update_list"
QString updateIndexFile();   // "/tmp/tvx_update_index", the signed index of the two above
// Where a downloaded package named fileName is stored: "/tmp/" + fileName.
QString packageFile(const QString &fileName);

// Relative to the working directory, written by the product's installation scripts.
QString installedVersionFile(); // "last_update.info"

} // namespace FixedPaths

#pragma once

#include <QString>

class QIODevice;

// The installed version from the file the product's installation scripts write
// ("last_update.info"): its last line with white space stripped at both ends, so a file whose
// last line is empty gives "". Only the last 64 KiB of the file are read: the last line is all
// that counts, and a longer one is no version anyway. Text that is not a version
// (isVersionText) gives "", as a missing or unreadable file does.
QString readInstalledVersion(const QString &path);
QString installedVersionFrom(QIODevice &device);

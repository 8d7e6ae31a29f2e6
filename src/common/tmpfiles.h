#pragma once

#include "common/result.h"

#include <QIODevice>
#include <QString>

class QFile;

// Files at fixed names in a directory that other users may write to (/tmp). Nothing that
// stands at such a name is trusted: a name is written only through a file created afresh
// (never through a link someone planted there), and read only when it is a regular file of the
// program's own user.
namespace TmpFiles {

// Removes whatever stands at path: a file, or a link itself, never what it points to. Success
// when nothing stands there any more.
Status removeStale(const QString &path);

// Removes what stands at path and creates a new file there exclusively (O_CREAT|O_EXCL|
// O_NOFOLLOW): anything that appears at the name in between makes this fail instead of being
// written through. file is opened write-only on the new file.
Status createFresh(QFile &file, const QString &path, int mode);

// Moves the file from (a file of the program's own) to path, removing first what stands there;
// across file systems it is copied into a file created afresh (as createFresh(), mode 0644) and
// from removed. A failure says why; nothing is left at path then.
Status moveFresh(const QString &from, const QString &path);

// createFresh() and content written to it.
Status writeFresh(const QString &path, const QByteArray &content, int mode);

// Opens path read-only (plus extra, such as QIODevice::Text) when it is a regular file owned
// by the program's effective user with no other name, never through a symbolic link; anything
// else is not opened.
Status openOwned(QFile &file, const QString &path, QIODevice::OpenMode extra = {});

} // namespace TmpFiles

#pragma once

#include <QString>

class QIODevice;

// The update server's host name from the server address file the network script leaves:
// every line that is not empty replaces current as it stands (no trimming, so a line of
// blanks counts), so the last non-empty line wins. The line break ("\n" or "\r\n"; a last line
// may end in "\r" alone or in nothing) is not part of the line; the text is taken as UTF-8.
// A device that does not open leaves current; one that is not open yet is opened and closed
// again here.
QString serverHostFromFile(QIODevice &file, const QString &current);

// The same from the server address file at path, read only when it is a regular file of the
// program's own user (the network script runs as that user); anything else at that name, or
// nothing, leaves current.
QString serverHostFromOwnedFile(const QString &path, const QString &current);

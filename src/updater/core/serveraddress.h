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

/*
 * Picks the update server's host out of a text file through TextLines, starting from the caller's
 * value so that an unreadable or empty file changes nothing.
 */
#include "serveraddress.h"

#include "common/tmpfiles.h"
#include "textlines.h"

#include <QFile>

QString serverHostFromFile(QIODevice &file, const QString &current)
{
    QString host = current;
    TextLines lines(file);
    QString line;
    while (lines.next(line)) {
        if (!line.isEmpty()) // the last non-empty line wins, blanks and all
            host = line;
    }
    return host;
}

QString serverHostFromOwnedFile(const QString &path, const QString &current)
{
    QFile file;
    if (!TmpFiles::openOwned(file, path))
        return current;
    return serverHostFromFile(file, current);
}

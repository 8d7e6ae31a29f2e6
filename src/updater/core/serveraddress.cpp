#include "serveraddress.h"

#include "textlines.h"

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

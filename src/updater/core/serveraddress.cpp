#include "serveraddress.h"

#include <QIODevice>

QString serverHostFromFile(QIODevice &file, const QString &current)
{
    const bool openedHere = !file.isOpen();
    if (openedHere && !file.open(QIODevice::ReadOnly))
        return current;

    QString host = current;
    for (;;) {
        QByteArray raw = file.readLine();
        if (raw.isEmpty()) // end of data or a read error: never loop on it
            break;
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (!raw.isEmpty())
            host = QString::fromUtf8(raw);
    }

    if (openedHere)
        file.close();
    return host;
}

#include "targets.h"

#include "updater/core/serveraddress.h"

#include <QBuffer>

namespace fuzzing {

QString serverAddress(const QByteArray &data)
{
    const QString current = QStringLiteral("update.default.lan");

    // What the file says, taken apart independently: the last line that is not empty once its
    // line break is off.
    QString expected = current;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            expected = QString::fromUtf8(line);
    }

    QByteArray content = data;
    QBuffer file(&content);
    const QString host = serverHostFromFile(file, current);
    if (file.isOpen())
        return QStringLiteral("file left open");
    if (host != expected)
        return QStringLiteral("host is not the last non-empty line");
    if (host.contains(QLatin1Char('\n')))
        return QStringLiteral("line feed in the host");
    return {};
}

} // namespace fuzzing

#include "networkplan.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

namespace {

// Calls lineFn for every line of the device, line ends removed.
template <typename Fn> void forEachLine(QIODevice *device, Fn lineFn)
{
    if (!device)
        return;
    const bool openedHere = !device->isOpen();
    if (openedHere && !device->open(QIODevice::ReadOnly))
        return;
    QTextStream in(device);
    in.setEncoding(QStringConverter::Latin1);
    QString line;
    while (in.readLineInto(&line))
        lineFn(line);
    if (openedHere)
        device->close();
}

} // namespace

QString masterAddressFrom(QIODevice *network, QIODevice *hosts, const QString &defaultHostName)
{
    QStringList octets = {QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("160"),
                          QStringLiteral("128")};
    QString hostName = defaultHostName;

    static const QRegularExpression hostnameLine(QStringLiteral("^HOSTNAME=(\\S+)(\\s*)$"));
    forEachLine(network, [&](const QString &line) {
        const QRegularExpressionMatch m = hostnameLine.match(line);
        if (m.hasMatch())
            hostName = m.captured(1);
    });

    // The name keeps its pattern meaning, so a name like "(?:a?){25}a{25}" would make each
    // host-table line cost the engine's full default budget (tens of milliseconds: a host
    // table of some thousand lines would hold the dialog for minutes). A real host name needs
    // a few dozen steps per line; past this budget a line counts as not matching.
    const QRegularExpression hostLine(
        QStringLiteral("(*LIMIT_MATCH=100000)"
                       "^(\\d+)(?:\\.)(\\d+)(?:\\.)(\\d+)(?:\\.)(\\d+)(?:\\s+)(") +
        hostName + QStringLiteral(")(\\s+)"));
    if (hostLine.isValid()) {
        forEachLine(hosts, [&](const QString &line) {
            const QRegularExpressionMatch m = hostLine.match(line);
            if (m.hasMatch()) {
                for (int i = 0; i < 3; ++i)
                    octets[i] = m.captured(i + 1);
            }
        });
    }

    return octets.join(QLatin1Char('.'));
}

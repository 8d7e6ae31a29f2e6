#include "networkplan.h"

#include "common/installsettings.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

namespace {

// Set-up list indexes of the work modes.
constexpr int standAloneMode = 1;
constexpr int masterMode = 2;
constexpr int firstClientMode = 3;
constexpr int lastClientMode = 8;
// Client N is list index N + 2 and ends in 128 + N.
constexpr int clientOctetOffset = masterStationOctet - (firstClientMode - 1);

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

std::optional<PlannedStation> plannedStation(int mode, const QString &masterAddress)
{
    if (mode == standAloneMode || mode == masterMode)
        return PlannedStation{QStringLiteral("127.0.0.1"), masterStationOctet};
    if (mode >= firstClientMode && mode <= lastClientMode)
        return PlannedStation{masterAddress, mode + clientOctetOffset};
    return std::nullopt;
}

std::optional<int> clientModeOfOctet(int octet)
{
    // Range first: any int may come in, and the difference must not overflow.
    if (octet >= firstClientMode + clientOctetOffset && octet <= lastClientMode + clientOctetOffset)
        return octet - clientOctetOffset;
    return std::nullopt;
}

QString masterAddressFrom(QIODevice *network, QIODevice *hosts, const QString &defaultHostName)
{
    QStringList octets = {QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("160"),
                          QString::number(masterStationOctet)};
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

QString stationMasterAddress()
{
    QFile network(QStringLiteral("system_etc/sysconfig/network"));
    QFile hosts(QStringLiteral("system_etc/hosts"));
    return masterAddressFrom(&network, &hosts, InstallSettings::instance().masterHostName());
}

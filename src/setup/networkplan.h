#pragma once

#include <QString>

#include <optional>

class QIODevice;

// The shop network plan: one master station and up to six clients on one IPv4 network. The
// master's address ends in 128, client N's in 128 + N, and a stand-alone station uses 128
// too. A station that runs the database itself (stand-alone or master) reaches it at
// 127.0.0.1, a client at the master's address.

// Last octet of the master's and of a stand-alone station's address.
inline constexpr int masterStationOctet = 128;

// What a work mode makes of the station: the database host it must use and the last octet of
// its own address.
struct PlannedStation
{
    QString databaseHost;
    int octet;
};

// The station under the work mode of set-up list index `mode`: 1 stand-alone, 2 master, 3 to 8
// client 1 to 6. Every other index (the previous set-up, the emergency reprint, anything out
// of range) is no work mode and gives nothing.
std::optional<PlannedStation> plannedStation(int mode, const QString &masterAddress);

// The work mode of a client station whose own address ends in `octet`; nothing for an
// address that is no client's.
std::optional<int> clientModeOfOctet(int octet);

// The master station's dotted address formed from the station's network files: the HOSTNAME
// line of the network settings names the master (defaultHostName without one), and the last
// host-table line listing that name gives the first three octets; the last octet is always
// 128, the prefix 192.168.160 without a usable line. The name goes into the host-table pattern
// as it stands, so its characters keep their pattern meaning; a name that makes the pattern
// invalid matches no line.
// A null device, or one that does not open, is skipped; a device that is not open yet is
// opened and closed again here. Bytes are taken as Latin-1 so that any content decodes.
QString masterAddressFrom(QIODevice *network, QIODevice *hosts, const QString &defaultHostName);

// The same from this station's own files, system_etc/sysconfig/network and system_etc/hosts
// in the working directory (only read), and the master's host name of the installation
// settings.
QString stationMasterAddress();

#pragma once

#include <QString>

class QIODevice;

// The master station's dotted address formed from the station's network files: the HOSTNAME
// line of the network settings names the master (defaultHostName without one), and the last
// host-table line listing that name gives the first three octets; the last octet is always
// 128, the prefix 192.168.160 without a usable line. The name goes into the host-table pattern
// as it stands, so its characters keep their pattern meaning; a name that makes the pattern
// invalid matches no line.
// A null device, or one that does not open, is skipped; a device that is not open yet is
// opened and closed again here. Bytes are taken as Latin-1 so that any content decodes.
QString masterAddressFrom(QIODevice *network, QIODevice *hosts, const QString &defaultHostName);

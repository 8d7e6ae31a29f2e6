/*
 * Splits one input into a network file and a host table, has masterAddressFrom read them from
 * memory buffers, and checks that both end up closed and the address ends in 128.
 */
#include "targets.h"

#include "setup/networkplan.h"

#include <QBuffer>
#include <QRegularExpression>

namespace fuzzing {

QString networkFiles(const QByteArray &data)
{
    const qsizetype split = data.indexOf('\0');
    QByteArray network = split < 0 ? data : data.left(split);
    // Input "abc\0" gives an empty table that is still passed on, "abc" a null pointer.
    QByteArray hosts = split < 0 ? QByteArray() : data.mid(split + 1);
    QBuffer networkFile(&network);
    QBuffer hostsFile(&hosts);

    const QString master =
        masterAddressFrom(&networkFile, split < 0 ? nullptr : &hostsFile, QStringLiteral("master"));
    if (networkFile.isOpen() || hostsFile.isOpen())
        return QStringLiteral("file left open");
    static const QRegularExpression address(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+\\.128$"));
    if (!address.match(master).hasMatch())
        return QStringLiteral("master address is not three numbers and 128: ") + master;
    return {};
}

} // namespace fuzzing

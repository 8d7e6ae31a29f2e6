#include "installedversion.h"

#include "versions.h"

#include <QFile>

namespace {

constexpr qint64 tailBytes = 64 * 1024;

} // namespace

QString installedVersionFrom(QIODevice &device)
{
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly))
        return {};
    if (!device.isSequential() && device.size() > tailBytes)
        device.seek(device.size() - tailBytes);
    QByteArray tail = device.read(tailBytes);
    // The last line is the text after the last line break; a break that ends the file ends
    // that line and starts none.
    if (tail.endsWith('\n'))
        tail.chop(1);
    const qsizetype lastBreak = tail.lastIndexOf('\n');
    const QString line = QString::fromUtf8(tail.mid(lastBreak + 1)).trimmed();
    return isVersionText(line) ? line : QString();
}

QString readInstalledVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return installedVersionFrom(file);
}

/*
 * Hands out a device's text one line at a time, and closes the device only if the constructor
 * opened it.
 */
#include "textlines.h"

#include <QIODevice>

TextLines::TextLines(QIODevice &device) : m_device(device)
{
    if (!device.isOpen())
        m_openedHere = device.open(QIODevice::ReadOnly);
    m_readable = device.isReadable();
}

TextLines::~TextLines()
{
    if (m_openedHere)
        m_device.close();
}

bool TextLines::next(QString &line)
{
    if (!m_readable)
        return false;
    QByteArray raw = m_device.readLine();
    // An empty line still holds its "\n" here, so no bytes at all means the end or an error.
    if (raw.isEmpty())
        return false;
    if (raw.endsWith('\n'))
        raw.chop(1);
    if (raw.endsWith('\r'))
        raw.chop(1);
    line = QString::fromUtf8(raw);
    return true;
}

#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// A text file from outside read line by line, as UTF-8 (invalid bytes become replacement
// characters). The device is opened for reading when the caller has not opened it, and closed
// again at the end in that case.
class TextLines
{
public:
    explicit TextLines(QIODevice &device);
    ~TextLines();
    TextLines(const TextLines &) = delete;
    TextLines &operator=(const TextLines &) = delete;

    bool isReadable() const { return m_readable; }
    // The next line without its line end ("\n" or "\r\n"); false at the end of the data or on
    // a read error, so a reader never loops on a broken device.
    bool next(QString &line);

private:
    QIODevice &m_device;
    bool m_openedHere = false;
    bool m_readable = false;
};

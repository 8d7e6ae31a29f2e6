/*
 * Splits arbitrary bytes into lines, passes each non-empty one through cleanInstallerLine and
 * returns the first property the shown text breaks, or an empty string.
 */
#include "targets.h"

#include "transfer/installer.h"

#include <QBuffer>

namespace fuzzing {

QString installerOutput(const QByteArray &data)
{
    // As the window reads the process: line by line without the line feed, empty lines skipped.
    QByteArray content = data;
    QBuffer output(&content);
    if (!output.open(QIODevice::ReadOnly))
        return QStringLiteral("buffer does not open");
    while (!output.atEnd()) {
        QByteArray raw = output.readLine();
        // Only the last line can lack its line feed. "ab\r\n" becomes "ab\r", so the carriage
        // return still reaches cleanInstallerLine.
        if (raw.endsWith('\n'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty())
            continue;
        const QString shown = cleanInstallerLine(line);
        if (shown.contains(QLatin1Char('\r')))
            return QStringLiteral("carriage return left in a shown line");
        if (shown != shown.trimmed())
            return QStringLiteral("white space left at an end of a shown line");
        // Both sizes count UTF-16 units after decoding, not bytes.
        if (shown.size() > line.size())
            return QStringLiteral("shown line longer than the output line");
    }
    return {};
}

} // namespace fuzzing

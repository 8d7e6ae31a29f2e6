#include "targets.h"

#include "updater/core/updatelist.h"

#include <QBuffer>

namespace fuzzing {

QString updateList(const QByteArray &data)
{
    const QString prefix = QStringLiteral("torvex-bp-");
    const QString suffix = QStringLiteral("-i386.deb");
    const QString installed = QStringLiteral("3.12-5");

    qsizetype rowEnds = 0;
    for (const QByteArray &line : data.split('\n'))
        rowEnds += line.contains("</tr>") ? 1 : 0;

    // A critical version left from an earlier check, and none; the page opened here and by
    // the caller.
    for (const QString &earlier : {QString(), QStringLiteral("3.13-1")}) {
        QByteArray content = data;
        QBuffer page(&content);
        const UpdateListResult result = parseUpdateList(page, prefix, suffix, installed, earlier);
        if (page.isOpen())
            return QStringLiteral("page left open");

        if (result.rows.size() > rowEnds)
            return QStringLiteral("more rows than row ends");
        bool criticalKnown = result.criticalVersion.isEmpty() || result.criticalVersion == earlier;
        // (A row is marked critical by its version when its sixth cell is read; a second
        // package link later in the row changes the version, not the mark.)
        for (const UpdateListRow &row : result.rows) {
            if (row.critical && row.version == result.criticalVersion)
                criticalKnown = true;
        }
        if (!criticalKnown)
            return QStringLiteral("critical version is no critical row");

        QBuffer open(&content);
        if (!open.open(QIODevice::ReadOnly))
            return QStringLiteral("buffer does not open");
        const UpdateListResult again = parseUpdateList(open, prefix, suffix, installed, earlier);
        if (!open.isOpen() || !open.atEnd())
            return QStringLiteral("open page not read to its end or closed");
        if (again.rows.size() != result.rows.size() ||
            again.criticalVersion != result.criticalVersion)
            return QStringLiteral("open and closed page read differently");
    }
    return {};
}

} // namespace fuzzing

/*
 * Scans the update list's HTML by plain text search, line by line, without an HTML parser. The
 * state of a row (its cell count, whether a package link was seen) is reset at "<tr>" and settled
 * at "</tr>". A line adds at most one to the cell count, so the page must give each cell a line of
 * its own.
 */
#include "updatelist.h"

#include "textlines.h"

#include "versions.h"

#include <QDebug>
#include <QIODevice>

namespace {

// The text after the first '>' up to the next '<' (to the end when there is none).
QString dateCellText(const QString &line)
{
    // "<td>19/12/2026</td>" gives "19/12/2026".
    const qsizetype gt = line.indexOf(QLatin1Char('>'));
    if (gt < 0)
        return {};
    const qsizetype lt = line.indexOf(QLatin1Char('<'), gt + 1);
    return lt < 0 ? line.mid(gt + 1) : line.mid(gt + 1, lt - gt - 1);
}

} // namespace

UpdateListResult parseUpdateList(QIODevice &page, const QString &packagePrefix,
                                 const QString &packageSuffix, const QString &installedVersion,
                                 const QString &criticalVersion)
{
    UpdateListResult result{{}, criticalVersion};

    TextLines lines(page);
    if (!lines.isReadable())
        return result;

    bool inRow = false;
    bool carriesPackage = false;
    int cells = 0;
    UpdateListRow row;

    QString line;
    while (lines.next(line)) {
        if (line.contains(QLatin1String("<tr>"))) {
            inRow = true;
            row = UpdateListRow();
            cells = 0;
            carriesPackage = false;
        }
        if (!inRow)
            continue;

        if (line.contains(QLatin1String("<td>")))
            ++cells;

        if (line.contains(packagePrefix) && line.contains(packageSuffix)) {
            // The URL stands between the first two single quotes of the line. The version is its
            // last path part without prefix and suffix: with "p-" and ".x", "/d/p-3.14-0.x" gives
            // "3.14-0".
            row.url = line.section(QLatin1Char('\''), 1, 1);
            QString version = row.url.section(QLatin1Char('/'), -1);
            version.remove(packagePrefix);
            version.remove(packageSuffix);
            row.version = version;
            carriesPackage = true;
        }

        if (cells == 4) {
            row.date = dateCellText(line);
        } else if (cells == 6 && carriesPackage) {
            // Needs row.version, so the package link must come no later than this line. A critical
            // mark counts only for a version above the installed one.
            if (line.contains(QLatin1String("critical")) &&
                isOlderVersion(installedVersion, row.version))
                row.critical = true;
        }

        if (line.contains(QLatin1String("</tr>"))) {
            inRow = false;
            if (carriesPackage) {
                // The last critical row in page order wins; the caller's value stays when no row
                // sets or clears it.
                if (row.critical)
                    result.criticalVersion = row.version;
                qDebug("[%s][%s][%s][%s]", row.critical ? "CRITICAL" : "NORMAL  ",
                       qPrintable(row.version), qPrintable(row.date), qPrintable(row.url));
                result.rows.append(row);
                // a critical row listed before the installed version is no longer pending
                if (row.version == installedVersion)
                    result.criticalVersion.clear();
            }
        }
    }

    qDebug("retrieve_update_list() finished.");
    return result;
}

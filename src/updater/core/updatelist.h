#pragma once

#include <QList>
#include <QString>

class QIODevice;

// One package row of the update-list page.
struct UpdateListRow
{
    QString version;
    QString date; // day/month/year as written in the page
    QString url;
    bool critical = false;
};

struct UpdateListResult
{
    QList<UpdateListRow> rows; // in page order, only rows that carry a package link
    QString criticalVersion;   // criticalVersion after the page was read
};

// Reads the update-list page line by line. criticalVersion is the value the window holds
// before the page is read (it is not cleared between checks). Writes the per-row debug line.
UpdateListResult parseUpdateList(QIODevice &page, const QString &packagePrefix,
                                 const QString &packageSuffix, const QString &installedVersion,
                                 const QString &criticalVersion);

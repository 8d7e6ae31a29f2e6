#pragma once

#include "common/result.h"
#include "updater/core/updatelist.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The staged rollout of one version, as the vendor's signed index gives it:
//
//   Rollout-1: 3.13-1 2026-12-19T05:10:56Z linear 0@0,100@432000
//   Rollout-2: 3.14-0 2026-12-19T05:10:56Z steps 10@0,50@172800,100@432000 halted-at 50 <UTC>
//   Rollout-3: 3.14-1 2026-12-19T05:10:56Z steps 100@0 immediate
//
// The plan is a list of points <percent>@<seconds from the start>: the first at 0, the times
// rising, the percentages never falling, the last 100. "linear" goes straight from one point
// to the next, "steps" holds each point's percentage until the next. A halted rollout stays at
// the percentage frozen in the index, whatever the time. "immediate": as a critical version it
// reaches every shop at once. Fields of their own name (Rollout-<n>), one per version, because a
// till of the first index format refuses a field given twice.
struct Rollout
{
    struct Point
    {
        double percent = 0;
        qint64 offsetSeconds = 0;
    };

    QString version;
    QDateTime start;
    bool linear = true;
    QList<Point> points;
    std::optional<double> haltedAt;
    QDateTime haltedSince;
    bool immediate = false;

    // The value of a Rollout-<n> field, or why it is none.
    static Result<Rollout> parse(const QByteArray &value);
    // How far the rollout has come at now, 0 to 100.
    double percentAt(const QDateTime &now) const;
};

// Where a shop stands in the rollout of version: 0 to 99.99, from SHA-256 of the version and
// the shop's random value, so that every station of a shop stands at the same place and the
// shops of the fleet spread evenly. A version reaches the shop once its rollout passed there.
double shopPosition(const QString &version, const QByteArray &shopValue);

// The rows of the update list as this shop sees them.
struct RolledOutList
{
    QList<UpdateListRow> rows;
    QString criticalVersion;
    // Of the internal list, per version in a rollout, its state for the technician
    // ("in distribuzione: 30 %, questo negozio a 42").
    QHash<QString, QString> states;
};

// Applies the rollouts to the list's rows at now: a version whose rollout has not reached this
// shop is left out of the ordinary list and is never critical; the internal list keeps every
// row, with its state. shopValue empty: the shop has no position (its configuration store could
// not give one), and only a rollout at 100 % reaches it. criticalBefore: the pending critical
// version the window held before the list was read; the critical version is found again over
// the rows that stay, as the list's reading finds it. Logs why a version is held back.
RolledOutList applyRollouts(const UpdateListResult &list, const QHash<QString, Rollout> &rollouts,
                            const QByteArray &shopValue, bool internalList,
                            const QString &installedVersion, const QString &criticalBefore,
                            const QDateTime &now);

/*
 * Decides which versions of an update list a shop gets while they are handed out gradually.
 * Rollout::parse turns one text value into a checked plan, or a failure that says why. percentAt
 * gives the share of shops the plan reaches at a given time, and shopPosition gives each shop a
 * fixed place from 0 to 99.99 per version. applyRollouts compares the two for each row that has a
 * rollout, then drops or demotes the rows not yet due and works out the pending critical version
 * again.
 */
#include "rollout.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtEndian>

#include <cmath>

namespace {

QDateTime parseUtc(const QString &text)
{
    // The form is checked first because Qt::ISODate also takes other spellings, such as a time
    // without Z, which it would read as local time. A well-formed but impossible date such as
    // month 13 is caught by isValid below.
    static const QRegularExpression form(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    if (!form.match(text).hasMatch())
        return {};
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}

// 0 to 100 with at most two decimals.
std::optional<double> parsePercent(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,2})?$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The form lets three digits through, so 100.01 or 999 is refused only by the comparison
    // below.
    const double p = text.toDouble();
    if (p > 100)
        return std::nullopt;
    return p;
}

// A percentage or a position as people read it: "30", "42.17".
QString shown(double value)
{
    // Two fixed decimals guarantee a point, where the stripping of zeros stops: 100.00 becomes
    // "100", not "1".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

Result<Rollout> Rollout::parse(const QByteArray &value)
{
    auto refuse = [](const QString &why) { return Result<Rollout>::failure(why); };
    const QStringList words =
        QString::fromLatin1(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 4)
        return refuse(QStringLiteral("not \"<version> <start> <linear|steps> <plan>\""));
    static const QRegularExpression versionForm(
        QStringLiteral("^[0-9]{1,9}\\.[0-9]{1,9}-[0-9]{1,9}$"));
    Rollout r;
    r.version = words.at(0);
    if (!versionForm.match(r.version).hasMatch())
        return refuse(QStringLiteral("%1 is not a version").arg(r.version));
    r.start = parseUtc(words.at(1));
    if (!r.start.isValid())
        return refuse(QStringLiteral("the start of %1 is not a UTC time").arg(r.version));
    if (words.at(2) == QLatin1String("steps"))
        r.linear = false;
    else if (words.at(2) != QLatin1String("linear"))
        return refuse(
            QStringLiteral("%1: \"%2\" is neither linear nor steps").arg(r.version, words.at(2)));
    static const QRegularExpression pointForm(QStringLiteral("^([0-9.]+)@([0-9]{1,10})$"));
    // Empty items are kept by this split, so a trailing comma is refused. Each item is either
    // appended or ends the parse, so the list has a last point after the loop.
    for (const QString &item : words.at(3).split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = pointForm.match(item);
        const std::optional<double> percent =
            m.hasMatch() ? parsePercent(m.captured(1)) : std::nullopt;
        if (!percent)
            return refuse(
                QStringLiteral("%1: \"%2\" is not <percent>@<seconds>").arg(r.version, item));
        const Point p{*percent, m.captured(2).toLongLong()};
        // Offsets must strictly rise, which keeps the division in percentAt away from zero.
        // Percentages may repeat, so a plan can pause: 10@0,10@3600,100@7200 is accepted.
        if (r.points.isEmpty() ? p.offsetSeconds != 0
                               : (p.offsetSeconds <= r.points.last().offsetSeconds ||
                                  p.percent < r.points.last().percent))
            return refuse(QStringLiteral("%1: the plan must start at 0 and rise").arg(r.version));
        r.points.append(p);
    }
    if (r.points.last().percent != 100)
        return refuse(QStringLiteral("%1: the plan does not end at 100").arg(r.version));
    // Options may come in either order but once each: a repeated one, or a halted-at without two
    // words after it, falls through to the refusal.
    for (qsizetype i = 4; i < words.size(); ++i) {
        if (words.at(i) == QLatin1String("immediate") && !r.immediate) {
            r.immediate = true;
        } else if (words.at(i) == QLatin1String("halted-at") && !r.haltedAt &&
                   i + 2 < words.size()) {
            r.haltedAt = parsePercent(words.at(i + 1));
            r.haltedSince = parseUtc(words.at(i + 2));
            if (!r.haltedAt || !r.haltedSince.isValid())
                return refuse(
                    QStringLiteral("%1: not \"halted-at <percent> <UTC>\"").arg(r.version));
            i += 2;
        } else {
            return refuse(
                QStringLiteral("%1: \"%2\" is not understood").arg(r.version, words.at(i)));
        }
    }
    return r;
}

double Rollout::percentAt(const QDateTime &now) const
{
    // A halt overrides the schedule, even before the start.
    if (haltedAt)
        return *haltedAt;
    const qint64 elapsed = start.secsTo(now);
    if (elapsed < 0)
        return 0;
    // Searches from the end for the last point already passed. With 10@0,50@3600,100@7200 and 1800
    // seconds elapsed, that is the first point: steps gives 10, linear gives 10 + 40 * 0.5 = 30.
    for (qsizetype i = points.size() - 1; i >= 0; --i) {
        const Point &p = points.at(i);
        if (elapsed < p.offsetSeconds)
            continue;
        if (!linear || i + 1 == points.size())
            return p.percent;
        const Point &next = points.at(i + 1);
        const double part =
            double(elapsed - p.offsetSeconds) / double(next.offsetSeconds - p.offsetSeconds);
        return p.percent + (next.percent - p.percent) * part;
    }
    // A plan from parse has a point at offset 0, so the loop has returned by now; a plan without
    // points ends here.
    return 0;
}

double shopPosition(const QString &version, const QByteArray &shopValue)
{
    // The version is part of the hash, so a shop's place differs from one version to the next, yet
    // stays the same on every run.
    const QByteArray digest =
        QCryptographicHash::hash(version.toUtf8() + '\n' + shopValue, QCryptographicHash::Sha256);
    // A fixed byte order gives the same place on any processor. A number ending in 4217 becomes
    // 42.17.
    const quint64 head = qFromBigEndian<quint64>(digest.constData());
    return double(head % 10000) / 100.0;
}

RolledOutList applyRollouts(const UpdateListResult &list, const QHash<QString, Rollout> &rollouts,
                            const QByteArray &shopValue, bool internalList,
                            const QString &installedVersion, const QString &criticalBefore,
                            const QDateTime &now)
{
    RolledOutList out;
    out.criticalVersion = criticalBefore;
    for (UpdateListRow row : list.rows) {
        const auto rollout = rollouts.constFind(row.version);
        if (rollout != rollouts.constEnd()) {
            const double percent = rollout->percentAt(now);
            const bool known = !shopValue.isEmpty();
            const double position = known ? shopPosition(row.version, shopValue) : 100;
            // The comparison is strict: at 30 % a shop at 29.99 is reached and one at 30 is not,
            // so 0 reaches nobody and 100 every known shop. A shop without a value waits for 100.
            // A critical row marked immediate passes regardless, even during a halt.
            const bool reached = (known ? position < percent : percent >= 100) ||
                                 (row.critical && rollout->immediate);
            QStringList state{
                (rollout->haltedAt
                     ? QCoreApplication::translate("Rollout", "distribuzione sospesa a %1 %")
                     : QCoreApplication::translate("Rollout", "in distribuzione: %1 %"))
                    .arg(shown(percent))};
            state << (known ? QCoreApplication::translate("Rollout", "questo negozio a %1")
                                  .arg(shown(position))
                            : QCoreApplication::translate("Rollout",
                                                          "posizione del negozio sconosciuta"));
            if (rollout->immediate)
                state << QCoreApplication::translate("Rollout", "subito se critica");
            if (internalList)
                out.states.insert(row.version, state.join(QStringLiteral(", ")));
            if (!reached) {
                qDebug("Rollout: %s held back: %s%% of the shops, this shop at %s%s",
                       qPrintable(row.version), qPrintable(shown(percent)),
                       known ? qPrintable(shown(position)) : "an unknown position",
                       rollout->haltedAt ? " (halted)" : "");
                // The internal list still shows a held-back row, but it must not count as critical
                // below.
                row.critical = false;
                if (!internalList)
                    continue;
            } else {
                qDebug("Rollout: %s reaches this shop: %s%% of the shops, this shop at %s",
                       qPrintable(row.version), qPrintable(shown(percent)),
                       known ? qPrintable(shown(position)) : "an unknown position");
            }
        }
        // A later critical row replaces an earlier one, and criticalBefore stands until such a row
        // or the installed version comes.
        if (row.critical)
            out.criticalVersion = row.version;
        out.rows.append(row);
        // as the list's reading: a critical row before the installed version is not pending
        if (row.version == installedVersion)
            out.criticalVersion.clear();
    }
    return out;
}

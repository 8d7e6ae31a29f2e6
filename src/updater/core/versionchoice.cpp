/*
 * Takes the listed packages one at a time and moves the selection to the latest date, so the
 * result of add() depends on the calls before it.
 */
#include "versionchoice.h"

#include "versions.h"

#include <QDate>
#include <QStringList>

QDate parseDayMonthYear(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    // A missing or non-numeric part becomes 0, which as day or month makes the date invalid.
    auto part = [&](int i) { return i < parts.size() ? parts.at(i).toInt() : 0; };
    int year = part(2);
    if (year >= 0 && year <= 99)
        year += 1900;
    const QDate date(year, part(1), part(0));
    return date.isValid() ? date : QDate();
}

VersionChoice::Offer VersionChoice::add(const QString &version, const QString &date,
                                        const QString &url)
{
    // Older versions are listed only once the internal list is unlocked; the installed one
    // always is.
    if (version != m_installedVersion && isOlderVersion(version, m_installedVersion) &&
        !m_internalMode)
        return Offer::Hidden;

    // Stored before the date test, so a package that is not newer still has its date and URL on
    // record.
    m_packageDates[version] = date;
    m_packageUrls[version] = url;

    QString reference = QStringLiteral("01/01/1970");
    if (!m_selectedVersion.isEmpty() && m_packageDates.contains(m_selectedVersion))
        reference = m_packageDates.value(m_selectedVersion);
    // Equal dates pass, so of two packages of one day the one added later is selected.
    if (parseDayMonthYear(date) < parseDayMonthYear(reference))
        return Offer::NotNewer;
    m_selectedVersion = version;
    return Offer::Installable;
}

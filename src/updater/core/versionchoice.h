#pragma once

#include <QDate>
#include <QMap>
#include <QString>

// The versions offered in the list and which one is preselected. Widget-free: the window
// shows what add() accepts.
class VersionChoice
{
public:
    VersionChoice() = default;

    void setInstalledVersion(const QString &v) { m_installedVersion = v; }
    QString installedVersion() const { return m_installedVersion; }
    void setInternalMode(bool on) { m_internalMode = on; }
    bool internalMode() const { return m_internalMode; }

    enum class Offer
    {
        Hidden,      // older than the installed one, list not unlocked
        NotNewer,    // listed, released before the current selection
        Installable, // listed and now the selected version
    };
    // One row of the update list. A listed row records its date and URL; an installable one
    // becomes the selection.
    Offer add(const QString &version, const QString &date, const QString &url);

    QString selectedVersion() const { return m_selectedVersion; }
    void setSelectedVersion(const QString &v) { m_selectedVersion = v; }
    const QMap<QString, QString> &packageDates() const { return m_packageDates; }
    const QMap<QString, QString> &packageUrls() const { return m_packageUrls; }
    // Lets a test or the technician point a listed version at another package.
    void setPackageUrl(const QString &version, const QString &url) { m_packageUrls[version] = url; }
    // The newest pending critical version the last list named ("" when none); not cleared
    // between checks.
    QString criticalVersion() const { return m_criticalVersion; }
    void setCriticalVersion(const QString &v) { m_criticalVersion = v; }
    bool isListed(const QString &version) const { return m_packageDates.contains(version); }

private:
    QString m_installedVersion;
    bool m_internalMode = false;
    QString m_selectedVersion;
    QString m_criticalVersion;
    QMap<QString, QString> m_packageDates;
    QMap<QString, QString> m_packageUrls;
};

// Day/month/year text as a date: a part that is not a number counts as 0, a year of one or two
// digits lies in the 1900s, and anything that is not a real day gives the null date.
QDate parseDayMonthYear(const QString &text);

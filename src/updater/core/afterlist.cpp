/*
 * Chooses what the window does from the mode and the versions found in the list, and words the
 * outcome for the log if the run ends there.
 */
#include "afterlist.h"

AfterListDecision decideAfterList(bool criticalMode, const QString &selectedVersion,
                                  const QString &criticalVersion, const QString &lastCritical)
{
    // A critical version equal to lastCritical no longer counts as pending: "2.4" against "2.4"
    // closes the window in critical mode, even when another version is selected.
    const bool nothingPending = criticalVersion.isEmpty() || criticalVersion == lastCritical;
    AfterListDecision d;
    d.enableInstall = !selectedVersion.isEmpty();
    if (criticalMode && nothingPending)
        d.action = AfterListDecision::Close;
    else if (selectedVersion.isEmpty())
        d.action = AfterListDecision::ShowNoUpdate;
    // Outside critical mode the box comes whenever a critical version is listed, whatever
    // "LastCriticalUpdate" holds.
    else if (!criticalVersion.isEmpty())
        d.action = AfterListDecision::ShowCriticalNotice;
    else
        d.action = AfterListDecision::Show;
    return d;
}

QString afterListOutcome(const AfterListDecision &decision, const QString &selectedVersion,
                         const QString &installedVersion)
{
    switch (decision.action) {
    case AfterListDecision::Close:
        return QStringLiteral("nothing to do: no critical update pending");
    case AfterListDecision::ShowNoUpdate:
        return QStringLiteral("nothing to do: no update available");
    // Show and ShowCriticalNotice both land here, as in both a version was on offer.
    default:
        return QStringLiteral("left without installing (%1 offered, %2 installed)")
            .arg(selectedVersion, installedVersion);
    }
}

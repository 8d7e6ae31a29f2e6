#include "afterlist.h"

AfterListDecision decideAfterList(bool criticalMode, const QString &selectedVersion,
                                  const QString &criticalVersion, const QString &lastCritical)
{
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

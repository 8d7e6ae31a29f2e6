#pragma once

#include <QString>

// What the window does once the update list has been read.
struct AfterListDecision
{
    enum Action
    {
        Close,              // completed: critical mode with nothing critical pending
        ShowNoUpdate,       // shown with the box "Nessun aggiornamento disponibile."
        Show,               // shown, the preselected version's notes displayed
        ShowCriticalNotice, // as Show, after the box about critical updates
    };
    Action action = Close;
    bool enableInstall = false;
};

// selectedVersion: the newest installable version ("" when none); criticalVersion: the newest
// pending critical version ("" when none); lastCritical: the value of "LastCriticalUpdate".
AfterListDecision decideAfterList(bool criticalMode, const QString &selectedVersion,
                                  const QString &criticalVersion, const QString &lastCritical);

// What the run came to when it ends after this decision, for the technician's log.
QString afterListOutcome(const AfterListDecision &decision, const QString &selectedVersion,
                         const QString &installedVersion);

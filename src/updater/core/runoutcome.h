#pragma once

#include <QString>

// What a run came to, in the words of the technician's log's outcome line: every way a run
// ends, in one place. (What follows the update list is afterListOutcome().)
namespace RunOutcome {

QString noDatabase();
QString leftBeforeTheCheckBegan();
QString leftBeforeTheCheckEnded();
QString noNetwork();
QString checkFailed(const QString &reason);
QString leftDuringTheDownload(const QString &version);
QString downloadFailed(const QString &version, const QString &reason);
QString packageRefused(const QString &version, const QString &detail);
QString installerNotStarted(const QString &version);
// howItEnded: "ended with status N" or "crashed or was killed".
QString installerFailed(const QString &version, const QString &howItEnded);
QString installed(const QString &version, const QString &from);

} // namespace RunOutcome

/*
 * Builds the sentences that state how a run ended. The functions keep no state and log nothing;
 * each returns a new string and the caller decides where it goes. A breakdown starts with
 * "failed:", a run that was given up early with "left", a success with "installed".
 */
#include "runoutcome.h"

QString RunOutcome::noDatabase()
{
    return QStringLiteral("failed: no database connection, the set-up was left");
}

QString RunOutcome::leftBeforeTheCheckBegan()
{
    return QStringLiteral("left before the check began");
}

QString RunOutcome::leftBeforeTheCheckEnded()
{
    return QStringLiteral("left before the check ended");
}

QString RunOutcome::noNetwork()
{
    return QStringLiteral("failed: no network (systools/get_corvana_vpn_addr failed)");
}

QString RunOutcome::checkFailed(const QString &reason)
{
    return QStringLiteral("failed: update check: %1").arg(reason);
}

QString RunOutcome::leftDuringTheDownload(const QString &version)
{
    return QStringLiteral("left during the download of %1").arg(version);
}

QString RunOutcome::downloadFailed(const QString &version, const QString &reason)
{
    // This form of arg() fills both places in one pass, so a "%1" inside reason stays as it is.
    return QStringLiteral("failed: download of %1: %2").arg(version, reason);
}

QString RunOutcome::packageRefused(const QString &version, const QString &detail)
{
    return QStringLiteral("failed: package of %1 refused: %2").arg(version, detail);
}

QString RunOutcome::installerNotStarted(const QString &version)
{
    return QStringLiteral("failed: the installer of %1 could not be started").arg(version);
}

QString RunOutcome::installerFailed(const QString &version, const QString &howItEnded)
{
    // howItEnded follows the version directly, so it has to be a verb phrase.
    return QStringLiteral("failed: the installer of %1 %2").arg(version, howItEnded);
}

QString RunOutcome::installed(const QString &version, const QString &from)
{
    return QStringLiteral("installed %1 from %2").arg(version, from);
}

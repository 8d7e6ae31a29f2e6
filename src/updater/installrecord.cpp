/*
 * Keeps the installed package first, whatever the critical version is, and then records the
 * pending critical version if the installed one covers it.
 */
#include "installrecord.h"

#include "config/configquery.h"
#include "fetch/packagedownload.h"
#include "updater/core/versions.h"

void recordInstallation(const QString &packagePath, const QString &version,
                        const QString &criticalVersion)
{
    PackageDownload::keepInstalled(packagePath);
    if (criticalVersion.isEmpty())
        return;
    // Equal versions count as covered: 3.13-1 settles a critical 3.13-1, while 3.12-4 does not, as
    // 12 is below 13.
    if (isOlderVersion(version, criticalVersion)) {
        qDebug("LastCriticalUpdate kept: %s is older than the critical %s", qPrintable(version),
               qPrintable(criticalVersion));
        return;
    }
    if (!ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), criticalVersion))
        qWarning("LastCriticalUpdate=%s not recorded: the database refused the write",
                 qPrintable(criticalVersion));
}

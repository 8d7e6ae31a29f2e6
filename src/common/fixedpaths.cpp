/*
 * Builds the shared files' paths from one directory, chosen anew at each call: the one given to
 * setTmpDir, else TORVEX_TMP_DIR, else /tmp. A change therefore reaches later calls, not paths
 * already handed out.
 */
#include "fixedpaths.h"

namespace {

// Built at first use, so it does not depend on the order in which globals are initialised. The
// reference lets setTmpDir assign to it; no lock guards it.
QString &overrideDir()
{
    static QString dir;
    return dir;
}

QString inTmp(const char *name)
{
    return FixedPaths::tmpDir() + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

QString FixedPaths::tmpDir()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    const QByteArray env = qgetenv("TORVEX_TMP_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral("/tmp");
}

void FixedPaths::setTmpDir(const QString &dir)
{
    overrideDir() = dir;
}

QString FixedPaths::hostIdFile()
{
    return inTmp("mujnib");
}

QString FixedPaths::serverAddressFile()
{
    return inTmp("intranet_server_addr");
}

QString FixedPaths::releaseInfoFile()
{
    return inTmp("tvx_release_info");
}

QString FixedPaths::updateListFile()
{
    return inTmp("tvx_update_list");
}

QString FixedPaths::updateIndexFile()
{
    return inTmp("tvx_update_index");
}

QString FixedPaths::packageFile(const QString &fileName)
{
    return tmpDir() + QLatin1Char('/') + fileName;
}

QString FixedPaths::installedVersionFile()
{
    return QStringLiteral("last_update.info");
}

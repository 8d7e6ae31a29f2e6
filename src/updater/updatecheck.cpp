/*
 * Learns the update server's host from a script and turns each of the check's two pages into a
 * transfer to a file. A host must be held, from findServer() or setServerHost(), before a request
 * starts, as pageUrl() puts it into the address as it stands. requestReleaseInfo() comes first,
 * because it starts the clock that also limits requestUpdateList().
 */
#include "updatecheck.h"

#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "common/shell.h"
#include "common/tmpfiles.h"
#include "transfer/filedownload.h"
#include "updater/core/serveraddress.h"
#include "updater/core/shopcache.h"

#include <QFile>

namespace {
const char releaseInfoPath[] = "/download/torvex/torvex_release.info";
const char updateListPath[] = "/download/torvex/torvex_updates.php";
} // namespace

UpdateCheck::UpdateCheck(FileDownload &client, QObject *parent) : QObject(parent), m_client(client)
{
}

bool UpdateCheck::findServer()
{
    // Only what the script leaves now names the server.
    TmpFiles::removeStale(FixedPaths::serverAddressFile());
    // A non-zero status returns before the address file is read, so the host held until now stays
    // in place.
    if (runShell(QStringLiteral("systools/get_corvana_vpn_addr")) != 0) {
        qDebug("Corvana intranet @ %s ( missing internet connection )",
               m_serverHost.toLocal8Bit().constData());
        return false;
    }
    m_serverHost = serverHostFromOwnedFile(FixedPaths::serverAddressFile(), m_serverHost);
    qDebug("Corvana intranet @ %s", m_serverHost.toLocal8Bit().constData());
    return true;
}

QString UpdateCheck::pageUrl(const QString &path) const
{
    return QStringLiteral("http://") + m_serverHost + path;
}

void UpdateCheck::requestReleaseInfo()
{
    // The whole check, both requests, is bounded from here.
    m_checkClock.start();
    startRequest(QUrl(pageUrl(QLatin1String(releaseInfoPath))), FixedPaths::releaseInfoFile());
}

void UpdateCheck::requestUpdateList(bool internalMode)
{
    QString url = pageUrl(QLatin1String(updateListPath));
    if (internalMode)
        url += QStringLiteral("?mode=internal");
    qDebug("Retrieve package list from %s", url.toLocal8Bit().constData());
    startRequest(QUrl(url), FixedPaths::updateListFile());
}

void UpdateCheck::startRequest(const QUrl &url, const QString &filePath)
{
    m_targetFile = filePath;
    const InstallSettings &settings = InstallSettings::instance();
    TransferLimits limits = TransferLimits::fromSettings(settings, TransferLimits::Body::Text);
    // Whichever ends first: this request's own bound or what is left of the check's.
    const qint64 checkLeft = qint64(settings.checkTimeoutSeconds()) * 1000 -
                             (m_checkClock.isValid() ? m_checkClock.elapsed() : 0);
    // With a 60 s check and 30 s per request, a request started after 45 s gets 15000 ms. Once the
    // check's time is used up the difference is zero or negative, and qMax raises it to 1 ms.
    limits.totalTimeoutMs =
        qMax<qint64>(1, qMin(qint64(settings.requestTimeoutSeconds()) * 1000, checkLeft));
    // Routed first, since lastViaCache() below is asked about this call. The stall limit is then
    // only tightened: a shorter positive one stays.
    const QUrl target = m_cache ? m_cache->route(url) : url;
    // A cache that does not answer soon is left for the update server.
    if (m_cache && m_cache->lastViaCache() &&
        (limits.stallTimeoutMs <= 0 || limits.stallTimeoutMs > ShopCache::answerTimeoutMs))
        limits.stallTimeoutMs = ShopCache::answerTimeoutMs;
    m_client.start(target, filePath, limits);
}

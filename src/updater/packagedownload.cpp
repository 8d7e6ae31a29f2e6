/*
 * Fetches one package at a time through a borrowed FileDownload client: start() takes the local
 * name from the URL, adds the installed version as a query and hands the target over, by way of
 * the shop cache if one is set. A URL refused here is remembered in a flag, which makes failure()
 * and errorString() answer for it instead of the client.
 */
#include "packagedownload.h"

#include "common/fixedpaths.h"
#include "transfer/filedownload.h"
#include "updater/core/shopcache.h"

#include <QUrl>
#include <QUrlQuery>

PackageDownload::PackageDownload(FileDownload &client, QObject *parent)
    : QObject(parent), m_client(client)
{
}

bool PackageDownload::start(const QString &url, const QString &installedVersion)
{
    m_urlRefused = false;
    // Without a slash lastIndexOf() gives -1 and the whole text becomes the name. Otherwise the
    // name holds no slash, which leaves the empty name, . and .. to be refused below.
    const QString fileName = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    m_localFile = FixedPaths::packageFile(fileName);
    const QString host = url.section(QLatin1Char('/'), 2, 2);

    // Drops the previous connection first, or a second start() would report each step twice.
    stopProgress();
    m_progress = connect(&m_client, &FileDownload::progress, this, &PackageDownload::progress);

    QUrl target(url);
    QUrlQuery query;
    // QUrlQuery leaves a plus sign as it is, which servers commonly read as a space; encoded
    // first, 1.2+3 goes out as 1.2%2B3.
    query.addQueryItem(QStringLiteral("from"),
                       QString::fromLatin1(QUrl::toPercentEncoding(installedVersion)));
    target.setQuery(query);
    qDebug("Download [%s][%s] --> [%s]", host.toLocal8Bit().constData(),
           target.toEncoded().constData(), m_localFile.toLocal8Bit().constData());

    // The name comes from the server: anything but a plain file name in the temporary
    // directory fails the download instead of touching another path.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
        qDebug("Download refused: [%s] is not a package file name",
               fileName.toLocal8Bit().constData());
        m_urlRefused = true;
        return false;
    }
    m_client.start(m_cache ? m_cache->route(target) : target, m_localFile,
                   TransferLimits::fromSettings(TransferLimits::Body::Package));
    return true;
}

void PackageDownload::cancel()
{
    m_client.abort(QStringLiteral("cancelled by the user"));
    stopProgress();
}

void PackageDownload::stopProgress()
{
    disconnect(m_progress);
}

TransferFailure PackageDownload::failure() const
{
    return m_urlRefused ? TransferFailure::BadUrl : m_client.failure();
}

QString PackageDownload::errorString() const
{
    return m_urlRefused ? QStringLiteral("not a package URL") : m_client.errorString();
}

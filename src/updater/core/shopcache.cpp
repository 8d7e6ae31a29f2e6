/*
 * Decides for each request whether it goes to the shop's cache or to the update server, and logs
 * the way taken. fromSetting() builds the object; route() then rewrites the URL and stores it with
 * the choice, so lastViaCache() and noteArrival() speak of the latest route() call only. skip() is
 * one-way: after it, route() hands back each URL as it came.
 */
#include "shopcache.h"

ShopCache ShopCache::fromSetting(const QString &setting,
                                 const std::function<QString()> &masterAddress)
{
    ShopCache cache;
    const QString text = setting.trimmed();
    if (text.isEmpty())
        return cache;
    QString host;
    int port = masterPort;
    if (text.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0) {
        host = masterAddress ? masterAddress() : QString();
    } else {
        // host, host:port, [v6]:port: what an http URL's authority may hold, and nothing else.
        const QUrl url(QStringLiteral("http://") + text + QLatin1Char('/'), QUrl::StrictMode);
        // The slash added above must be the whole path, so "till1:8080/x" fails here, as do a
        // login, a query and port 0.
        if (url.isValid() && url.userInfo().isEmpty() && url.path() == QLatin1String("/") &&
            !url.hasQuery() && !url.hasFragment() && url.port() != 0) {
            host = url.host();
            // port() returns its argument when the URL names none: "till1" gives 8080,
            // "till1:9000" gives 9000.
            port = url.port(masterPort);
        }
    }
    if (host.isEmpty()) {
        cache.m_problem =
            QStringLiteral("update/shop_cache \"%1\" names no host and port").arg(text);
        return cache;
    }
    cache.m_host = host;
    cache.m_port = port;
    return cache;
}

QString ShopCache::hostAndPort() const
{
    // QUrl puts the brackets round an IPv6 host, which joining the two strings would not do.
    QUrl url;
    url.setHost(m_host);
    url.setPort(m_port);
    return url.authority();
}

QUrl ShopCache::route(const QUrl &url)
{
    m_lastUrl = url;
    m_lastViaCache = isInUse() && url.isValid() && !url.host().isEmpty();
    if (!m_lastViaCache) {
        if (isConfigured())
            qDebug("Shop cache skipped in this run: [%s] asked of the update server",
                   url.toEncoded().constData());
        return url;
    }
    QUrl target = url;
    target.setUserInfo(QString());
    target.setHost(m_host);
    target.setPort(m_port);
    qDebug("Shop cache: [%s] asked of %s", url.toEncoded().constData(),
           hostAndPort().toLocal8Bit().constData());
    return target;
}

void ShopCache::noteArrival(bool partlyViaCache) const
{
    if (!isConfigured())
        return;
    if (m_lastViaCache)
        qDebug("Shop cache: [%s] came from the shop cache %s", m_lastUrl.toEncoded().constData(),
               hostAndPort().toLocal8Bit().constData());
    else if (partlyViaCache)
        qDebug("Shop cache: [%s] came partly from the shop cache %s, the rest from the update "
               "server",
               m_lastUrl.toEncoded().constData(), hostAndPort().toLocal8Bit().constData());
    else
        qDebug("Shop cache: [%s] came from the update server", m_lastUrl.toEncoded().constData());
}

void ShopCache::skip(const QString &why)
{
    // Only the first reason is logged; later calls in the same run end here.
    if (m_skipped || !isConfigured())
        return;
    m_skipped = true;
    qDebug("Shop cache %s skipped for the rest of this run: %s",
           hostAndPort().toLocal8Bit().constData(), why.toLocal8Bit().constData());
}

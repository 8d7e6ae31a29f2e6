#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The shop's cache on the master station as one run of the updater uses it. When the
// installation settings name a cache, every request for the release information, an update
// list or a package goes to the cache first, with the same path and query; the first request
// that the cache fails (no answer in time, an error status, a broken transfer) or whose
// package is refused makes the rest of the run go to the update server, as without a cache.
// Each request and each arrival is logged with the way it took.
class ShopCache
{
public:
    // The cache's port on the master station (the shop cache package's default).
    static constexpr int masterPort = 8080;
    // How long the cache may take to answer the release information or an update list.
    static constexpr int answerTimeoutMs = 8000;

    // No cache.
    ShopCache() = default;

    // From the setting update/shop_cache: empty = no cache; "master" = the master station of
    // the shop network plan (masterAddress() is asked for its address, only then) on
    // masterPort; else "host:port" (a host without a port: masterPort). A setting that names
    // no usable host and port gives no cache, and problem() says why.
    static ShopCache fromSetting(const QString &setting,
                                 const std::function<QString()> &masterAddress);

    bool isConfigured() const { return !m_host.isEmpty(); }
    // Configured and not skipped in this run.
    bool isInUse() const { return isConfigured() && !m_skipped; }
    bool isSkipped() const { return m_skipped; }
    QString host() const { return m_host; }
    int port() const { return m_port; }
    QString hostAndPort() const;
    QString problem() const { return m_problem; }

    // The URL to ask for url: the cache's, with url's path and query, while the cache is in
    // use; url itself otherwise. Remembers which, for lastViaCache() and noteArrival().
    QUrl route(const QUrl &url);
    // Whether the request last routed went to the cache.
    bool lastViaCache() const { return m_lastViaCache; }
    // Logs the way the file of the request last routed came; partlyViaCache: the request went
    // on from bytes the cache gave before (a resumed transfer).
    void noteArrival(bool partlyViaCache = false) const;
    // No more requests go to the cache in this run.
    void skip(const QString &why);

private:
    QString m_host;
    int m_port = 0;
    QString m_problem;
    bool m_skipped = false;
    bool m_lastViaCache = false;
    QUrl m_lastUrl;
};

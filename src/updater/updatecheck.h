#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>

class FileDownload;
class ShopCache;

// The search for updates: the network script, the server address it leaves, and the two
// requests of the check (the release information, then the update list), each into its fixed
// file. The window routes the client's completion; this object only starts the requests. Each
// request is bounded in time, and so are both together, whatever the server's rate.
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    explicit UpdateCheck(FileDownload &client, QObject *parent = nullptr);

    QString serverHost() const { return m_serverHost; }
    void setServerHost(const QString &host) { m_serverHost = host; }

    // Runs the network script and takes the server's host from the address file it leaves.
    // False when the script reports no connection.
    bool findServer();
    // Starts request 1 into the release-information file.
    void requestReleaseInfo();
    // Starts request 2 into the update-list file.
    void requestUpdateList(bool internalMode);
    // The file that receives the body of the request in flight.
    QString targetFile() const { return m_targetFile; }
    // The address of a page of the update server: the one place that chooses the server.
    QString pageUrl(const QString &path) const;
    // The requests go by way of the shop cache while it is in use.
    void setShopCache(ShopCache *cache) { m_cache = cache; }

private:
    void startRequest(const QUrl &url, const QString &filePath);

    FileDownload &m_client;
    QString m_serverHost;
    QString m_targetFile;
    QElapsedTimer m_checkClock;
    ShopCache *m_cache = nullptr;
};

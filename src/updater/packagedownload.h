#pragma once

#include "transfer/filedownload.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

class ShopCache;

// The download of the picked version's package into the temporary directory, under the file
// name its URL ends in, telling the server which version is installed.
class PackageDownload : public QObject
{
    Q_OBJECT
public:
    explicit PackageDownload(FileDownload &client, QObject *parent = nullptr);

    // Starts the download of url. False when the URL ends in no plain file name: nothing is
    // requested, and the caller takes it as a failed download.
    bool start(const QString &url, const QString &installedVersion);
    // Stops the download in flight; it then completes as failed.
    void cancel();
    // Progress is reported until the download completes.
    void stopProgress();
    QString localFile() const { return m_localFile; }
    // The package is asked of the shop cache while it is in use.
    void setShopCache(ShopCache *cache) { m_cache = cache; }
    // Why the last download failed; a URL without a package name never reached the client.
    TransferFailure failure() const;
    QString errorString() const;

Q_SIGNALS:
    void progress(qint64 received, qint64 total);

private:
    FileDownload &m_client;
    QString m_localFile;
    bool m_urlRefused = false;
    QMetaObject::Connection m_progress;
    ShopCache *m_cache = nullptr;
};

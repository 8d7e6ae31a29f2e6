#pragma once

#include "transfer/filedownload.h"
#include "transfer/signedtext.h"
#include "updater/core/updateindex.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class ShopCache;

// How a search for updates ended.
struct UpdateCheckResult
{
    enum class Outcome
    {
        ListReady, // the release information and the update list are in their files
        Failed,    // a request failed: failure says how
        Refused    // the vendor's signed index, or a page against it, did not hold
    };
    Outcome outcome = Outcome::Failed;
    TransferFailure failure = TransferFailure::None;
    // 1 while the release information (and the index before it) was asked for, 2 the list.
    int phase = 1;
    QString reason; // for the log
    // The list may be followed where it points: the index vouched for it, or it came from the
    // update server itself.
    bool listTrusted = false;
    // The staged rollouts of the index the lists were checked against; none without an index.
    QHash<QString, Rollout> rollouts;
    // Something of the round that gave the list came from the shop cache.
    bool viaShopCache = false;

    bool ok() const { return outcome == Outcome::ListReady; }
};

// The search for updates, owning its whole sequence and ending with one finished(): the
// vendor's signed index of the lists (unless update/index is off), then the release information
// and the update list, each into its fixed file and each checked against the index. Each request
// is bounded in time, and so are all together, whatever the server's rate. While a shop cache is
// in use the requests go there first; anything the cache fails, or gives that does not hold
// against the index, makes the whole search start over at the update server.
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    explicit UpdateCheck(QObject *parent = nullptr);
    ~UpdateCheck() override;

    QString serverHost() const { return m_serverHost; }
    void setServerHost(const QString &host) { m_serverHost = host; }
    // The requests go by way of the shop cache while it is in use.
    void setShopCache(ShopCache *cache) { m_cache = cache; }
    // The HTTP client every request of this step goes through (it must outlive the step);
    // without one each request has a client of its own.
    void setClient(QNetworkAccessManager *client) { m_webClient = client; }

    // Runs the network script and takes the server's host from the address file it leaves.
    // False when the script reports no connection.
    bool findServer();
    // Starts the search; finished() follows later from the event loop, once. A start() while a
    // search runs replaces it: only the new one finishes.
    void start(bool internalMode);
    // Stops the search; it finishes as Failed, Cancelled. No-op when idle.
    void cancel(const QString &why);
    bool isRunning() const { return m_stage != Stage::Idle; }
    // The address of a page of the update server: the one place that chooses the server.
    QString pageUrl(const QString &path) const;

Q_SIGNALS:
    void finished(const UpdateCheckResult &result);

private:
    enum class Stage
    {
        Idle,
        Index,
        IndexSignature,
        ReleaseInfo,
        List
    };

    void begin();
    void dropSteps();
    void request(Stage stage, const QString &target, const QString &filePath);
    void requestReleaseInfo();
    void onTransferDone(bool error);
    void onSignature(const SignedTextResult &result);
    QString whyIndexNeeded() const;
    void noIndex(const QString &why, const QString &needed);
    bool pageHolds(const QString &target, const QString &filePath);
    void refuse(const QString &why);
    void leaveCache(const QString &why);
    void fail(TransferFailure failure, const QString &why);
    void end(const UpdateCheckResult &result);
    int phase() const { return m_stage == Stage::List ? 2 : 1; }
    QString listTarget() const;

    QString m_serverHost;
    ShopCache *m_cache = nullptr;
    QNetworkAccessManager *m_webClient = nullptr;
    bool m_internal = false;
    Stage m_stage = Stage::Idle;
    QElapsedTimer m_checkClock;
    std::unique_ptr<FileDownload> m_transfer;
    std::unique_ptr<SignedTextCheck> m_signature;
    std::optional<UpdateIndex> m_index;
    bool m_lastViaCache = false;
    bool m_anyViaCache = false; // something of this round came from the shop cache
    int m_round = 0;            // counts start(): only the last one's end is reported
};

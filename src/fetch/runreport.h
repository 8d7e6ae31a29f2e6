#pragma once

#include "fetch/packagedownload.h"
#include "fetch/updatecheck.h"
#include "updater/core/shopcache.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class InstallRun;
struct InstallResult;

// What one run came to, as the vendor counts it: plain facts, no texts for people.
struct RunFacts
{
    enum class Outcome
    {
        None,        // nothing to tell: the run was left before its check ended
        NothingToDo, // the list was read, nothing was installed
        Installed,
        Failed,    // failure says at which step and how
        Cancelled, // a download stopped by the operator, or by leaving the window
    };
    Outcome outcome = Outcome::None;
    QString failure; // a short token: "check-too-slow", "download-http-404", "installer-status-1"
    QString before;  // installed when the run began
    QString picked;  // the version picked for download, if any
    QString way;     // how the package came: "full", "delta", "resumed"; "" none came
    bool viaShopCache = false;
    bool critical = false;
    qint64 elapsedMs = 0;

    QString after() const { return outcome == Outcome::Installed ? picked : before; }
    static QString outcomeName(Outcome outcome);
};

// The query of one report: the shop and the till only as hashes (the vendor counts tills, it
// does not learn who or where they are), the versions, the outcome and how the package came,
// the time taken and when (seconds since 1970: a report sent by a later run keeps its time).
QString reportQuery(const RunFacts &facts, const QString &shopId, int hostId, qint64 unixTime);
// The token of a transfer failure: "too-slow", "http-404" with the status.
QString failureToken(TransferFailure failure, int httpStatus = 0);

// The report of the run to the update server, a step of its own: it watches the run's steps
// and, at the run's end, sends one GET of reportPath with the facts in its query, through the
// shop cache while one is in use, else (or when the cache fails it) directly; then the reports
// earlier runs could not send. The whole of it is bounded by boundMs: finished() comes within
// that whatever the network does, and what was not sent is queued, root-only, in the program's
// state folder (at most maxQueued lines, the oldest dropped first) for the next run.
class RunReport : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *reportPath = "/download/torvex/torvex_report";
    static constexpr int boundMs = 3000;
    static constexpr int maxQueued = 64;

    explicit RunReport(QObject *parent = nullptr);
    ~RunReport() override;

    // Follows the results of the run's steps from here on.
    void watch(UpdateCheck *check, PackageDownload *download, InstallRun *install);
    // What the window knows: the version installed at start, the one picked, critical mode;
    // leftText: the window's outcome words, for the ends no step reports (no network, a
    // download the run ended in the middle of).
    RunFacts facts(const QString &before, const QString &picked, bool critical,
                   const QString &leftText) const;

    // Sends query (and the queue) to serverHost (host or host:port; defaultPort otherwise) by
    // way of cache; finished() follows from the event loop, once, within boundMs.
    void send(const QString &query, const QString &serverHost, int defaultPort,
              const ShopCache &cache);
    // The queue's file: state/report-queue in the program's cache folder; "" when unusable.
    static QString queueFile();

Q_SIGNALS:
    void finished(int sent, int queued);

private:
    void onCheck(const UpdateCheckResult &result);
    void onDownload(const DownloadResult &result);
    void onInstall(const InstallResult &result);
    void sendNext();
    void onReply();
    void giveUp();
    void end();

    RunFacts m_seen;
    bool m_downloadRunning = false;
    bool m_resumed = false;
    bool m_installed = false; // the installer of the last download ended
    QElapsedTimer m_runClock;

    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QTimer m_bound;
    QElapsedTimer m_sendClock;
    QStringList m_pending; // queries still to send, the current run's first
    QString m_current;
    QString m_server;
    int m_defaultPort = 80;
    ShopCache m_cache;
    bool m_viaCacheNow = false;
    int m_sent = 0;
    bool m_ended = true;
};

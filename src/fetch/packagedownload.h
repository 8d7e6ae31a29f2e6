#pragma once

#include "common/result.h"
#include "deltachoice.h"
#include "downloadpolicy.h"
#include "packagenames.h"
#include "packagerebuild.h"
#include "transfer/filedownload.h"
#include "transfer/installrun.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// How a package download ended.
struct DownloadResult
{
    TransferFailure failure = TransferFailure::None; // None: the package is at localFile
    int httpStatus = 0;                              // of the last answer, 0 when none
    QString reason;                                  // for the log
    QString localFile;
    bool viaDelta = false; // rebuilt from a delta and the installed package
    // Some of its bytes (of the delta, when rebuilt) came from the shop cache, in this run or
    // in the earlier one whose cut transfer this one went on from.
    bool viaShopCache = false;
    // It came whole, but its signature or version binding refused it (verdict says which);
    // nothing is left of it.
    bool refused = false;
    PackageVerdict verdict;

    bool ok() const { return failure == TransferFailure::None && !refused; }
};

// The download of the picked version's package, owning the whole of it and ending with one
// finished(); what it does next at each turn is DownloadPolicy's to say (whether the delta is
// worth it, chooseDelta's), and this carries it out: when a delta from the installed version is
// published (and the installed package's copy is kept) and the line's rate and the till's rebuild
// speed make it clearly the faster way, the delta is fetched and the package rebuilt from it (a
// zstd patch against a kept package whose data member is uncompressed, else a debdelta applied by
// debpatch), its signature and version checked; any failure on that way falls back to the full
// package once. The full package comes as its compressed transport copy (<package>.zst) when one is
// published, unpacked and checked in the same way; any failure there fetches the package itself. A
// transfer that is lost or too slow is tried again a few times with a growing pause, going on from
// the bytes already received; a run that still fails keeps them for the next run of the same URL.
// Every package that ends the download is checked first (its signature, and that it is the version
// picked and, outside the technician's access, no older than the installed one), in the download's
// own directory; only a package that passed takes its place where a downloaded one always did, in
// the temporary directory under the name its URL ends in. One the shop cache gave that the checks
// refuse is fetched once more from the update server.

class ShopCache;

class PackageDownload : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QString url;              // the package URL of the list
        QString version;          // the version picked
        QString installedVersion; // "" when unknown
        QString prefix;           // the package naming rule of the list
        QString suffix;
        // The technician's access to older versions: the package may be older than the
        // installed one.
        bool internalMode = false;
    };

    explicit PackageDownload(QObject *parent = nullptr);
    ~PackageDownload() override;

    // finished() always follows later from the event loop, exactly once per start(); a URL
    // whose last component is not the package name of the version picked fails as BadUrl
    // before anything is requested or written.
    void start(const Request &request);
    // Stops whatever runs (transfer, rebuild, check); finished() reports Cancelled. What was
    // received stays for a later resume. No-op when idle.
    void cancel();
    bool isRunning() const { return m_running; }
    QString localFile() const { return m_finalFile; }

    // fileName is the package file of version by the naming rule, and none of the program's
    // own fixed names.
    static bool isPackageFileName(const QString &fileName, const QString &version,
                                  const QString &prefix, const QString &suffix)
    {
        return PackageNames::isPackageFileName(fileName, version, prefix, suffix);
    }
    // Where the delta from version `from` to the package at packageUrl is published: the
    // package's folder, "deltas/", "torvex-bp_<from>_<to>_i386.debdelta", or ".zstpatch" for a
    // zstd patch.
    static QString deltaUrl(const QString &packageUrl, const QString &from, const QString &to,
                            bool zstdPatch = false)
    {
        return PackageNames::deltaUrl(packageUrl, from, to, zstdPatch);
    }
    // After a successful installation: the package is kept for the deltas of later versions.
    static void keepInstalled(const QString &packagePath);
    // The package (or delta) is asked of the shop cache while it is in use; a transfer the cache
    // fails goes to the update server for the rest of the run.
    void setShopCache(ShopCache *cache) { m_cache = cache; }
    // The HTTP client every request of this step goes through (it must outlive the step);
    // without one each request has a client of its own.
    void setClient(QNetworkAccessManager *client) { m_webClient = client; }

Q_SIGNALS:
    // What is fetched now: the delta or the package (the progress that follows gives its
    // size).
    void fetching(bool delta);
    void progress(qint64 received, qint64 total);
    // The transfer goes on from offset bytes received before (this run or an earlier one).
    void resumingFrom(qint64 offset);
    // The answer of the server came (its headers); a validator it gave is saved for a resume.
    void answered();
    // The package is being rebuilt from the delta; how much of it is written so far.
    void rebuilding();
    void rebuildProgress(qint64 written, qint64 total);
    // The package (or the one rebuilt) is being checked: its signature, its version.
    void checking();
    void finished(const DownloadResult &result);

private:
    enum class Stage
    {
        Idle,
        Delta,
        Rebuild,
        DeltaCheck,
        Unpack,
        Check,
        Full
    };

    void startDelta();
    void startFull(const QString &whyNotDelta);
    void beginTransfer(const QString &url, const QString &name);
    void attempt();
    void onResponse();
    void onTransferDone(bool error);
    void transferFailed();
    void stepFailed(const QString &why);
    void carryOut(const DownloadPolicy::NextStep &next);
    DownloadPolicy::Way way() const;
    void transferSucceeded();
    void startRebuild();
    void onRebuilt(bool ok, const QString &output);
    void startPlainFull(const QString &whyNotTransport);
    bool judgeDelta(qint64 deltaBytes);
    void checkPackage(const QString &path, Stage stage);
    void onChecked(const PackageVerdict &verdict);
    Status moveToFinal(const QString &from);
    void stopAll();
    FileDownload &newTransfer();
    void dropTransfer();
    void end(const DownloadResult &result);
    qint64 timeLeftMs() const;
    QUrl routed(const QUrl &url);
    QString partialPath() const;

    Request m_request;
    bool m_running = false;
    Stage m_stage = Stage::Idle;
    QString m_finalFile;
    QString m_oldPackage; // the installed package's copy, "" when none
    QString m_partialDir; // "" when the cache cannot be used: no resume across runs
    QString m_url;        // of the transfer in flight
    QString m_name;       // its file's name in the partial directory
    QUrl m_target;        // what is requested
    QUrl m_direct;        // the same of the update server, whatever the shop cache
    bool m_resumable = false;
    bool m_bytesViaCache = false; // some of the file in flight came from the shop cache
    int m_attempt = 0;
    QElapsedTimer m_clock;                  // since start(): the whole download is bounded
    std::unique_ptr<FileDownload> m_client; // the transfer of this request
    QTimer m_pause;
    PackageRebuild m_rebuild;
    QString m_rebuilt; // what the rebuild or unpack writes
    RebuildKind m_kind = RebuildKind::ZstdPatch;
    qint64 m_fullEstimate = 0;     // bytes the full download would take, for the choice and the log
    qint64 m_deltaBytes = -1;      // of the delta in flight, once announced
    bool m_transport = false;      // the full transfer in flight is the transport copy
    bool m_noTransport = false;    // the transport copy failed once: the package itself follows
    QElapsedTimer m_transferClock; // since the answer in flight began
    PackageCheckRun m_check;
    QString m_checked;        // the file under check
    bool m_refetched = false; // refused once as the shop cache's, fetched from the server
    DownloadResult m_last;    // the last transfer's failure
    ShopCache *m_cache = nullptr;
    QNetworkAccessManager *m_webClient = nullptr;
};

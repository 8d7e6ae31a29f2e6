#include "packagedownload.h"

#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "common/tmpfiles.h"
#include "downloadfacts.h"
#include "packagedownloadcache.h"
#include "packagenames.h"
#include "updater/core/shopcache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

using DownloadPolicy::NextStep;
using DownloadPolicy::Way;
using PackageNames::deltaFileName;
using PackageNames::isPackageFileName;

PackageDownload::PackageDownload(QObject *parent) : QObject(parent)
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &PackageDownload::attempt);
    connect(&m_rebuild, &PackageRebuild::finished, this, &PackageDownload::onRebuilt);
    connect(&m_rebuild, &PackageRebuild::progress, this, [this](qint64 written, qint64 total) {
        if (m_stage == Stage::Rebuild)
            Q_EMIT rebuildProgress(written, total);
    });
    connect(&m_check, &PackageCheckRun::finished, this, &PackageDownload::onChecked);
}

PackageDownload::~PackageDownload()
{
    stopAll();
}

// Every request of the download goes out through here: the one place that may send it
// elsewhere than the host the list names (a cache in front of the update server).
QUrl PackageDownload::routed(const QUrl &url)
{
    return m_cache ? m_cache->route(url) : url;
}

void PackageDownload::keepInstalled(const QString &packagePath)
{
    PackageDownloadCache::keepInstalledCopy(packagePath);
}

void PackageDownload::start(const Request &request)
{
    stopAll();
    m_request = request;
    m_running = true;
    m_refetched = false;
    m_noTransport = false;
    m_clock.start();
    m_last = DownloadResult();
    const QString fileName = request.url.mid(request.url.lastIndexOf(QLatin1Char('/')) + 1);
    m_finalFile = FixedPaths::packageFile(fileName);

    // The name comes from the server: anything but the package name of the version picked
    // fails the download before a byte is written, so that no other file of the program (or
    // any other path) can be reached through it.
    if (!isPackageFileName(fileName, request.version, request.prefix, request.suffix)) {
        qDebug("Download refused: [%s] is not the package file of %s",
               fileName.toLocal8Bit().constData(), request.version.toLocal8Bit().constData());
        DownloadResult result;
        result.failure = TransferFailure::BadUrl;
        result.reason = QStringLiteral("not a package URL");
        end(result);
        return;
    }

    m_partialDir = PackageDownloadCache::partialDir();
    const QString installed = request.installedVersion;
    const QString installedName = request.prefix + installed + request.suffix;
    DownloadPolicy::DeltaFacts facts;
    facts.keepsFiles = !m_partialDir.isEmpty();
    facts.installedNamed =
        isPackageFileName(installedName, installed, request.prefix, request.suffix);
    facts.reinstall = installed == request.version;
    const bool askable = DownloadPolicy::deltaAskable(facts);
    QStringList keep{fileName, fileName + PackageNames::transportSuffix()};
    if (askable)
        keep << deltaFileName(installed, request.version, true)
             << deltaFileName(installed, request.version, false);
    // A different pick, or an old cut transfer, leaves nothing behind.
    PackageDownloadCache::prunePartials(keep);
    m_oldPackage = askable ? PackageDownloadCache::installedCopy(installedName) : QString();
    facts.installedCopyKept = !m_oldPackage.isEmpty();
    if (!DownloadPolicy::startsWithDelta(facts)) {
        startFull(QString());
        return;
    }
    m_kind = PackageRebuild::kindFor(m_oldPackage);
    m_fullEstimate = PackageRebuild::fullEstimate(m_oldPackage, m_kind);
    if (judgeDelta(-1))
        startDelta();
}

// Whether the delta is still the faster way, with its length once its answer announced it;
// when it is not, the full package follows and true is returned no more.
bool PackageDownload::judgeDelta(qint64 deltaBytes)
{
    DeltaChoiceFacts facts;
    facts.kind = m_kind;
    facts.lineBytesPerSecond = DownloadFacts::lineBytesPerSecond();
    facts.rebuildBytesPerSecond = DownloadFacts::rebuildBytesPerSecond(m_kind);
    facts.deltaBytes = deltaBytes;
    facts.fullBytes = m_fullEstimate;
    facts.rebuiltBytes = QFileInfo(m_oldPackage).size();
    const DeltaChoice choice = chooseDelta(facts);
    if (choice.useDelta) {
        qDebug("Delta chosen: %s", qPrintable(choice.why));
        return true;
    }
    if (m_stage == Stage::Delta) {
        dropTransfer();
        PackageDownloadCache::removePartial(m_name);
    }
    startFull(QStringLiteral("not clearly faster: ") + choice.why);
    return false;
}

void PackageDownload::startDelta()
{
    m_stage = Stage::Delta;
    m_transport = false;
    const bool zstdPatch = m_kind == RebuildKind::ZstdPatch;
    m_deltaBytes = -1;
    const QString url =
        deltaUrl(m_request.url, m_request.installedVersion, m_request.version, zstdPatch);
    m_direct = QUrl(url);
    m_target = routed(m_direct);
    qDebug("Delta [%s] --> from [%s]", m_target.toEncoded().constData(),
           m_oldPackage.toLocal8Bit().constData());
    Q_EMIT fetching(true);
    beginTransfer(url, deltaFileName(m_request.installedVersion, m_request.version, zstdPatch));
}

void PackageDownload::startFull(const QString &whyNotDelta)
{
    if (!whyNotDelta.isEmpty())
        qDebug("Delta not used, the full package follows: %s", qPrintable(whyNotDelta));
    m_stage = Stage::Full;
    // Its compressed copy first, when there is a directory to unpack it in.
    m_transport = !m_noTransport && !m_partialDir.isEmpty();
    const QString url =
        m_transport ? m_request.url + PackageNames::transportSuffix() : m_request.url;
    QUrl target(url);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("from"),
                       QString::fromLatin1(QUrl::toPercentEncoding(m_request.installedVersion)));
    target.setQuery(query);
    m_direct = target;
    m_target = routed(target);
    const QString host = m_request.url.section(QLatin1Char('/'), 2, 2);
    qDebug("Download [%s][%s] --> [%s]", host.toLocal8Bit().constData(),
           target.toEncoded().constData(), m_finalFile.toLocal8Bit().constData());
    Q_EMIT fetching(false);
    beginTransfer(url, QFileInfo(m_finalFile).fileName() +
                           (m_transport ? PackageNames::transportSuffix() : QString()));
}

void PackageDownload::startPlainFull(const QString &whyNotTransport)
{
    qDebug("Transport copy not used, the package itself follows: %s", qPrintable(whyNotTransport));
    m_noTransport = true;
    startFull(QString());
}

QString PackageDownload::partialPath() const
{
    return m_partialDir + QLatin1Char('/') + m_name + QStringLiteral(".part");
}

void PackageDownload::beginTransfer(const QString &url, const QString &name)
{
    m_url = url;
    m_name = name;
    m_attempt = 0;
    m_resumable = false;
    m_bytesViaCache = false;
    if (!m_partialDir.isEmpty()) {
        PackageDownloadCache::PartialInfo info;
        if (PackageDownloadCache::readPartial(name, &info) && info.url == url &&
            QFileInfo(partialPath()).isFile()) {
            m_resumable = true;
            m_bytesViaCache = info.viaShopCache;
            qDebug("Resuming %s from byte %lld%s", qPrintable(name),
                   QFileInfo(partialPath()).size(),
                   info.viaShopCache ? ", bytes of the shop cache among them" : "");
        } else {
            PackageDownloadCache::removePartial(name);
        }
    }
    attempt();
}

qint64 PackageDownload::timeLeftMs() const
{
    return DownloadPolicy::timeLeftMs(InstallSettings::instance().downloadTimeoutSeconds(),
                                      m_clock.elapsed());
}

void PackageDownload::attempt()
{
    const qint64 left = timeLeftMs();
    if (left <= 0) {
        m_last.failure = TransferFailure::TimedOut;
        m_last.httpStatus = 0;
        m_last.reason = QStringLiteral("too slow: not complete after %1 s")
                            .arg(InstallSettings::instance().downloadTimeoutSeconds());
        transferFailed();
        return;
    }
    TransferLimits limits = TransferLimits::fromSettings(TransferLimits::Body::Package);
    limits.totalTimeoutMs = left;
    // A delta over its bound is cut off as soon as it says so (or grows so).
    if (m_stage == Stage::Delta)
        limits.maxBytes =
            DownloadPolicy::deltaByteLimit(QFileInfo(m_oldPackage).size(), limits.maxBytes);
    if (m_partialDir.isEmpty()) {
        // No directory of its own: each attempt starts over, nothing outlives the run.
        newTransfer().start(m_target, m_finalFile, limits);
        return;
    }
    TransferResume resume;
    PackageDownloadCache::PartialInfo info;
    if (m_resumable && PackageDownloadCache::readPartial(m_name, &info)) {
        resume.offset = QFileInfo(partialPath()).size();
        resume.validator = info.validator;
        if (resume.offset > 0)
            Q_EMIT resumingFrom(resume.offset);
    }
    newTransfer().start(m_target, partialPath(), limits, resume, true);
}

// The answer's validator is what the bytes that follow belong to: saved at once, so that a
// run that ends any way at all (cut, killed, left) can be resumed by the next one.
void PackageDownload::onResponse()
{
    if (!m_running)
        return;
    m_transferClock.start();
    qDebug("Transfer of %s: HTTP %d%s", qPrintable(m_name), m_client->httpStatus(),
           m_client->startedOver() ? " (started over)" : "");
    const bool viaCache = m_cache && m_cache->lastViaCache();
    const bool continues = m_resumable && !m_client->startedOver() && !m_partialDir.isEmpty();
    m_bytesViaCache = DownloadPolicy::bytesViaShopCache(viaCache, continues, m_bytesViaCache);
    if (m_partialDir.isEmpty())
        return;
    const QByteArray validator = m_client->validator();
    if (validator.isEmpty()) {
        m_resumable = false;
        PackageDownloadCache::removePartialInfo(m_name);
        return;
    }
    PackageDownloadCache::PartialInfo info;
    if (!continues || !PackageDownloadCache::readPartial(m_name, &info) ||
        info.validator != validator)
        info.started = QDateTime::currentDateTimeUtc();
    info.url = m_url;
    info.validator = validator;
    info.viaShopCache = m_bytesViaCache;
    m_resumable = PackageDownloadCache::writePartial(m_name, info);
}

void PackageDownload::onTransferDone(bool error)
{
    if (!m_running || (m_stage != Stage::Delta && m_stage != Stage::Full))
        return;
    if (!error) {
        transferSucceeded();
        return;
    }
    m_last.failure = m_client->failure();
    m_last.httpStatus = m_client->httpStatus();
    m_last.reason = m_client->errorString();
    transferFailed();
}

void PackageDownload::transferFailed()
{
    const bool keepsFiles = !m_partialDir.isEmpty();
    const int retries = InstallSettings::instance().retries();
    const NextStep next = DownloadPolicy::afterTransferFailure(
        {.way = way(),
         .failure = m_last.failure,
         .httpStatus = m_last.httpStatus,
         .reason = m_last.reason,
         .viaShopCache = m_cache && m_cache->lastViaCache(),
         .retriesMade = m_attempt,
         .retriesAllowed = retries,
         .timeLeftMs = timeLeftMs(),
         .keepsFiles = keepsFiles,
         .resumable = m_resumable,
         .bytesKept = keepsFiles ? QFileInfo(partialPath()).size() : 0});
    if (next.action == NextStep::GoDirect) {
        m_cache->skip(m_last.reason);
        m_target = routed(m_direct);
        m_pause.start(0);
        return;
    }
    if (next.startOver) {
        PackageDownloadCache::removePartial(m_name);
        m_resumable = false;
    }
    if (next.partial == NextStep::Partial::Removed)
        PackageDownloadCache::removePartial(m_name);
    else if (next.partial == NextStep::Partial::Kept)
        qDebug("Partial %s kept for the next run: %lld bytes", qPrintable(m_name),
               QFileInfo(partialPath()).size());
    if (next.action == NextStep::Retry) {
        ++m_attempt;
        qDebug("Transfer of %s failed (%s); attempt %d of %d in %lld ms, from byte %lld",
               qPrintable(m_name), qPrintable(m_last.reason), m_attempt + 1, retries + 1,
               next.pauseMs, m_resumable ? QFileInfo(partialPath()).size() : 0);
        m_pause.start(int(next.pauseMs));
        return;
    }
    if (next.action == NextStep::End) {
        end(m_last);
        return;
    }
    carryOut(next);
}

DownloadPolicy::Way PackageDownload::way() const
{
    switch (m_stage) {
    case Stage::Delta:
    case Stage::Rebuild:
    case Stage::DeltaCheck:
        return Way::Delta;
    case Stage::Unpack:
        return Way::Transport;
    default:
        return m_transport ? Way::Transport : Way::Full;
    }
}

// The fallbacks every step shares: the full package after the delta's way, the package itself
// after its transport copy's.
void PackageDownload::carryOut(const NextStep &next)
{
    if (next.action == NextStep::FullPackage)
        startFull(next.why);
    else if (next.action == NextStep::PlainPackage)
        startPlainFull(next.why);
}

// A step of the way that is no transfer failed: the way falls back to the next one, if any.
void PackageDownload::stepFailed(const QString &why)
{
    const NextStep next = DownloadPolicy::afterStepFailure(way(), why);
    if (next.action != NextStep::End) {
        carryOut(next);
        return;
    }
    DownloadResult result;
    result.failure = TransferFailure::LocalFile;
    result.reason = why;
    end(result);
}

Status PackageDownload::moveToFinal(const QString &from)
{
    return from == m_finalFile ? Status::success() : TmpFiles::moveFresh(from, m_finalFile);
}

void PackageDownload::transferSucceeded()
{
    // The way it came, as it came: before the checks, which may send it for again.
    if (m_cache)
        m_cache->noteArrival(m_bytesViaCache);
    if (m_client && m_transferClock.isValid())
        DownloadFacts::noteTransfer(m_client->bytesWritten(), m_transferClock.elapsed());
    if (m_partialDir.isEmpty()) {
        checkPackage(m_finalFile, Stage::Check);
        return;
    }
    PackageDownloadCache::removePartialInfo(m_name);
    if (m_stage == Stage::Delta || m_transport) {
        startRebuild();
        return;
    }
    // Checked where it came, it takes the package's name only once it passed.
    checkPackage(partialPath(), Stage::Check);
}

// The signature and the version binding, while the event loop runs; a refused or cancelled
// file is removed by the check.
void PackageDownload::checkPackage(const QString &path, Stage stage)
{
    m_stage = stage;
    m_checked = path;
    Q_EMIT checking();
    m_check.start(path, m_request.version, m_request.installedVersion, m_request.internalMode);
}

// The package made from the delta, or unpacked from its transport copy, in the partial
// directory beside what it came from.
void PackageDownload::startRebuild()
{
    const bool unpack = m_stage == Stage::Full;
    m_stage = unpack ? Stage::Unpack : Stage::Rebuild;
    if (unpack)
        Q_EMIT checking();
    else
        Q_EMIT rebuilding();
    m_rebuilt = m_partialDir + QLatin1Char('/') + QFileInfo(m_finalFile).fileName() +
                (unpack ? QStringLiteral(".unpacked") : QStringLiteral(".rebuilt"));
    const PackageRebuild::Kind kind = unpack ? PackageRebuild::Kind::Unpack
                                      : m_kind == RebuildKind::ZstdPatch
                                          ? PackageRebuild::Kind::ZstdPatch
                                          : PackageRebuild::Kind::Debdelta;
    m_rebuild.start(kind, partialPath(), unpack ? QString() : m_oldPackage, m_rebuilt);
}

void PackageDownload::onRebuilt(bool ok, const QString &output)
{
    const bool unpack = m_stage == Stage::Unpack;
    if (!unpack && m_stage != Stage::Rebuild)
        return;
    const qint64 ms = m_rebuild.elapsedMs();
    const qint64 fetched = QFileInfo(partialPath()).size();
    PackageDownloadCache::removePartial(m_name);
    if (!ok) {
        stepFailed(
            (unpack ? QStringLiteral("unpacking failed: ") : QStringLiteral("rebuild failed: ")) +
            output);
        return;
    }
    const qint64 size = QFileInfo(m_rebuilt).size();
    if (unpack) {
        DownloadFacts::noteTransport(fetched, size);
        qDebug("Package unpacked from its transport copy in %.1f s: %lld bytes fetched for %lld",
               ms / 1000.0, fetched, size);
    } else {
        DownloadFacts::noteRebuild(m_kind, size, ms);
        qDebug("Package rebuilt from the delta (%s) in %.1f s: %lld bytes fetched instead of "
               "about %lld, %lld saved: %s",
               rebuildKindName(m_kind), ms / 1000.0, fetched, m_fullEstimate,
               qMax<qint64>(0, m_fullEstimate - fetched), qPrintable(m_rebuilt));
    }
    // The file made passes the checks a downloaded one passes before it takes its place; a
    // refusal here still leaves the full package (or the package itself) to try.
    checkPackage(m_rebuilt, unpack ? Stage::Check : Stage::DeltaCheck);
}

void PackageDownload::onChecked(const PackageVerdict &verdict)
{
    const bool delta = m_stage == Stage::DeltaCheck;
    if (!m_running || (!delta && m_stage != Stage::Check) || verdict.cancelled)
        return;
    const NextStep next = DownloadPolicy::afterCheck({.way = way(),
                                                      .accepted = verdict.accepted(),
                                                      .detail = verdict.detail,
                                                      .viaShopCache = m_bytesViaCache && m_cache,
                                                      .fetchedAgain = m_refetched});
    if (next.action == NextStep::FullPackage || next.action == NextStep::PlainPackage) {
        QFile::remove(m_checked);
        carryOut(next);
        return;
    }
    if (next.action == NextStep::FetchAgain) {
        m_refetched = true;
        if (m_cache->isSkipped())
            qDebug("The package of %s, partly from the shop cache, was refused (%s): fetched "
                   "again from the update server",
                   qPrintable(m_request.version), qPrintable(verdict.detail));
        m_cache->skip(QStringLiteral("its package of %1 was refused: %2")
                          .arg(m_request.version, verdict.detail));
        startFull(QString());
        return;
    }
    DownloadResult result;
    if (next.action == NextStep::End) {
        result.refused = true;
        result.verdict = verdict;
        result.reason = verdict.detail;
        end(result);
        return;
    }
    if (Status moved = moveToFinal(m_checked); !moved) {
        QFile::remove(m_checked);
        stepFailed(moved.error());
        return;
    }
    result.localFile = m_finalFile;
    result.viaDelta = delta;
    // The way of what was checked: startFull() has not run since it arrived.
    result.viaShopCache = m_bytesViaCache;
    end(result);
}

// One transfer object per request: what an earlier one reports never reaches this download.
FileDownload &PackageDownload::newTransfer()
{
    dropTransfer();
    m_client = std::make_unique<FileDownload>(m_webClient);
    connect(m_client.get(), &FileDownload::progress, this, [this](qint64 received, qint64 total) {
        if (!m_running)
            return;
        // The delta's length, once its answer tells it, decides again between the two ways.
        if (m_stage == Stage::Delta && m_deltaBytes < 0 && total > 0) {
            m_deltaBytes = total;
            if (!judgeDelta(total))
                return;
        }
        Q_EMIT progress(received, total);
    });
    connect(m_client.get(), &FileDownload::responseStarted, this, &PackageDownload::onResponse);
    connect(m_client.get(), &FileDownload::responseStarted, this, [this] {
        if (m_running)
            Q_EMIT answered();
    });
    connect(m_client.get(), &FileDownload::finished, this, &PackageDownload::onTransferDone);
    return *m_client;
}

// The transfer in hand reports nothing more; one still running stops (keeping what a resumable
// one received) and goes once the event loop is back, since it may be the very sender that
// called here.
void PackageDownload::dropTransfer()
{
    if (FileDownload *transfer = m_client.release()) {
        transfer->disconnect(this);
        transfer->abort(QStringLiteral("cancelled by the user"));
        transfer->deleteLater();
    }
}

void PackageDownload::cancel()
{
    if (!m_running)
        return;
    stopAll();
    DownloadResult result;
    result.failure = TransferFailure::Cancelled;
    result.reason = QStringLiteral("cancelled by the user");
    end(result);
}

void PackageDownload::stopAll()
{
    m_pause.stop();
    dropTransfer();
    m_rebuild.cancel();
    if (m_check.isRunning())
        m_check.cancel();
    m_stage = Stage::Idle;
}

void PackageDownload::end(const DownloadResult &result)
{
    m_running = false;
    m_stage = Stage::Idle;
    // Always from the event loop, so that the receiver never runs inside start() or cancel().
    QTimer::singleShot(0, this, [this, result] { Q_EMIT finished(result); });
}

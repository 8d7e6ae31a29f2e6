#include "packagedownload.h"

#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "common/tmpfiles.h"
#include "packagedownloadcache.h"
#include "updater/core/shopcache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The rebuild reads two packages and writes one; this only keeps a wedged run from holding the
// till.
constexpr int rebuildTimeoutMs = 10 * 60 * 1000;

QString deltaFileName(const QString &from, const QString &to)
{
    return QStringLiteral("torvex-bp_%1_%2_i386.debdelta").arg(from, to);
}

} // namespace

using DownloadPolicy::NextStep;
using DownloadPolicy::Way;

PackageDownload::PackageDownload(QObject *parent) : QObject(parent)
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &PackageDownload::attempt);
    m_rebuildTimeout.setSingleShot(true);
    m_rebuildTimeout.setInterval(rebuildTimeoutMs);
    connect(&m_rebuildTimeout, &QTimer::timeout, this, [this] {
        if (m_rebuild) {
            if (m_rebuild->processId() > 0)
                ::kill(-pid_t(m_rebuild->processId()), SIGKILL);
            m_rebuild->kill();
            qDebug("Rebuild from the delta timed out");
        }
    });
    connect(&m_check, &PackageCheckRun::finished, this, &PackageDownload::onChecked);
}

PackageDownload::~PackageDownload()
{
    stopAll();
}

bool PackageDownload::isPackageFileName(const QString &fileName, const QString &version,
                                        const QString &prefix, const QString &suffix)
{
    // What a version of the list may be made of: no separator, no name of its own.
    static const QRegularExpression versionChars(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z][0-9A-Za-z.+~-]*")));
    if (prefix.isEmpty() || suffix.isEmpty() || !versionChars.match(version).hasMatch() ||
        fileName != prefix + version + suffix)
        return false;
    const QString local = FixedPaths::packageFile(fileName);
    for (const QString &fixed :
         {FixedPaths::hostIdFile(), FixedPaths::serverAddressFile(), FixedPaths::releaseInfoFile(),
          FixedPaths::updateListFile(), FixedPaths::updateIndexFile()}) {
        if (local == fixed)
            return false;
    }
    return true;
}

QString PackageDownload::deltaUrl(const QString &packageUrl, const QString &from, const QString &to)
{
    return packageUrl.left(packageUrl.lastIndexOf(QLatin1Char('/')) + 1) +
           QStringLiteral("deltas/") + deltaFileName(from, to);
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
    const QString delta = askable ? deltaFileName(installed, request.version) : QString();
    // A different pick, or an old cut transfer, leaves nothing behind.
    PackageDownloadCache::prunePartials({fileName, delta});
    m_oldPackage = askable ? PackageDownloadCache::installedCopy(installedName) : QString();
    facts.installedCopyKept = !m_oldPackage.isEmpty();
    if (DownloadPolicy::startsWithDelta(facts))
        startDelta();
    else
        startFull(QString());
}

void PackageDownload::startDelta()
{
    m_stage = Stage::Delta;
    const QString url = deltaUrl(m_request.url, m_request.installedVersion, m_request.version);
    m_direct = QUrl(url);
    m_target = routed(m_direct);
    qDebug("Delta [%s] --> from [%s]", m_target.toEncoded().constData(),
           m_oldPackage.toLocal8Bit().constData());
    Q_EMIT fetching(true);
    beginTransfer(url, deltaFileName(m_request.installedVersion, m_request.version));
}

void PackageDownload::startFull(const QString &whyNotDelta)
{
    if (!whyNotDelta.isEmpty())
        qDebug("Delta not used, the full package follows: %s", qPrintable(whyNotDelta));
    m_stage = Stage::Full;
    QUrl target(m_request.url);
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
    beginTransfer(m_request.url, QFileInfo(m_finalFile).fileName());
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
    if (next.action == NextStep::FullPackage) {
        startFull(next.whyNotDelta);
        return;
    }
    end(m_last);
}

DownloadPolicy::Way PackageDownload::way() const
{
    return m_stage == Stage::Delta || m_stage == Stage::Rebuild || m_stage == Stage::DeltaCheck
               ? Way::Delta
               : Way::Full;
}

// A step of the way that is no transfer failed: the delta's way falls back to the full package.
void PackageDownload::stepFailed(const QString &why)
{
    const NextStep next = DownloadPolicy::afterStepFailure(way(), why);
    if (next.action == NextStep::FullPackage) {
        startFull(next.whyNotDelta);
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
    if (m_partialDir.isEmpty()) {
        checkPackage(m_finalFile, Stage::Check);
        return;
    }
    PackageDownloadCache::removePartialInfo(m_name);
    if (m_stage == Stage::Delta) {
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

void PackageDownload::startRebuild()
{
    m_stage = Stage::Rebuild;
    Q_EMIT rebuilding();
    const QString gnupg = PackageDownloadCache::gnupgDir();
    if (gnupg.isEmpty()) {
        PackageDownloadCache::removePartial(m_name);
        stepFailed(QStringLiteral("no directory for the delta's keys"));
        return;
    }
    // Only the vendor's keys: those the packages' signatures are checked against.
    for (const QFileInfo &entry :
         QDir(gnupg).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    QString keyrings = InstallSettings::instance().signatureKeyringsDir();
    if (keyrings.isEmpty())
        keyrings = QStringLiteral("/usr/share/debsig/keyrings");
    const QString rebuilt = m_finalFile.isEmpty() ? QString()
                                                  : m_partialDir + QLatin1Char('/') +
                                                        QFileInfo(m_finalFile).fileName() +
                                                        QStringLiteral(".rebuilt");
    QFile::remove(rebuilt);

    m_rebuild = new QProcess(this);
    m_rebuild->setProcessChannelMode(QProcess::MergedChannels);
    m_rebuild->setStandardInputFile(QProcess::nullDevice());
    m_rebuild->setProperty("rebuilt", rebuilt);
    // A group of its own, so that stopping the rebuild stops debpatch and gpg under it too.
    m_rebuild->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(m_rebuild, &QProcess::finished, this, &PackageDownload::onRebuilt);
    connect(m_rebuild, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onRebuilt();
    });
    // A delta carries a script that debpatch runs: only a delta signed by one of the vendor's
    // keys is applied (debpatch checks it against the keys imported here; no -A). The paths
    // travel as positional parameters, never as command text.
    m_rebuild->start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         // No gpg-agent is wanted; one that starts all the same does not outlive the rebuild.
         QStringLiteral("set -e; trap 'gpgconf --homedir \"$1\" --kill all >/dev/null 2>&1 || "
                        "true' EXIT; for k in \"$2\"/*/*.gpg; do gpg --homedir \"$1\" --batch "
                        "--quiet --no-autostart --import \"$k\"; done; debpatch --gpg-home "
                        "\"$1\" \"$3\" \"$4\" \"$5\""),
         QStringLiteral("torvex-rebuild"), gnupg, keyrings, partialPath(), m_oldPackage, rebuilt});
    m_rebuildTimeout.start();
}

void PackageDownload::onRebuilt()
{
    QProcess *process = m_rebuild;
    if (!process || m_stage != Stage::Rebuild)
        return;
    m_rebuild = nullptr;
    m_rebuildTimeout.stop();
    process->disconnect(this);
    const QString rebuilt = process->property("rebuilt").toString();
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 &&
                    process->error() != QProcess::FailedToStart && QFileInfo(rebuilt).isFile();
    const QString output = QString::fromLocal8Bit(process->readAll()).simplified();
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(2000);
    }
    process->deleteLater();
    PackageDownloadCache::removePartial(m_name);
    if (!ok) {
        QFile::remove(rebuilt);
        stepFailed(QStringLiteral("rebuild failed: ") +
                   (output.isEmpty() ? process->errorString() : output.left(2000)));
        return;
    }
    qDebug("Package rebuilt from the delta: %s", qPrintable(rebuilt));
    // The rebuilt file passes the checks a downloaded one passes before it takes its place; a
    // refusal here still leaves the full package to try.
    checkPackage(rebuilt, Stage::DeltaCheck);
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
    if (next.action == NextStep::FullPackage) {
        QFile::remove(m_checked);
        startFull(next.whyNotDelta);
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
    m_client = std::make_unique<FileDownload>();
    connect(m_client.get(), &FileDownload::progress, this, [this](qint64 received, qint64 total) {
        if (m_running)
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
    m_rebuildTimeout.stop();
    if (QProcess *process = m_rebuild) {
        m_rebuild = nullptr;
        process->disconnect(this);
        if (process->processId() > 0)
            ::kill(-pid_t(process->processId()), SIGKILL);
        process->kill();
        process->waitForFinished(2000);
        process->deleteLater();
        QFile::remove(process->property("rebuilt").toString());
    }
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

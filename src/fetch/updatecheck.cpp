#include "updatecheck.h"

#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "common/shell.h"
#include "common/tmpfiles.h"
#include "updater/core/serveraddress.h"
#include "updater/core/shopcache.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>

namespace {
const char indexPath[] = "/download/torvex/torvex_index.asc";
const char releaseInfoPath[] = "/download/torvex/torvex_release.info";
const char updateListPath[] = "/download/torvex/torvex_updates.php";
const char internalQuery[] = "?mode=internal";
} // namespace

UpdateCheck::UpdateCheck(QObject *parent) : QObject(parent) {}

UpdateCheck::~UpdateCheck() = default;

bool UpdateCheck::findServer()
{
    // Only what the script leaves now names the server; a file that resists removal is another
    // user's, which serverHostFromOwnedFile does not read.
    (void)TmpFiles::removeStale(FixedPaths::serverAddressFile());
    if (runShell(QStringLiteral("systools/get_corvana_vpn_addr")) != 0) {
        qDebug("Corvana intranet @ %s ( missing internet connection )",
               m_serverHost.toLocal8Bit().constData());
        return false;
    }
    m_serverHost = serverHostFromOwnedFile(FixedPaths::serverAddressFile(), m_serverHost);
    qDebug("Corvana intranet @ %s", m_serverHost.toLocal8Bit().constData());
    return true;
}

QString UpdateCheck::pageUrl(const QString &path) const
{
    return QStringLiteral("http://") + m_serverHost + path;
}

QString UpdateCheck::listTarget() const
{
    QString target = QLatin1String(updateListPath);
    if (m_internal)
        target += QLatin1String(internalQuery);
    return target;
}

void UpdateCheck::start(bool internalMode)
{
    // What a search still running would report belongs to nothing any more.
    ++m_round;
    dropSteps();
    m_internal = internalMode;
    begin();
}

// The transfer and the signature check in hand are let go: they report nothing more, and go
// once the event loop is back (one of them may be the very sender that called here).
void UpdateCheck::dropSteps()
{
    if (FileDownload *transfer = m_transfer.release()) {
        transfer->disconnect(this);
        // Its file goes now, before a new request creates the same name.
        transfer->abort(QStringLiteral("superseded"));
        transfer->deleteLater();
    }
    if (SignedTextCheck *signature = m_signature.release()) {
        signature->disconnect(this);
        signature->deleteLater();
    }
}

// One round of the search, from its first request; again at the update server after the shop
// cache failed.
void UpdateCheck::begin()
{
    // The whole search, every request, is bounded from here.
    m_checkClock.start();
    m_index.reset();
    m_anyViaCache = false;
    // A file that resists removal is another user's; the request for the index fails on it.
    (void)TmpFiles::removeStale(FixedPaths::updateIndexFile());
    if (InstallSettings::instance().indexMode() == InstallSettings::IndexMode::Off) {
        requestReleaseInfo();
        return;
    }
    request(Stage::Index, QLatin1String(indexPath), FixedPaths::updateIndexFile());
}

void UpdateCheck::requestReleaseInfo()
{
    request(Stage::ReleaseInfo, QLatin1String(releaseInfoPath), FixedPaths::releaseInfoFile());
}

void UpdateCheck::request(Stage stage, const QString &target, const QString &filePath)
{
    m_stage = stage;
    const QString url = pageUrl(target);
    if (stage == Stage::List)
        qDebug("Retrieve package list from %s", url.toLocal8Bit().constData());
    const InstallSettings &settings = InstallSettings::instance();
    TransferLimits limits = TransferLimits::fromSettings(settings, TransferLimits::Body::Text);
    // Whichever ends first: this request's own bound or what is left of the search's.
    const qint64 checkLeft = qint64(settings.checkTimeoutSeconds()) * 1000 - m_checkClock.elapsed();
    limits.totalTimeoutMs =
        qMax<qint64>(1, qMin(qint64(settings.requestTimeoutSeconds()) * 1000, checkLeft));
    const QUrl direct(url);
    const QUrl routed = m_cache ? m_cache->route(direct) : direct;
    m_lastViaCache = m_cache && m_cache->lastViaCache();
    m_anyViaCache = m_anyViaCache || m_lastViaCache;
    // A cache that does not answer soon is left for the update server.
    if (m_lastViaCache &&
        (limits.stallTimeoutMs <= 0 || limits.stallTimeoutMs > ShopCache::answerTimeoutMs))
        limits.stallTimeoutMs = ShopCache::answerTimeoutMs;
    // One transfer object per request: nothing of an earlier one can finish into this one.
    dropSteps();
    m_transfer = std::make_unique<FileDownload>(m_webClient);
    connect(m_transfer.get(), &FileDownload::finished, this, &UpdateCheck::onTransferDone);
    m_transfer->start(routed, filePath, limits);
}

void UpdateCheck::onTransferDone(bool error)
{
    if (m_stage == Stage::Idle || !m_transfer)
        return;
    const TransferFailure failure = m_transfer->failure();
    const QString why = m_transfer->errorString();
    const int status = m_transfer->httpStatus();
    if (error) {
        if (failure == TransferFailure::Cancelled) {
            fail(failure, why);
            return;
        }
        // An update server that publishes no index answers so, and so does a shop cache that
        // does not know of one (what the till may take then, noIndex() decides). A till that
        // needs none takes the lists as before whatever became of the index's request: a
        // server truly out of reach fails the next request, and a shop cache's copy of the
        // lists still serves while the vendor is away.
        const QString needed = m_stage == Stage::Index ? whyIndexNeeded() : QString();
        if (m_stage == Stage::Index &&
            (needed.isEmpty() ||
             (failure == TransferFailure::HttpStatus && (status == 404 || status == 410)))) {
            noIndex(status > 0 ? QStringLiteral("HTTP status %1").arg(status) : why, needed);
            return;
        }
        if (m_lastViaCache) {
            leaveCache(why);
            return;
        }
        fail(failure, why);
        return;
    }
    if (m_cache)
        m_cache->noteArrival();
    switch (m_stage) {
    case Stage::Index:
        m_stage = Stage::IndexSignature;
        dropSteps();
        m_signature = std::make_unique<SignedTextCheck>();
        connect(m_signature.get(), &SignedTextCheck::finished, this, &UpdateCheck::onSignature);
        m_signature->start(FixedPaths::updateIndexFile());
        return;
    case Stage::ReleaseInfo:
        if (pageHolds(QLatin1String(releaseInfoPath), FixedPaths::releaseInfoFile()))
            request(Stage::List, listTarget(), FixedPaths::updateListFile());
        return;
    case Stage::List:
        if (pageHolds(listTarget(), FixedPaths::updateListFile())) {
            UpdateCheckResult result;
            result.outcome = UpdateCheckResult::Outcome::ListReady;
            result.phase = 2;
            result.listTrusted = m_index.has_value() || !m_anyViaCache;
            if (m_index)
                result.rollouts = m_index->rollouts;
            result.viaShopCache = m_anyViaCache;
            end(result);
        }
        return;
    default:
        return;
    }
}

// The server has no index: fine for a till that never took one, unless it is required.
// Why this till must have an index: its setting, or one it accepted before; empty when it
// need not.
QString UpdateCheck::whyIndexNeeded() const
{
    if (InstallSettings::instance().indexMode() == InstallSettings::IndexMode::Required)
        return QStringLiteral("update/index is required");
    if (IndexRecord::highestSerial() >= 0)
        return QStringLiteral("this till accepted one before");
    return QString();
}

void UpdateCheck::noIndex(const QString &why, const QString &needed)
{
    if (!needed.isEmpty()) {
        refuse(QStringLiteral("no signed index (%1), yet %2").arg(why, needed));
        return;
    }
    qDebug("No signed index of the lists published (%s): the lists are taken unverified",
           qPrintable(why));
    requestReleaseInfo();
}

void UpdateCheck::onSignature(const SignedTextResult &signature)
{
    if (m_stage != Stage::IndexSignature)
        return;
    if (!signature.ok) {
        refuse(QStringLiteral("the index: ") + signature.why);
        return;
    }
    Result<UpdateIndex> index = UpdateIndex::parse(signature.text);
    if (!index) {
        refuse(QStringLiteral("the index: ") + index.error());
        return;
    }
    const qint64 highest = IndexRecord::highestSerial();
    const QString why = index->problemAt(QDateTime::currentDateTimeUtc(),
                                         InstallSettings::instance().clockSkewSeconds(), highest);
    if (!why.isEmpty()) {
        refuse(QStringLiteral("the index: ") + why);
        return;
    }
    if (!IndexRecord::noteAccepted(index->serial))
        qDebug("Update index serial %lld not recorded: no cache directory", index->serial);
    qDebug("Update index %lld of %s accepted, valid until %s", index->serial,
           qPrintable(index->published.toString(Qt::ISODate)),
           qPrintable(index->validUntil.toString(Qt::ISODate)));
    m_index = std::move(index.value());
    requestReleaseInfo();
}

// Whether the page just stored is the one the index lists (always, without an index).
bool UpdateCheck::pageHolds(const QString &target, const QString &filePath)
{
    if (!m_index)
        return true;
    const auto entry = m_index->entries.constFind(target);
    if (entry == m_index->entries.constEnd()) {
        refuse(QStringLiteral("%1 is not in the index").arg(target));
        return false;
    }
    const QString why = pageMismatch(filePath, *entry);
    if (!why.isEmpty()) {
        refuse(QStringLiteral("%1 is not the page the index lists: %2").arg(target, why));
        return false;
    }
    return true;
}

void UpdateCheck::refuse(const QString &why)
{
    // Nothing unproven stays for the window to show (a file that resists removal is another
    // user's, which the window does not read).
    for (const QString &file : {FixedPaths::releaseInfoFile(), FixedPaths::updateListFile()})
        (void)TmpFiles::removeStale(file);
    if (m_anyViaCache) {
        leaveCache(QStringLiteral("not verified: ") + why);
        return;
    }
    qDebug("Update list not verified: %s", qPrintable(why));
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::Refused;
    result.phase = phase();
    result.reason = QStringLiteral("not verified: ") + why;
    end(result);
}

// The cache's failure is not the search's: the whole search again, at the update server.
void UpdateCheck::leaveCache(const QString &why)
{
    m_cache->skip(why);
    dropSteps();
    begin();
}

void UpdateCheck::fail(TransferFailure failure, const QString &why)
{
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::Failed;
    result.failure = failure;
    result.phase = phase();
    result.reason = why;
    end(result);
}

void UpdateCheck::cancel(const QString &why)
{
    if (m_stage == Stage::Idle)
        return;
    dropSteps();
    fail(TransferFailure::Cancelled, why);
}

void UpdateCheck::end(const UpdateCheckResult &result)
{
    m_stage = Stage::Idle;
    // Always from the event loop, so that the receiver never runs inside start() or cancel();
    // not at all once a new search replaced this one.
    QTimer::singleShot(0, this, [this, result, round = m_round] {
        if (round == m_round)
            Q_EMIT finished(result);
    });
}

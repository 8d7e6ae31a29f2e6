/*
 * Collects how a run went from the signals of its check, download and installer, turns that into a
 * URL query, and sends it by HTTP GET, followed by the queries earlier runs left behind. The
 * signal handlers share one record, m_seen, in which a later step normally replaces what an
 * earlier one wrote; facts() copies it and adds what the caller knows. After send(), sendNext()
 * and onReply() alternate, one request at a time, until the list is empty, a direct request fails
 * or the time limit fires. These paths meet in end(), which stores the unsent queries and
 * announces the result.
 */
#include "runreport.h"

#include "common/cachedir.h"
#include "common/programversion.h"
#include "transfer/installrun.h"
#include "updater/core/runoutcome.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

namespace {

// 64 bits of a SHA-256: enough to count ten thousand shops without two meeting, too little to
// be turned back into the value.
QString digest(const QString &text)
{
    // Changing the length or the hashed text would make known shops and tills look like new ones
    // to whoever counts the reports.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// A version as the list gives it is letters, digits and a few marks; anything else is cut so
// that a damaged last_update.info cannot put text of its own into the vendor's log.
QString plainVersion(const QString &version)
{
    // Unwanted characters are dropped without ending the text: "1.2 x/3" becomes "1.2x3". The
    // limit of 32 counts only the characters kept.
    QString out;
    for (const QChar c : version) {
        if (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
            c == QLatin1Char('~') || c == QLatin1Char('+'))
            out += c;
        if (out.size() >= 32)
            break;
    }
    return out;
}

// Returns the kept queries in file order, oldest first as end() arranges them. A missing or
// unreadable file counts as an empty queue.
QStringList readQueue()
{
    const QString path = RunReport::queueFile();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // A line is a query this program wrote; a longer one is no report of ours.
    while (!file.atEnd() && out.size() < RunReport::maxQueued) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (!line.isEmpty() && line.size() < 1024)
            out << QString::fromLatin1(line);
    }
    return out;
}

// Written whole or not at all; an empty queue leaves no file.
void writeQueue(QStringList lines)
{
    const QString path = RunReport::queueFile();
    if (path.isEmpty())
        return;
    // The oldest stand at the front. A full queue of 64 and this run's unsent report make 65, so
    // one is dropped.
    while (lines.size() > RunReport::maxQueued)
        lines.removeFirst();
    if (lines.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Set before the data is written and before commit() puts the file in place, so the queue does
    // not appear there with wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A query from reportQuery() is percent-encoded and so plain ASCII: Latin-1 loses nothing, and
    // a line break can only be a separator.
    file.write(lines.join(QLatin1Char('\n')).toLatin1() + '\n');
    if (!file.commit())
        qDebug("Run report: the queue could not be written at %s", qPrintable(path));
}

} // namespace

QString RunFacts::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::None:
        return QString();
    case Outcome::NothingToDo:
        return QStringLiteral("nothing");
    case Outcome::Installed:
        return QStringLiteral("installed");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

QString failureToken(TransferFailure failure, int httpStatus)
{
    switch (failure) {
    case TransferFailure::None:
        return QString();
    case TransferFailure::Cancelled:
        return QStringLiteral("cancelled");
    case TransferFailure::BadUrl:
        return QStringLiteral("bad-url");
    case TransferFailure::LocalFile:
        return QStringLiteral("local-file");
    case TransferFailure::CannotConnect:
        return QStringLiteral("cannot-connect");
    case TransferFailure::HttpStatus:
        // onCheck() passes no status, so a check that fails this way reads "check-http-status",
        // while a download that met a 404 reads "download-http-404".
        return httpStatus > 0 ? QStringLiteral("http-%1").arg(httpStatus)
                              : QStringLiteral("http-status");
    case TransferFailure::ConnectionLost:
        return QStringLiteral("connection-lost");
    case TransferFailure::Incomplete:
        return QStringLiteral("incomplete");
    case TransferFailure::TooSlow:
        return QStringLiteral("too-slow");
    case TransferFailure::TimedOut:
        return QStringLiteral("timed-out");
    case TransferFailure::TooLarge:
        return QStringLiteral("too-large");
    case TransferFailure::DiskFull:
        return QStringLiteral("disk-full");
    case TransferFailure::WriteError:
        return QStringLiteral("write-error");
    case TransferFailure::RangeRefused:
        return QStringLiteral("range-refused");
    }
    // Reached only by a value without a case above. The switch has no default, so a compiler can
    // warn when a new failure lacks its token.
    return QStringLiteral("other");
}

QString reportQuery(const RunFacts &facts, const QString &shopId, int hostId, qint64 unixTime)
{
    QUrlQuery q;
    // The shop is hashed into the till's value as well, so till 1 of one shop differs from till 1
    // of another.
    q.addQueryItem(QStringLiteral("shop"), digest(QStringLiteral("torvex-shop:") + shopId));
    q.addQueryItem(QStringLiteral("till"),
                   digest(QStringLiteral("torvex-till:%1:%2").arg(shopId).arg(hostId)));
    q.addQueryItem(QStringLiteral("from"), plainVersion(facts.before));
    // after() gives the picked version only for an installed outcome; otherwise "to" repeats
    // "from".
    q.addQueryItem(QStringLiteral("to"), plainVersion(facts.after()));
    q.addQueryItem(QStringLiteral("pick"), plainVersion(facts.picked));
    q.addQueryItem(QStringLiteral("outcome"), RunFacts::outcomeName(facts.outcome));
    q.addQueryItem(QStringLiteral("fail"), facts.failure);
    q.addQueryItem(QStringLiteral("way"), facts.way);
    q.addQueryItem(QStringLiteral("via"),
                   facts.viaShopCache ? QStringLiteral("cache") : QStringLiteral("direct"));
    q.addQueryItem(QStringLiteral("mode"),
                   facts.critical ? QStringLiteral("critical") : QStringLiteral("normal"));
    q.addQueryItem(QStringLiteral("ms"), QString::number(facts.elapsedMs));
    q.addQueryItem(QStringLiteral("t"), QString::number(unixTime));
    return q.query(QUrl::FullyEncoded);
}

RunReport::RunReport(QObject *parent) : QObject(parent)
{
    // The reported duration counts from here, so the object has to be created when the run begins.
    m_runClock.start();
    // Redirects are not followed: a 3xx answer reaches onReply() and counts there as not taken.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, &RunReport::giveUp);
}

RunReport::~RunReport()
{
    if (m_reply)
        m_reply->abort();
}

QString RunReport::queueFile()
{
    const QString dir = CacheDir::sub("state");
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/report-queue");
}

void RunReport::watch(UpdateCheck *check, PackageDownload *download, InstallRun *install)
{
    connect(check, &UpdateCheck::finished, this, &RunReport::onCheck);
    // A new download makes an earlier installer result stale. Without the reset, onDownload()
    // would take that result for the new package's and return early.
    connect(download, &PackageDownload::fetching, this, [this] {
        m_downloadRunning = true;
        m_installed = false;
    });
    connect(download, &PackageDownload::resumingFrom, this, [this](qint64 offset) {
        if (offset > 0)
            m_resumed = true;
    });
    connect(download, &PackageDownload::finished, this, &RunReport::onDownload);
    connect(install, &InstallRun::finished, this, &RunReport::onInstall);
}

void RunReport::onCheck(const UpdateCheckResult &result)
{
    m_seen.viaShopCache = result.viaShopCache;
    if (result.ok()) {
        // Provisional: this stands unless a download or an installer reports afterwards.
        m_seen.outcome = RunFacts::Outcome::NothingToDo;
        m_seen.failure.clear();
    } else if (result.failure == TransferFailure::Cancelled) {
        m_seen.outcome = RunFacts::Outcome::None;
    } else {
        m_seen.outcome = RunFacts::Outcome::Failed;
        m_seen.failure = result.outcome == UpdateCheckResult::Outcome::Refused
                             ? QStringLiteral("check-not-verified")
                             : QStringLiteral("check-") + failureToken(result.failure);
    }
}

void RunReport::onDownload(const DownloadResult &result)
{
    m_downloadRunning = false;
    m_seen.viaShopCache = result.viaShopCache;
    // A delta is reported as such even if a transfer was resumed on the way.
    m_seen.way = result.viaDelta ? QStringLiteral("delta")
                 : m_resumed     ? QStringLiteral("resumed")
                                 : QStringLiteral("full");
    // Cleared for the next download, which would otherwise be reported as resumed too.
    m_resumed = false;
    if (result.ok()) {
        // The window runs the installer from its own receiver of this signal, which may come
        // first: then the installer's end is already known.
        if (m_installed)
            return;
        // Until the installer says how it ended.
        m_seen.outcome = RunFacts::Outcome::Failed;
        // This is what the report says if no installer result follows.
        m_seen.failure = QStringLiteral("installer-not-started");
    } else if (result.failure == TransferFailure::Cancelled) {
        m_seen.outcome = RunFacts::Outcome::Cancelled;
        m_seen.failure.clear();
        m_seen.way.clear();
    } else if (result.refused) {
        m_seen.outcome = RunFacts::Outcome::Failed;
        // The way stays set here, unlike after a cancelled or failed transfer.
        m_seen.failure = QStringLiteral("package-refused");
    } else {
        m_seen.outcome = RunFacts::Outcome::Failed;
        m_seen.failure =
            QStringLiteral("download-") + failureToken(result.failure, result.httpStatus);
        m_seen.way.clear();
    }
}

void RunReport::onInstall(const InstallResult &result)
{
    // Set for failures as well, since onDownload() may run after this and must not overwrite
    // either result.
    m_installed = true;
    if (result.succeeded) {
        m_seen.outcome = RunFacts::Outcome::Installed;
        m_seen.failure.clear();
        return;
    }
    m_seen.outcome = RunFacts::Outcome::Failed;
    // A crash has a token of its own in place of an exit code; a normal end with code 2 gives
    // "installer-status-2".
    m_seen.failure = result.crashed ? QStringLiteral("installer-crashed")
                                    : QStringLiteral("installer-status-%1").arg(result.exitCode);
}

RunFacts RunReport::facts(const QString &before, const QString &picked, bool critical,
                          const QString &leftText) const
{
    RunFacts out = m_seen;
    out.before = before;
    // If nothing was fetched and nothing failed or was cancelled, the pick had no effect and is
    // left out.
    out.picked = out.way.isEmpty() && out.outcome != RunFacts::Outcome::Failed &&
                         out.outcome != RunFacts::Outcome::Cancelled
                     ? QString()
                     : picked;
    out.critical = critical;
    out.elapsedMs = m_runClock.elapsed();
    // The caller's text outranks what the steps recorded. It is compared word for word, so it must
    // come from the same RunOutcome functions; any other wording falls through unnoticed.
    if (leftText == RunOutcome::noNetwork()) {
        out.outcome = RunFacts::Outcome::Failed;
        out.failure = QStringLiteral("no-network");
    } else if (leftText == RunOutcome::leftDuringTheDownload(picked) || m_downloadRunning) {
        // The run ended while the package came: the download stops unfinished.
        out.outcome = RunFacts::Outcome::Cancelled;
        out.failure.clear();
        out.way.clear();
        // Needs setting again: while a first download runs, m_seen still says NothingToDo with an
        // empty way, so the pick was cleared above.
        out.picked = picked;
    }
    return out;
}

void RunReport::send(const QString &query, const QString &serverHost, int defaultPort,
                     const ShopCache &cache)
{
    // This run's first: within the bound it is the one that counts most.
    m_current = query;
    // The queue file stays untouched until end() rewrites it. A run killed while sending keeps the
    // older reports, though some may then be sent twice.
    m_pending = QStringList{query} + readQueue();
    m_server = serverHost;
    m_defaultPort = defaultPort;
    m_cache = cache;
    m_sent = 0;
    m_ended = false;
    m_sendClock.start();
    // One limit for the whole chain; it is not restarted for each request.
    m_bound.start(boundMs);
    QTimer::singleShot(0, this, &RunReport::sendNext);
}

void RunReport::sendNext()
{
    // The deferred call from send() can arrive after the time limit has already ended the sending.
    if (m_ended)
        return;
    if (m_pending.isEmpty()) {
        end();
        return;
    }
    // The query is read from the front but stays in the list; onReply() removes it once it is
    // accepted.
    QUrl url(QStringLiteral("http://") + m_server + QLatin1String(reportPath));
    if (url.port() < 0)
        url.setPort(m_defaultPort);
    // The query is already encoded; strict mode takes it as it stands instead of repairing it.
    url.setQuery(m_pending.constFirst(), QUrl::StrictMode);
    url = m_cache.route(url);
    // Kept for this request, because onReply() decides by it whether another attempt is made.
    m_viaCacheNow = m_cache.lastViaCache();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // A stored answer would count as delivery although the report had reached nobody.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A cache that does not answer at once leaves time for the update server.
    const qint64 left = boundMs - m_sendClock.elapsed();
    // With 3000 ms left a cache gets 1500, the server itself all 3000. The minimum of 1 matters
    // because a timeout of 0 would switch the limit off.
    request.setTransferTimeout(int(qMax<qint64>(1, m_viaCacheNow ? left / 2 : left)));
    m_reply = m_manager.get(request);
    connect(m_reply, &QNetworkReply::finished, this, &RunReport::onReply);
}

void RunReport::onReply()
{
    QNetworkReply *reply = m_reply;
    // giveUp() clears m_reply before it aborts, so the finished() that abort() causes ends here.
    if (!reply || m_ended)
        return;
    reply->deleteLater();
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        // Only a 2xx answer without a network error takes the query off the list; otherwise it
        // remains for another attempt or the queue.
        m_pending.removeFirst();
        ++m_sent;
        sendNext();
        return;
    }
    qDebug("Run report not taken by %s: %s", qPrintable(reply->url().authority()),
           qPrintable(status > 0 ? QStringLiteral("HTTP status %1").arg(status)
                                 : reply->errorString()));
    if (m_viaCacheNow) {
        // The failed query is still at the front, so sendNext() repeats that one.
        m_cache.skip(QStringLiteral("the run's report failed"));
        sendNext();
        return;
    }
    // The update server cannot be reached now: the rest waits for the next run.
    end();
}

void RunReport::giveUp()
{
    if (m_ended)
        return;
    qDebug("Run report: no answer within %d ms", boundMs);
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
    end();
}

void RunReport::end()
{
    if (m_ended)
        return;
    // Set first, so that a late timer, reply or deferred sendNext() finds the sending closed and
    // the queue is written once.
    m_ended = true;
    m_bound.stop();
    // The queue is kept oldest first, so that a full one drops the oldest.
    if (!m_pending.isEmpty() && m_sent == 0 && m_pending.constFirst() == m_current)
        m_pending.append(m_pending.takeFirst());
    // If this run's report A could not be sent before the queued B and C, the list is now B, C, A.
    // If all were sent, the empty list removes the file.
    writeQueue(m_pending);
    if (!m_pending.isEmpty())
        qDebug("Run report: %lld kept for the next run", qlonglong(m_pending.size()));
    const int queued = int(m_pending.size());
    // Emitted from the event loop, because end() can run inside a signal of the reply or the
    // timer, where a receiver that deletes this object would pull it from under the running code.
    QTimer::singleShot(0, this, [this, queued] { Q_EMIT finished(m_sent, queued); });
}

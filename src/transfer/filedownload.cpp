#include "filedownload.h"

#include "common/installsettings.h"
#include "common/programversion.h"
#include "common/tmpfiles.h"

#include <QLocale>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Qt buffers without limit unless told otherwise; with this cap the body goes to disk in
// pieces of at most this size.
constexpr qint64 readBufferSize = 1024 * 1024;

// An HTTP date in its one form of today, IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT").
QDateTime httpDate(const QByteArray &text)
{
    QDateTime t = QLocale::c().toDateTime(QString::fromLatin1(text),
                                          QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    t.setTimeZone(QTimeZone::utc());
    return t;
}

// A validator that may stand in If-Range: a strong entity tag, or a Last-Modified date that is
// strong because the server sent it at least a second after that time (RFC 9110, 8.8.2.2 and
// 13.1.5). A weak tag can say "the same" of different bytes, and a client that holds one may
// not fall back to the date: then nothing, and a cut transfer is not resumed.
QByteArray strongValidator(const QNetworkReply *reply)
{
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    if (!etag.isEmpty())
        return etag.startsWith("W/") ? QByteArray() : etag;
    const QByteArray modified = reply->rawHeader("Last-Modified").trimmed();
    if (modified.isEmpty())
        return {};
    const QDateTime at = httpDate(modified);
    const QDateTime sent = httpDate(reply->rawHeader("Date").trimmed());
    return at.isValid() && sent.isValid() && at.secsTo(sent) >= 1 ? modified : QByteArray();
}

TransferFailure failureOf(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return TransferFailure::CannotConnect;
    case QNetworkReply::OperationCanceledError:
        return TransferFailure::Cancelled;
    default:
        return TransferFailure::ConnectionLost;
    }
}

} // namespace

TransferLimits TransferLimits::fromSettings(Body body)
{
    return fromSettings(InstallSettings::instance(), body);
}

TransferLimits TransferLimits::fromSettings(const InstallSettings &settings, Body body)
{
    TransferLimits limits;
    limits.defaultPort = settings.updatePort();
    limits.stallTimeoutMs = settings.stallTimeoutSeconds() * 1000;
    limits.lowSpeedBytes = settings.lowSpeedBytes();
    limits.maxBytes = body == Body::Package ? settings.maxPackageBytes() : settings.maxTextBytes();
    return limits;
}

FileDownload::FileDownload(QObject *parent) : FileDownload(nullptr, parent) {}

FileDownload::FileDownload(QNetworkAccessManager *client, QObject *parent)
    : QObject(parent), m_ownClient(client ? nullptr : std::make_unique<QNetworkAccessManager>()),
      m_manager(client ? client : m_ownClient.get())
{
    connect(&m_speedTimer, &QTimer::timeout, this, &FileDownload::onSpeedCheck);
    m_totalTimer.setSingleShot(true);
    connect(&m_totalTimer, &QTimer::timeout, this, [this] {
        fail(TransferFailure::TimedOut,
             QStringLiteral("too slow: not complete after %1 ms").arg(m_limits.totalTimeoutMs));
    });
}

FileDownload::~FileDownload()
{
    if (m_reply) {
        detachReply();
        m_file.close();
        if (!m_keepOnFailure)
            removeFile();
    }
}

void FileDownload::start(const QUrl &url, const QString &filePath, const TransferLimits &limits)
{
    start(url, filePath, limits, TransferResume(), false);
}

void FileDownload::start(const QUrl &url, const QString &filePath, const TransferLimits &limits,
                         const TransferResume &resume, bool keepOnFailure)
{
    if (m_reply)
        fail(TransferFailure::Cancelled, QStringLiteral("superseded by a new request"));

    m_failure = TransferFailure::None;
    m_error.clear();
    m_status = 0;
    m_written = 0;
    m_received = 0;
    m_announced = -1;
    m_reportedError = QNetworkReply::NoError;
    m_reportedText.clear();
    m_samples.clear();
    m_limits = limits;
    m_path = filePath;
    m_created = false;
    m_offset = 0;
    m_resume = resume;
    m_keepOnFailure = keepOnFailure;
    m_startedOver = false;
    m_validator.clear();

    QUrl target = url;
    if (!target.isValid() || target.scheme().toLower() != QLatin1String("http") ||
        target.host().isEmpty()) {
        m_failure = TransferFailure::BadUrl;
        m_error = QStringLiteral("not an http URL with a host: %1").arg(url.toString());
        finish(true);
        return;
    }
    if (target.port() < 0)
        target.setPort(limits.defaultPort);
    target.setUserInfo(QString());

    // Only a strong validator makes a resumed body provably the rest of the same file.
    if (resume.offset > 0 && (resume.validator.isEmpty() || resume.validator.startsWith("W/")))
        m_resume = TransferResume();
    if (m_resume.offset > 0) {
        if (!openForResume(filePath, m_resume.offset)) {
            m_failure = TransferFailure::LocalFile;
            finish(true);
            return;
        }
        m_offset = m_resume.offset;
    } else if (Status created = TmpFiles::createFresh(m_file, filePath, 0644); !created) {
        m_error = created.error();
        m_failure = TransferFailure::LocalFile;
        finish(true);
        return;
    }
    m_created = true;

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt would ask for compressed bodies and unpack them itself; the length the server
    // announces then no longer tells whether all of it arrived.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    if (m_offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + '-');
        request.setRawHeader("If-Range", m_resume.validator);
    }

    // One request, exactly to the URL given: no redirect is followed, whatever the client's
    // own policy.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_manager->get(request);
    reply->setReadBufferSize(readBufferSize);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &FileDownload::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &FileDownload::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &FileDownload::onFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &FileDownload::onError);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (received > m_received) {
            m_received = received;
            m_lastDataMs = m_clock.elapsed();
        }
        Q_EMIT progress(m_offset + received, total > 0 ? m_offset + total : total);
    });

    m_clock.start();
    m_lastDataMs = 0;
    m_samples.append({0, 0});
    if (m_limits.stallTimeoutMs > 0)
        m_speedTimer.start(qBound(20, m_limits.stallTimeoutMs / 10, 500));
    if (m_limits.totalTimeoutMs > 0)
        m_totalTimer.start(int(qMin<qint64>(m_limits.totalTimeoutMs, INT_MAX)));
}

// Moves whatever the reply holds into the file. False when the request failed here.
bool FileDownload::drain()
{
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(readBufferSize);
        if (chunk.isEmpty())
            break;
        if (m_limits.maxBytes > 0 && m_offset + m_written + chunk.size() > m_limits.maxBytes) {
            fail(TransferFailure::TooLarge,
                 QStringLiteral("too large: body over %1 bytes").arg(m_limits.maxBytes));
            return false;
        }
        errno = 0;
        if (m_file.write(chunk) != chunk.size()) {
            // The system's reason (a full disk, a size limit) says more than QFile's.
            const bool full = errno == ENOSPC || errno == EDQUOT;
            fail(full ? TransferFailure::DiskFull : TransferFailure::WriteError,
                 QStringLiteral("write error: %1")
                     .arg(errno ? qt_error_string(errno) : m_file.errorString()));
            return false;
        }
        m_written += chunk.size();
    }
    return m_reply != nullptr;
}

void FileDownload::onMetaData()
{
    if (!m_reply)
        return;
    m_lastDataMs = m_clock.elapsed();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        m_status = status.toInt();
    if (m_status == 416 && m_offset > 0) {
        fail(TransferFailure::RangeRefused,
             QStringLiteral("HTTP status 416 for the bytes from %1").arg(m_offset));
        return;
    }
    if (m_status >= 400) {
        fail(TransferFailure::HttpStatus, QStringLiteral("HTTP status %1").arg(m_status));
        return;
    }
    // Part of a body is no body: only a request for a range may be answered with one.
    if (m_status == 206 && m_offset == 0) {
        fail(TransferFailure::RangeRefused,
             QStringLiteral("HTTP status 206 to a request for the whole body"));
        return;
    }
    m_validator = strongValidator(m_reply);
    if (m_offset > 0 && !acceptRange())
        return;
    Q_EMIT responseStarted();
    if (!m_reply)
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return;
    // Nothing is unpacked on the way (no encoding is asked for, and Qt unpacks only what it
    // asked for itself): the body stored is the body the length counts, encoded or not.
    m_announced = length.toLongLong();
    if (m_limits.maxBytes > 0 && m_offset + length.toLongLong() > m_limits.maxBytes) {
        fail(TransferFailure::TooLarge,
             QStringLiteral("too large: announced %1 bytes, more than %2")
                 .arg(length.toLongLong())
                 .arg(m_limits.maxBytes));
    }
}

// A resumed request: 206 must go on exactly where the file ends, with the validator the bytes
// came with; 200 is the whole body again (the file changed, or ranges are not served).
bool FileDownload::acceptRange()
{
    if (m_status == 200) {
        m_file.seek(0);
        m_file.resize(0);
        m_offset = 0;
        m_startedOver = true;
        return true;
    }
    if (m_status != 206) {
        fail(TransferFailure::RangeRefused,
             QStringLiteral("HTTP status %1 to a range request").arg(m_status));
        return false;
    }
    static const QRegularExpression contentRange(
        QStringLiteral("^bytes ([0-9]+)-([0-9]+)/([0-9]+|\\*)$"));
    const QRegularExpressionMatch m =
        contentRange.match(QString::fromLatin1(m_reply->rawHeader("Content-Range").trimmed()));
    // All of the rest and nothing else: a range or a length that stops short would leave a
    // file that ends early and yet reads as complete.
    const qint64 last = m.hasMatch() ? m.captured(2).toLongLong() : -1;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!m.hasMatch() || m.captured(1).toLongLong() != m_offset || last < m_offset ||
        (m.captured(3) != QLatin1String("*") && last + 1 != m.captured(3).toLongLong()) ||
        (length.isValid() && length.toLongLong() != last + 1 - m_offset)) {
        fail(TransferFailure::RangeRefused,
             QStringLiteral("range %1 (%2 bytes) answered to the bytes from %3")
                 .arg(QString::fromLatin1(m_reply->rawHeader("Content-Range")))
                 .arg(length.isValid() ? length.toLongLong() : -1)
                 .arg(m_offset));
        return false;
    }
    m_announced = last + 1 - m_offset;
    if (!m_validator.isEmpty() && !m_resume.validator.isEmpty() &&
        m_validator != m_resume.validator) {
        fail(TransferFailure::RangeRefused,
             QStringLiteral("the file changed: validator %1, the bytes kept came with %2")
                 .arg(QString::fromLatin1(m_validator), QString::fromLatin1(m_resume.validator)));
        return false;
    }
    return true;
}

// The file of an earlier, cut transfer: opened without following a link, cut to offset (a
// longer file holds bytes the validator never covered).
bool FileDownload::openForResume(const QString &path, qint64 offset)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1 to resume: %2").arg(path, qt_error_string(errno));
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < offset) {
        ::close(fd);
        m_error = QStringLiteral("%1 is not a partial file to resume").arg(path);
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m_error = m_file.errorString();
        return false;
    }
    if (!m_file.resize(offset) || !m_file.seek(offset)) {
        m_error = m_file.errorString();
        m_file.close();
        return false;
    }
    return true;
}

void FileDownload::onReadyRead()
{
    if (!m_reply)
        return;
    drain();
}

// Qt reports the error, then finishes the reply: the error is acted on there (aborting from
// inside this signal would make Qt report it twice). Kept here so that no error it reported
// is ever lost, whatever the reply says at the end.
void FileDownload::onError(QNetworkReply::NetworkError code)
{
    if (!m_reply || m_reportedError != QNetworkReply::NoError)
        return;
    m_reportedError = code;
    m_reportedText = m_reply->errorString();
}

void FileDownload::onFinished()
{
    if (!m_reply)
        return;
    if (!drain())
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        m_status = status.toInt();
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(failureOf(m_reply->error()), m_reply->errorString());
        return;
    }
    if (m_reportedError != QNetworkReply::NoError) {
        fail(failureOf(m_reportedError), m_reportedText);
        return;
    }
    if (m_status >= 400) {
        fail(TransferFailure::HttpStatus, QStringLiteral("HTTP status %1").arg(m_status));
        return;
    }
    if (m_status == 0) {
        fail(TransferFailure::ConnectionLost, QStringLiteral("no HTTP response"));
        return;
    }
    if (m_announced >= 0 && m_written < m_announced) {
        fail(TransferFailure::Incomplete,
             QStringLiteral("body of %1 bytes, %2 announced").arg(m_written).arg(m_announced));
        return;
    }
    finish(false);
}

// The usual low-speed rule: over every stretch of the stall timeout the transfer must have
// averaged lowSpeedBytes a second; a stretch without any data fails whatever the rate.
void FileDownload::onSpeedCheck()
{
    if (!m_reply || m_limits.stallTimeoutMs <= 0)
        return;
    const qint64 now = m_clock.elapsed();
    const qint64 window = m_limits.stallTimeoutMs;
    if (now - m_lastDataMs >= window) {
        fail(TransferFailure::TooSlow,
             QStringLiteral("too slow: nothing received for %1 ms").arg(window));
        return;
    }
    if (m_limits.lowSpeedBytes <= 0)
        return;
    m_samples.append({now, m_received});
    // Keep the newest sample that lies at least one stall timeout back, and all after it.
    while (m_samples.size() > 1 && now - m_samples.at(1).atMs >= window)
        m_samples.removeFirst();
    const Sample &from = m_samples.constFirst();
    const qint64 span = now - from.atMs;
    if (span < window)
        return;
    const qint64 got = m_received - from.received;
    if (got * 1000 < m_limits.lowSpeedBytes * span) {
        fail(TransferFailure::TooSlow,
             QStringLiteral("too slow: %1 bytes in %2 ms, under %3 bytes a second")
                 .arg(got)
                 .arg(span)
                 .arg(m_limits.lowSpeedBytes));
    }
}

void FileDownload::abort(const QString &why, TransferFailure kind)
{
    if (m_reply)
        fail(kind, why);
}

void FileDownload::fail(TransferFailure kind, const QString &why)
{
    if (!m_reply)
        return;
    m_failure = kind;
    m_error = why;
    finish(true);
}

void FileDownload::detachReply()
{
    m_speedTimer.stop();
    m_totalTimer.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        // Disconnect first: abort() reports through the very signals handled here.
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
}

// Only a file this object created is removed; unlink() takes the name away, never a link's
// target.
void FileDownload::removeFile()
{
    if (!m_created)
        return;
    m_created = false;
    ::unlink(QFile::encodeName(m_path).constData());
}

void FileDownload::finish(bool error)
{
    detachReply();
    if (m_file.isOpen())
        m_file.close();
    if (error && !m_keepOnFailure)
        removeFile();
    m_created = false;
    // Always from the event loop, so that the receiver never runs inside start() or abort().
    QTimer::singleShot(0, this, [this, error] { Q_EMIT finished(error); });
}

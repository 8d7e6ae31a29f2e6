#include "filedownload.h"

#include <QNetworkRequest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Qt buffers without limit unless told otherwise; with this cap the body goes to disk in
// pieces of at most this size.
constexpr qint64 readBufferSize = 1024 * 1024;

} // namespace

FileDownload::FileDownload(QObject *parent) : QObject(parent)
{
    // One request, exactly to the URL given: no redirect is followed.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(&m_stallTimer, &QTimer::timeout, this, &FileDownload::onStallCheck);
}

FileDownload::~FileDownload()
{
    detachReply();
}

void FileDownload::start(const QUrl &url, const QString &filePath, int defaultPort,
                         int stallTimeoutMs)
{
    if (m_reply)
        fail(QStringLiteral("superseded by a new request"));

    m_error.clear();
    m_status = 0;
    m_written = 0;
    m_stallTimeoutMs = stallTimeoutMs;

    QUrl target = url;
    if (!target.isValid() || target.scheme().toLower() != QLatin1String("http") ||
        target.host().isEmpty()) {
        m_error = QStringLiteral("not an http URL with a host: %1").arg(url.toString());
        finish(true);
        return;
    }
    if (target.port() < 0)
        target.setPort(defaultPort);
    target.setUserInfo(QString());

    if (!openTarget(filePath)) {
        finish(true);
        return;
    }

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply *reply = m_manager.get(request);
    reply->setReadBufferSize(readBufferSize);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &FileDownload::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &FileDownload::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &FileDownload::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_sinceData.restart();
        Q_EMIT progress(received, total);
    });

    m_sinceData.start();
    if (m_stallTimeoutMs > 0) {
        m_stallTimer.start(qBound(20, m_stallTimeoutMs / 4, 1000));
    }
}

bool FileDownload::openTarget(const QString &filePath)
{
    const QByteArray name = QFile::encodeName(filePath);
    if (name.isEmpty()) {
        m_error = QStringLiteral("no file name");
        return false;
    }
    // unlink() removes a symbolic link itself, never what it points to; O_EXCL|O_NOFOLLOW
    // then refuses anything that appears at the name in between.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        m_error = QStringLiteral("cannot remove %1: %2")
                      .arg(filePath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_error = QStringLiteral("cannot create %1: %2")
                      .arg(filePath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m_error = QStringLiteral("cannot open %1: %2").arg(filePath, m_file.errorString());
        return false;
    }
    return true;
}

// Moves whatever the reply holds into the file. False on a write error.
bool FileDownload::drain()
{
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(readBufferSize);
        if (chunk.isEmpty())
            break;
        errno = 0;
        if (m_file.write(chunk) != chunk.size()) {
            // The system's reason (a full disk, a size limit) says more than QFile's.
            fail(QStringLiteral("write error: %1")
                     .arg(errno ? qt_error_string(errno) : m_file.errorString()));
            return false;
        }
        m_written += chunk.size();
    }
    return true;
}

void FileDownload::onMetaData()
{
    if (!m_reply)
        return;
    m_sinceData.restart();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        m_status = status.toInt();
    if (m_status >= 400)
        fail(QStringLiteral("HTTP status %1").arg(m_status));
}

void FileDownload::onReadyRead()
{
    if (!m_reply)
        return;
    m_sinceData.restart();
    drain();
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
        fail(m_reply->errorString());
        return;
    }
    if (m_status >= 400) {
        fail(QStringLiteral("HTTP status %1").arg(m_status));
        return;
    }
    if (m_status == 0) {
        fail(QStringLiteral("no HTTP response"));
        return;
    }
    finish(false);
}

void FileDownload::onStallCheck()
{
    if (m_reply && m_stallTimeoutMs > 0 && m_sinceData.elapsed() >= m_stallTimeoutMs)
        fail(QStringLiteral("nothing received for %1 ms").arg(m_stallTimeoutMs));
}

void FileDownload::abort(const QString &why)
{
    if (m_reply)
        fail(why);
}

void FileDownload::fail(const QString &why)
{
    if (!m_reply)
        return;
    m_error = why;
    finish(true);
}

void FileDownload::detachReply()
{
    m_stallTimer.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        // Disconnect first: abort() reports through the very signals handled here.
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
}

void FileDownload::finish(bool error)
{
    detachReply();
    if (m_file.isOpen())
        m_file.close();
    // Always from the event loop, so that the receiver never runs inside start() or abort().
    QTimer::singleShot(0, this, [this, error] { Q_EMIT finished(error); });
}

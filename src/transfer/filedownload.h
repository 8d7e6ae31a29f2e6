#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

// One HTTP GET at a time whose body is streamed into a file as it arrives, never held in
// memory. The file is created afresh: whatever stood at its name (a file, a planted symbolic
// link) is removed first and the new file is created exclusively, never through a link.
//
// A request fails (finished(true)) on a transport error, an abort, an HTTP status of 400 or
// above, a stall (nothing received for the stall timeout), a write error on the file, or a
// URL that is not an http URL with a host. Redirects are not followed: a 3xx answer is a
// success with whatever body it carried. No credentials and no cookies are ever sent.
class FileDownload : public QObject
{
    Q_OBJECT
public:
    explicit FileDownload(QObject *parent = nullptr);
    // Destroying a running download aborts it without emitting finished().
    ~FileDownload() override;

    // Starts GET url into filePath. The port is the URL's own when it names one, else
    // defaultPort. stallTimeoutMs <= 0 disables the stall check. finished() is always emitted
    // later from the event loop, exactly once per start(), also when the file cannot be
    // created. A start() while a request is in flight aborts that one first (its finished(true)
    // comes before the new request's).
    void start(const QUrl &url, const QString &filePath, int defaultPort, int stallTimeoutMs);
    // Aborts the request in flight; it then finishes with error set and errorString() why.
    // No-op when idle.
    void abort(const QString &why = QStringLiteral("aborted"));
    bool isRunning() const { return m_reply != nullptr; }
    // Why the last request failed, for the debug channel (never shown to the operator).
    QString errorString() const { return m_error; }
    // HTTP status of the last response, 0 when none arrived.
    int httpStatus() const { return m_status; }
    // Body bytes written to the file by the last request.
    qint64 bytesWritten() const { return m_written; }

Q_SIGNALS:
    void progress(qint64 received, qint64 total);
    void finished(bool error);

private:
    bool openTarget(const QString &filePath);
    bool drain();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onStallCheck();
    void fail(const QString &why);
    void finish(bool error);
    void detachReply();

    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QTimer m_stallTimer;
    QElapsedTimer m_sinceData;
    int m_stallTimeoutMs = 0;
    int m_status = 0;
    qint64 m_written = 0;
    QString m_error;
};

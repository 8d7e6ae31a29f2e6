#pragma once

#include "transfer/transferfailure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

class InstallSettings;

// What bounds one transfer.
struct TransferLimits
{
    // The port of a URL that names none.
    int defaultPort = 80;
    // A transfer that averages fewer than lowSpeedBytes bytes a second over this long, or that
    // receives nothing at all for this long, fails. <= 0: no time bound.
    int stallTimeoutMs = 0;
    qint64 lowSpeedBytes = 0;
    // The largest body accepted, announced or received. <= 0: no bound.
    qint64 maxBytes = 0;
    // The longest the whole request may take, whatever its rate. <= 0: no bound.
    qint64 totalTimeoutMs = 0;

    enum class Body
    {
        Text,   // release information, update list
        Package // a Debian package
    };
    // The bounds the installation settings give a body of that kind.
    static TransferLimits fromSettings(Body body);
    static TransferLimits fromSettings(const InstallSettings &settings, Body body);
};

// Where a resumed transfer goes on: the bytes already in the file, and the validator (ETag, or
// Last-Modified) of the answer they came with. offset 0: the body from its start.
struct TransferResume
{
    qint64 offset = 0;
    QByteArray validator;
};

// One HTTP GET at a time whose body is streamed into a file as it arrives, never held in
// memory. The file is created afresh: whatever stood at its name (a file, a planted symbolic
// link) is removed first and the new file is created exclusively, never through a link.
//
// A request fails (finished(true)) on any transport error Qt reports, an abort, an HTTP status
// of 400 or above, a 206 to a request that asked for no range, a body shorter than its announced
// length or larger than the limit, a transfer slower or longer than the limits allow, a write error
// on the file, or a URL that is not an http URL with a host. The body is asked for without any
// content encoding, so that the bytes stored are the bytes the server counted: a body Qt unpacked
// on the way could end early and still look whole. A failed request removes what it had written.
// Redirects are not followed: a 3xx answer is a success with whatever body it carried. No
// credentials and no cookies are ever sent.
class FileDownload : public QObject
{
    Q_OBJECT
public:
    explicit FileDownload(QObject *parent = nullptr);
    // The same over a client that others share (its connections kept for the next request);
    // the client must outlive this object.
    explicit FileDownload(QNetworkAccessManager *client, QObject *parent = nullptr);
    // Destroying a running download aborts it (removing its file) without emitting finished().
    ~FileDownload() override;

    // Starts GET url into filePath. The port is the URL's own when it names one, else
    // limits.defaultPort. finished() is always emitted later from the event loop, exactly once
    // per start(), also when the file cannot be created. A start() while a request is in
    // flight cancels that one first (its finished(true) comes before the new request's).
    void start(const QUrl &url, const QString &filePath, const TransferLimits &limits);
    // The same, going on with the file already at filePath (which must be a regular file, not
    // a link; it is cut to resume.offset) through Range and If-Range, when resume.validator is
    // strong (a weak or no validator starts the file over): 206 from that offset is
    // appended, 200 (the validator changed, or the server ignores ranges) starts the file
    // over, 416 or another range or validator fails with RangeRefused. keepOnFailure: a failed
    // request leaves what it wrote (for a later resume) instead of removing the file.
    void start(const QUrl &url, const QString &filePath, const TransferLimits &limits,
               const TransferResume &resume, bool keepOnFailure);
    // Aborts the request in flight; it then finishes with error set, failure() kind and
    // errorString() why. No-op when idle.
    void abort(const QString &why = QStringLiteral("aborted"),
               TransferFailure kind = TransferFailure::Cancelled);
    bool isRunning() const { return m_reply != nullptr; }
    // Why the last request failed, None after a success.
    TransferFailure failure() const { return m_failure; }
    // The details of the failure, for the debug channel (never shown to the operator).
    QString errorString() const { return m_error; }
    // HTTP status of the last response, 0 when none arrived.
    int httpStatus() const { return m_status; }
    // Body bytes written to the file by the last request (removed again if it failed).
    qint64 bytesWritten() const { return m_written; }
    // The bytes in the file: those it went on from and those written.
    qint64 fileSize() const { return m_offset + m_written; }
    // The validator of the last answer that may stand in If-Range: its ETag when strong, else
    // its Last-Modified when that is a strong validator; empty when none.
    QByteArray validator() const { return m_validator; }
    // The last answer started the body over although a resume was asked for.
    bool startedOver() const { return m_startedOver; }

Q_SIGNALS:
    // Counts the bytes a resumed transfer went on from, received and total alike.
    void progress(qint64 received, qint64 total);
    // The answer's headers were accepted; validator() is known from here.
    void responseStarted();
    void finished(bool error);

private:
    struct Sample
    {
        qint64 atMs;
        qint64 received;
    };

    bool drain();
    bool acceptRange();
    bool openForResume(const QString &path, qint64 offset);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onError(QNetworkReply::NetworkError code);
    void onSpeedCheck();
    void fail(TransferFailure kind, const QString &why);
    void finish(bool error);
    void detachReply();
    void removeFile();

    std::unique_ptr<QNetworkAccessManager> m_ownClient; // when no client is shared
    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QString m_path;
    bool m_created = false;
    TransferLimits m_limits;
    QTimer m_speedTimer;
    QTimer m_totalTimer;
    QElapsedTimer m_clock;
    qint64 m_lastDataMs = 0;
    qint64 m_received = 0;
    QList<Sample> m_samples;
    qint64 m_announced = -1;
    QNetworkReply::NetworkError m_reportedError = QNetworkReply::NoError;
    QString m_reportedText;
    int m_status = 0;
    qint64 m_written = 0;
    qint64 m_offset = 0;
    TransferResume m_resume;
    bool m_keepOnFailure = false;
    bool m_startedOver = false;
    QByteArray m_validator;
    TransferFailure m_failure = TransferFailure::None;
    QString m_error;
};

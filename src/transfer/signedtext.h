#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// What a check of a clear-signed text found.
struct SignedTextResult
{
    bool ok = false;
    // The text the signature covers (never what may stand around it in the file).
    QByteArray text;
    QString why; // for the log
};

// Checks an OpenPGP clear-signed file with gpgv against the product's keyrings (the ones the
// package signatures are checked with: signature/keyrings_dir, else debsig-verify's own, one
// folder per key holding its keyring files). Only a good signature made with SHA-256 or
// stronger counts. Runs beside the event loop; finished() comes exactly once per start(),
// always later from the event loop. Destroying a check under way stops it without a result.
class SignedTextCheck : public QObject
{
    Q_OBJECT
public:
    explicit SignedTextCheck(QObject *parent = nullptr);
    ~SignedTextCheck() override;

    void start(const QString &path);
    void start(const QString &path, const QString &keyringsDir);
    bool isRunning() const { return m_process != nullptr; }

    // The keyring files under keyringsDir: <dir>/<key id>/*.gpg.
    static QStringList keyrings(const QString &keyringsDir);

Q_SIGNALS:
    void finished(const SignedTextResult &result);

private:
    void onFinished();
    void stop();
    void end(const SignedTextResult &result);

    QProcess *m_process = nullptr;
    std::unique_ptr<QTemporaryDir> m_home;
    QTimer m_timeout;
};

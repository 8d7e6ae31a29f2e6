/*
 * Checks a clear-signed file by running gpgv beside the event loop and reading its status lines.
 * start() stops a run under way, collects the keyrings, gives gpgv an empty home directory and
 * launches it; onFinished() judges the outcome and end() queues the finished() signal. m_process
 * is the shared state: it is set while a run counts and null once the run was stopped or its end
 * was handled.
 */
#include "signedtext.h"

#include "common/installsettings.h"
#include "packageverifier.h"

#include <QDir>
#include <QFileInfo>

namespace {

// OpenPGP hash algorithms 8, 9 and 10: SHA-256, SHA-384, SHA-512.
bool strongDigest(const QByteArray &algo)
{
    return algo == "8" || algo == "9" || algo == "10";
}

} // namespace

SignedTextCheck::SignedTextCheck(QObject *parent) : QObject(parent)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(signatureCheckTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // Only the kill happens here. The process then reports its end as a crash, and
        // onFinished() turns that into a failed result.
        if (m_process)
            m_process->kill();
    });
}

SignedTextCheck::~SignedTextCheck()
{
    stop();
}

// The check under way, if any, ends without a result.
void SignedTextCheck::stop()
{
    m_timeout.stop();
    if (QProcess *p = m_process) {
        // Cleared and disconnected before the kill, because waitForFinished() can emit the
        // process's signals and would otherwise lead into onFinished() and a result.
        m_process = nullptr;
        p->disconnect(this);
        p->kill();
        p->waitForFinished(2000);
        delete p;
    }
}

// Both levels are sorted by name, so the order is stable. A missing or empty directory gives an
// empty list, which start() reports as a failure.
QStringList SignedTextCheck::keyrings(const QString &keyringsDir)
{
    QStringList out;
    const QDir top(keyringsDir);
    for (const QFileInfo &key : top.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        for (const QFileInfo &ring :
             QDir(key.filePath()).entryInfoList({QStringLiteral("*.gpg")}, QDir::Files, QDir::Name))
            out << ring.absoluteFilePath();
    }
    return out;
}

void SignedTextCheck::start(const QString &path)
{
    QString dir = InstallSettings::instance().signatureKeyringsDir();
    if (dir.isEmpty())
        dir = QStringLiteral("/usr/share/debsig/keyrings");
    start(path, dir);
}

void SignedTextCheck::start(const QString &path, const QString &keyringsDir)
{
    stop();
    const QStringList rings = keyrings(keyringsDir);
    if (rings.isEmpty()) {
        end({false, {}, QStringLiteral("no keyring of the product's keys in %1").arg(keyringsDir)});
        return;
    }
    // gpgv reads only the keyrings named; a home of its own keeps it from the user's.
    m_home = std::make_unique<QTemporaryDir>();
    if (!m_home->isValid()) {
        end({false, {}, QStringLiteral("no temporary directory for gpgv")});
        return;
    }
    // The signed text goes to standard output and the status lines to standard error, mixed with
    // gpgv's messages; onFinished() tells those apart by the "[GNUPG:]" prefix.
    QStringList args{QStringLiteral("--homedir"),   m_home->path(),
                     QStringLiteral("--status-fd"), QStringLiteral("2"),
                     QStringLiteral("--output"),    QStringLiteral("-")};
    for (const QString &ring : rings)
        args << QStringLiteral("--keyring") << ring;
    args << QStringLiteral("--") << QFileInfo(path).absoluteFilePath();
    m_process = new QProcess(this);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &SignedTextCheck::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that never started emits no finished(), so this is its only way to
        // onFinished(). Other errors are left to finished(), as a crash emits both.
        if (error == QProcess::FailedToStart)
            onFinished();
    });
    m_timeout.start();
    m_process->start(QStringLiteral("gpgv"), args);
}

void SignedTextCheck::onFinished()
{
    QProcess *p = m_process;
    if (!p)
        return;
    m_process = nullptr;
    m_timeout.stop();
    p->disconnect(this);
    // This may run inside a signal of the process itself, so it must not be deleted directly.
    p->deleteLater();
    SignedTextResult result;
    if (p->error() == QProcess::FailedToStart) {
        result.why = QStringLiteral("gpgv not started: %1").arg(p->errorString());
        end(result);
        return;
    }
    const QByteArray status = p->readAllStandardError();
    result.text = p->readAllStandardOutput();
    int valid = 0;
    bool weak = false;
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("[GNUPG:] VALIDSIG "))
            continue;
        ++valid;
        // VALIDSIG <fpr> <date> <time> <expires> <version> <reserved> <pk algo> <hash algo> ...
        const QList<QByteArray> f = line.simplified().split(' ');
        // Counting from the "[GNUPG:]" prefix at 0, the hash algorithm is field 9, so ten fields
        // are needed. A short line counts as weak, and one weak signature spoils the whole result
        // even beside a strong one.
        if (f.size() < 10 || !strongDigest(f.at(9)))
            weak = true;
    }
    QString said;
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("[GNUPG:]") && !line.trimmed().isEmpty())
            said += QString::fromLocal8Bit(line.trimmed()) + QLatin1Char(' ');
    }
    if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0 || valid == 0) {
        result.why = QStringLiteral("bad or missing signature (gpgv %1): %2")
                         .arg(p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1)
                         .arg(said.trimmed());
        // gpgv may have written the text before it failed, so it is dropped and a failed result
        // carries none.
        result.text.clear();
    } else if (weak) {
        result.why = QStringLiteral("signed with a digest weaker than SHA-256");
        result.text.clear();
    } else {
        result.ok = true;
    }
    end(result);
}

void SignedTextCheck::end(const SignedTextResult &result)
{
    // Always from the event loop, so that the receiver never runs inside start() or cancel().
    QTimer::singleShot(0, this, [this, result] { Q_EMIT finished(result); });
}

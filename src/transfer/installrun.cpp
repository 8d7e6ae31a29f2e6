#include "installrun.h"

#include "installer.h"
#include "packageverifier.h"

#include "common/installsettings.h"
#include "common/runlog.h"

#include <QFile>
#include <QThread>

#include <memory>

namespace {

const int outputGatherMs = 200;

void logRefusal(const PackageVerdict &verdict, const QString &signatureOutput)
{
    if (verdict.signatureRefused)
        qDebug("Package signature not valid: %s", signatureOutput.toLocal8Bit().constData());
    else if (!verdict.check.ok())
        qDebug("Package refused: %s", verdict.check.reason.toLocal8Bit().constData());
}

} // namespace

InstallRun::InstallRun(QObject *parent) : QObject(parent)
{
    m_gather.setSingleShot(true);
    m_gather.setInterval(outputGatherMs);
    connect(&m_gather, &QTimer::timeout, this, &InstallRun::outputReady);
}

InstallRun::~InstallRun()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool InstallRun::start(const QString &packagePath)
{
    const InstallerCommand command = installerCommand(packagePath);
    delete m_process;
    m_process = new QProcess(this);
    m_process->setProgram(command.program);
    m_process->setArguments(command.arguments);
    m_process->setProcessEnvironment(command.environment);
    // Nobody is there to answer a question: one that is asked anyway meets the end of its
    // input and fails the installation instead of waiting for ever.
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Error output that the command line leaves on the error channel (apt's) is shown with the
    // rest instead of piling up unread.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    qDebug("QProcess.start %s", (QStringList{command.program} + command.arguments)
                                    .join(QLatin1Char(' '))
                                    .toLocal8Bit()
                                    .constData());
    qDebug("Installer environment: DPKG_FORCE=%s",
           command.environment.value(QStringLiteral("DPKG_FORCE")).toLocal8Bit().constData());

    m_finished = false;
    m_partial.clear();
    // The installer writes a few lines at a time, many times a second: what arrives within a
    // moment is taken in one read (one log write, one batch of lines) instead of each piece
    // on its own.
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        if (!m_gather.isActive())
            m_gather.start();
    });
    connect(m_process, &QProcess::finished, this, [this] {
        m_finished = true;
        Q_EMIT finished(result());
    });
    m_process->start();
    return m_process->waitForStarted(-1);
}

InstallResult InstallRun::result() const
{
    InstallResult r;
    if (!m_process || m_process->exitStatus() != QProcess::NormalExit) {
        r.crashed = true;
        return r;
    }
    r.exitCode = m_process->exitCode();
    r.succeeded = r.exitCode == 0;
    return r;
}

QString InstallResult::howItEnded() const
{
    if (!crashed)
        return QStringLiteral("ended with status %1").arg(exitCode);
    return QStringLiteral("crashed or was killed");
}

void InstallRun::readOutput(bool atEnd)
{
    if (!m_process)
        return;
    // All that arrived in one read, split here: a line at a time through the device costs a
    // search and a copy each. A line not ended yet waits for the rest, unless this is the end.
    m_partial += m_process->readAll();
    const qsizetype end = atEnd ? m_partial.size() : m_partial.lastIndexOf('\n') + 1;
    if (end <= 0)
        return;
    QStringList logged;
    QStringList batch;
    const QLatin1StringView prefix("Process response: ");
    for (qsizetype from = 0; from < end;) {
        qsizetype to = m_partial.indexOf('\n', from);
        if (to < 0 || to > end)
            to = end;
        const QByteArrayView raw = QByteArrayView(m_partial).sliced(from, to - from);
        from = to + 1;
        // Qt takes the local 8-bit encoding for UTF-8 on this platform: decoded once.
        const QString text = QString::fromUtf8(raw);
        logged << prefix + text;
        if (!raw.isEmpty())
            batch << cleanInstallerLine(text);
    }
    m_partial.remove(0, end);
    // The debug lines of one read reach the log in one write.
    RunLog::debug(logged);
    if (!batch.isEmpty())
        Q_EMIT lines(batch);
}

PackageCheckRun::PackageCheckRun(QObject *parent) : QObject(parent)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(signatureCheckTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (!m_process)
            return;
        const QString output = QString::fromLocal8Bit(m_process->readAll()).simplified();
        stopProcess();
        PackageVerdict verdict;
        verdict.signatureRefused = true;
        verdict.detail = QStringLiteral("signature refused: debsig-verify timed out ") + output;
        logRefusal(verdict, verdict.detail);
        end(verdict);
    });
}

PackageCheckRun::~PackageCheckRun()
{
    stopProcess();
    // A version check still running finishes on its own; its result goes nowhere.
    ++m_generation;
}

void PackageCheckRun::start(const QString &packagePath, const QString &pickedVersion,
                            const QString &installedVersion, bool internalMode)
{
    cancel();
    m_path = packagePath;
    m_picked = pickedVersion;
    m_installed = installedVersion;
    m_internal = internalMode;
    m_running = true;
    ++m_generation;

    const InstallSettings &settings = InstallSettings::instance();
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &PackageCheckRun::onSignatureChecked);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !m_process)
            return;
        const QString why = m_process->errorString();
        stopProcess();
        PackageVerdict verdict;
        verdict.signatureRefused = true;
        verdict.detail = QStringLiteral("signature refused: debsig-verify not started: ") + why;
        logRefusal(verdict, verdict.detail);
        end(verdict);
    });
    m_process->start(QStringLiteral("debsig-verify"),
                     signatureCheckArguments(packagePath, settings.signaturePoliciesDir(),
                                             settings.signatureKeyringsDir()));
    m_timeout.start();
}

void PackageCheckRun::onSignatureChecked()
{
    if (!m_process)
        return;
    const bool good = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    const QString output = QString::fromLocal8Bit(m_process->readAll()).simplified();
    stopProcess();
    if (!good) {
        PackageVerdict verdict;
        verdict.signatureRefused = true;
        verdict.detail = QStringLiteral("signature refused: ") + output;
        logRefusal(verdict, output);
        end(verdict);
        return;
    }
    startVersionCheck();
}

// The version binding runs the package tools and waits for them: on a thread of its own, so
// that the window goes on answering meanwhile.
void PackageCheckRun::startVersionCheck()
{
    auto result = std::make_shared<PackageCheck>();
    const QString path = m_path;
    const QString picked = m_picked;
    const QString installed = m_installed;
    const bool internal = m_internal;
    QThread *worker = QThread::create([result, path, picked, installed, internal] {
        *result = checkPackageVersion(path, picked, installed, internal);
    });
    const quint64 generation = m_generation;
    // Deleted when it ends, also when nobody waits for its result any more.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [this, result, generation] {
        if (generation != m_generation || !m_running)
            return;
        PackageVerdict verdict;
        verdict.check = *result;
        verdict.detail = result->reason;
        logRefusal(verdict, QString());
        end(verdict);
    });
    worker->start();
}

void PackageCheckRun::cancel()
{
    if (!m_running)
        return;
    stopProcess();
    ++m_generation; // a version check in flight is left to end by itself, unread
    PackageVerdict verdict;
    verdict.cancelled = true;
    verdict.detail = QStringLiteral("cancelled by the user");
    end(verdict);
}

void PackageCheckRun::stopProcess()
{
    m_timeout.stop();
    if (QProcess *process = m_process) {
        m_process = nullptr;
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(2000);
        }
        process->deleteLater();
    }
}

void PackageCheckRun::end(const PackageVerdict &verdict)
{
    m_running = false;
    if (!verdict.accepted())
        QFile::remove(m_path);
    // Always from the event loop, so that the receiver never runs inside start() or cancel().
    QTimer::singleShot(0, this, [this, verdict] { Q_EMIT finished(verdict); });
}

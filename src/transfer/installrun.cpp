#include "installrun.h"

#include "installer.h"
#include "packageverifier.h"

#include <QFile>

InstallRun::InstallRun(QObject *parent) : QObject(parent) {}

InstallRun::~InstallRun()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

PackageVerdict InstallRun::checkPackage(const QString &packagePath, const QString &pickedVersion,
                                        const QString &installedVersion, bool internalMode)
{
    PackageVerdict verdict;
    QString diagnostic;
    if (!verifyPackageSignature(packagePath, &diagnostic)) {
        verdict.signatureRefused = true;
        verdict.detail = QStringLiteral("signature refused: ") + diagnostic.simplified();
        qDebug("Package signature not valid: %s",
               diagnostic.simplified().toLocal8Bit().constData());
    } else {
        verdict.check =
            checkPackageVersion(packagePath, pickedVersion, installedVersion, internalMode);
        verdict.detail = verdict.check.reason;
        if (!verdict.check.ok())
            qDebug("Package refused: %s", verdict.check.reason.toLocal8Bit().constData());
    }
    if (!verdict.accepted())
        QFile::remove(packagePath);
    return verdict;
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
    connect(m_process, &QProcess::readyReadStandardOutput, this, &InstallRun::outputReady);
    connect(m_process, &QProcess::finished, this, [this] {
        m_finished = true;
        Q_EMIT finished();
    });
    m_process->start();
    return m_process->waitForStarted(-1);
}

bool InstallRun::succeeded() const
{
    return m_process && m_process->exitStatus() == QProcess::NormalExit &&
           m_process->exitCode() == 0;
}

QString InstallRun::howItEnded() const
{
    if (m_process && m_process->exitStatus() == QProcess::NormalExit)
        return QStringLiteral("ended with status %1").arg(m_process->exitCode());
    return QStringLiteral("crashed or was killed");
}

void InstallRun::readOutput(bool atEnd)
{
    if (!m_process)
        return;
    QStringList batch;
    while (m_process->canReadLine() || (atEnd && m_process->bytesAvailable() > 0)) {
        QByteArray raw = m_process->readLine();
        if (raw.endsWith('\n'))
            raw.chop(1);
        qDebug("Process response: %s", raw.constData());
        if (raw.isEmpty())
            continue;
        batch << cleanInstallerLine(QString::fromLocal8Bit(raw));
    }
    if (!batch.isEmpty())
        Q_EMIT lines(batch);
}

/*
 * Runs debsig-verify on a package file and turns the way it ends into a pass or a refusal, with
 * its output as the explanation. The one-argument verifyPackageSignature takes the directories
 * from the installation settings and hands over to the other, which builds the command line with
 * signatureCheckArguments and blocks until the process ends or a time limit passes.
 */
#include "packageverifier.h"

#include "common/installsettings.h"

#include <QProcess>

SignatureCheck verifyPackageSignature(const QString &packagePath)
{
    const InstallSettings &settings = InstallSettings::instance();
    return verifyPackageSignature(packagePath, settings.signaturePoliciesDir(),
                                  settings.signatureKeyringsDir());
}

SignatureCheck verifyPackageSignature(const QString &packagePath, const QString &policiesDir,
                                      const QString &keyringsDir)
{
    auto refuse = [](const QString &why) { return SignatureCheck{false, why}; };
    if (packagePath.isEmpty())
        return refuse(QStringLiteral("no package file"));

    const QStringList args = signatureCheckArguments(packagePath, policiesDir, keyringsDir);
    QProcess process;
    // Errors and normal output are merged, so the one readAll() below returns both in the order
    // they arrived.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("debsig-verify"), args);
    if (!process.waitForStarted(signatureCheckTimeoutMs))
        return refuse(QStringLiteral("debsig-verify not started: %1").arg(process.errorString()));
    if (!process.waitForFinished(signatureCheckTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return refuse(QStringLiteral("debsig-verify timed out\n") +
                      QString::fromLocal8Bit(process.readAll()).trimmed());
    }
    // Both conditions are needed, as the exit code means nothing after a crash.
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromLocal8Bit(process.readAll()).trimmed()};
}

QStringList signatureCheckArguments(const QString &packagePath, const QString &policiesDir,
                                    const QString &keyringsDir)
{
    QStringList args;
    // Options go before the package path; with both directories empty the path is the only
    // argument.
    if (!policiesDir.isEmpty())
        args << QStringLiteral("--policies-dir") << policiesDir;
    if (!keyringsDir.isEmpty())
        args << QStringLiteral("--keyrings-dir") << keyringsDir;
    // A name starting with "-" must not be taken for an option.
    args << (packagePath.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + packagePath
                                                      : packagePath);
    return args;
}

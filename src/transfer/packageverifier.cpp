#include "packageverifier.h"

#include "common/installsettings.h"

#include <QProcess>

bool verifyPackageSignature(const QString &packagePath, QString *diagnostic)
{
    const InstallSettings &settings = InstallSettings::instance();
    return verifyPackageSignature(packagePath, settings.signaturePoliciesDir(),
                                  settings.signatureKeyringsDir(), diagnostic);
}

bool verifyPackageSignature(const QString &packagePath, const QString &policiesDir,
                            const QString &keyringsDir, QString *diagnostic)
{
    auto report = [diagnostic](const QString &text) {
        if (diagnostic)
            *diagnostic = text;
    };
    if (packagePath.isEmpty()) {
        report(QStringLiteral("no package file"));
        return false;
    }

    const QStringList args = signatureCheckArguments(packagePath, policiesDir, keyringsDir);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("debsig-verify"), args);
    if (!process.waitForStarted(signatureCheckTimeoutMs)) {
        report(QStringLiteral("debsig-verify not started: %1").arg(process.errorString()));
        return false;
    }
    if (!process.waitForFinished(signatureCheckTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        report(QStringLiteral("debsig-verify timed out\n") +
               QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    report(output);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList signatureCheckArguments(const QString &packagePath, const QString &policiesDir,
                                    const QString &keyringsDir)
{
    QStringList args;
    if (!policiesDir.isEmpty())
        args << QStringLiteral("--policies-dir") << policiesDir;
    if (!keyringsDir.isEmpty())
        args << QStringLiteral("--keyrings-dir") << keyringsDir;
    // A name starting with "-" must not be taken for an option.
    args << (packagePath.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + packagePath
                                                      : packagePath);
    return args;
}

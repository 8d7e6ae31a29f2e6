#include "packagecheck.h"

#include "updater/core/versions.h"

#include <QProcess>

namespace {

// dpkg-deb reads a few headers of the package; this only keeps a wedged run from hanging the
// till.
constexpr int fieldTimeoutMs = 60000;

} // namespace

QString packageVersionField(const QString &packagePath, QString *diagnostic)
{
    auto report = [diagnostic](const QString &text) {
        if (diagnostic)
            *diagnostic = text;
    };
    if (packagePath.isEmpty()) {
        report(QStringLiteral("no package file"));
        return {};
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // A name starting with "-" must not be taken for an option.
    const QString path =
        packagePath.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + packagePath : packagePath;
    process.start(QStringLiteral("dpkg-deb"),
                  {QStringLiteral("--field"), path, QStringLiteral("Version")});
    if (!process.waitForStarted(fieldTimeoutMs)) {
        report(QStringLiteral("dpkg-deb not started: %1").arg(process.errorString()));
        return {};
    }
    if (!process.waitForFinished(fieldTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        report(QStringLiteral("dpkg-deb timed out"));
        return {};
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        report(errors.isEmpty() ? QStringLiteral("dpkg-deb failed") : errors);
        return {};
    }
    const QString version = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (version.isEmpty())
        report(QStringLiteral("no Version field"));
    return version;
}

PackageCheck checkPackageVersion(const QString &packagePath, const QString &pickedVersion,
                                 const QString &installedVersion, bool internalMode)
{
    PackageCheck check;
    QString diagnostic;
    check.packageVersion = packageVersionField(packagePath, &diagnostic);
    if (check.packageVersion.isEmpty()) {
        check.refusal = PackageRefusal::Unreadable;
        check.reason = QStringLiteral("%1: %2").arg(packageRefusalText(check.refusal),
                                                    diagnostic.simplified());
        return check;
    }
    if (check.packageVersion != pickedVersion) {
        check.refusal = PackageRefusal::NotPickedVersion;
        check.reason =
            QStringLiteral("%1: the package is %2, %3 was picked")
                .arg(packageRefusalText(check.refusal), check.packageVersion, pickedVersion);
        return check;
    }
    if (!internalMode && isOlderVersion(check.packageVersion, installedVersion)) {
        check.refusal = PackageRefusal::OlderThanInstalled;
        check.reason =
            QStringLiteral("%1: the package is %2, %3 is installed")
                .arg(packageRefusalText(check.refusal), check.packageVersion, installedVersion);
        return check;
    }
    return check;
}

QString packageRefusalText(PackageRefusal refusal)
{
    switch (refusal) {
    case PackageRefusal::None:
        return QStringLiteral("the picked version");
    case PackageRefusal::Unreadable:
        return QStringLiteral("control fields not readable");
    case PackageRefusal::NotPickedVersion:
        return QStringLiteral("not the picked version");
    case PackageRefusal::OlderThanInstalled:
        return QStringLiteral("older than the installed version");
    }
    return {};
}

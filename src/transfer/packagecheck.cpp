#include "packagecheck.h"

#include "updater/core/versions.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

// The dpkg tools read a few headers or records; this only keeps a wedged run from hanging
// the till.
constexpr int toolTimeoutMs = 60000;

struct ToolRun
{
    bool ran = false; // started and ended on its own (any status)
    int status = -1;
    QByteArray output;
    QString errors; // its error output, or why it did not run
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    ToolRun run;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(toolTimeoutMs)) {
        run.errors = QStringLiteral("%1 not started: %2").arg(program, process.errorString());
        return run;
    }
    if (!process.waitForFinished(toolTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.errors = QStringLiteral("%1 timed out").arg(program);
        return run;
    }
    run.errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit) {
        run.errors = QStringLiteral("%1 crashed").arg(program);
        return run;
    }
    run.ran = true;
    run.status = process.exitCode();
    run.output = process.readAllStandardOutput();
    return run;
}

// A name starting with "-" must not be taken for an option.
QString argumentPath(const QString &path)
{
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

void report(QString *diagnostic, const QString &text)
{
    if (diagnostic)
        *diagnostic = text;
}

// Debian's rule for package names; anything else is no package dpkg would install.
bool isPackageName(const QString &name)
{
    static const QRegularExpression rule(QStringLiteral("^[a-z0-9][a-z0-9+.-]+$"));
    return rule.match(name).hasMatch();
}

} // namespace

bool packageNameAndVersion(const QString &packagePath, QString *name, QString *version,
                           QString *diagnostic)
{
    name->clear();
    version->clear();
    if (packagePath.isEmpty()) {
        report(diagnostic, QStringLiteral("no package file"));
        return false;
    }
    const ToolRun run =
        runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), argumentPath(packagePath),
                                             QStringLiteral("Package"), QStringLiteral("Version")});
    if (!run.ran || run.status != 0) {
        report(diagnostic, run.errors.isEmpty() ? QStringLiteral("dpkg-deb failed") : run.errors);
        return false;
    }
    // With more than one field asked, each comes as "Field: value" on a line of its own.
    for (const QByteArray &line : run.output.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(QLatin1String("Package:")))
            *name = text.mid(8).trimmed();
        else if (text.startsWith(QLatin1String("Version:")))
            *version = text.mid(8).trimmed();
    }
    if (version->isEmpty()) {
        report(diagnostic, QStringLiteral("no Version field"));
        return false;
    }
    if (!isPackageName(*name)) {
        report(diagnostic, QStringLiteral("no valid Package field"));
        return false;
    }
    return true;
}

bool recordedInstalledVersions(const QString &packageName, QStringList *versions,
                               QString *diagnostic)
{
    versions->clear();
    if (!isPackageName(packageName)) {
        report(diagnostic, QStringLiteral("no package name"));
        return false;
    }
    const ToolRun run = runTool(QStringLiteral("dpkg-query"),
                                {QStringLiteral("--show"),
                                 QStringLiteral("--showformat=${db:Status-Status} ${Version}\\n"),
                                 QStringLiteral("--"), packageName});
    if (!run.ran) {
        report(diagnostic, run.errors);
        return false;
    }
    // 1: dpkg knows no package of that name.
    if (run.status == 1)
        return true;
    if (run.status != 0) {
        report(diagnostic, run.errors.isEmpty() ? QStringLiteral("dpkg-query failed") : run.errors);
        return false;
    }
    // One line per instance (a package of several architectures has more than one).
    for (const QByteArray &line : run.output.split('\n')) {
        const QString record = QString::fromUtf8(line).trimmed();
        if (record.isEmpty())
            continue;
        const qsizetype blank = record.indexOf(QLatin1Char(' '));
        const QString state = blank < 0 ? record : record.left(blank);
        // Every other state (installed, unpacked, half-configured, ...) has that version's
        // files on the machine.
        if (state == QLatin1String("not-installed") || state == QLatin1String("config-files"))
            continue;
        if (blank < 0) {
            report(diagnostic, QStringLiteral("dpkg records no version for state %1").arg(state));
            return false;
        }
        *versions << record.mid(blank + 1).trimmed();
    }
    return true;
}

int dpkgIsOlder(const QString &a, const QString &b, QString *diagnostic)
{
    const ToolRun run = runTool(QStringLiteral("dpkg"),
                                {QStringLiteral("--compare-versions"), a, QStringLiteral("lt"), b});
    if (run.ran && (run.status == 0 || run.status == 1))
        return run.status == 0 ? 1 : 0;
    report(diagnostic,
           run.errors.isEmpty() ? QStringLiteral("dpkg --compare-versions failed") : run.errors);
    return -1;
}

PackageCheck checkPackageVersion(const QString &packagePath, const QString &pickedVersion,
                                 const QString &installedVersion, bool internalMode)
{
    PackageCheck check;
    QString diagnostic;
    if (!packageNameAndVersion(packagePath, &check.packageName, &check.packageVersion,
                               &diagnostic)) {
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
    // The technician's access is there to go back to older versions.
    if (internalMode)
        return check;
    if (isOlderVersion(check.packageVersion, installedVersion)) {
        check.refusal = PackageRefusal::OlderThanInstalled;
        check.reason =
            QStringLiteral("%1: the package is %2, %3 is installed")
                .arg(packageRefusalText(check.refusal), check.packageVersion, installedVersion);
        return check;
    }
    // The installed version above comes from a text file the product's scripts write; dpkg's
    // own record holds even when that file is damaged or missing.
    auto unknown = [&check](const QString &why) {
        check.refusal = PackageRefusal::InstalledUnknown;
        check.reason = QStringLiteral("%1: the package is %2 %3: %4")
                           .arg(packageRefusalText(check.refusal), check.packageName,
                                check.packageVersion, why.simplified());
    };
    QStringList recorded;
    if (!recordedInstalledVersions(check.packageName, &recorded, &diagnostic)) {
        unknown(diagnostic);
        return check;
    }
    for (const QString &version : std::as_const(recorded)) {
        check.recordedVersion = version;
        const int older = dpkgIsOlder(check.packageVersion, version, &diagnostic);
        if (older < 0) {
            unknown(diagnostic);
            return check;
        }
        if (older > 0) {
            check.refusal = PackageRefusal::OlderThanInstalled;
            check.reason = QStringLiteral("%1: the package is %2, dpkg records %3 installed as %4")
                               .arg(packageRefusalText(check.refusal), check.packageVersion,
                                    version, check.packageName);
            return check;
        }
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
    case PackageRefusal::InstalledUnknown:
        return QStringLiteral("installed version not readable from the package database");
    }
    return {};
}

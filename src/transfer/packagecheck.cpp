/*
 * Decides whether a package file fits the picked and installed versions, going by what the dpkg
 * tools report. checkPackageVersion reads the file's control fields through packageNameAndVersion,
 * tests them against the versions given, then fetches dpkg's own records with
 * recordedInstalledVersions and compares them through dpkgIsOlder. The first test that fails sets
 * the refusal and its reason and ends the check. The tools all run through runTool, which blocks
 * the calling thread until they end or time out.
 */
#include "packagecheck.h"

#include "updater/core/versions.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

// The dpkg tools read a few headers or records; this only keeps a wedged run from hanging
// the till.
constexpr int toolTimeoutMs = 60000;

// Test ran before status: unless the tool ended on its own, status stays -1 and output empty.
// errors may hold warnings after a successful run too, so it is no sign of failure by itself.
struct ToolRun
{
    bool ran = false; // started and ended on its own (any status)
    int status = -1;
    QByteArray output;
    QString errors; // its error output, or why it did not run
};

// Starts the program without a shell, so arguments need no quoting. Start and run each get the
// full toolTimeoutMs and a killed tool 5 s more, so one call can block for about 125 s.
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
        // The process object is destroyed on return, so the killed tool is first given time to
        // end.
        process.kill();
        process.waitForFinished(5000);
        run.errors = QStringLiteral("%1 timed out").arg(program);
        return run;
    }
    run.errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // The exit code means something only after a normal exit, so a crash returns before it is
    // read.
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

// Debian's rule for package names; anything else is no package dpkg would install.
bool isPackageName(const QString &name)
{
    // At least two characters are needed: "libc6" passes, while "a", "Foo", "-x" and "libc6:amd64"
    // do not.
    static const QRegularExpression rule(QStringLiteral("^[a-z0-9][a-z0-9+.-]+$"));
    return rule.match(name).hasMatch();
}

} // namespace

Result<PackageFields> packageNameAndVersion(const QString &packagePath)
{
    using Answer = Result<PackageFields>;
    if (packagePath.isEmpty())
        return Answer::failure(QStringLiteral("no package file"));
    const ToolRun run =
        runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), argumentPath(packagePath),
                                             QStringLiteral("Package"), QStringLiteral("Version")});
    if (!run.ran || run.status != 0)
        return Answer::failure(run.errors.isEmpty() ? QStringLiteral("dpkg-deb failed")
                                                    : run.errors);
    PackageFields fields;
    // With more than one field asked, each comes as "Field: value" on a line of its own.
    for (const QByteArray &line : run.output.split('\n')) {
        const QString text = QString::fromUtf8(line);
        // Both prefixes are 8 characters long, so mid(8) leaves the value: "Version: 1.2-3" gives
        // "1.2-3" once trimmed.
        if (text.startsWith(QLatin1String("Package:")))
            fields.name = text.mid(8).trimmed();
        else if (text.startsWith(QLatin1String("Version:")))
            fields.version = text.mid(8).trimmed();
    }
    if (fields.version.isEmpty())
        return Answer::failure(QStringLiteral("no Version field"));
    if (!isPackageName(fields.name))
        return Answer::failure(QStringLiteral("no valid Package field"));
    return fields;
}

Result<QStringList> recordedInstalledVersions(const QString &packageName)
{
    using Answer = Result<QStringList>;
    if (!isPackageName(packageName))
        return Answer::failure(QStringLiteral("no package name"));
    // The doubled backslash hands dpkg-query a backslash and an "n", which it turns into the line
    // break itself.
    const ToolRun run = runTool(QStringLiteral("dpkg-query"),
                                {QStringLiteral("--show"),
                                 QStringLiteral("--showformat=${db:Status-Status} ${Version}\\n"),
                                 QStringLiteral("--"), packageName});
    if (!run.ran)
        return Answer::failure(run.errors);
    QStringList versions;
    // 1: dpkg knows no package of that name.
    if (run.status == 1)
        return versions;
    if (run.status != 0)
        return Answer::failure(run.errors.isEmpty() ? QStringLiteral("dpkg-query failed")
                                                    : run.errors);
    // One line per instance (a package of several architectures has more than one).
    for (const QByteArray &line : run.output.split('\n')) {
        const QString record = QString::fromUtf8(line).trimmed();
        if (record.isEmpty())
            continue;
        // "installed 1.2-3" has its blank at 9, giving the state "installed" and the version
        // "1.2-3". A record without a version lost its trailing blank to trimmed(), so all of it
        // is the state.
        const qsizetype blank = record.indexOf(QLatin1Char(' '));
        const QString state = blank < 0 ? record : record.left(blank);
        // Every other state (installed, unpacked, half-configured, ...) has that version's
        // files on the machine.
        if (state == QLatin1String("not-installed") || state == QLatin1String("config-files"))
            continue;
        // Tested only after the skipped states, which may have no version. Elsewhere a missing
        // version is a failure, so that checkPackageVersion refuses instead of comparing with an
        // empty text.
        if (blank < 0)
            return Answer::failure(
                QStringLiteral("dpkg records no version for state %1").arg(state));
        versions << record.mid(blank + 1).trimmed();
    }
    return versions;
}

Result<bool> dpkgIsOlder(const QString &a, const QString &b)
{
    const ToolRun run = runTool(QStringLiteral("dpkg"),
                                {QStringLiteral("--compare-versions"), a, QStringLiteral("lt"), b});
    // The exit status is the answer: 0 when a is older, 1 when it is not, anything else an error.
    // "1.9" against "1.10" gives 0, so true; equal versions give 1, so false.
    if (run.ran && (run.status == 0 || run.status == 1))
        return run.status == 0;
    return Result<bool>::failure(
        run.errors.isEmpty() ? QStringLiteral("dpkg --compare-versions failed") : run.errors);
}

PackageCheck checkPackageVersion(const QString &packagePath, const QString &pickedVersion,
                                 const QString &installedVersion, bool internalMode)
{
    PackageCheck check;
    const Result<PackageFields> fields = packageNameAndVersion(packagePath);
    if (!fields) {
        check.refusal = PackageRefusal::Unreadable;
        // One arg() call fills both places in a single pass, so a "%1" inside the tool's message
        // is left alone. simplified() keeps the reason on one line.
        check.reason = QStringLiteral("%1: %2").arg(packageRefusalText(check.refusal),
                                                    fields.error().simplified());
        return check;
    }
    check.packageName = fields->name;
    check.packageVersion = fields->version;
    // This compares text, not version order: "1.0" and "1.00" do not match.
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
    const Result<QStringList> recorded = recordedInstalledVersions(check.packageName);
    if (!recorded) {
        unknown(recorded.error());
        return check;
    }
    // One newer recorded instance is enough to refuse. With 2.0 and 2.1 recorded, a 2.0 package
    // passes the first, being equal, and is refused at the second. With none recorded the loop
    // does not run and the package is accepted.
    for (const QString &version : *recorded) {
        check.recordedVersion = version;
        const Result<bool> older = dpkgIsOlder(check.packageVersion, version);
        if (!older) {
            unknown(older.error());
            return check;
        }
        if (*older) {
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
    // Without a default label the compiler can warn when a new refusal kind has no text here.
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

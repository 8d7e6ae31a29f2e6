#include "installer.h"

#include <QRegularExpression>

namespace {

const QString dpkgForceVariable = QStringLiteral("DPKG_FORCE");

} // namespace

InstallerCommand installerCommand(const QString &packagePath, const QProcessEnvironment &base)
{
    // The path travels as $1: bash expands "$1" to exactly one word and never parses it.
    return {QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"),
             QStringLiteral("apt update ; DEBIAN_FRONTEND=noninteractive gdebi -n \"$1\" 2>&1"),
             QStringLiteral("torvex-install"), packagePath},
            installerEnvironment(base)};
}

QString dpkgDefaultForceFlags()
{
    // dpkg 1.21 (Debian 12); a test compares this with what the installed dpkg reports.
    return QStringLiteral("security-mac,downgrade");
}

QProcessEnvironment installerEnvironment(const QProcessEnvironment &base)
{
    QProcessEnvironment env = base;
    // An empty DPKG_FORCE that someone set on purpose means "no force flags": keep that.
    const QString flags =
        base.contains(dpkgForceVariable) ? base.value(dpkgForceVariable) : dpkgDefaultForceFlags();
    QStringList list = flags.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &ours : {QStringLiteral("confdef"), QStringLiteral("confold")}) {
        if (!list.contains(ours))
            list << ours;
    }
    env.insert(dpkgForceVariable, list.join(QLatin1Char(',')));
    return env;
}

QString cleanInstallerLine(const QString &line)
{
    // Most lines have neither: nothing to collapse.
    if (!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')))
        return line.trimmed();
    static const QRegularExpression blankRun(QStringLiteral("\n *\n"));
    QString text = line;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(blankRun, QStringLiteral("\n"));
    return text.trimmed();
}

#include "installer.h"

#include <QRegularExpression>

InstallerCommand installerCommand(const QString &packagePath)
{
    // The path travels as $1: bash expands "$1" to exactly one word and never parses it.
    return {QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"),
             QStringLiteral("apt update ; DEBIAN_FRONTEND=noninteractive gdebi -n \"$1\" 2>&1"),
             QStringLiteral("torvex-install"), packagePath}};
}

QString cleanInstallerLine(const QString &line)
{
    static const QRegularExpression blankRun(QStringLiteral("\n *\n"));
    QString text = line;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(blankRun, QStringLiteral("\n"));
    return text.trimmed();
}

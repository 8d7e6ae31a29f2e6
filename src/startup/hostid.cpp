#include "hostid.h"

#include "common/fixedpaths.h"
#include "common/shell.h"

#include <QFile>

int readHostId()
{
    if (qEnvironmentVariableIsSet("TORVEX_FORCED_HOST_ID")) {
        const QByteArray value = qgetenv("TORVEX_FORCED_HOST_ID");
        const int id = QString::fromLocal8Bit(value).toInt(nullptr, 10);
        QFile file(FixedPaths::hostIdFile());
        if (file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            file.write(value + '\n');
        return id;
    }

    const QByteArray path = qgetenv("PATH");
    if (!path.isEmpty() && !path.startsWith("/usr/local/sbin:"))
        qputenv("PATH", "/usr/local/sbin:" + path);

    // The file name is fixed text of ours, quoted for the shell.
    QString quoted = FixedPaths::hostIdFile();
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    runShell(QStringLiteral("ifconfig | grep 'inet.*:' | head -1 | cut -d':' -f2 | cut -d' ' -f1 "
                            "| cut -d'.' -f4 >'") +
             quoted + QLatin1Char('\''));
    int id = 129;
    QFile file(FixedPaths::hostIdFile());
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        id = QString::fromLocal8Bit(line).toInt(nullptr, 10);
    }
    return id;
}

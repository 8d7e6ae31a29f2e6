#pragma once

// A system tool run to its end by a test: apt-get, dpkg, dpkg-query and the like.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ToolRun
{
    int status = -1;   // -1: it crashed, was killed or did not end in time
    QByteArray output; // its output and error output, merged
};

// Runs program with args, no standard input and no question asked (DEBIAN_FRONTEND), waiting
// at most timeoutMs.
inline ToolRun runTool(const QString &program, const QStringList &args, int timeoutMs = 240000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.status = p.exitCode();
    }
    r.output = p.readAll();
    return r;
}

// A field of what dpkg records of package (dpkg-query's format name, e.g. "Version" or
// "db:Status-Status"); "" when dpkg knows no such package.
inline QString dpkgField(const QString &package, const QString &field)
{
    return QString::fromUtf8(
        runTool(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f=${") + field + QLatin1Char('}'), package})
            .output);
}

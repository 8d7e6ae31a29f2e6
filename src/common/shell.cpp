/*
 * Both functions hand the text to /bin/sh -c and block without a time limit; one yields the exit
 * status, the other the output but no status.
 */
#include "shell.h"

#include <QByteArray>
#include <QProcess>

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

int runShell(const QString &command)
{
    const QByteArray cmd = command.toLocal8Bit();
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char *argv[] = {sh, dashC, const_cast<char *>(cmd.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    // A handled signal ends waitpid() with EINTR; waiting again still collects the child.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 0;
}

QByteArray runShellOutput(const QString &command)
{
    QProcess shell;
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!shell.waitForStarted(-1))
        return {};
    // Output is gathered while waiting, so a full pipe cannot block the command.
    shell.waitForFinished(-1);
    return shell.readAllStandardOutput();
}

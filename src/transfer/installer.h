#pragma once

#include <QString>
#include <QStringList>

struct InstallerCommand
{
    QString program;       // "/bin/bash"
    QStringList arguments; // "-c", the fixed command line, $0 name, the package path as $1
};

// The installer: apt update, then gdebi -n with DEBIAN_FRONTEND=noninteractive, error output
// on standard output. The package path is passed as a positional parameter, never pasted into
// the command text, so no character of it is interpreted by a shell.
InstallerCommand installerCommand(const QString &packagePath);

// One line of installer output made fit for display: carriage returns become line feeds,
// runs of "\n *\n" collapse to one line feed, white space is stripped at both ends.
QString cleanInstallerLine(const QString &line);

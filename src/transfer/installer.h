#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct InstallerCommand
{
    QString program;       // "/bin/bash"
    QStringList arguments; // "-c", the fixed command line, $0 name, the package path as $1
    // The updater's environment, plus what makes dpkg answer its own questions.
    QProcessEnvironment environment;
};

// The installer: apt update, then gdebi -n with DEBIAN_FRONTEND=noninteractive, error output
// on standard output. The package path is passed as a positional parameter, never pasted into
// the command text, so no character of it is interpreted by a shell. The process must get no
// usable standard input (InstallRun gives it /dev/null): nobody is there to answer.
InstallerCommand
installerCommand(const QString &packagePath,
                 const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment());

// The environment the installer runs in: base with DPKG_FORCE extended by confdef and
// confold, so that every dpkg below it (apt's, and the one gdebi runs itself, which reads no
// apt configuration) settles a locally changed configuration file as unattended upgrades do:
// the package's default where it has one, otherwise the local file is kept and the package's
// version left beside it (".dpkg-dist"). dpkg notes each such file in its output.
QProcessEnvironment installerEnvironment(const QProcessEnvironment &base);

// The force flags dpkg enables by itself (its "[*]" options). A set DPKG_FORCE replaces
// them, so they are named again when the updater sets it.
QString dpkgDefaultForceFlags();

// One line of installer output made fit for display: carriage returns become line feeds,
// runs of "\n *\n" collapse to one line feed, white space is stripped at both ends.
QString cleanInstallerLine(const QString &line);

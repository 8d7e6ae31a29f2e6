#include "installer.h"

// Placeholder bodies; the installer command is being written in this folder.
InstallerCommand installerCommand(const QString &) { return {}; }
QString cleanInstallerLine(const QString &line) { return line; }

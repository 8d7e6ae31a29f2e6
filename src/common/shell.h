#pragma once

#include <QString>

// Runs a fixed command text through /bin/sh -c in the working directory and waits for it.
// Returns the exit status, or -1 when the shell could not be run. A command killed by a
// signal reports 0, as the system call of the tills always did.
int runShell(const QString &command);

// The same for a command whose standard output the program needs: it comes back through a
// pipe (never through a file the command writes), error output goes where the program's goes.
// Empty when the shell could not be run.
QByteArray runShellOutput(const QString &command);

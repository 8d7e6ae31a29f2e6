// Runs the real start-up sequence and ends its event loop with the code given in
// PROBE_EXIT_CODE once the loop runs, as the updater window's own code might.
#include "startup/startup.h"

#include <QCoreApplication>
#include <QTimer>

static void scheduleExit()
{
    const int code = qEnvironmentVariableIntValue("PROBE_EXIT_CODE");
    QTimer::singleShot(500, qApp, [code] { QCoreApplication::exit(code); });
}
Q_COREAPP_STARTUP_FUNCTION(scheduleExit)

int main(int argc, char **argv)
{
    return runUpgrade(argc, argv);
}

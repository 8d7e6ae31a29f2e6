/*
 * Hands the command line to runUpgrade() and returns its result as the exit status.
 */
#include "startup/startup.h"

int main(int argc, char **argv)
{
    return runUpgrade(argc, argv);
}

#pragma once

// The whole run of the updater, from the command line to the exit status.
int runUpgrade(int argc, char **argv);

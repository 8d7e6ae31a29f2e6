/*
 * Defines the process-wide values, which are zero until start-up sets them.
 */
#include "globals.h"

int screenWidth = 0;
int screenHeight = 0;
int hostId = 0;

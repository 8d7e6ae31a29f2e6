#pragma once

// Process-wide values that start-up sets once.
extern int screenWidth;  // desktop width in pixels, set before the database is opened
extern int screenHeight; // desktop height in pixels
extern int hostId;       // this station's host id; copied by every ConfigQuery

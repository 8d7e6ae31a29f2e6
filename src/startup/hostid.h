#pragma once

// The station's host id: TORVEX_FORCED_HOST_ID when set, else the last number of the
// station's address as the interface listing shows it. Also left in /tmp/mujnib.
int readHostId();

#pragma once

#include <QString>

// What a successful installation leaves for later runs: the package's copy, which the deltas of
// later versions are applied to, and "LastCriticalUpdate", the critical version installed last.
// A version older than the pending critical one leaves that as it was, so that the fix is
// offered again; a write the database refuses is logged, since the same fix is then announced
// again at the next boot.
void recordInstallation(const QString &packagePath, const QString &version,
                        const QString &criticalVersion);

#include "versions.h"

// Placeholder; being written.
bool isOlderVersion(const QString &, const QString &) { return false; }

#include "packageverifier.h"

// Placeholder body; the check is being written in this folder.
bool verifyPackageSignature(const QString &, QString *) { return false; }

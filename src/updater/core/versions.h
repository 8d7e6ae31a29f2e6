#pragma once

#include <QString>

// Versions are major "." minor "-" revision, compared numerically part by part.
// True when a is older than b; text that is not a number counts as 0.
bool isOlderVersion(const QString &a, const QString &b);

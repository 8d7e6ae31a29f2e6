#pragma once

#include <QString>

// Versions are major "." minor "-" revision, compared numerically part by part.
// True when a is older than b; text that is not a number counts as 0.
bool isOlderVersion(const QString &a, const QString &b);

// True when text is a version as the update server writes it: decimal digits, ".", digits,
// "-", digits, and nothing else.
bool isVersionText(const QString &text);

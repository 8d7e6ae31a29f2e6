#pragma once

#include <QString>

class QTextBrowser;

// Shows the release notes of the versions from `from` to `to` in dst, read from the
// release-information file; only the head (with hdr) when the file cannot be read. dst may be
// null: the file is still read and the debug line written.
void showReleaseNotes(const QString &from, const QString &to, const QString &hdr,
                      QTextBrowser *dst);

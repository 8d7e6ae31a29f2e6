#pragma once

#include <QString>

class QIODevice;

// The release notes of the versions from `from` to `to` (both included) as the two rich-text
// pieces the notes browser receives: the document head (with the optional heading) and the
// body (entries and the document end).
struct ReleaseNotesHtml
{
    QString head;
    QString body;
};

// The head alone, as shown when the release-information file cannot be read.
QString releaseNotesHead(const QString &hdr);

// Renders from the release-information file.
ReleaseNotesHtml renderReleaseNotes(QIODevice &releaseInfo, const QString &from, const QString &to,
                                    const QString &hdr);

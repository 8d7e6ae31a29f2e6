#include "releasenotes.h"

// Placeholder; being written.
QString releaseNotesHead(const QString &) { return {}; }
ReleaseNotesHtml renderReleaseNotes(QIODevice &, const QString &, const QString &, const QString &)
{
    return {};
}

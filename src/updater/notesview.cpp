#include "notesview.h"

#include "common/fixedpaths.h"
#include "common/tmpfiles.h"
#include "updater/core/releasenotes.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

void showReleaseNotes(const QString &from, const QString &to, const QString &hdr, QTextBrowser *dst)
{
    QFile file;
    const bool readable = TmpFiles::openOwned(file, FixedPaths::releaseInfoFile(), QIODevice::Text);
    ReleaseNotesHtml notes;
    if (readable) {
        notes = renderReleaseNotes(file, from, to, hdr);
        file.close();
    } else {
        qDebug("#### updateInfo from [%s] to [%s] hdr [%s] ####", from.toLocal8Bit().constData(),
               to.toLocal8Bit().constData(), hdr.toLocal8Bit().constData());
        notes.head = releaseNotesHead(hdr);
    }
    if (!dst)
        return;

    dst->setSearchPaths({QDir::currentPath()});
    dst->clear();
    dst->setAcceptRichText(true);
    // The notes are put together in a document of their own and then handed to the browser:
    // appended to the shown document, thousands of versions would be laid out at once, while
    // a new document is laid out lazily, as far as it is seen.
    auto *doc = new QTextDocument(dst);
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(dst->document()->defaultFont());
    if (readable) {
        // The body is parsed straight into the document, the small head put in front of it:
        // the same document as the head and the body appended one after the other.
        doc->setHtml(notes.body);
        QTextCursor cursor(doc);
        cursor.insertFragment(QTextDocumentFragment::fromHtml(notes.head, doc));
    } else {
        QTextCursor cursor(doc);
        cursor.insertFragment(QTextDocumentFragment::fromHtml(notes.head, doc));
    }
    // The browser deletes a document of its own; one of ours, from an earlier call, goes here.
    QTextDocument *earlier = dst->document()->parent() == dst ? dst->document() : nullptr;
    dst->setDocument(doc);
    delete earlier;
    if (!readable)
        return;
    dst->horizontalScrollBar()->setValue(dst->horizontalScrollBar()->minimum());
    dst->verticalScrollBar()->setValue(dst->verticalScrollBar()->minimum());
}

#include "targets.h"

#include "updater/core/releasenotes.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace fuzzing {

namespace {

// The notes browser's document, loading no resource: the input must not make the fuzzer read
// files. An image that is not found is looked for as a file by Qt itself, so every image gets a
// blank one.
class NotesDocument : public QTextDocument
{
public:
    QVariant loadResource(int type, const QUrl &) override
    {
        if (type != ImageResource)
            return {};
        QImage blank(19, 23, QImage::Format_RGB32);
        blank.fill(Qt::white);
        return blank;
    }
};

// As the window shows the notes: each piece appended as a rich-text paragraph, then laid out.
void show(const ReleaseNotesHtml &notes)
{
    NotesDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertFragment(QTextDocumentFragment::fromHtml(notes.head, &doc));
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertFragment(QTextDocumentFragment::fromHtml(notes.body, &doc));
    doc.setTextWidth(600);
    doc.documentLayout()->documentSize();
}

} // namespace

QString releaseNotes(const QByteArray &data)
{
    struct Range
    {
        QString from, to, hdr;
    };
    // Every version of the file (with a heading), and the notes of a single version.
    const Range ranges[] = {
        {QStringLiteral("0.0-0"), QStringLiteral("99999.99999-99999"),
         QStringLiteral("Aggiornamenti <b>disponibili</b>")},
        {QStringLiteral("3.12-5"), QStringLiteral("3.12-5"), QString()},
    };
    const QLatin1String documentEnd("</body>\n</html>\n");

    bool shown = false;
    for (const Range &r : ranges) {
        QByteArray content = data;
        QBuffer file(&content);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) // as the window opens it
            return QStringLiteral("buffer does not open");
        const ReleaseNotesHtml notes = renderReleaseNotes(file, r.from, r.to, r.hdr);
        if (!file.atEnd())
            return QStringLiteral("file not read to its end");
        if (notes.head != releaseNotesHead(r.hdr))
            return QStringLiteral("head depends on the file");
        if (!notes.body.endsWith(documentEnd))
            return QStringLiteral("body does not end the document");
        if (!shown) {
            show(notes);
            shown = true;
        }
    }
    return {};
}

} // namespace fuzzing

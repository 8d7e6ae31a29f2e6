#pragma once

#include "updater/core/releasenotes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTableFormat>
#include <QTimer>

#include <memory>
#include <optional>

class NotesScrollBar;
class QIODevice;
class QTextBrowser;
class QTextDocument;

// Shows in dst the release notes of the versions from `from` to `to` (both included) of the
// release information, with the optional heading hdr, replacing what dst shows: the updater
// window's updateInfo. Writes the window's debug line. The device is read at once, whole;
// without dst it is read and nothing is shown. A QFile without a name is an unreadable file. The
// notes are put into dst's document as its reader gets to them (see ReleaseNotesFiller).
void showReleaseNotes(QTextBrowser *dst, QIODevice &releaseInfo, const QString &from,
                      const QString &to, const QString &hdr);

// One piece of the notes document: a version banner or an entry table.
struct NotesItem
{
    struct Row
    {
        EntryKind kind;
        QString markup;
    };
    QString version; // a banner: version and date
    QString date;
    QList<Row> rows; // an entry table
    // An entry table with banners inside (an entry table left open at a version line), as
    // HTML: Qt's importer takes such a table apart in a way of its own.
    QString html;

    bool isBanner() const { return !version.isNull(); }
};

// Gathers what a ReleaseNotesReader tells into NotesItems. An entry table goes on in a new item
// before a row that would take it past notesItemRows rows or notesItemChars characters, so that
// no item takes long to build, whatever the notes hold: a long entry's pieces, or thousands of
// entries. (An entry that continues past its table's end in text lines still adds to its row.)
constexpr int notesItemRows = 256;
constexpr qsizetype notesItemChars = 2 * entryPieceLimit;

class NotesItemSink : public ReleaseNotesSink
{
public:
    explicit NotesItemSink(QList<NotesItem> &items) : m_items(items) {}

    void versionBanner(const QString &version, const QString &date) override;
    void entryTableStart() override;
    void entryStart(const EntryKind &kind, const QString &text) override;
    void entryText(const QString &text) override;
    void entryContinued(const QString &text) override;
    void entryEnd() override;
    void entryTableEnd() override;

private:
    QList<NotesItem> &m_items;
    bool m_tableOpen = false;
    NotesItem m_table;
    ReleaseNotesHtmlSink m_tableHtml{m_table.html};
    bool m_irregular = false;
    qsizetype m_tableChars = 0;
};

// Builds notes items straight into a text document with the cursor, as the very document Qt's
// importer makes of the notes' HTML (the same blocks, tables and formats, so it looks the same
// to the pixel), without the importer's cost. What the importer reads in a way of its own keeps
// a small HTML path: an entry with inline markup or entities, an irregular entry table, the
// head. Items go at either end of the document; the caller groups edits in edit blocks.
class NotesDocumentBuilder
{
public:
    NotesDocumentBuilder(QTextDocument *doc, const QString &hdr);

    void append(const NotesItem &item);
    void prepend(const NotesItem &item);
    // The first n characters (whole items) or everything from position `from` (whole items)
    // out of the document.
    void removeFront(int n);
    void removeBack(int from);
    // No more content: the head goes in front if no item brought it.
    void finish();
    // Puts the head in front of the document's first item (again), or leaves it out of a
    // document whose first item is not the first of the notes.
    void insertHead();
    void skipHead() { m_headDone = true; }

    // The text Qt's importer makes of a table cell holding this markup, when it is plain enough
    // to know without the importer: no tag, no entity, no character the importer might treat
    // in a way of its own; white space collapsed to single blanks, none kept at the start.
    // Nothing when the markup is not that plain.
    static std::optional<QString> plainCellText(const QString &markup);

private:
    void build(QTextCursor &cursor, const NotesItem &item);

    QTextDocument *m_doc;
    QString m_head;
    bool m_empty = true;
    bool m_headDone = false;

    QTextBlockFormat m_paragraph;
    QTextBlockFormat m_cellLeft;
    QTextBlockFormat m_cellRight;
    QTextBlockFormat m_iconCell;
    QTextTableFormat m_bannerTable;
    QTextTableFormat m_entryTable;
    QTextCharFormat m_bold;
};

// Fills a text browser with release notes as its reader gets to them: the first screen at
// once, then a piece whenever the view comes within a few screens of either end of what is in
// the document. Each piece is sized to take a few milliseconds, the layout Qt does for it
// included, so the event loop is never held up for long, and what is never looked at costs no
// more than reading its lines. The document holds a bounded number of items, whatever the
// reader does: Qt's own book-keeping of a document grows with the number of its tables at every
// edit, so items far from the view are taken out again and put back when the reader returns,
// and, since Qt keeps every table taken out until the document goes, the items around the view
// move to a fresh document now and then.
// The browser's own scroll bar stays the document's; over it lies a scroll bar of the filler's
// own that stands for the whole notes (see notesscroll.cpp): a quick pass over the file finds
// where each version begins, a step at a time between the pieces, and a jump far from what is
// built reads and builds the notes afresh around the version it lands on.
// A child of the browser; a new pick replaces it, and takes over its buffer, and its quick
// pass if the file and the versions are the same.
class ReleaseNotesFiller : public QObject
{
    Q_OBJECT
public:
    // With an index of an earlier pick of the same file and versions, no quick pass is made.
    ReleaseNotesFiller(QTextBrowser *browser, QByteArray releaseInfo, const QString &from,
                       const QString &to, const QString &hdr,
                       std::optional<ReleaseNotesIndex> index = std::nullopt);
    ~ReleaseNotesFiller() override;

    // The filler of the notes browser, if the browser shows release notes.
    static ReleaseNotesFiller *of(const QTextBrowser *browser);

    // Every line read and every item of the notes in the document.
    bool isComplete() const;
    // Every line read and the last item in the document.
    bool reachedEnd() const;
    // A piece is due: the view has asked for more and not got it yet.
    bool isBusy() const { return m_checkTimer.isActive(); }
    // Where the document's top lies in the whole notes, in pixels: exact while the notes above
    // it were built on the way down, estimated after a jump.
    int documentTop() const { return m_top; }
    // The scroll bar of the whole notes, over the browser's own.
    QScrollBar *scrollBar() const;
    // Versions in the notes: counted once the quick pass is through the file, estimated before.
    int versionCount() const;
    // The version (counted from 0 in the notes' order) whose notes are at the view's top.
    int versionAtTop();
    // Items in the document, and the most it may hold (a test may lower it).
    int itemsShown() const { return m_last - m_first; }
    void setItemLimit(int items) { m_limit = items; }
    // Reads and builds everything at once.
    void fillAll();
    // The items read so far, for the caller to free; the filler is done with.
    QList<NotesItem> takeItems();
    // The file's bytes, for the next pick to read into; the filler is done with.
    QByteArray takeData();
    // The quick pass's findings, if it went through the whole file and was for these versions.
    std::optional<ReleaseNotesIndex> takeIndex(const QString &from, const QString &to);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ItemSink;
    class Editing;
    // A point of the document whose place in the whole notes is known: the top of a version's
    // banner, the document's start or end if they are the notes'.
    struct Mark
    {
        qreal y;
        qreal position; // versions above it
    };

    bool parseItem(qint64 budgetNs);
    // Reading (and a fresh document) from a start of the index on.
    void restart(const ReleaseNotesIndex::Start &start);
    void adopt(QTextDocument *doc);
    bool extendBack();
    void jump(qreal fraction);
    // The whole-notes scroll bar (notesscroll.cpp).
    const QList<Mark> &marks();
    qreal versionHeight();
    qreal positionAt(qreal y);
    qreal fractionAt(int y);
    int viewFor(qreal fraction);
    void updateBar();
    void barMoved(int value);
    int appendPiece(int items, qint64 budgetNs);
    int prependPiece(int items);
    bool trim();
    void recycle();
    qreal topAt(int position) const;
    void scrollBy(int pixels);
    qreal documentHeight() const;
    void check();

    QTextBrowser *m_browser;
    QTextDocument *m_doc;
    // The whole file, kept for jumps.
    QByteArray m_data;
    qsizetype m_pos = 0;
    bool m_read = false;
    QString m_from;
    QString m_to;
    ReleaseNotesIndex m_index;
    ReleaseNotesReader m_reader;
    // The items read from the start of the index at version m_baseVersion on, and the version
    // of each.
    QList<NotesItem> m_items;
    QList<int> m_versions;
    int m_baseVersion = 0;
    qsizetype m_baseOffset = 0;
    std::unique_ptr<ItemSink> m_sink;
    QString m_hdr;
    NotesDocumentBuilder m_builder;
    // Items built into the document since it was made.
    int m_built = 0;
    qsizetype m_builtChars = 0;
    // The document holds items [m_first, m_last); m_length has their lengths in characters.
    int m_first = 0;
    int m_last = 0;
    QList<int> m_length;
    int m_top = 0;
    int m_limit;
    int m_piece;
    QTimer m_checkTimer;

    QPointer<NotesScrollBar> m_bar;
    bool m_settingBar = false;
    int m_editing = 0;
    // A place of the whole bar (0 to 1) to jump to once the index is through the file.
    std::optional<qreal> m_jumpTo;
    QList<Mark> m_marks;
    bool m_marksValid = false;
    qreal m_versionHeight = 0;
    // The bar's units per version and its page, kept while the reader reads on.
    int m_units = 0;
    int m_barPage = 0;
    int m_barVersions = -1;
};

// The whole-notes scroll bar: a child of the browser's own, covering it, so that the layout is
// the browser's. Steps (trough, keys) and the wheel go to the browser's own bar, which moves the
// view by exact pixels; drags and jumps to either end go through this one.
class NotesScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit NotesScrollBar(QScrollBar *pixels);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QScrollBar *m_pixels;
};

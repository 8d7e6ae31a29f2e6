#pragma once

#include "updater/core/releasenotes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTableFormat>
#include <QTimer>

class QIODevice;
class QTextBrowser;
class QTextDocument;

// Shows in dst the release notes of the versions from `from` to `to` (both included) of the
// release information, with the optional heading hdr, replacing what dst shows: the updater
// window's updateInfo. Writes the window's debug line. The device is read at once, whole;
// without dst it is read and nothing is shown. The notes are added to dst's document as its
// reader scrolls towards them (see ReleaseNotesFiller).
void showReleaseNotes(QTextBrowser *dst, QIODevice &releaseInfo, const QString &from,
                      const QString &to, const QString &hdr);

// Builds the notes straight into a text document with the cursor, as the very document Qt's
// importer makes of the notes' HTML (the same blocks, tables and formats, so it looks the same
// to the pixel), only without the importer's cost. Parts the importer reads in its own way
// keep a small HTML path: an entry with inline markup or entities, and a version banner that
// falls inside an open entry table, which the importer takes apart in a way of its own.
// Content goes at the end of the document; the caller groups edits in edit blocks.
class NotesDocumentBuilder : public ReleaseNotesSink
{
public:
    NotesDocumentBuilder(QTextDocument *doc, const QString &hdr);

    void versionBanner(const QString &version, const QString &date) override;
    void entryTableStart() override;
    void entryStart(const EntryKind &kind, const QString &text) override;
    void entryText(const QString &text) override;
    void entryEnd() override;
    void entryTableEnd() override;

    // No more content: the head goes in front if no content brought it.
    void finish();

    // Banners and entry tables added so far.
    int itemCount() const { return m_items; }

    // The text Qt's importer makes of a table cell holding this markup, when it is plain enough
    // to know without the importer: no tag, no entity, no character the importer might treat
    // in a way of its own; white space collapsed to single blanks, none kept at the start.
    static bool plainCellText(const QString &markup, QString *text);

private:
    struct Row
    {
        EntryKind kind;
        QString markup;
    };

    void startItem();
    void itemDone();
    void buildTable();
    void insertMarkup(QTextCursor &cursor, const QString &markup);

    QTextDocument *m_doc;
    QTextCursor m_cursor;
    QString m_head;
    bool m_empty = true;
    bool m_headDone = false;
    int m_items = 0;

    bool m_tableOpen = false;
    bool m_irregular = false;
    QList<Row> m_rows;
    // The open table as HTML, for the case that it turns out irregular.
    QString m_tableHtml;
    ReleaseNotesHtmlSink m_tableHtmlSink{m_tableHtml};

    QTextBlockFormat m_paragraph;
    QTextBlockFormat m_cellLeft;
    QTextBlockFormat m_cellRight;
    QTextBlockFormat m_iconCell;
    QTextTableFormat m_bannerTable;
    QTextTableFormat m_entryTable;
    QTextCharFormat m_bold;
};

// Fills a text browser with release notes as its reader gets to them: the first screens at
// once, then a piece whenever the view comes within a few screens of the end of what is built.
// Each piece is sized to take a few milliseconds, the layout Qt does for it included, so the
// event loop is never held up for long, and what is never looked at costs nothing but reading
// its lines. A child of the browser; a new pick replaces it.
class ReleaseNotesFiller : public QObject
{
    Q_OBJECT
public:
    ReleaseNotesFiller(QTextBrowser *browser, QByteArray releaseInfo, const QString &from,
                       const QString &to, const QString &hdr);

    // The filler of the notes browser, if the browser shows release notes.
    static ReleaseNotesFiller *of(const QTextBrowser *browser);

    QTextDocument *document() const { return m_doc; }
    // Every line read, every version in range in the document.
    bool isComplete() const { return m_complete; }
    // A piece is due: the view has asked for more and not got it yet.
    bool isBusy() const { return m_checkTimer.isActive(); }
    // Builds what is left at once.
    void fillAll();

Q_SIGNALS:
    // The view holds all it needs for now; the filler waits for the reader to scroll.
    void settled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool readLine();
    void addPiece(int items, qint64 budgetMs);
    bool needsMore() const;
    void check();

    QTextBrowser *m_browser;
    QTextDocument *m_doc;
    QByteArray m_data;
    qsizetype m_pos = 0;
    ReleaseNotesReader m_reader;
    NotesDocumentBuilder m_builder;
    bool m_complete = false;
    int m_piece;
    QTimer m_checkTimer;
};

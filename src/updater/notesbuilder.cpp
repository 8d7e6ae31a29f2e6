#include "notesdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QIODevice>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTextTable>

#include <algorithm>
#include <utility>

namespace {

// A table as the importer makes it of the notes' <table border="0" cellpadding="4"
// cellspacing="0" ...>.
QTextTableFormat notesTable(const QColor &background, qreal widthPercent,
                            const QList<QTextLength> &columns)
{
    QTextTableFormat f;
    f.setPosition(QTextFrameFormat::InFlow);
    f.setBackground(background);
    f.setBorder(0);
    f.setBorderBrush(QColor(128, 128, 128));
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Outset);
    f.setMargin(0);
    f.setWidth(QTextLength(QTextLength::PercentageLength, widthPercent));
    f.setHeight(QTextLength());
    f.setColumnWidthConstraints(columns);
    f.setCellSpacing(0);
    f.setCellPadding(4);
    f.setHeaderRowCount(0);
    f.setBorderCollapse(false);
    return f;
}

// White space as the importer collapses it in text.
bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

// A character the importer takes as it is.
bool isPlainCharacter(QChar c)
{
    if (c.unicode() < 0x80)
        return c.unicode() > 0x20 && c.unicode() < 0x7f && c != QLatin1Char('<') &&
               c != QLatin1Char('&');
    if (c.isSurrogate())
        return true;
    if (c.isSpace() || c.isNonCharacter() || c == QChar::ObjectReplacementCharacter)
        return false;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return true;
    }
}

} // namespace

void NotesItemSink::versionBanner(const QString &version, const QString &date)
{
    if (m_tableOpen) {
        m_irregular = true;
        m_tableHtml.versionBanner(version, date);
        return;
    }
    NotesItem banner;
    banner.version = version;
    banner.date = date;
    m_items.append(std::move(banner));
}

void NotesItemSink::entryTableStart()
{
    m_tableOpen = true;
    m_irregular = false;
    m_tableChars = 0;
    m_table.rows.clear();
    m_table.html.clear();
    m_tableHtml.entryTableStart();
}

void NotesItemSink::entryStart(const EntryKind &kind, const QString &text)
{
    if (m_tableOpen && !m_table.rows.isEmpty() &&
        (m_table.rows.size() >= notesItemRows || m_tableChars + text.size() + 1 > notesItemChars)) {
        // the entry table goes on in an item of its own
        entryTableEnd();
        entryTableStart();
    }
    m_tableHtml.entryStart(kind, text);
    m_table.rows.append({kind, text + QLatin1Char('\n')});
    m_tableChars += text.size() + 1;
}

void NotesItemSink::entryText(const QString &text)
{
    m_tableHtml.entryText(text);
    if (!m_table.rows.isEmpty())
        m_table.rows.last().markup += text;
    m_tableChars += text.size();
}

void NotesItemSink::entryContinued(const QString &text)
{
    entryEnd();
    entryStart(EntryKind{}, text);
}

void NotesItemSink::entryEnd()
{
    m_tableHtml.entryEnd();
}

void NotesItemSink::entryTableEnd()
{
    m_tableHtml.entryTableEnd();
    m_tableOpen = false;
    NotesItem table;
    if (m_irregular)
        table.html = m_table.html;
    else
        table.rows = m_table.rows;
    m_items.append(std::move(table));
    m_table.rows.clear();
    m_table.html.clear();
}

NotesDocumentBuilder::NotesDocumentBuilder(QTextDocument *doc, const QString &hdr)
    : m_doc(doc), m_head(releaseNotesHead(hdr)),
      m_bannerTable(notesTable(QColor(0xc0, 0xc0, 0xff), 100,
                               {QTextLength(QTextLength::PercentageLength, 80), QTextLength()})),
      // The importer gives each image an object of its own, which widens the icon column from
      // the 25 of the HTML to the icon and its padding; the column is given that width here,
      // without thousands of objects for Qt to keep track of.
      m_entryTable(notesTable(QColor(0xff, 0xff, 0xff), 90,
                              {QTextLength(QTextLength::FixedLength, 19 + 2 * 4),
                               QTextLength(QTextLength::PercentageLength, 90)}))
{
    m_paragraph.setTopMargin(12);
    m_paragraph.setBottomMargin(12);
    m_cellLeft.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    m_cellRight.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    // A banner's date is never broken inside: its column takes the date's width.
    m_cellRight.setNonBreakableLines(true);
    m_iconCell.setAlignment(Qt::AlignLeft);
    m_bold.setFontWeight(QFont::Bold);
}

std::optional<QString> NotesDocumentBuilder::plainCellText(const QString &markup)
{
    QString text;
    text.reserve(markup.size());
    bool space = false;
    for (const QChar c : markup) {
        if (isHtmlSpace(c)) {
            space = !text.isEmpty();
        } else if (isPlainCharacter(c)) {
            if (space)
                text += QLatin1Char(' ');
            space = false;
            text += c;
        } else {
            return std::nullopt;
        }
    }
    if (space)
        text += QLatin1Char(' ');
    return text;
}

// Each banner and entry table is a paragraph of its own (the <p> in front of the table), the
// table after it; the first one takes the document's first block.
void NotesDocumentBuilder::append(const NotesItem &item)
{
    QTextCursor cursor(m_doc);
    cursor.movePosition(QTextCursor::End);
    if (m_empty)
        cursor.setBlockFormat(m_paragraph);
    else
        cursor.insertBlock(m_paragraph, QTextCharFormat());
    m_empty = false;
    build(cursor, item);
    if (!m_headDone)
        insertHead();
}

// The first block stays the paragraph of the item in front; the one of the item that was first
// is a new block after it.
void NotesDocumentBuilder::prepend(const NotesItem &item)
{
    QTextCursor cursor(m_doc);
    cursor.insertBlock(m_paragraph, QTextCharFormat());
    cursor.setPosition(0);
    build(cursor, item);
}

void NotesDocumentBuilder::removeFront(int n)
{
    QTextCursor cursor(m_doc);
    cursor.setPosition(n, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // what was merged into the first block with the head goes with it
    cursor.setBlockFormat(m_paragraph);
    cursor.setBlockCharFormat(QTextCharFormat());
}

void NotesDocumentBuilder::removeBack(int from)
{
    QTextCursor cursor(m_doc);
    cursor.setPosition(from);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void NotesDocumentBuilder::build(QTextCursor &cursor, const NotesItem &item)
{
    if (item.isBanner()) {
        QTextTable *table = cursor.insertTable(1, 2, m_bannerTable);
        QTextCursor cell = table->cellAt(0, 0).firstCursorPosition();
        cell.setBlockFormat(m_cellLeft);
        cell.insertText(item.version, m_bold);
        cell = table->cellAt(0, 1).firstCursorPosition();
        cell.setBlockFormat(m_cellRight);
        cell.insertText(item.date, m_bold);
        return;
    }
    if (!item.html.isEmpty()) {
        cursor.insertFragment(QTextDocumentFragment::fromHtml(item.html, m_doc));
        return;
    }
    QTextTable *table = cursor.insertTable(int(item.rows.size()), 2, m_entryTable);
    for (int row = 0; row < item.rows.size(); ++row) {
        const NotesItem::Row &r = item.rows.at(row);
        QTextCursor cell = table->cellAt(row, 0).firstCursorPosition();
        cell.setBlockFormat(m_iconCell);
        QTextImageFormat icon;
        icon.setName(r.kind.icon);
        if (!r.kind.alt.isEmpty())
            icon.setProperty(QTextFormat::ImageAltText, QString(r.kind.alt));
        icon.setWidth(19);
        icon.setHeight(23);
        cell.insertImage(icon);

        cell = table->cellAt(row, 1).firstCursorPosition();
        cell.setBlockFormat(m_cellLeft);
        if (const std::optional<QString> text = plainCellText(r.markup)) {
            if (!text->isEmpty())
                cell.insertText(*text, QTextCharFormat());
        } else {
            cell.insertFragment(QTextDocumentFragment::fromHtml(r.markup, m_doc));
        }
    }
}

// As in the browser before: the head goes in front of the body, into its first block.
void NotesDocumentBuilder::insertHead()
{
    QTextCursor front(m_doc);
    front.insertFragment(QTextDocumentFragment::fromHtml(m_head, m_doc));
    m_headDone = true;
}

void NotesDocumentBuilder::finish()
{
    if (!m_headDone)
        insertHead();
}

// ---- the filler ---------------------------------------------------------------------------

#include "notesdocument.h"

#include <QDir>
#include <QEvent>
#include <QIODevice>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTextTable>

#include <algorithm>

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

NotesDocumentBuilder::NotesDocumentBuilder(QTextDocument *doc, const QString &hdr)
    : m_doc(doc), m_cursor(doc), m_head(releaseNotesHead(hdr)),
      m_bannerTable(notesTable(QColor(0xc0, 0xc0, 0xff), 100,
                               {QTextLength(QTextLength::PercentageLength, 80), QTextLength()})),
      // The importer gives each image an object of its own, which widens the icon column from
      // the 25 of the HTML to the icon and its padding; the column is given that width here,
      // without thousands of objects for Qt to keep track of.
      m_entryTable(notesTable(QColor(0xff, 0xff, 0xff), 90,
                              {QTextLength(QTextLength::FixedLength, 19 + 2 * 4),
                               QTextLength(QTextLength::PercentageLength, 90)}))
{
    m_cursor.movePosition(QTextCursor::End);
    m_paragraph.setTopMargin(12);
    m_paragraph.setBottomMargin(12);
    m_cellLeft.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    m_cellRight.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    m_iconCell.setAlignment(Qt::AlignLeft);
    m_bold.setFontWeight(QFont::Bold);
}

bool NotesDocumentBuilder::plainCellText(const QString &markup, QString *text)
{
    text->clear();
    text->reserve(markup.size());
    bool space = false;
    for (const QChar c : markup) {
        if (isHtmlSpace(c)) {
            space = !text->isEmpty();
        } else if (isPlainCharacter(c)) {
            if (space)
                *text += QLatin1Char(' ');
            space = false;
            *text += c;
        } else {
            return false;
        }
    }
    if (space)
        *text += QLatin1Char(' ');
    return true;
}

// Each banner and entry table is a paragraph of its own (the <p> in front of the table), with
// the table after it; the first one takes the document's first block.
void NotesDocumentBuilder::startItem()
{
    if (m_empty)
        m_cursor.setBlockFormat(m_paragraph);
    else
        m_cursor.insertBlock(m_paragraph, QTextCharFormat());
    m_empty = false;
}

void NotesDocumentBuilder::itemDone()
{
    m_cursor.movePosition(QTextCursor::End);
    ++m_items;
    if (!m_headDone) {
        // As in the browser before: the head goes in front of the body.
        QTextCursor front(m_doc);
        front.insertFragment(QTextDocumentFragment::fromHtml(m_head, m_doc));
        m_headDone = true;
    }
}

void NotesDocumentBuilder::versionBanner(const QString &version, const QString &date)
{
    if (m_tableOpen) {
        m_irregular = true;
        m_tableHtmlSink.versionBanner(version, date);
        return;
    }
    startItem();
    QTextTable *table = m_cursor.insertTable(1, 2, m_bannerTable);
    QTextCursor cell = table->cellAt(0, 0).firstCursorPosition();
    cell.setBlockFormat(m_cellLeft);
    cell.insertText(version, m_bold);
    cell = table->cellAt(0, 1).firstCursorPosition();
    cell.setBlockFormat(m_cellRight);
    cell.insertText(date, m_bold);
    itemDone();
}

void NotesDocumentBuilder::entryTableStart()
{
    m_tableOpen = true;
    m_irregular = false;
    m_rows.clear();
    m_tableHtml.clear();
    m_tableHtmlSink.entryTableStart();
}

void NotesDocumentBuilder::entryStart(const EntryKind &kind, const QString &text)
{
    m_tableHtmlSink.entryStart(kind, text);
    if (!m_irregular)
        m_rows.append({kind, text + QLatin1Char('\n')});
}

void NotesDocumentBuilder::entryText(const QString &text)
{
    m_tableHtmlSink.entryText(text);
    if (!m_irregular && !m_rows.isEmpty())
        m_rows.last().markup += text;
}

void NotesDocumentBuilder::entryEnd()
{
    m_tableHtmlSink.entryEnd();
}

void NotesDocumentBuilder::entryTableEnd()
{
    m_tableHtmlSink.entryTableEnd();
    m_tableOpen = false;
    startItem();
    if (m_irregular)
        insertMarkup(m_cursor, m_tableHtml);
    else
        buildTable();
    m_rows.clear();
    m_tableHtml.clear();
    itemDone();
}

void NotesDocumentBuilder::buildTable()
{
    QTextTable *table = m_cursor.insertTable(int(m_rows.size()), 2, m_entryTable);
    QString text;
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row &r = m_rows.at(row);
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
        if (plainCellText(r.markup, &text)) {
            if (!text.isEmpty())
                cell.insertText(text, QTextCharFormat());
        } else {
            insertMarkup(cell, r.markup);
        }
    }
}

void NotesDocumentBuilder::insertMarkup(QTextCursor &cursor, const QString &markup)
{
    cursor.insertFragment(QTextDocumentFragment::fromHtml(markup, m_doc));
}

void NotesDocumentBuilder::finish()
{
    if (!m_headDone) {
        QTextCursor front(m_doc);
        front.insertFragment(QTextDocumentFragment::fromHtml(m_head, m_doc));
        m_headDone = true;
    }
}

// ---- the filler ---------------------------------------------------------------------------

namespace {

// A piece of the notes should take this long, the layout Qt does for it included.
constexpr qint64 pieceMs = 12;
// What the view keeps built beyond its lower edge, in screens.
constexpr int screensAhead = 2;

} // namespace

void showReleaseNotes(QTextBrowser *dst, QIODevice &releaseInfo, const QString &from,
                      const QString &to, const QString &hdr)
{
    qDebug("#### updateInfo from [%s] to [%s] hdr [%s] ####", from.toLocal8Bit().constData(),
           to.toLocal8Bit().constData(), hdr.toLocal8Bit().constData());
    const bool readable = releaseInfo.isOpen() || releaseInfo.open(QIODevice::ReadOnly);
    // Whole at once: a check that writes the file anew while the notes are still being
    // filled in changes nothing in them.
    QByteArray data = readable ? releaseInfo.readAll() : QByteArray();
    releaseInfo.close();
    if (!dst)
        return;

    delete ReleaseNotesFiller::of(dst);
    dst->setSearchPaths({QDir::currentPath()});
    // The browser gets a new document: clearing the one it shows would only cost time.
    dst->setAcceptRichText(true);
    auto *filler = new ReleaseNotesFiller(dst, std::move(data), from, to, hdr);
    if (!readable) {
        // The head alone.
        filler->fillAll();
        return;
    }
    dst->horizontalScrollBar()->setValue(dst->horizontalScrollBar()->minimum());
    dst->verticalScrollBar()->setValue(dst->verticalScrollBar()->minimum());
}

ReleaseNotesFiller::ReleaseNotesFiller(QTextBrowser *browser, QByteArray releaseInfo,
                                       const QString &from, const QString &to, const QString &hdr)
    : QObject(browser), m_browser(browser), m_doc(new QTextDocument(browser)),
      m_data(std::move(releaseInfo)), m_reader(from, to), m_builder(m_doc, hdr), m_piece(32)
{
    m_doc->setUndoRedoEnabled(false);
    m_doc->setDefaultFont(browser->document()->defaultFont());

    // The first screens go into the document before the browser shows it: laid out once, as
    // far as they are seen.
    addPiece(m_piece, pieceMs);

    // The browser deletes a document of its own; one of ours, from an earlier pick, goes here.
    QTextDocument *earlier =
        browser->document()->parent() == browser ? browser->document() : nullptr;
    browser->setDocument(m_doc);
    delete earlier;

    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(0);
    connect(&m_checkTimer, &QTimer::timeout, this, &ReleaseNotesFiller::check);
    auto viewMoved = [this] {
        if (!m_complete && !m_checkTimer.isActive())
            m_checkTimer.start();
    };
    connect(browser->verticalScrollBar(), &QScrollBar::valueChanged, this, viewMoved);
    connect(browser->verticalScrollBar(), &QScrollBar::rangeChanged, this, viewMoved);
    browser->viewport()->installEventFilter(this);
    m_checkTimer.start();
}

ReleaseNotesFiller *ReleaseNotesFiller::of(const QTextBrowser *browser)
{
    return browser->findChild<ReleaseNotesFiller *>(QString(), Qt::FindDirectChildrenOnly);
}

bool ReleaseNotesFiller::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && !m_complete && !m_checkTimer.isActive())
        m_checkTimer.start();
    return QObject::eventFilter(watched, event);
}

// The next line of the file, as TextLines reads one, to the reader; false at the end.
bool ReleaseNotesFiller::readLine()
{
    if (m_pos >= m_data.size())
        return false;
    qsizetype end = m_data.indexOf('\n', m_pos);
    if (end < 0)
        end = m_data.size();
    qsizetype len = end - m_pos;
    if (len > 0 && m_data.at(m_pos + len - 1) == '\r')
        --len;
    m_reader.readLine(QString::fromUtf8(m_data.constData() + m_pos, len), m_builder);
    m_pos = end + 1;
    return true;
}

// Reads lines until `items` more banners and tables are built or the time is up, in one edit
// block: the document tells its layout once about the lot.
void ReleaseNotesFiller::addPiece(int items, qint64 budgetMs)
{
    if (m_complete)
        return;
    QElapsedTimer clock;
    clock.start();
    const qint64 goal = qint64(m_builder.itemCount()) + items;
    QTextCursor edit(m_doc);
    edit.beginEditBlock();
    while (m_builder.itemCount() < goal && (budgetMs < 0 || clock.elapsed() < budgetMs)) {
        int lines = 0;
        while (lines < 64 && m_builder.itemCount() < goal && readLine())
            ++lines;
        if (lines < 64 && m_pos >= m_data.size()) {
            m_reader.finish(m_builder);
            m_builder.finish();
            m_complete = true;
            m_data = QByteArray();
            break;
        }
    }
    edit.endEditBlock();
}

// Whether the view comes within a few screens of the end of what is built.
bool ReleaseNotesFiller::needsMore() const
{
    if (m_complete)
        return false;
    const QScrollBar *bar = m_browser->verticalScrollBar();
    return bar->maximum() - bar->value() < screensAhead * std::max(1, bar->pageStep());
}

void ReleaseNotesFiller::check()
{
    if (!needsMore()) {
        Q_EMIT settled();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    addPiece(m_piece, pieceMs);
    // The next piece is sized after this one, so that one takes about pieceMs.
    const qint64 took = std::max<qint64>(1, clock.elapsed());
    m_piece = int(std::clamp<qint64>(m_piece * pieceMs / took, 2, 512));
    // Checked again once the browser knows the new size of the document.
    m_checkTimer.start();
}

void ReleaseNotesFiller::fillAll()
{
    addPiece(INT_MAX, -1);
}

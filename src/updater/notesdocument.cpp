#include "notesdocument.h"

#include "notesfiller_p.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QIODevice>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

// A piece of the notes should take this long, the layout Qt does for it included.
constexpr qint64 pieceNs = 12'000'000;
// Nor should it hold more characters than this: laying text out, which comes after the clock
// has stopped, costs more than building it.
constexpr int pieceChars = 3 * int(entryPieceLimit);
// What the view keeps built beyond its edges, in screens, and how far from them an item has to
// be before it may be taken out again.
constexpr int screensAhead = 2;
constexpr int screensKept = 4;
// The most items the document holds when the reader has gone far; Qt's work at each edit grows
// with them.
constexpr int itemLimit = 600;
// Nor more characters than this: Qt's work at an edit grows with them too, and the pieces of a
// long entry make items of thousands of characters each.
constexpr qsizetype charLimit = 300'000;
// The pieces of a long line read at a time: the items they make are checked against the
// clock in between.
constexpr int linePieces = 8;
// After this many times the limit built into a document, the items around the view move to a
// fresh one.
constexpr int documentItems = 4;
// A step of the quick pass over the file that finds where each version begins.
constexpr qint64 indexNs = 8'000'000;
// Items put in at a time while the first screen fills, and the first piece after it: the
// pieces after that are sized after the time the ones before took.
constexpr int firstItems = 4;

// What an item costs Qt to lay out, in characters of ordinary text: a row without a blank is
// one word that the table's column widths are worked out for and that is then broken anywhere,
// several times the work of words.
qsizetype layoutWeight(const NotesItem &item)
{
    if (item.isBanner())
        return item.version.size() + item.date.size();
    if (!item.html.isEmpty())
        return item.html.size();
    qsizetype weight = 0;
    for (const NotesItem::Row &row : item.rows)
        weight += row.markup.size() *
                  (row.markup.size() > 200 && !row.markup.contains(QLatin1Char(' ')) ? 4 : 1);
    return weight;
}

// Reads the device to its end into data, which holds what an earlier read of it got: true when
// that was the same. Read through a small buffer and compared as it comes, the bytes are
// copied only where they differ, into pages the program already has: a fresh buffer of some
// MB would cost the system's work for each of its pages, and the old one's freeing.
bool readWhole(QIODevice &device, QByteArray &data)
{
    const qsizetype had = data.size();
    if (!device.isSequential())
        data.reserve(std::max<qint64>(had, device.size()));
    bool same = true;
    qsizetype at = 0;
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const qint64 got = device.read(chunk.data(), qint64(chunk.size()));
        if (got <= 0)
            break;
        if (same && at + got <= had &&
            memcmp(data.constData() + at, chunk.data(), size_t(got)) == 0) {
            at += got;
            continue;
        }
        same = false;
        if (at + got > data.size())
            data.resize(at + got);
        memcpy(data.data() + at, chunk.data(), size_t(got));
        at += got;
    }
    data.resize(at);
    return same && at == had;
}

} // namespace

void showReleaseNotes(QTextBrowser *dst, QIODevice &releaseInfo, const QString &from,
                      const QString &to, const QString &hdr)
{
    qDebug("#### updateInfo from [%s] to [%s] hdr [%s] ####", from.toLocal8Bit().constData(),
           to.toLocal8Bit().constData(), hdr.toLocal8Bit().constData());
    // A file without a name stands for one that may not be read.
    const auto *asFile = qobject_cast<QFile *>(&releaseInfo);
    const bool readable = releaseInfo.isOpen() || ((!asFile || !asFile->fileName().isEmpty()) &&
                                                   releaseInfo.open(QIODevice::ReadOnly));
    ReleaseNotesFiller *earlier = dst ? ReleaseNotesFiller::of(dst) : nullptr;
    // Whole at once: a check that writes the file anew while the notes are still being
    // filled in changes nothing in them. Into the earlier pick's buffer, which then tells
    // whether the file is still the same.
    QByteArray data = earlier ? earlier->takeData() : QByteArray();
    bool same = false;
    if (readable) {
        // Text mode drops every "\r" looking at each byte as it reads; read as bytes, they are
        // looked for at the speed of memchr, and dropped the same where there are any.
        const bool text = releaseInfo.isTextModeEnabled();
        releaseInfo.setTextModeEnabled(false);
        same = readWhole(releaseInfo, data);
        if (text && data.contains('\r')) {
            data.removeIf([](char c) { return c == '\r'; });
            same = false;
        }
    } else {
        data.clear();
    }
    releaseInfo.close();
    if (!dst)
        return;

    // The quick pass over the same file for the same versions is not made again.
    std::optional<ReleaseNotesIndex> index;
    QList<NotesItem> earlierItems;
    if (earlier) {
        if (same)
            index = earlier->takeIndex(from, to);
        earlierItems = earlier->takeItems();
        delete earlier;
    }
    // The browser deletes a document of its own; one of ours, from an earlier pick, goes with
    // the earlier items.
    QTextDocument *earlierDoc = dst->document()->parent() == dst ? dst->document() : nullptr;
    dst->setSearchPaths({QDir::currentPath()});
    // The browser gets a new document: clearing the one it shows would only cost time.
    dst->setAcceptRichText(true);
    new ReleaseNotesFiller(dst, std::move(data), from, to, hdr, std::move(index));
    if (earlierDoc || !earlierItems.isEmpty())
        new Leftovers(dst, std::move(earlierItems), earlierDoc);
    if (!readable)
        return;
    dst->horizontalScrollBar()->setValue(dst->horizontalScrollBar()->minimum());
    dst->verticalScrollBar()->setValue(dst->verticalScrollBar()->minimum());
}

ReleaseNotesFiller::ReleaseNotesFiller(QTextBrowser *browser, QByteArray releaseInfo,
                                       const QString &from, const QString &to, const QString &hdr,
                                       std::optional<ReleaseNotesIndex> index)
    : QObject(browser), m_browser(browser), m_doc(new QTextDocument(browser)),
      m_data(std::move(releaseInfo)), m_from(from), m_to(to),
      m_index(index ? std::move(*index) : ReleaseNotesIndex(from, to)), m_reader(from, to),
      m_sink(std::make_unique<ItemSink>(m_items, m_versions, 0)), m_hdr(hdr), m_builder(m_doc, hdr),
      m_limit(itemLimit), m_piece(firstItems)
{
    m_doc->setDefaultFont(browser->document()->defaultFont());
    adopt(m_doc);

    // The browser shows the document while it is still empty: what goes in is then laid out
    // once, at the browser's width, as it goes in (a document given to the browser full is laid
    // out again for each setting the browser makes). The first screen goes in at once, the
    // rest a piece at a time from the event loop.
    browser->setDocument(m_doc);
    QElapsedTimer clock;
    clock.start();
    const int screen = std::max(1, browser->viewport()->height());
    while (documentHeight() < screen && clock.nsecsElapsed() < pieceNs) {
        if (appendPiece(firstItems, pieceNs - clock.nsecsElapsed()) == 0)
            break;
    }

    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(0);
    connect(&m_checkTimer, &QTimer::timeout, this, &ReleaseNotesFiller::check);
    auto viewMoved = [this] {
        if (!m_checkTimer.isActive())
            m_checkTimer.start();
    };
    QScrollBar *pixels = browser->verticalScrollBar();
    connect(pixels, &QScrollBar::valueChanged, this, viewMoved);
    connect(pixels, &QScrollBar::rangeChanged, this, viewMoved);
    browser->viewport()->installEventFilter(this);
    browser->installEventFilter(this);

    m_bar = new NotesScrollBar(pixels);
    connect(m_bar, &QScrollBar::valueChanged, this, &ReleaseNotesFiller::barMoved);
    connect(m_bar, &QScrollBar::sliderReleased, this, &ReleaseNotesFiller::updateBar);
    connect(pixels, &QScrollBar::valueChanged, this, &ReleaseNotesFiller::updateBar);
    connect(pixels, &QScrollBar::rangeChanged, this, &ReleaseNotesFiller::updateBar);
    m_checkTimer.start();
}

ReleaseNotesFiller::~ReleaseNotesFiller()
{
    delete m_bar;
}

void ReleaseNotesFiller::adopt(QTextDocument *doc)
{
    doc->setUndoRedoEnabled(false);
    m_marksValid = false;
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { m_marksValid = false; });
}

QList<NotesItem> ReleaseNotesFiller::takeItems()
{
    return std::exchange(m_items, {});
}

QByteArray ReleaseNotesFiller::takeData()
{
    return std::exchange(m_data, {});
}

std::optional<ReleaseNotesIndex> ReleaseNotesFiller::takeIndex(const QString &from,
                                                               const QString &to)
{
    if (!m_index.isComplete() || from != m_from || to != m_to)
        return std::nullopt;
    return std::move(m_index);
}

ReleaseNotesFiller *ReleaseNotesFiller::of(const QTextBrowser *browser)
{
    return browser->findChild<ReleaseNotesFiller *>(QString(), Qt::FindDirectChildrenOnly);
}

bool ReleaseNotesFiller::isComplete() const
{
    return m_first == 0 && m_baseVersion == 0 && reachedEnd();
}

bool ReleaseNotesFiller::reachedEnd() const
{
    return m_read && m_last == m_items.size();
}

bool ReleaseNotesFiller::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_browser && event->type() == QEvent::KeyPress && m_bar) {
        // Home and End go to the ends of the whole notes, not of what is built.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Home || key == Qt::Key_End) {
            m_bar->triggerAction(key == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                     : QAbstractSlider::SliderToMaximum);
            return true;
        }
    }
    if (watched != m_browser && event->type() == QEvent::Resize) {
        m_marksValid = false;
        if (!m_checkTimer.isActive())
            m_checkTimer.start();
    }
    return QObject::eventFilter(watched, event);
}

// Reads lines (as TextLines reads them) until the next item is complete, the file is at its end
// or the time is up; true when there is an item to build.
bool ReleaseNotesFiller::parseItem(qint64 budgetNs)
{
    QElapsedTimer clock;
    clock.start();
    int lines = 0;
    while (m_last == m_items.size() && !m_read) {
        if (m_reader.hasMore()) {
            // the rest of a long line, a few pieces at a time
            m_reader.readMore(*m_sink, linePieces);
            if (budgetNs >= 0 && clock.nsecsElapsed() > budgetNs)
                break;
            continue;
        }
        if (m_pos >= m_data.size()) {
            m_reader.finish(*m_sink);
            m_read = true;
            break;
        }
        qsizetype end = m_data.indexOf('\n', m_pos);
        if (end < 0)
            end = m_data.size();
        qsizetype len = end - m_pos;
        if (len > 0 && m_data.at(m_pos + len - 1) == '\r')
            --len;
        m_reader.readLine(m_data, m_pos, len, *m_sink, linePieces);
        m_pos = end + 1;
        if ((++lines % 64 == 0 || len > entryPieceLimit) && budgetNs >= 0 &&
            clock.nsecsElapsed() > budgetNs)
            break;
    }
    return m_last < m_items.size();
}

// Up to `items` more items at the end, in one edit block: the document tells its layout once
// about the lot. Returns how many.
int ReleaseNotesFiller::appendPiece(int items, qint64 budgetNs)
{
    QElapsedTimer clock;
    clock.start();
    const Editing editing(*this);
    QTextCursor edit(m_doc);
    edit.beginEditBlock();
    int built = 0;
    qsizetype chars = 0;
    for (; built < items; ++built) {
        const qint64 left = budgetNs < 0 ? -1 : budgetNs - clock.nsecsElapsed();
        if (budgetNs >= 0 && (left <= 0 || chars >= pieceChars))
            break;
        if (!parseItem(left))
            break;
        // An item that would take the piece past its characters waits for the next piece,
        // unless the piece has nothing yet.
        if (budgetNs >= 0 && chars > 0 && chars + layoutWeight(m_items.at(m_last)) > pieceChars)
            break;
        const int before = m_doc->characterCount();
        m_builder.append(m_items.at(m_last));
        // An item reaches from the start of its paragraph to the next item's; the first one
        // takes the document's first block instead of adding one.
        m_length.append(m_doc->characterCount() - before + (m_length.isEmpty() ? 1 : 0));
        chars += layoutWeight(m_items.at(m_last));
        ++m_last;
        ++m_built;
        m_builtChars += m_length.constLast();
    }
    if (m_read && m_items.isEmpty() && m_baseVersion == 0)
        m_builder.finish();
    edit.endEditBlock();
    return built;
}

// Up to `items` items back in front of the document, the view kept where it is. Returns how
// many.
int ReleaseNotesFiller::prependPiece(int items)
{
    const Editing editing(*this);
    const qreal before = documentHeight();
    QTextCursor edit(m_doc);
    edit.beginEditBlock();
    int built = 0;
    qsizetype added = 0;
    for (; built < items && m_first > 0 && added < pieceChars; ++built) {
        const qsizetype weight = layoutWeight(m_items.at(m_first - 1));
        if (added > 0 && added + weight > pieceChars)
            break;
        const int chars = m_doc->characterCount();
        --m_first;
        m_builder.prepend(m_items.at(m_first));
        if (m_first == 0 && m_baseVersion == 0)
            m_builder.insertHead();
        m_length.prepend(m_doc->characterCount() - chars);
        added += weight;
        ++m_built;
        m_builtChars += m_length.constFirst();
    }
    edit.endEditBlock();
    const int grown = qRound(documentHeight() - before);
    m_top -= grown;
    scrollBy(grown);
    return built;
}

// Takes items far from the view out of the document when it holds too many.
bool ReleaseNotesFiller::trim()
{
    int excess = (m_last - m_first) - m_limit;
    if (excess <= 0 && m_doc->characterCount() > charLimit)
        excess = 1;
    if (excess <= 0)
        return false;
    const Editing editing(*this);
    const QScrollBar *bar = m_browser->verticalScrollBar();
    const int keep = screensKept * std::max(1, bar->pageStep());
    // Somewhat more than needed, so that trimming is not due again at once, but in small
    // pieces: taking items out costs Qt time too.
    const int most = std::min(excess + m_limit / 8, std::max(8, m_limit / 10));
    const int shown = m_last - m_first;
    if (bar->value() > documentHeight() / 2) {
        // Above the view: items that end more than `keep` above its top.
        int n = 0;
        int chars = 0;
        while (n < most && n + 1 < shown && topAt(chars + m_length.at(n)) < bar->value() - keep)
            chars += m_length.at(n++);
        if (n == 0)
            return false;
        const qreal before = documentHeight();
        m_builder.removeFront(chars);
        m_length.remove(0, n);
        m_first += n;
        const int shrunk = qRound(before - documentHeight());
        m_top += shrunk;
        scrollBy(-shrunk);
        return true;
    }
    // Below the view: items that start more than `keep` below its bottom.
    int from = 0;
    for (int i = 0; i < shown; ++i)
        from += m_length.at(i);
    int n = 0;
    while (n < most && n + 1 < shown) {
        const int start = from - m_length.at(shown - n - 1);
        if (topAt(start) <= bar->value() + bar->pageStep() + keep)
            break;
        from = start;
        ++n;
    }
    if (n == 0)
        return false;
    // from the end of the last item kept: its empty block after its table
    m_builder.removeBack(from - 1);
    m_length.resize(shown - n);
    m_last -= n;
    return true;
}

// Where an item starting at this position begins in the document: the top of its table (the
// paragraph in front of it lies a little differently as the document's first block).
qreal ReleaseNotesFiller::topAt(int position) const
{
    QTextCursor cursor(m_doc);
    cursor.setPosition(std::min(position + 1, m_doc->characterCount() - 1));
    QTextFrame *table = cursor.currentFrame();
    if (table == m_doc->rootFrame())
        return m_doc->documentLayout()->blockBoundingRect(cursor.block()).top();
    while (table->parentFrame() != m_doc->rootFrame())
        table = table->parentFrame();
    return m_doc->documentLayout()->frameBoundingRect(table).top();
}

// The items from the one reaching into the screen above the view to the last starting within
// two screens below it go into a fresh document, the view kept where it is.
void ReleaseNotesFiller::recycle()
{
    QScrollBar *bar = m_browser->verticalScrollBar();
    const int page = std::max(1, bar->pageStep());
    const int shown = m_last - m_first;
    int keepFrom = -1;
    int keepTo = 0;
    qreal keepTop = 0;
    int position = 0;
    for (int i = 0; i < shown; ++i) {
        const qreal top = topAt(position);
        if (top > bar->value() + 2 * page)
            break;
        position += m_length.at(i);
        const qreal next = i + 1 < shown ? topAt(position) : documentHeight();
        if (keepFrom < 0 && next > bar->value() - page) {
            keepFrom = i;
            keepTop = top;
        }
        keepTo = i + 1;
    }
    if (keepFrom < 0)
        return;
    const Editing editing(*this);
    const int offset = bar->value() - qRound(keepTop);

    auto *doc = new QTextDocument(m_browser);
    doc->setDefaultFont(m_doc->defaultFont());
    adopt(doc);
    NotesDocumentBuilder builder(doc, m_hdr);
    if (m_first + keepFrom > 0 || m_baseVersion > 0)
        builder.skipHead();
    QList<int> lengths;
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (int i = keepFrom; i < keepTo; ++i) {
        const int before = doc->characterCount();
        builder.append(m_items.at(m_first + i));
        lengths.append(doc->characterCount() - before + (lengths.isEmpty() ? 1 : 0));
    }
    edit.endEditBlock();

    QTextDocument *old = m_doc;
    m_doc = doc;
    m_builder = builder;
    m_length = lengths;
    m_first += keepFrom;
    m_last = m_first + int(lengths.size());
    m_built = int(lengths.size());
    m_builtChars = doc->characterCount();
    m_browser->setDocument(doc);
    const qreal newTop = topAt(0);
    m_top += qRound(keepTop - newTop);
    bar->setRange(0, std::max(0, qRound(documentHeight()) - m_browser->viewport()->height()));
    bar->setValue(qRound(newTop) + offset);
    new Leftovers(m_browser, {}, old);
}

// Scrolls the view by the height that content above it gained or lost, before the browser has
// caught up with the document's new size.
void ReleaseNotesFiller::scrollBy(int pixels)
{
    QScrollBar *bar = m_browser->verticalScrollBar();
    const int height = qRound(documentHeight());
    bar->setRange(0, std::max(0, height - m_browser->viewport()->height()));
    bar->setValue(bar->value() + pixels);
}

qreal ReleaseNotesFiller::documentHeight() const
{
    return m_doc->documentLayout()->documentSize().height();
}

void ReleaseNotesFiller::check()
{
    QElapsedTimer clock;
    clock.start();
    // One thing a turn: a step of the quick pass and a piece together would hold the loop up
    // for both.
    const bool indexing = !m_index.isComplete();
    auto indexStep = [this] {
        m_index.scan(m_data, indexNs);
        updateBar();
    };
    if (m_jumpTo) {
        if (indexing)
            indexStep();
        else
            jump(*std::exchange(m_jumpTo, std::nullopt));
        m_checkTimer.start();
        return;
    }
    const QScrollBar *bar = m_browser->verticalScrollBar();
    const int ahead = screensAhead * std::max(1, bar->pageStep());
    int built = 0;
    if (bar->maximum() - bar->value() < ahead && (m_last < m_items.size() || !m_read)) {
        built = appendPiece(m_piece, pieceNs);
    } else if (bar->value() < ahead && m_first > 0) {
        built = prependPiece(m_piece);
    } else if (bar->value() < ahead && m_baseVersion > 0 && !indexing) {
        extendBack();
    } else if (indexing) {
        indexStep();
    } else if (!trim()) {
        if (m_built > documentItems * m_limit || m_builtChars > documentItems * charLimit)
            recycle();
        else
            return; // all the view needs is there; the next scroll brings the filler back
    }
    // The next piece is sized after this one, so that it takes about pieceNs; it at most
    // doubles, since items differ in size.
    if (built > 0) {
        const qint64 took = std::max<qint64>(1, clock.nsecsElapsed());
        const qint64 fits = built * pieceNs / took;
        const int most = std::max(2, std::min(2 * m_piece, m_limit / 2));
        m_piece = int(std::clamp<qint64>(fits, 2, most));
        updateBar();
    }
    // Checked again once the browser knows the new size of the document.
    m_checkTimer.start();
}

void ReleaseNotesFiller::fillAll()
{
    const Editing editing(*this);
    m_index.scan(m_data, -1);
    if (m_baseVersion > 0) {
        restart(*m_index.startFor(0));
    }
    while (m_first > 0)
        prependPiece(INT_MAX);
    appendPiece(INT_MAX, -1);
}

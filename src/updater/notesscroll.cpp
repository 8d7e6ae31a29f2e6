// The scroll bar of the whole release notes, and the jumps it makes the filler do.
//
// The bar's place stands for a place in the whole notes counted in versions: version k and a
// fraction of its height. So that the bar's ends are the notes' ends, the point of the view
// that the bar's place stands for slides from the view's top (bar at its top) to its bottom
// (bar at its end): at view top T and view bottom B (places in versions, of N in all) the bar
// is at T / (T + N - B), which only grows as the view goes down. What is built is known to the
// pixel; the rest of the notes counts by its number of versions alone, so nothing built later
// moves the handle.

#include "notesdocument.h"

#include "notesfiller_p.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A jump builds at most this long before the view is shown: one step of the reader.
constexpr qint64 jumpNs = 25'000'000;
// Versions read again in front of what was read from a start of the index, when the reader
// scrolls up past it.
constexpr int backVersions = 16;
// The height of a version before any is built.
constexpr qreal defaultVersionHeight = 200;

} // namespace

NotesScrollBar::NotesScrollBar(QScrollBar *pixels)
    : QScrollBar(Qt::Vertical, pixels), m_pixels(pixels)
{
    setGeometry(pixels->rect());
    pixels->installEventFilter(this);
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        switch (action) {
        case SliderSingleStepAdd:
        case SliderSingleStepSub:
        case SliderPageStepAdd:
        case SliderPageStepSub:
            // a step moves the view by its pixels; this bar follows the view
            setSliderPosition(value());
            m_pixels->triggerAction(SliderAction(action));
            break;
        default:
            break;
        }
    });
    show();
}

bool NotesScrollBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pixels && event->type() == QEvent::Resize)
        setGeometry(m_pixels->rect());
    return QScrollBar::eventFilter(watched, event);
}

void NotesScrollBar::wheelEvent(QWheelEvent *event)
{
    QCoreApplication::sendEvent(m_pixels, event);
}

QScrollBar *ReleaseNotesFiller::scrollBar() const
{
    return m_bar;
}

int ReleaseNotesFiller::versionCount() const
{
    const int found = m_index.versions();
    if (m_index.isComplete() || m_index.scanned() == 0)
        return found;
    return std::max(found, int(std::llround(double(found) * double(m_data.size()) /
                                            double(m_index.scanned()))));
}

int ReleaseNotesFiller::versionAtTop()
{
    return int(positionAt(m_browser->verticalScrollBar()->value()));
}

// Items are read anew from the start on, into a fresh document; what was read before goes.
void ReleaseNotesFiller::restart(const ReleaseNotesIndex::Start &start)
{
    new Leftovers(m_browser, std::exchange(m_items, {}), nullptr);
    m_versions.clear();
    m_length.clear();
    m_reader = ReleaseNotesReader(m_from, m_to, start.kind);
    m_sink = std::make_unique<ItemSink>(m_items, m_versions, start.version);
    m_pos = start.offset;
    m_read = false;
    m_baseVersion = start.version;
    m_baseOffset = start.offset;
    m_first = m_last = 0;
    m_built = 0;
    m_builtChars = 0;
    // The browser shows the new document at once, empty: what goes in is laid out once, at
    // the browser's width. The one it showed goes a part at a time.
    QTextDocument *old = m_doc;
    m_doc = new QTextDocument(m_browser);
    m_doc->setDefaultFont(old->defaultFont());
    adopt(m_doc);
    m_browser->setDocument(m_doc);
    new Leftovers(m_browser, {}, old);
    m_builder = NotesDocumentBuilder(m_doc, m_hdr);
    if (m_baseVersion > 0)
        m_builder.skipHead();
}

// The versions from the start of the index some way before the first one read, read in front
// of the items: the reader has scrolled up to the first one.
bool ReleaseNotesFiller::extendBack()
{
    const ReleaseNotesIndex::Start *start =
        m_index.startFor(std::max(0, m_baseVersion - backVersions));
    if (!start || start->offset >= m_baseOffset)
        return false;
    const Editing editing(*this);
    QList<NotesItem> items;
    QList<int> versions;
    ItemSink sink(items, versions, start->version);
    ReleaseNotesReader reader(m_from, m_to, start->kind);
    // No entry table is open at the start read from before: its items are all complete there.
    for (qsizetype pos = start->offset; pos < m_baseOffset;) {
        qsizetype end = m_data.indexOf('\n', pos);
        if (end < 0 || end > m_baseOffset)
            end = m_baseOffset;
        qsizetype len = end - pos;
        if (len > 0 && m_data.at(pos + len - 1) == '\r')
            --len;
        reader.readLine(QString::fromUtf8(m_data.constData() + pos, len), sink);
        pos = end + 1;
    }
    const int n = int(items.size());
    m_items = items + m_items;
    m_versions = versions + m_versions;
    m_first += n;
    m_last += n;
    m_baseVersion = start->version;
    m_baseOffset = start->offset;
    return n > 0;
}

// Builds the notes afresh around the place of the whole bar, a screen above it included, and
// shows it.
void ReleaseNotesFiller::jump(qreal fraction)
{
    const int versions = versionCount();
    const ReleaseNotesIndex::Start *first = m_index.startFor(0);
    if (versions == 0 || !first)
        return;
    QScrollBar *pixels = m_browser->verticalScrollBar();
    const int view = std::max(1, m_browser->viewport()->height());
    const qreal height = versionHeight();
    const qreal screen = view / height;
    const qreal top = fraction * std::max<qreal>(0, versions - screen);
    const int target = std::clamp(int(top), 0, versions - 1);
    const int from = std::max(0, target - int(std::ceil(screen)) - 1);

    const Editing editing(*this);
    QElapsedTimer clock;
    clock.start();
    restart(*m_index.startFor(from));
    while (!m_read && (m_items.isEmpty() || m_versions.constLast() < from)) {
        m_last = int(m_items.size());
        parseItem(-1);
    }
    m_first = int(
        std::find_if(m_versions.cbegin(), m_versions.cend(), [from](int v) { return v >= from; }) -
        m_versions.cbegin());
    m_last = m_first;
    if (m_first > 0 || m_baseVersion > 0)
        m_builder.skipHead();
    const qreal needed = (target - from + 3 * screen + 1) * height;
    while (!reachedEnd() && documentHeight() < needed && clock.nsecsElapsed() < jumpNs) {
        if (appendPiece(m_piece, std::max<qint64>(1, jumpNs - clock.nsecsElapsed())) == 0 && m_read)
            break;
    }
    m_top = int(std::lround(from * height));
    m_units = 0; // the bar is measured again for the notes it lands in
    pixels->setRange(0, std::max(0, int(std::lround(documentHeight())) - view));
    pixels->setValue(viewFor(fraction));
    updateBar();
}

const QList<ReleaseNotesFiller::Mark> &ReleaseNotesFiller::marks()
{
    if (m_marksValid)
        return m_marks;
    m_marks.clear();
    const bool fromStart = m_baseVersion == 0 && m_first == 0;
    // the head belongs to the first version
    if (fromStart)
        m_marks.append({0, 0});
    int position = 0;
    for (int i = 0; i < m_last - m_first; ++i) {
        const int version = m_versions.at(m_first + i);
        if (m_items.at(m_first + i).isBanner() && !(fromStart && version == 0))
            m_marks.append({topAt(position), qreal(version)});
        position += m_length.at(i);
    }
    if (reachedEnd()) {
        const qreal last = m_versions.isEmpty() ? 0 : m_versions.constLast() + 1;
        m_marks.append({documentHeight(), std::max<qreal>(last, versionCount())});
    }
    m_marksValid = true;
    if (m_marks.size() >= 2 && m_marks.constLast().position > m_marks.constFirst().position)
        m_versionHeight = (m_marks.constLast().y - m_marks.constFirst().y) /
                          (m_marks.constLast().position - m_marks.constFirst().position);
    return m_marks;
}

qreal ReleaseNotesFiller::versionHeight()
{
    marks();
    return m_versionHeight > 1 ? m_versionHeight : defaultVersionHeight;
}

// The place in the whole notes, in versions, of a point of the document.
qreal ReleaseNotesFiller::positionAt(qreal y)
{
    const QList<Mark> &m = marks();
    const qreal height = versionHeight();
    if (m.isEmpty()) {
        const qreal v = m_first < m_last ? m_versions.at(m_first) : m_baseVersion;
        return v + std::clamp(y / height, 0.0, 0.999);
    }
    const auto after = std::upper_bound(m.cbegin(), m.cend(), y,
                                        [](qreal value, const Mark &k) { return value < k.y; });
    if (after == m.cbegin())
        return std::max(m.constFirst().position - 1,
                        m.constFirst().position - (m.constFirst().y - y) / height);
    const Mark &a = *(after - 1);
    if (after == m.cend()) {
        const qreal most = reachedEnd() ? a.position : a.position + 0.999;
        return std::min(most, a.position + (y - a.y) / height);
    }
    const Mark &b = *after;
    return a.position + (y - a.y) / std::max<qreal>(1e-6, b.y - a.y) * (b.position - a.position);
}

// The whole bar's place (0 to 1) with the view's top at y.
qreal ReleaseNotesFiller::fractionAt(int y)
{
    const qreal versions =
        std::max<qreal>(versionCount(), m_versions.isEmpty() ? 0 : m_versions.constLast() + 1);
    if (versions <= 0)
        return 0;
    const qreal top = positionAt(y);
    const qreal rest = versions - positionAt(y + m_browser->viewport()->height());
    if (top <= 0)
        return 0;
    return std::clamp(top / (top + std::max<qreal>(0, rest)), 0.0, 1.0);
}

// The view's top, within the document, nearest to the whole bar's place.
int ReleaseNotesFiller::viewFor(qreal fraction)
{
    int low = 0;
    int high = std::max(0, int(std::lround(documentHeight())) - m_browser->viewport()->height());
    if (fractionAt(low) >= fraction)
        return low;
    if (fractionAt(high) <= fraction)
        return high;
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (fractionAt(middle) < fraction ? low : high) = middle;
    }
    return high;
}

// The whole bar after the view: the browser's own bar itself once the whole notes are in the
// document, else the place of the view in the whole notes.
void ReleaseNotesFiller::updateBar()
{
    if (!m_bar || m_bar->isSliderDown() || m_editing > 0)
        return;
    const QScrollBar *pixels = m_browser->verticalScrollBar();
    m_settingBar = true;
    if (isComplete()) {
        m_bar->setRange(pixels->minimum(), pixels->maximum());
        m_bar->setPageStep(pixels->pageStep());
        m_bar->setSingleStep(pixels->singleStep());
        m_bar->setValue(pixels->value());
        m_settingBar = false;
        return;
    }
    const int versions = std::max(1, versionCount());
    const qreal height = versionHeight();
    // Units and page are set again only as the count of versions comes in or after a jump:
    // then the reader's finger is not on the handle.
    if (m_units == 0 || versions != m_barVersions) {
        m_units = std::clamp(int(std::lround(height)), 1, std::max(1, INT_MAX / 4 / versions));
        const qint64 whole = qint64(versions) * m_units;
        m_barPage = int(std::clamp<qint64>(
            std::llround(m_browser->viewport()->height() * m_units / height), 1, whole));
        m_barVersions = versions;
    }
    const int most = int(std::max<qint64>(0, qint64(versions) * m_units - m_barPage));
    m_bar->setRange(0, most);
    m_bar->setPageStep(m_barPage);
    m_bar->setSingleStep(std::max(1, m_barPage / 20));
    m_bar->setValue(int(std::lround(fractionAt(pixels->value()) * most)));
    m_settingBar = false;
}

// The reader moved the whole bar: the view goes there, within what is built if it can, else by
// a jump once the index is through the file.
void ReleaseNotesFiller::barMoved(int value)
{
    if (m_settingBar)
        return;
    QScrollBar *pixels = m_browser->verticalScrollBar();
    if (isComplete()) {
        pixels->setValue(value);
        return;
    }
    const qreal fraction = m_bar->maximum() > 0 ? qreal(value) / m_bar->maximum() : 0;
    if (m_index.isComplete() && fraction >= fractionAt(0) &&
        fraction <= fractionAt(pixels->maximum())) {
        pixels->setValue(viewFor(fraction));
        return;
    }
    m_jumpTo = fraction;
    if (!m_checkTimer.isActive())
        m_checkTimer.start();
}

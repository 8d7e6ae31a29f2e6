// Times the updater window on large server pages, in the working directory of a till:
//
//   bench_window lists PAGE RUNS   the update list read by retrieve_update_list() and shown
//   bench_window notes FROM TO SCREENS BYTES [html]
//                                  the window's own check fetches the release information
//                                  (BYTES long) and the update list from the server the till's
//                                  network script names; then the notes from FROM to TO are
//                                  picked twice, SCREENS screens scrolled down in between (0: to
//                                  the end, -1: the whole notes read by pressing End again and
//                                  again until the end is shown, as soon as the first paint is
//                                  over, -2: the scroll bar dragged once to its middle, the version
//                                  shown at the view's top noted)
//
// Each run builds a window shown full screen (as start-up does). The update list is put where
// the window reads it (FixedPaths, so TORVEX_TMP_DIR keeps a till's own files out of reach).
//
// Notes are measured as a user sees them: from the call of updateInfo() to the end of the first
// paint of the notes browser, to the end of the work the pick leaves for the event loop (the
// layout of the first screens, the pieces the browser adds), and the longest time the event
// loop did not run, the call itself included. A 1 ms timer watches the loop: a tick that comes
// after more than 1 ms of this thread's CPU time means the loop was busy (a tick late for other
// reasons is the machine's, not the window's). Reading the whole notes runs from the call of
// updateInfo() to the paint with the view at the end of the last version's notes (the oldest:
// the notes go newest first, as published), with the process's CPU time and its VmHWM at the end.
// With "html", the notes are shown as the window showed them before: the specified HTML read by
// Qt's importer into one document.

#include "benchutil.h"

#include "common/fixedpaths.h"
#include "updater/core/releasenotes.h"
#include "updater/core/updatelist.h"
#include "updater/notesbrowser.h"
#include "updater/notesdocument.h"
#include "updater/torvexupgrade.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTimer>
#include <QWindow>

#include <ctime>

namespace {

bool copyTo(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

double seconds(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

// Whatever the last call left to do (layouts, delayed item layout, update requests) is done
// and the window is painted.
void settleAndPaint(QWidget *w)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    w->repaint();
    QCoreApplication::processEvents();
}

TorvexUpgrade *shownWindow()
{
    const Qt::WindowFlags flags =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
    auto *w = new TorvexUpgrade(nullptr, "Booking", flags);
    w->showFullScreen();
    QElapsedTimer t;
    t.start();
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settleAndPaint(w);
    return w;
}

int lists(const QString &page, int runs)
{
    const QString updateListFile = FixedPaths::updateListFile();
    for (int run = 0; run < runs; ++run) {
        TorvexUpgrade *w = shownWindow();
        if (!copyTo(page, updateListFile)) {
            std::fprintf(stderr, "bench_window: cannot write %s\n", qPrintable(updateListFile));
            return 1;
        }
        const qint64 cpu0 = bench::selfCpuUs();
        QElapsedTimer total;
        total.start();
        QMetaObject::invokeMethod(w, "retrieve_update_list", Qt::DirectConnection);
        const double slot = seconds(total);
        settleAndPaint(w);
        const double all = seconds(total);
        const double cpu = (bench::selfCpuUs() - cpu0) / 1e6;
        const int shown = widgetNamed<QListWidget>(*w, "VersionList")->count();

        // The parser alone, on the same page.
        QFile f(page);
        f.open(QIODevice::ReadOnly | QIODevice::Text);
        QElapsedTimer p;
        p.start();
        const UpdateListResult parsed = parseUpdateList(
            f, QStringLiteral("torvex-bp-"), QStringLiteral("-i386.deb"), QString(), QString());
        const double parse = seconds(p);

        bench::result({{"run", QByteArray::number(run)},
                       {"rows", QByteArray::number(shown)},
                       {"parsed_rows", QByteArray::number(parsed.rows.size())},
                       {"total_s", bench::num(all)},
                       {"cpu_s", bench::num(cpu)},
                       {"slot_s", bench::num(slot)},
                       {"paint_s", bench::num(all - slot)},
                       {"parser_alone_s", bench::num(parse)}});
        delete w;
    }
    return 0;
}

// The notes as the window showed them before: the specified HTML read by Qt's importer.
void showAsHtml(QTextBrowser *dst, const QString &from, const QString &to)
{
    QFile file(FixedPaths::releaseInfoFile());
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    const ReleaseNotesHtml notes = renderReleaseNotes(file, from, to, QString());
    // The notes of an earlier pick (the check's own) go with their filler.
    delete ReleaseNotesFiller::of(dst);
    dst->setSearchPaths({QDir::currentPath()});
    dst->clear();
    dst->setAcceptRichText(true);
    auto *doc = new QTextDocument(dst);
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(dst->document()->defaultFont());
    doc->setHtml(notes.body);
    QTextCursor cursor(doc);
    cursor.insertFragment(QTextDocumentFragment::fromHtml(notes.head, doc));
    QTextDocument *earlier = dst->document()->parent() == dst ? dst->document() : nullptr;
    dst->setDocument(doc);
    delete earlier;
    dst->verticalScrollBar()->setValue(0);
}

// Watches the event loop with a 1 ms timer and the notes browser's paints.
class LoopWatch : public QObject
{
public:
    explicit LoopWatch(QWidget *viewport) : m_viewport(viewport)
    {
        m_clock.start();
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
        viewport->installEventFilter(this);
        m_tick.start();
    }

    qint64 now() const { return m_clock.nsecsElapsed(); }

    // A new measurement from now.
    void reset()
    {
        m_last = m_start = now();
        m_lastCpu = m_startCpu = m_busyEndCpu = threadCpuNs();
        m_maxGap = 0;
        m_lastBusyEnd = m_start;
        m_painted = false;
        m_firstPaint = -1;
    }

    // Runs the loop until it has been quiet for quietMs (and, if asked, the browser painted).
    void runUntilQuiet(qint64 quietMs, bool needPaint)
    {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            const bool quiet = now() - m_lastBusyEnd > quietMs * 1000000;
            if ((quiet && (!needPaint || m_firstPaint >= 0)) || now() - m_start > 600e9)
                loop.quit();
        });
        poll.start();
        loop.exec();
    }

    double sinceStartMs(qint64 t) const { return t < 0 ? -1 : (t - m_start) / 1e6; }
    double firstPaintMs() const { return sinceStartMs(m_firstPaint); }
    double busyEndMs() const { return sinceStartMs(m_lastBusyEnd); }
    double maxGapMs() const { return m_maxGap / 1e6; }
    // This thread's CPU time from the start to the end of the last busy stretch.
    double busyCpuMs() const { return (m_busyEndCpu - m_startCpu) / 1e6; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint)
            m_painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    static qint64 threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    void tick()
    {
        const qint64 t = now();
        const qint64 cpu = threadCpuNs();
        const qint64 gap = t - m_last;
        m_maxGap = std::max(m_maxGap, gap);
        if (cpu - m_lastCpu > 1000000) {
            m_lastBusyEnd = t;
            m_busyEndCpu = cpu;
        }
        m_lastCpu = cpu;
        // the first tick after a paint: the paint is over
        if (m_painted && m_firstPaint < 0)
            m_firstPaint = t;
        m_last = t;
    }

    QWidget *m_viewport;
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_start = 0;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_startCpu = 0;
    qint64 m_busyEndCpu = 0;
    qint64 m_maxGap = 0;
    qint64 m_lastBusyEnd = 0;
    bool m_painted = false;
    qint64 m_firstPaint = -1;
};

// Version banners in the notes document.
int bannerCount(const QTextDocument *doc)
{
    int banners = 0;
    const QColor banner(0xc0, 0xc0, 0xff);
    for (const QTextFrame *f : doc->rootFrame()->childFrames()) {
        if (f->frameFormat().background().color() == banner)
            ++banners;
    }
    return banners;
}

struct Pick
{
    double slotMs, firstPaintMs, endMs, stallMs, cpuMs, peakMb;
};

// The window's own update check against the server the till's network script names: the
// release information and the update list fetched as a till fetches them, the preselected
// version's notes shown. False, with the reason on stderr, when it does not end in the list.
bool fetchFromServer(TorvexUpgrade *w, qint64 expectedBytes)
{
    QLabel *status = widgetNamed<QLabel>(*w, "statusLabel");
    if (!w->start_check()) {
        std::fprintf(stderr, "bench_window: the network script reported no connection\n");
        return false;
    }
    QElapsedTimer t;
    t.start();
    while (!status->text().startsWith(QLatin1String("Ultima sincronizzazione")) &&
           !status->text().startsWith(QLatin1String("Errore")) && t.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (QWidget *modal = QApplication::activeModalWidget()) {
            std::fprintf(stderr, "bench_window: a box came up: %s\n",
                         qPrintable(modal->windowTitle()));
            modal->close();
            return false;
        }
    }
    const qint64 got = QFileInfo(FixedPaths::releaseInfoFile()).size();
    if (!status->text().startsWith(QLatin1String("Ultima sincronizzazione")) ||
        got != expectedBytes) {
        std::fprintf(stderr, "bench_window: the check ended with \"%s\", %lld of %lld bytes\n",
                     qPrintable(status->text()), qint64(got), qint64(expectedBytes));
        return false;
    }
    return true;
}

// Where the text lies last in the document is inside the view.
bool lastInView(QTextBrowser *browser, const QString &text)
{
    QTextDocument *doc = browser->document();
    const QTextCursor found =
        doc->find(text, doc->characterCount() - 1, QTextDocument::FindBackward);
    return !found.isNull() && browser->viewport()->rect().intersects(browser->cursorRect(found));
}

// The version whose notes the view's top shows: the banner at or above it.
QString versionAtTop(QTextBrowser *browser)
{
    static const QRegularExpression version(QStringLiteral("^\\d+\\.\\d+-\\d+$"));
    QTextBlock block = browser->cursorForPosition(QPoint(0, 0)).block();
    for (; block.isValid(); block = block.previous()) {
        if (version.match(block.text()).hasMatch())
            return block.text();
    }
    return {};
}

// The scroll bar dragged to its middle once the first screens are up: the version shown there,
// the time until the view has settled and the longest stall on the way.
int middle(TorvexUpgrade *w, QTextBrowser *browser, LoopWatch &watch, const QString &from,
           const QString &to)
{
    watch.reset();
    QMetaObject::invokeMethod(w, "updateInfo", Qt::DirectConnection, Q_ARG(QString, from),
                              Q_ARG(QString, to), Q_ARG(QString, QString()),
                              Q_ARG(QTextBrowser *, browser));
    watch.runUntilQuiet(500, true);
    // the bar the reader sees: the filler's whole-notes bar over the browser's own
    const ReleaseNotesFiller *filler = ReleaseNotesFiller::of(browser);
    QScrollBar *bar =
        filler && filler->scrollBar() ? filler->scrollBar() : browser->verticalScrollBar();
    watch.reset();
    bar->setSliderDown(true);
    bar->setSliderPosition(bar->maximum() / 2);
    bar->setSliderDown(false);
    watch.runUntilQuiet(200, false);
    settleAndPaint(browser);
    const QString shown = versionAtTop(browser);
    bench::result({{"middle_version", shown.isEmpty() ? QByteArray("none") : shown.toLatin1()},
                   {"middle_ms", QByteArray::number(watch.busyEndMs(), 'f', 1)},
                   {"middle_stall_ms", QByteArray::number(watch.maxGapMs(), 'f', 1)}});
    delete w;
    return 0;
}

int notes(const QString &from, const QString &to, int screens, qint64 expectedBytes, bool html)
{
    TorvexUpgrade *w = shownWindow();
    QTextBrowser *browser = widgetNamed<QTextBrowser>(*w, "detailBrowser");
    LoopWatch watch(browser->viewport());
    if (!fetchFromServer(w, expectedBytes))
        return 1;
    // A pick of the same file and versions as the one before takes over what that one found:
    // the notes of the newest version alone go before each measured pick, so that it reads and
    // indexes the notes afresh, as the check's own pick did; what they leave to do is over
    // before the measured pick starts.
    auto pickNewestAlone = [&] {
        QMetaObject::invokeMethod(w, "updateInfo", Qt::DirectConnection, Q_ARG(QString, to),
                                  Q_ARG(QString, to), Q_ARG(QString, QString()),
                                  Q_ARG(QTextBrowser *, browser));
        watch.reset();
        watch.runUntilQuiet(300, false);
    };
    pickNewestAlone();
    if (screens == -2)
        return middle(w, browser, watch, from, to);
    const qint64 startHwmKb = bench::procStatusKb("VmHWM");
    const qint64 cpu0 = bench::selfCpuUs();
    QElapsedTimer whole;

    // A pick: to the end of its first paint and of the work it leaves for the event loop.
    // `settle` is the quiet time that says the work is over.
    auto pick = [&](int settle) {
        const qint64 hwm0 = bench::procStatusKb("VmHWM");
        watch.reset();
        browser->viewport()->update();
        QElapsedTimer slot;
        slot.start();
        if (html)
            showAsHtml(browser, from, to);
        else
            QMetaObject::invokeMethod(w, "updateInfo", Qt::DirectConnection, Q_ARG(QString, from),
                                      Q_ARG(QString, to), Q_ARG(QString, QString()),
                                      Q_ARG(QTextBrowser *, browser));
        const double slotMs = slot.nsecsElapsed() / 1e6;
        watch.runUntilQuiet(settle, true);
        return Pick{
            slotMs,           watch.firstPaintMs(), watch.busyEndMs(),
            watch.maxGapMs(), watch.busyCpuMs(),    (bench::procStatusKb("VmHWM") - hwm0) / 1024.0};
    };

    whole.start();
    // Reading the whole notes (screens < 0) starts dragging as soon as the notes are up.
    const Pick first = pick(screens < 0 ? 5 : 500);
    const bool shown = browser->toPlainText().contains(to);
    const int builtFirst = bannerCount(browser->document());

    // Down the notes a screen at a time, as a reader would, each step left to settle; or End
    // pressed again and again until the oldest entry is in view.
    QScrollBar *bar = browser->verticalScrollBar();
    double scrollStall = 0;
    int scrolled = 0;
    QElapsedTimer scrollClock;
    scrollClock.start();
    for (; screens <= 0 || scrolled < screens; ++scrolled) {
        const ReleaseNotesFiller *filler = ReleaseNotesFiller::of(browser);
        if (bar->value() >= bar->maximum() && (!filler || filler->reachedEnd()))
            break;
        watch.reset();
        if (screens < 0) {
            QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
            QCoreApplication::sendEvent(browser, &end);
        } else {
            bar->setValue(bar->value() + bar->pageStep());
        }
        watch.runUntilQuiet(screens < 0 ? 5 : 20, false);
        scrollStall = std::max(scrollStall, watch.maxGapMs());
    }
    settleAndPaint(browser);
    const double scrollS = seconds(scrollClock);
    const double wholeS = seconds(whole);
    const double wholeCpuS = (bench::selfCpuUs() - cpu0) / 1e6;
    const qint64 endHwmKb = bench::procStatusKb("VmHWM");
    const int builtScrolled = bannerCount(browser->document());
    // The notes name their version in an entry: "(1.0-0)".
    const QString oldest = QLatin1Char('(') + from + QLatin1Char(')');
    const bool oldestInDocument = browser->toPlainText().contains(oldest);
    const bool oldestInView = lastInView(browser, oldest);

    pickNewestAlone();
    const Pick second = pick(500);

    auto ms = [](double v) { return QByteArray::number(v, 'f', 1); };
    bench::result({{"shown", shown ? "1" : "0"},
                   {"fetched_bytes", QByteArray::number(expectedBytes)},
                   {"slot_ms", ms(first.slotMs)},
                   {"first_paint_ms", ms(first.firstPaintMs)},
                   {"end_ms", ms(first.endMs)},
                   {"stall_ms", ms(first.stallMs)},
                   {"cpu_ms", ms(first.cpuMs)},
                   {"peak_mb", ms(first.peakMb)},
                   {"versions_built", QByteArray::number(builtFirst)},
                   {"screens", QByteArray::number(scrolled)},
                   {"scroll_s", bench::num(scrollS)},
                   {"scroll_stall_ms", ms(scrollStall)},
                   {"versions_in_document", QByteArray::number(builtScrolled)},
                   {"oldest_in_document", oldestInDocument ? "1" : "0"},
                   {"oldest_in_view", oldestInView ? "1" : "0"},
                   {"whole_s", bench::num(wholeS)},
                   {"whole_cpu_s", bench::num(wholeCpuS)},
                   {"whole_stall_ms", ms(std::max(first.stallMs, scrollStall))},
                   {"start_hwm_kb", QByteArray::number(startHwmKb)},
                   {"end_hwm_kb", QByteArray::number(endHwmKb)},
                   {"second_slot_ms", ms(second.slotMs)},
                   {"second_first_paint_ms", ms(second.firstPaintMs)},
                   {"second_end_ms", ms(second.endMs)},
                   {"second_stall_ms", ms(second.stallMs)},
                   {"second_cpu_ms", ms(second.cpuMs)},
                   {"hwm_kb", QByteArray::number(bench::procStatusKb("VmHWM"))}});
    delete w;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The style the program asks for when the configuration names none.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Torvex")))
        QApplication::setStyle(style);

    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("lists") && args.size() == 4)
        return lists(args.at(2), args.at(3).toInt());
    if (mode == QLatin1String("notes") && (args.size() == 6 || args.size() == 7))
        return notes(args.at(2), args.at(3), args.at(4).toInt(), args.at(5).toLongLong(),
                     args.value(6) == QLatin1String("html"));
    std::fprintf(stderr,
                 "usage: bench_window lists PAGE RUNS | notes FROM TO SCREENS BYTES [html]\n");
    return 2;
}

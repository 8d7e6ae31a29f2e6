// Times the updater window on release notes with very long entries, in the working directory
// of a till:
//
//   bench_longnotes KIND BYTES stall   the notes picked, then 20 screens scrolled down, then the
//                                      scroll bar dragged to the end until all is there: the
//                                      longest time the event loop did not run in each (the
//                                      call of updateInfo included), the end of the work, peak
//                                      memory
//   bench_longnotes KIND BYTES esci    "Esci" touched as the notes are picked: the time until
//                                      the window has closed
//
// KIND: "normal" (BYTES of ordinary notes, many versions of a few short entries each), "line"
// (one entry of one unbroken line of BYTES characters), "bold" ("<b>x</b>" repeated to BYTES),
// "words" (one entry of one line of BYTES characters of words and blanks).
//
// The window is shown full screen as start-up shows it, the file is put where the window reads
// it (FixedPaths, so TORVEX_TMP_DIR keeps a till's own files out of reach) and the notes are
// picked the way a click on a version does (updateInfo). A 1 ms timer watches the loop: a tick
// that comes after more than 1 ms of this thread's CPU time means the loop was busy.

#include "benchutil.h"

#include "common/fixedpaths.h"
#include "updater/notesdocument.h"
#include "updater/torvexupgrade.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <ctime>

namespace {

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The notes the window is given: one version block from 1.0-0 on, or many for "normal".
QByteArray releaseInfo(const QByteArray &kind, qsizetype bytes)
{
    QByteArray out;
    if (kind == "normal") {
        for (int i = 0; out.size() < bytes; ++i) {
            const QByteArray v = QByteArray::number(1 + i / 100) + '.' +
                                 QByteArray::number((i / 10) % 10) + '-' +
                                 QByteArray::number(i % 10);
            out += "********************\nV " + v +
                   " 01/02/2024\n\nB U G   F I X E D\n\n"
                   "   - Corretto il totale dello scontrino con sconto a valore\n"
                   "     quando il reparto ha l'IVA agevolata\n\n"
                   "I M P R O V E M E N T\n\n   - Ricerca articoli piu' rapida nel catalogo\n\n"
                   "N E W   F U N C T I O N\n\n   - Chiusura di cassa con riepilogo\n\n";
        }
        return out + "********************\n";
    }
    QByteArray line;
    line.reserve(bytes);
    if (kind == "line") {
        const QByteArray letters = "abcdefghijklmnopqrstuvwxyz0123456789";
        while (line.size() < bytes)
            line += letters;
    } else if (kind == "bold") {
        while (line.size() < bytes)
            line += "<b>x</b>";
    } else if (kind == "words") {
        const char *words[] = {"scontrino ", "cassa ",  "reparto ", "stampante ",
                               "IVA ",       "totale ", "sconto ",  "catalogo "};
        for (int i = 0; line.size() < bytes; ++i)
            line += words[(i * 7 + i / 3) % 8];
    } else {
        return {};
    }
    line.truncate(bytes);
    return "********************\nV 1.0-0 01/02/2024\n\nN E W   F U N C T I O N\n\n   - " + line +
           "\n\n********************\n";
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
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    w->repaint();
    QCoreApplication::processEvents();
    return w;
}

void pick(TorvexUpgrade *w, QTextBrowser *browser)
{
    QMetaObject::invokeMethod(w, "updateInfo", Qt::DirectConnection,
                              Q_ARG(QString, QStringLiteral("1.0-0")),
                              Q_ARG(QString, QStringLiteral("99.9-9")), Q_ARG(QString, QString()),
                              Q_ARG(QTextBrowser *, browser));
}

// Watches the event loop with a 1 ms timer.
class LoopWatch : public QObject
{
public:
    LoopWatch()
    {
        m_clock.start();
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
        m_tick.start();
    }

    qint64 now() const { return m_clock.nsecsElapsed(); }
    void reset()
    {
        m_last = m_start = m_lastBusyEnd = now();
        m_lastCpu = threadCpuNs();
        m_maxGap = 0;
    }
    // Runs the loop until it has been quiet for quietMs.
    void runUntilQuiet(qint64 quietMs)
    {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (now() - m_lastBusyEnd > quietMs * 1000000 || now() - m_start > 300e9)
                loop.quit();
        });
        poll.start();
        loop.exec();
    }
    double maxGapMs() const { return m_maxGap / 1e6; }
    double busyEndMs() const { return (m_lastBusyEnd - m_start) / 1e6; }

private:
    void tick()
    {
        const qint64 t = now();
        const qint64 cpu = threadCpuNs();
        m_maxGap = std::max(m_maxGap, t - m_last);
        if (cpu - m_lastCpu > 1000000)
            m_lastBusyEnd = t;
        m_lastCpu = cpu;
        m_last = t;
    }

    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_start = 0;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_maxGap = 0;
    qint64 m_lastBusyEnd = 0;
};

int stall(TorvexUpgrade *w, QTextBrowser *browser)
{
    LoopWatch watch;
    watch.reset();
    watch.runUntilQuiet(300);

    const qint64 hwm0 = bench::procStatusKb("VmHWM");
    watch.reset();
    QElapsedTimer call;
    call.start();
    pick(w, browser);
    const double callMs = call.nsecsElapsed() / 1e6;
    watch.runUntilQuiet(500);
    const double pickStall = watch.maxGapMs();
    const double endMs = watch.busyEndMs();

    // Down the notes a screen at a time, as a reader would.
    QScrollBar *bar = browser->verticalScrollBar();
    double scrollStall = 0;
    int screens = 0;
    for (; screens < 20; ++screens) {
        const ReleaseNotesFiller *filler = ReleaseNotesFiller::of(browser);
        if (bar->value() >= bar->maximum() && (!filler || filler->reachedEnd()))
            break;
        watch.reset();
        bar->setValue(bar->value() + bar->pageStep());
        watch.runUntilQuiet(20);
        scrollStall = std::max(scrollStall, watch.maxGapMs());
    }
    // Then the scroll bar dragged to the end again and again, until the last entry is there.
    double endStall = 0;
    int drags = 0;
    for (; drags < 5000; ++drags) {
        const ReleaseNotesFiller *filler = ReleaseNotesFiller::of(browser);
        if (bar->value() >= bar->maximum() && (!filler || filler->reachedEnd()))
            break;
        watch.reset();
        bar->setValue(bar->maximum());
        watch.runUntilQuiet(5);
        endStall = std::max(endStall, watch.maxGapMs());
    }
    const double peak = (bench::procStatusKb("VmHWM") - hwm0) / 1024.0;
    auto ms = [](double v) { return QByteArray::number(v, 'f', 1); };
    bench::result({{"call_ms", ms(callMs)},
                   {"stall_ms", ms(std::max(pickStall, callMs))},
                   {"end_ms", ms(endMs)},
                   {"screens", QByteArray::number(screens)},
                   {"scroll_stall_ms", ms(scrollStall)},
                   {"drags", QByteArray::number(drags)},
                   {"end_stall_ms", ms(endStall)},
                   {"peak_mb", ms(peak)},
                   {"chars", QByteArray::number(browser->document()->characterCount())}});
    return 0;
}

// "Esci" touched as the pick starts: the touch waits in the queue while the window is busy.
int esci(TorvexUpgrade *w, QTextBrowser *browser)
{
    auto *exit = widgetNamed<QPushButton>(*w, "exitButton");
    const QPointF at = QPointF(exit->rect().center());
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::postEvent(exit,
                                new QMouseEvent(QEvent::MouseButtonPress, at, exit->mapToGlobal(at),
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(exit, new QMouseEvent(QEvent::MouseButtonRelease, at,
                                                      exit->mapToGlobal(at), Qt::LeftButton,
                                                      Qt::NoButton, Qt::NoModifier));
    pick(w, browser);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!w->isVisible() || clock.elapsed() > 300000)
            loop.quit();
    });
    poll.start();
    loop.exec();
    const double closedMs = clock.nsecsElapsed() / 1e6;
    bench::result({{"esci_ms", QByteArray::number(closedMs, 'f', 1)},
                   {"closed", w->isVisible() ? "0" : "1"}});
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Torvex")))
        QApplication::setStyle(style);
    // The pick must not end the program when Esci closes the window.
    app.setQuitOnLastWindowClosed(false);

    const QStringList args = QCoreApplication::arguments();
    const QByteArray info =
        args.size() == 4 ? releaseInfo(args.at(1).toLatin1(), args.at(2).toLongLong()) : "";
    const QString mode = args.value(3);
    if (info.isEmpty() || (mode != QLatin1String("stall") && mode != QLatin1String("esci"))) {
        std::fprintf(stderr, "usage: bench_longnotes normal|line|bold|words BYTES stall|esci\n");
        return 2;
    }
    QFile file(FixedPaths::releaseInfoFile());
    QFile::remove(file.fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(info) != info.size()) {
        std::fprintf(stderr, "bench_longnotes: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    file.close();

    TorvexUpgrade *w = shownWindow();
    auto *browser = widgetNamed<QTextBrowser>(*w, "detailBrowser");
    const int status = mode == QLatin1String("stall") ? stall(w, browser) : esci(w, browser);
    QFile::remove(file.fileName());
    delete w;
    return status;
}

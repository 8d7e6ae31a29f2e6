// Times the updater window on large server pages, in the working directory of a till:
//
//   bench_window lists PAGE RUNS       the update list read by retrieve_update_list() and shown
//   bench_window notes FILE FROM TO RUNS  the release notes from FROM to TO rendered by
//                                        updateInfo() into the window's notes browser and shown
//
// Each run builds a fresh window shown full screen (as start-up does), puts the page where the
// window reads it ("/tmp/tvx_update_list", "/tmp/tvx_release_info") and calls the window's own
// slot by name. "Shown" means the window has processed the events the call left and has been
// painted. For the breakdown, the page is also read by the parser alone.

#include "benchutil.h"

#include "updater/core/releasenotes.h"
#include "updater/core/updatelist.h"
#include "updater/notesbrowser.h"
#include "updater/torvexupgrade.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBrowser>
#include <QWindow>

namespace {

const QString updateListFile = QStringLiteral("/tmp/tvx_update_list");
const QString releaseInfoFile = QStringLiteral("/tmp/tvx_release_info");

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

int notes(const QString &file, const QString &from, const QString &to, int runs)
{
    for (int run = 0; run < runs; ++run) {
        TorvexUpgrade *w = shownWindow();
        if (!copyTo(file, releaseInfoFile)) {
            std::fprintf(stderr, "bench_window: cannot write %s\n", qPrintable(releaseInfoFile));
            return 1;
        }
        QTextBrowser *browser = widgetNamed<QTextBrowser>(*w, "detailBrowser");
        const qint64 cpu0 = bench::selfCpuUs();
        QElapsedTimer total;
        total.start();
        QMetaObject::invokeMethod(w, "updateInfo", Qt::DirectConnection, Q_ARG(QString, from),
                                  Q_ARG(QString, to), Q_ARG(QString, QString()),
                                  Q_ARG(QTextBrowser *, browser));
        const double slot = seconds(total);
        settleAndPaint(w);
        const double all = seconds(total);
        const double cpu = (bench::selfCpuUs() - cpu0) / 1e6;
        const QString text = browser->toPlainText();
        const bool complete = text.contains(from) && text.contains(to);

        QFile f(file);
        f.open(QIODevice::ReadOnly | QIODevice::Text);
        QElapsedTimer r;
        r.start();
        const ReleaseNotesHtml html = renderReleaseNotes(f, from, to, QString());
        const double render = seconds(r);

        bench::result(
            {{"run", QByteArray::number(run)},
             {"complete", complete ? "1" : "0"},
             {"blocks", QByteArray::number(browser->document()->blockCount())},
             {"html_kb", QByteArray::number((html.head.size() + html.body.size()) / 1024)},
             {"total_s", bench::num(all)},
             {"cpu_s", bench::num(cpu)},
             {"slot_s", bench::num(slot)},
             {"paint_s", bench::num(all - slot)},
             {"renderer_alone_s", bench::num(render)}});
        delete w;
    }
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
    if (mode == QLatin1String("notes") && args.size() == 6)
        return notes(args.at(2), args.at(3), args.at(4), args.at(5).toInt());
    std::fprintf(stderr, "usage: bench_window lists PAGE RUNS | notes FILE FROM TO RUNS\n");
    return 2;
}

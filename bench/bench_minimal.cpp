// The references of the window figures: the least a Qt widgets program built the same way
// (same compiler, flags and build type) does for the same result, on the same display.
//
//   bench_minimal start        a full-screen window with one label, given the whole screen
//                              as the program's is (no window manager); when its first paint is
//                              over, the wall-clock time (nanoseconds since the epoch) goes to
//                              the file named by BENCH_PAINT_FILE and the program ends
//   bench_minimal list PAGE    the update list's rows (version, date, link) taken out of PAGE
//                              with one regular expression into a QListWidget of a full-screen
//                              window, from reading the file to the end of the paint

#include "benchutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>

namespace {

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) : m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window) {
            m_seen = true;
            // Runs once the paint, and the flush to the screen it belongs to, are done.
            QTimer::singleShot(0, this, [this] {
                QFile out(qEnvironmentVariable("BENCH_PAINT_FILE"));
                if (out.open(QIODevice::WriteOnly))
                    out.write(QByteArray::number(
                                  qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count())) +
                              ' ' + bench::sizeText(m_window));
                out.close();
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    bool m_seen = false;
};

int start()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Aggiornamenti"), &window));
    FirstPaint probe(&window);
    qApp->installEventFilter(&probe);
    // The whole screen, as the program's window gets it (bench_start): Xvfb has no window
    // manager to do it.
    window.setGeometry(window.screen()->geometry());
    window.showFullScreen();
    return QApplication::exec();
}

int list(const QString &path)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QListWidget(&window);
    layout->addWidget(view);
    window.showFullScreen();
    QElapsedTimer wait;
    wait.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();

    const qint64 cpu0 = bench::selfCpuUs();
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 1;
    const QString page = QString::fromUtf8(file.readAll());
    // A row as the server writes it: version cell, link cell, architecture cell, date cell.
    static const QRegularExpression row(
        QStringLiteral("<tr>\\n<td>([^<]*)</td>\\n<td><a "
                       "href='([^']*)'>[^\\n]*\\n<td>[^\\n]*\\n<td>([^<]*)</td>"));
    QStringList texts;
    for (auto it = row.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        texts << m.captured(1) + QLatin1Char(' ') + m.captured(3);
    }
    view->addItems(texts);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    window.repaint();
    QCoreApplication::processEvents();
    bench::result({{"rows", QByteArray::number(view->count())},
                   {"total_s", bench::num(clock.nsecsElapsed() / 1e9)},
                   {"cpu_s", bench::num((bench::selfCpuUs() - cpu0) / 1e6)}});
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.value(1) == QLatin1String("start") && args.size() == 2)
        return start();
    if (args.value(1) == QLatin1String("list") && args.size() == 3)
        return list(args.at(2));
    std::fprintf(stderr, "usage: bench_minimal start | list PAGE\n");
    return 2;
}

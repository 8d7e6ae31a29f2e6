// The program's own start-up sequence (the same runUpgrade() that main.cpp calls), with one
// probe: when the updater window's first paint is over, the wall-clock time (nanoseconds since
// the epoch, as `date +%s%N` prints it) is written to the file named by BENCH_PAINT_FILE.
// bench/run starts it like the real program and reads that file. The window is given the whole
// screen as a window manager gives a full-screen window (Xvfb has none).

#include "benchutil.h"

#include "startup/startup.h"
#include "updater/torvexupgrade.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace {

class FirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Xvfb has no window manager to give a full-screen window the whole screen, as a
        // till's does: done here when the window is shown, before its first paint.
        if (!m_shown && event->type() == QEvent::Show && qobject_cast<TorvexUpgrade *>(watched)) {
            m_shown = true;
            auto *window = static_cast<QWidget *>(watched);
            if (window->isFullScreen())
                window->setGeometry(window->screen()->geometry());
        }
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<TorvexUpgrade *>(static_cast<QWidget *>(watched)->window())) {
            m_seen = true;
            // Runs once the paint, and the flush to the screen it belongs to, are done.
            QWidget *window = static_cast<QWidget *>(watched)->window();
            QTimer::singleShot(0, this, [window] {
                QFile out(qEnvironmentVariable("BENCH_PAINT_FILE"));
                if (out.open(QIODevice::WriteOnly))
                    out.write(QByteArray::number(
                                  qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count())) +
                              ' ' + bench::sizeText(window));
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_shown = false;
    bool m_seen = false;
};

void installProbe()
{
    qApp->installEventFilter(new FirstPaint(qApp));
}
Q_COREAPP_STARTUP_FUNCTION(installProbe)

} // namespace

int main(int argc, char **argv)
{
    return runUpgrade(argc, argv);
}

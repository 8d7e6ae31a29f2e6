#include "startup.h"

#include "catalogue.h"
#include "common/globals.h"
#include "common/installsettings.h"
#include "common/runlog.h"
#include "config/configquery.h"
#include "dbconnect.h"
#include "hostid.h"
#include "updater/torvexupgrade.h"

#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

#include <memory>

namespace {

// Qt 6 ends the event loop only when a visible window closes. The updater may close its
// window without ever having shown it (critical mode), so the loop also ends when a close
// leaves no visible top-level window behind.
class CloseWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            QTimer::singleShot(0, qApp, [] {
                const QWidgetList windows = QApplication::topLevelWidgets();
                for (const QWidget *w : windows) {
                    if (w->isVisible())
                        return;
                }
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

// Lets the window be drawn before the check starts, without busy waiting.
void paintWait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int runUpgrade(int argc, char **argv)
{
    QApplication app(argc, argv); // consumes the toolkit's own options from argv
    // From here on every debug and warning line also goes to the technician's log.
    RunLog log(InstallSettings::instance().logFile());
    QTranslator translator;
    (void)loadCatalogue(translator, QLocale().name());
    QCoreApplication::installTranslator(&translator);

    QString iniFile = QStringLiteral("torvexdb.ini");
    if (argc > 1)
        iniFile = QString::fromLocal8Bit(argv[1]) + QStringLiteral(".ini");
    qDebug("Using ini file %s", iniFile.toLocal8Bit().constData());

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        screenWidth = screen->virtualGeometry().width();
        screenHeight = screen->virtualGeometry().height();
    }

    if (!connectDatabase(iniFile)) {
        log.outcome(QStringLiteral("failed: no database connection, the set-up was left"), 0);
        return 0;
    }

    hostId = readHostId();

    ConfigQuery config;
    QString styleName = config.getString(QStringLiteral("AppStyle"), QString());
    qDebug("DB Style: [%s]", styleName.toLocal8Bit().constData());
    if (styleName.isEmpty())
        styleName = QStringLiteral("Torvex");
    if (QStyle *style = QStyleFactory::create(styleName)) {
        qDebug("Using Application Style %s", styleName.toLocal8Bit().constData());
        QApplication::setStyle(style);
    }

    // Top-level, custom frame with a normal border and a title bar, kept above other windows.
    const Qt::WindowFlags flags =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
    auto *window = new TorvexUpgrade(nullptr, "Booking", flags); // lives until the process ends
    CloseWatcher closeWatcher;
    window->installEventFilter(&closeWatcher);

    const bool critical = argc > 2 && qstrcmp(argv[2], "critical") == 0;
    if (critical) {
        window->check_critical(true);
    } else {
        qDebug("Before show ....");
        window->showFullScreen();
        window->update();
        paintWait(200);
    }

    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);

    const bool started = window->start_check();
    if (!started && critical) {
        log.outcome(window->outcome(), 1);
        return 1;
    }
    const int code = QApplication::exec();
    const int status = code != 0 ? code : window->is_completed() ? 0 : 1;
    log.outcome(window->outcome(), status);
    return status;
}

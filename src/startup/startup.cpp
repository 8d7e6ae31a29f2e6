#include "startup.h"
#include "updater/core/runoutcome.h"

#include "catalogue.h"
#include "commandline.h"
#include "common/globals.h"
#include "common/installsettings.h"
#include "common/runlog.h"
#include "config/configquery.h"
#include "config/shopid.h"
#include "dbconnect.h"
#include "fetch/runreport.h"
#include "hostid.h"
#include "terminationsignals.h"
#include "updater/torvexupgrade.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QEventLoop>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <optional>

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

// A termination signal ends the run the way "Esci" does. An open box or dialog is answered
// first, as the operator would close it; while the installer runs the run waits for it,
// since a package tool stopped halfway leaves the system worse than either version.
class RunEnder : public QObject
{
public:
    explicit RunEnder(TerminationSignals &termination)
    {
        connect(&termination, &TerminationSignals::received, this, &RunEnder::onSignal);
    }
    void setWindow(TorvexUpgrade *window) { m_window = window; }
    bool requested() const { return TerminationSignals::first() != 0; }
    // What the outcome line says before the window's own words.
    QString outcomePrefix() const
    {
        return requested() ? QStringLiteral("ended by %1: ")
                                 .arg(TerminationSignals::name(TerminationSignals::first()))
                           : QString();
    }
    // Ends the run now, outside the event loop (the window exists and no installer runs).
    void endNow()
    {
        if (m_window)
            m_window->end_run();
    }

private:
    void onSignal(int signalNumber)
    {
        qWarning("%s received: ending the run", qPrintable(TerminationSignals::name(signalNumber)));
        if (!m_trying)
            tryEnd();
    }
    void tryEnd()
    {
        m_trying = false;
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            retry(50);
            return;
        }
        // Before the window exists start-up looks at requested() itself.
        if (!m_window)
            return;
        if (!m_window->end_run()) {
            if (!m_waitNoted)
                qWarning("The run ends once the installer has finished");
            m_waitNoted = true;
            retry(200);
        }
    }
    void retry(int ms)
    {
        m_trying = true;
        QTimer::singleShot(ms, this, &RunEnder::tryEnd);
    }

    TorvexUpgrade *m_window = nullptr;
    bool m_trying = false;
    bool m_waitNoted = false;
};

// Tells the vendor what the run came to (update/report), before its outcome line: the run's
// end waits for it RunReport::boundMs at most.
void reportRun(RunReport &report, TorvexUpgrade *window, bool critical)
{
    if (!InstallSettings::instance().report())
        return;
    const RunFacts facts =
        report.facts(window->versionChoice().installedVersion(),
                     window->versionChoice().selectedVersion(), critical, window->outcome());
    if (facts.outcome == RunFacts::Outcome::None)
        return;
    const QString shop = shopId();
    if (shop.isEmpty()) {
        qDebug("Run report: no shop id in the configuration store");
        return;
    }
    QEventLoop wait;
    QObject::connect(&report, &RunReport::finished, &wait, [&wait](int sent, int queued) {
        qDebug("Run report: %d sent, %d queued", sent, queued);
        wait.quit();
    });
    report.send(reportQuery(facts, shop, hostId, QDateTime::currentSecsSinceEpoch()),
                window->serverHost(), InstallSettings::instance().updatePort(),
                window->shopCache());
    wait.exec();
}

// Before anything opens a display, a file or the database: the program's own options.
// Returns the exit status when the command line ends the program here.
std::optional<int> answerCommandLine(int argc, char **argv)
{
    const CommandLine line = parseCommandLine(argumentsOf(argc, argv));
    const QString program = QStringLiteral("torvex-upgrade");
    switch (line.action) {
    case CommandLine::Action::Run:
        return std::nullopt;
    case CommandLine::Action::Help:
        std::fputs(usageText(program).toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Invalid:
        std::fprintf(stderr, "torvex-upgrade: unknown option '%s'\n\n%s",
                     line.invalid.toLocal8Bit().constData(),
                     usageText(program).toLocal8Bit().constData());
        return 2;
    }
    return std::nullopt;
}

} // namespace

int runUpgrade(int argc, char **argv)
{
    if (const std::optional<int> status = answerCommandLine(argc, argv)) {
        std::fflush(stdout);
        return *status;
    }

    QApplication app(argc, argv); // consumes the toolkit's own options from argv
    // From here on every debug and warning line also goes to the technician's log.
    RunLog log(InstallSettings::instance().logFile(), InstallSettings::instance().logMaxBytes());
    TerminationSignals termination;
    RunEnder ender(termination);
    if (const QString problem = InstallSettings::instance().problem(); !problem.isEmpty())
        qWarning("Settings file not read, the built-in values apply: %s", qPrintable(problem));
    QTranslator translator;
    const QString localeName = QLocale().name();
    (void)loadCatalogue(translator, localeName);
    QCoreApplication::installTranslator(&translator);
    // Figures read as the texts around them: "0.1 MB" in English, "0,1 MB" in Italian.
    QLocale::setDefault(catalogueLocale(translator));

    // The positions count what the toolkit left, less the options it leaves under another
    // platform than its own (an X11 option under "offscreen").
    const QStringList args = parseCommandLine(argumentsOf(argc, argv)).positional;
    QString iniFile = QStringLiteral("torvexdb.ini");
    if (!args.isEmpty())
        iniFile = args.at(0) + QStringLiteral(".ini");
    qDebug("Using ini file %s", iniFile.toLocal8Bit().constData());
    // Said after the run's first line, which names the ini file.
    qDebug("%s", qPrintable(catalogueReport(translator, localeName)));

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        screenWidth = screen->virtualGeometry().width();
        screenHeight = screen->virtualGeometry().height();
    }

    if (!connectDatabase(iniFile)) {
        log.outcome(ender.outcomePrefix() + RunOutcome::noDatabase(), 0);
        return 0;
    }
    if (ender.requested()) {
        log.outcome(ender.outcomePrefix() + RunOutcome::leftBeforeTheCheckBegan(), 1);
        return 1;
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
    ender.setWindow(window);
    RunReport report;
    report.watch(window->updateCheck(), window->packageDownload(), window->installRun());

    const bool critical = args.size() > 1 && args.at(1) == QLatin1String("critical");
    if (critical) {
        window->check_critical(true);
    } else {
        qDebug("Before show ....");
        window->showFullScreen();
        window->update();
        paintWait(200);
    }

    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);

    // A signal that came while the window was drawn or the check started: the event loop
    // would not end for it any more.
    const bool started = !ender.requested() && window->start_check();
    if (ender.requested()) {
        ender.endNow();
        const int status = window->is_completed() ? 0 : 1;
        reportRun(report, window, critical);
        log.outcome(ender.outcomePrefix() + window->outcome(), status);
        return status;
    }
    if (!started && critical) {
        reportRun(report, window, critical);
        log.outcome(window->outcome(), 1);
        return 1;
    }
    const int code = QApplication::exec();
    const int status = code != 0 ? code : window->is_completed() ? 0 : 1;
    reportRun(report, window, critical);
    log.outcome(ender.outcomePrefix() + window->outcome(), status);
    return status;
}

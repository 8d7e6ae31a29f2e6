// The updater window's own CPU time while the installer runs. In the working directory of a
// till prepared by bench/run (network script, last_update.info, finalize_upgrade), against the
// local update server that script names, with the signature settings and the stand-ins for
// apt and gdebi given through the environment (TORVEX_UPGRADE_CONF, PATH, FAKE_GDEBI_STREAM or
// FAKE_GDEBI_SLEEP):
// the window checks for updates, "Installa" is pressed through the window's slot, and the run
// ends when the window reports the installation completed. Message boxes are answered with
// their default button from a timer.
//
// With BENCH_DB_PORT and BENCH_DB_NAME the window's configuration reads go to that database
// (as after start-up); without them they fail and give their defaults. As in the program, every
// debug line also goes to the technician's log (the log/file setting, in the till), which the
// runs leave in place. BENCH_INSTALL_LIMIT_S bounds the whole run (default 120 s).
//
// Besides the window's CPU time, the result has the process's and the log's figures at the end:
// VmHWM, and the size of the log file.

#include "benchdb.h"
#include "benchutil.h"

#include "common/globals.h"
#include "common/installsettings.h"
#include "common/runlog.h"
#include "updater/torvexupgrade.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

namespace {

struct Mark
{
    qint64 wallNs = -1;
    qint64 cpuUs = -1;
};

Mark mark(const QElapsedTimer &clock)
{
    return {clock.nsecsElapsed(), bench::selfCpuUs()};
}

} // namespace

int main(int argc, char **argv)
{
    const Mark processStart{0, bench::selfCpuUs()};
    QApplication app(argc, argv);
    RunLog log(InstallSettings::instance().logFile());
    const int limitS = qEnvironmentVariableIntValue("BENCH_INSTALL_LIMIT_S");
    const qint64 limitMs = qint64(limitS > 0 ? limitS : 120) * 1000;
    QElapsedTimer clock;
    clock.start();
    const bool db = bench::openDatabase("bench_install");
    hostId = 3;
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Torvex")))
        QApplication::setStyle(style);

    const Qt::WindowFlags flags =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
    TorvexUpgrade window(nullptr, "Booking", flags);
    window.showFullScreen();

    enum class Stage
    {
        Browsing,
        Downloading,
        Installing,
        Finishing,
        Done,
        Failed
    };
    Stage stage = Stage::Browsing;
    QString failure;
    QStringList boxes;
    Mark installStart, installerRunning, installerEnded, installDone;

    // Looked up once: a search of the widget tree at every poll would be counted as the
    // window's own work.
    auto *installBtn = widgetNamed<QPushButton>(window, "installBtn");
    auto *statusLabel = widgetNamed<QLabel>(window, "statusLabel");
    auto *installLabel = widgetNamed<QLabel>(window, "installLabel");
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (stage == Stage::Installing && installerEnded.wallNs < 0)
                installerEnded = mark(clock); // install_done() shows its box at once
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                boxes << box->windowTitle();
                QAbstractButton *press = box->defaultButton();
                if (!press && !box->buttons().isEmpty())
                    press = box->buttons().constFirst();
                if (press)
                    press->click();
                else
                    box->reject();
            } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                boxes << dialog->windowTitle();
                dialog->reject();
            } else {
                modal->close();
            }
            return;
        }
        const qint64 elapsedMs = clock.elapsed();
        switch (stage) {
        case Stage::Browsing:
            if (installBtn->isEnabled() &&
                statusLabel->text().startsWith(QLatin1String("Ultima sincronizzazione"))) {
                stage = Stage::Downloading;
                installStart = mark(clock);
                QMetaObject::invokeMethod(&window, "install_clicked", Qt::QueuedConnection);
            } else if (elapsedMs > 30000) {
                failure = QStringLiteral("no installable version shown: ") + statusLabel->text();
            }
            break;
        case Stage::Downloading:
            if (installLabel->text() == QLatin1String("Installazione in corso")) {
                stage = Stage::Installing;
                installerRunning = mark(clock);
            } else if (boxes.contains(QLatin1String("Download del aggiornamento"))) {
                failure = QStringLiteral("download or signature check failed");
            }
            break;
        case Stage::Installing:
        case Stage::Finishing:
            if (window.is_completed()) {
                installDone = mark(clock);
                if (installerEnded.wallNs < 0)
                    installerEnded = installDone;
                stage = Stage::Done;
                QCoreApplication::quit();
            } else if (installLabel->text() == QLatin1String("Installazione fallita")) {
                failure = QStringLiteral("the installer failed");
            }
            break;
        case Stage::Done:
        case Stage::Failed:
            break;
        }
        if (stage != Stage::Done && elapsedMs > limitMs)
            failure = QStringLiteral("no result within %1 s").arg(limitMs / 1000);
        if (!failure.isEmpty()) {
            stage = Stage::Failed;
            QCoreApplication::exit(1);
        }
    });
    poll.start();

    QTimer::singleShot(0, &window, [&] {
        if (!window.start_check()) {
            failure = QStringLiteral("the network script reported no connection");
            stage = Stage::Failed;
            QCoreApplication::exit(1);
        }
    });
    QCoreApplication::exec();
    poll.stop();
    const Mark processEnd = mark(clock);

    if (stage != Stage::Done) {
        std::fprintf(stderr, "bench_install: %s (boxes: %s)\n", qPrintable(failure),
                     qPrintable(boxes.join(QStringLiteral(", "))));
        return 1;
    }
    auto wallS = [](const Mark &a, const Mark &b) { return (b.wallNs - a.wallNs) / 1e9; };
    auto cpuS = [](const Mark &a, const Mark &b) { return (b.cpuUs - a.cpuUs) / 1e6; };
    bench::result(
        {{"db", db ? "1" : "0"},
         {"wall_s", bench::num(wallS(installStart, installDone))},
         {"cpu_s", bench::num(cpuS(installStart, installDone))},
         {"installer_wall_s", bench::num(wallS(installerRunning, installerEnded))},
         {"installer_cpu_s", bench::num(cpuS(installerRunning, installerEnded))},
         {"process_cpu_s", bench::num(cpuS(processStart, processEnd))},
         {"process_wall_s", bench::num(processEnd.wallNs / 1e9)},
         {"hwm_kb", QByteArray::number(bench::procStatusKb("VmHWM"))},
         {"log_bytes", QByteArray::number(QFileInfo(log.filePath()).size())},
         {"boxes",
          boxes.join(QLatin1Char('|')).replace(QLatin1Char(' '), QLatin1Char('_')).toUtf8()}});
    return 0;
}

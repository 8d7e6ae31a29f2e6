// One update of a till through the real window, timed from "Installa" to the moment the
// package is installable: in place, signature and version checked, the installer started. Run
// by bench/delta_line.py in the working directory of a till it prepared (network script,
// last_update.info, finalize_upgrade), against the update server that script names, with the
// signature and cache settings and the stand-in installer given through the environment
// (TORVEX_UPGRADE_CONF, PATH).
//
//   bench_delta [INSTALLED_PACKAGE]
//
// With INSTALLED_PACKAGE the till keeps that file as the copy of its installed package first,
// as after its last installation, so that a delta can apply to it. The program's own log lines
// mark the stages (delta asked, rebuilt, installer started); they also go to stderr.
// Message boxes are answered with their default button.

#include "benchdb.h"
#include "benchutil.h"

#include "common/globals.h"
#include "fetch/packagedownload.h"
#include "fetch/packagedownloadcache.h"
#include "updater/torvexupgrade.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>

namespace {

QElapsedTimer *clock_ = nullptr;
qint64 clickedNs = -1;
// Stage marks in ns since "Installa", -1 when not seen.
qint64 installerNs = -1;
bool deltaRefused = false, resumed = false, startedOver = false;
int answers = 0;
QtMessageHandler previous = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (clock_ && clickedNs >= 0) {
        const qint64 now = clock_->nsecsElapsed() - clickedNs;
        if (message.startsWith(QLatin1String("QProcess.start")) && installerNs < 0)
            installerNs = now;
        else if (message.startsWith(QLatin1String("Delta not used")))
            deltaRefused = true;
        else if (message.startsWith(QLatin1String("Transfer of "))) {
            if (message.contains(QLatin1String(": HTTP ")))
                ++answers;
            if (message.contains(QLatin1String(": HTTP 206")))
                resumed = true;
            if (message.contains(QLatin1String("(started over)")))
                startedOver = true;
        }
    }
    previous(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    clock_ = &clock;
    previous = qInstallMessageHandler(onMessage);
    const bool db = bench::openDatabase("bench_delta");
    hostId = 3;
    if (argc > 1 && !PackageDownloadCache::keepInstalledCopy(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "bench_delta: cannot keep %s as the installed copy\n", argv[1]);
        return 1;
    }

    TorvexUpgrade window(nullptr, "Booking", Qt::Window);
    window.showFullScreen();
    auto *installBtn = widgetNamed<QPushButton>(window, "installBtn");
    auto *statusLabel = widgetNamed<QLabel>(window, "statusLabel");
    auto *installLabel = widgetNamed<QLabel>(window, "installLabel");
    QString failure;
    QStringList boxes;
    bool done = false;
    // The handler's own signals: when the rebuild starts, and how the download ended.
    qint64 rebuildNs = -1, downloadedNs = -1;
    bool viaDelta = false;
    auto *download = window.findChild<PackageDownload *>();
    if (!download)
        qFatal("the window has no package download");
    QObject::connect(download, &PackageDownload::rebuilding, &app,
                     [&] { rebuildNs = clock.nsecsElapsed() - clickedNs; });
    QObject::connect(download, &PackageDownload::finished, &app, [&](const DownloadResult &result) {
        downloadedNs = clock.nsecsElapsed() - clickedNs;
        viaDelta = result.viaDelta;
    });

    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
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
        if (clickedNs < 0) {
            if (installBtn->isEnabled() &&
                statusLabel->text().startsWith(QLatin1String("Ultima sincronizzazione"))) {
                clickedNs = clock.nsecsElapsed();
                QMetaObject::invokeMethod(&window, "install_clicked", Qt::QueuedConnection);
            } else if (clock.elapsed() > 30000) {
                failure = QStringLiteral("no installable version shown: ") + statusLabel->text();
            }
        } else if (window.is_completed()) {
            done = true;
            QCoreApplication::quit();
        } else if (boxes.contains(QLatin1String("Download del aggiornamento"))) {
            failure = QStringLiteral("download or signature check failed");
        } else if (installLabel->text() == QLatin1String("Installazione fallita")) {
            failure = QStringLiteral("the installer failed");
        }
        if (!done && clock.elapsed() > 1800 * 1000)
            failure = QStringLiteral("no result within 30 minutes");
        if (!failure.isEmpty())
            QCoreApplication::exit(1);
    });
    poll.start();
    QTimer::singleShot(0, &window, [&] {
        if (!window.start_check()) {
            failure = QStringLiteral("the network script reported no connection");
            QCoreApplication::exit(1);
        }
    });
    QCoreApplication::exec();
    poll.stop();
    if (!done || installerNs < 0) {
        std::fprintf(
            stderr, "bench_delta: %s (boxes: %s)\n",
            qPrintable(failure.isEmpty() ? QStringLiteral("the installer never started") : failure),
            qPrintable(boxes.join(QStringLiteral(", "))));
        return 1;
    }
    bench::result({{"db", db ? "1" : "0"},
                   {"installable_s", bench::num(installerNs / 1e9)},
                   {"rebuild_start_s", bench::num(rebuildNs < 0 ? -1.0 : rebuildNs / 1e9)},
                   {"downloaded_s", bench::num(downloadedNs / 1e9)},
                   {"via_delta", viaDelta ? "1" : "0"},
                   {"delta_refused", deltaRefused ? "1" : "0"},
                   {"answers", QByteArray::number(answers)},
                   {"resumed", resumed ? "1" : "0"},
                   {"started_over", startedOver ? "1" : "0"}});
    return 0;
}

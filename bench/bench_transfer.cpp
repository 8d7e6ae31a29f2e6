// Downloads one URL with the updater's transfer class alone (FileDownload), and reports the
// transfer's wall time and the process's peak memory before and after it: a till of the shop
// cache's bench, where only the bytes on the line matter.
//
//   bench_transfer URL FILE [STALL_MS]

#include "benchutil.h"

#include "transfer/filedownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_transfer URL FILE [STALL_MS]\n");
        return 2;
    }
    const QUrl url(args.at(1));
    const QString file = args.at(2);
    const int stallMs = args.size() > 3 ? args.at(3).toInt() : 60000;

    // The window's port for URLs that name none, and its stall timeout in ms.
    constexpr int defaultPort = 80;

    FileDownload download;
    const qint64 idlePeakKb = bench::procStatusKb("VmHWM");
    const qint64 cpuBefore = bench::selfCpuUs();
    QElapsedTimer clock;
    bool failed = true;
    qint64 wallUs = 0;
    QObject::connect(&download, &FileDownload::finished, &app, [&](bool error) {
        wallUs = clock.nsecsElapsed() / 1000;
        failed = error;
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &app, [&] {
        clock.start();
        // The window's bounds for a package, with the stall timeout given.
        TransferLimits limits = TransferLimits::fromSettings(TransferLimits::Body::Package);
        limits.defaultPort = defaultPort;
        limits.stallTimeoutMs = stallMs;
        download.start(url, file, limits);
    });
    QCoreApplication::exec();
    const qint64 peakKb = bench::procStatusKb("VmHWM");

    if (failed)
        std::fprintf(stderr, "bench_download: %s\n", qPrintable(download.errorString()));
    bench::result({{"ok", failed ? "0" : "1"},
                   {"wall_s", bench::num(wallUs / 1e6)},
                   {"bytes", QByteArray::number(download.bytesWritten())},
                   {"status", QByteArray::number(download.httpStatus())},
                   {"idle_hwm_kb", QByteArray::number(idlePeakKb)},
                   {"hwm_kb", QByteArray::number(peakKb)},
                   {"cpu_s", bench::num((bench::selfCpuUs() - cpuBefore) / 1e6)}});
    return failed ? 1 : 0;
}

// Downloads one package the way the window does, through PackageDownload (its partial folder,
// its checks of the package, its move of the checked file into its place), and reports the
// times and the process's peak memory before and after.
//
//   bench_download URL VERSION INSTALLED
//
// The settings (signature folders, cache folder, temporary directory) come from the
// environment as for the program. Times from start(): transfer_s to the end of the transfer (the
// checks begin), wall_s to finished() with the package checked and in its place. renamed is 1
// when the file in place is the very file that arrived (a rename), 0 when it is a copy.

#include "benchutil.h"

#include "fetch/packagedownload.h"
#include "fetch/packagedownloadcache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

namespace {

// The file's identity on its file system, or {0, 0} when nothing is there.
QPair<quint64, quint64> identity(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench_download URL VERSION INSTALLED\n");
        return 2;
    }
    PackageDownload::Request request;
    request.url = args.at(1);
    request.version = args.at(2);
    request.installedVersion = args.at(3);
    request.prefix = QStringLiteral("torvex-bp-");
    request.suffix = QStringLiteral("-i386.deb");
    const QString name = request.url.mid(request.url.lastIndexOf(QLatin1Char('/')) + 1);

    PackageDownload download;
    const qint64 idlePeakKb = bench::procStatusKb("VmHWM");
    const qint64 cpuBefore = bench::selfCpuUs();
    QElapsedTimer clock;
    qint64 transferUs = -1;
    qint64 wallUs = 0;
    QPair<quint64, quint64> arrived{0, 0};
    DownloadResult result;
    QObject::connect(&download, &PackageDownload::checking, &app, [&] {
        if (transferUs >= 0)
            return;
        transferUs = clock.nsecsElapsed() / 1000;
        const QString partial = PackageDownloadCache::partialDir();
        arrived = identity(partial.isEmpty()
                               ? download.localFile()
                               : partial + QLatin1Char('/') + name + QStringLiteral(".part"));
    });
    QObject::connect(&download, &PackageDownload::finished, &app, [&](const DownloadResult &r) {
        wallUs = clock.nsecsElapsed() / 1000;
        result = r;
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &app, [&] {
        clock.start();
        download.start(request);
    });
    QCoreApplication::exec();
    const qint64 peakKb = bench::procStatusKb("VmHWM");

    if (!result.ok())
        std::fprintf(stderr, "bench_download: %s\n", qPrintable(result.reason));
    const bool renamed =
        result.ok() && arrived.second != 0 && identity(result.localFile) == arrived;
    bench::result({{"ok", result.ok() ? "1" : "0"},
                   {"transfer_s", bench::num(transferUs / 1e6)},
                   {"wall_s", bench::num(wallUs / 1e6)},
                   {"renamed", renamed ? "1" : "0"},
                   {"bytes", QByteArray::number(QFileInfo(result.localFile).size())},
                   {"status", QByteArray::number(result.httpStatus)},
                   {"idle_hwm_kb", QByteArray::number(idlePeakKb)},
                   {"hwm_kb", QByteArray::number(peakKb)},
                   {"cpu_s", bench::num((bench::selfCpuUs() - cpuBefore) / 1e6)}});
    return result.ok() ? 0 : 1;
}

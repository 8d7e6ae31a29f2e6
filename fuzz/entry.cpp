// libFuzzer entry of one target; TORVEX_FUZZ_ENTRY names its function of targets.h.
#include "targets.h"

#ifdef TORVEX_FUZZ_GUI
#include <QGuiApplication>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
#ifdef TORVEX_FUZZ_GUI
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    (void)app;
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Raw data, not copied: a read past the input's end is caught.
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString problem = TORVEX_FUZZ_ENTRY(input);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "torvex fuzz: %s\n", problem.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}

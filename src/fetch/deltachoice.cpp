#include "deltachoice.h"

namespace {

// "Clearly shorter": an estimate this much under the full download's, so that the scatter of
// a line or of a till's load does not make the delta the slower way.
constexpr double clearlyShorter = 0.8;

double seconds(qint64 bytes, qint64 perSecond)
{
    return perSecond > 0 ? double(qMax<qint64>(0, bytes)) / double(perSecond) : 0.0;
}

} // namespace

qint64 defaultLineBytesPerSecond()
{
    return 4'000'000 / 8;
}

qint64 defaultRebuildBytesPerSecond(RebuildKind kind)
{
    switch (kind) {
    case RebuildKind::ZstdPatch:
        return 30'000'000;
    case RebuildKind::DebdeltaXz:
        return 300'000;
    case RebuildKind::DebdeltaGzip:
        return 3'000'000;
    }
    return 300'000;
}

const char *rebuildKindName(RebuildKind kind)
{
    switch (kind) {
    case RebuildKind::ZstdPatch:
        return "zstd";
    case RebuildKind::DebdeltaXz:
        return "debdelta-xz";
    case RebuildKind::DebdeltaGzip:
        return "debdelta-gzip";
    }
    return "?";
}

DeltaChoice chooseDelta(const DeltaChoiceFacts &facts)
{
    const bool rateMeasured = facts.lineBytesPerSecond > 0;
    const bool speedMeasured = facts.rebuildBytesPerSecond > 0;
    const qint64 rate = rateMeasured ? facts.lineBytesPerSecond : defaultLineBytesPerSecond();
    const qint64 speed =
        speedMeasured ? facts.rebuildBytesPerSecond : defaultRebuildBytesPerSecond(facts.kind);
    DeltaChoice choice;
    // Before its answer the delta's length is unknown: only the rebuild is counted, so that a
    // delta refused then would be refused whatever its length.
    choice.deltaSeconds =
        seconds(qMax<qint64>(0, facts.deltaBytes), rate) + seconds(facts.rebuiltBytes, speed);
    choice.fullSeconds = seconds(facts.fullBytes, rate);
    choice.useDelta = choice.deltaSeconds <= clearlyShorter * choice.fullSeconds;
    const QString delta = facts.deltaBytes < 0
                              ? QStringLiteral("the rebuild alone")
                              : QStringLiteral("%1 bytes and the rebuild").arg(facts.deltaBytes);
    choice.why =
        QStringLiteral("delta (%1) about %2 s against the full package's %3 s (%4 bytes) at %5 "
                       "kB/s%6, rebuild (%7) at %8 kB/s%9")
            .arg(delta)
            .arg(choice.deltaSeconds, 0, 'f', 1)
            .arg(choice.fullSeconds, 0, 'f', 1)
            .arg(facts.fullBytes)
            .arg(rate / 1000)
            .arg(rateMeasured ? QString() : QStringLiteral(" (assumed)"))
            .arg(QLatin1String(rebuildKindName(facts.kind)))
            .arg(speed / 1000)
            .arg(speedMeasured ? QString() : QStringLiteral(" (assumed)"));
    return choice;
}

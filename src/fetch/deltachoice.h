#pragma once

#include <QString>
#include <QtGlobal>

// Whether the delta is worth it: the line's rate and the till's own rebuild speed against the
// full package. A pure function of the facts, so that the rule can be read and tested apart
// from any transfer.

// How a package is rebuilt from its delta; each has a speed of its own.
enum class RebuildKind
{
    ZstdPatch,   // zstd --patch-from against the kept package: no recompression
    DebdeltaXz,  // debpatch recompressing an xz data member
    DebdeltaGzip // debpatch recompressing a gzip data member (or any other but xz)
};

struct DeltaChoiceFacts
{
    RebuildKind kind = RebuildKind::ZstdPatch;
    qint64 lineBytesPerSecond = 0;    // of the last downloads, 0 when none was measured
    qint64 rebuildBytesPerSecond = 0; // package bytes the last rebuild of this kind wrote, 0: none
    qint64 deltaBytes = -1;           // -1 before the delta's answer announced its length
    qint64 fullBytes = 0;             // what the full download would transfer (an estimate)
    qint64 rebuiltBytes = 0;          // the package the rebuild writes (an estimate)
};

struct DeltaChoice
{
    bool useDelta = false;
    double deltaSeconds = 0; // the estimates compared
    double fullSeconds = 0;
    QString why; // for the log, either way
};

// What is assumed when nothing was measured yet: a shop's line of 4 Mbit/s, and the speeds of a
// slow till's one core (zstd's patch some 30 MB/s, debpatch with xz 0.3 MB/s, with gzip 3 MB/s
// of package written).
qint64 defaultLineBytesPerSecond();
qint64 defaultRebuildBytesPerSecond(RebuildKind kind);

// The delta is used only when its estimated time (its transfer and the rebuild) is clearly
// shorter than the full download's: at most 80 % of it.
DeltaChoice chooseDelta(const DeltaChoiceFacts &facts);

// The name of the kind, as the state file and the log have it.
const char *rebuildKindName(RebuildKind kind);

#pragma once

#include "deltachoice.h"

#include <QtGlobal>

// What the till learnt from its own downloads and rebuilds, for the choice between a delta and
// the full package: kept in the cache's state folder (root's alone, like the rest of the
// cache), read and written whole; nothing is kept when the cache cannot be used.
namespace DownloadFacts {

// The rate of the last transfer long enough to tell, 0 when none.
qint64 lineBytesPerSecond();
// A transfer of bytes in ms ended; one under 256 KiB says more of the round trip than of the
// line and is not kept.
void noteTransfer(qint64 bytes, qint64 ms);

// Package bytes a second the last rebuild of that kind wrote, 0 when none.
qint64 rebuildBytesPerSecond(RebuildKind kind);
void noteRebuild(RebuildKind kind, qint64 bytes, qint64 ms);

// The compressed transport copy's size against its package's, of the last one fetched (0.4
// when none was).
double transportRatio();
void noteTransport(qint64 transportBytes, qint64 packageBytes);

} // namespace DownloadFacts

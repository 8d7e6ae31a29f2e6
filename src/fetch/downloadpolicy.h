#pragma once

#include "transfer/transferfailure.h"

#include <QString>

// What the package download does next, decided from facts alone: no network, no files, no
// clock (the time is a fact handed in). PackageDownload gathers the facts and carries out the
// step; every choice between retrying, going on, falling back and giving up is made here.
namespace DownloadPolicy {

// How the package comes: rebuilt from a delta and the installed package, unpacked from its
// compressed transport copy, or whole as it is. Each way falls back only to the next one (the
// delta's to the full package, which comes as its transport copy first when there is a directory
// to unpack it in; the transport copy's to the package itself), and the package itself to
// nothing, so every fallback happens once at most.
enum class Way
{
    Delta,
    Transport,
    Full
};

// Before anything is fetched.
struct DeltaFacts
{
    bool keepsFiles = false;        // the download has a directory of its own (partials, rebuild)
    bool installedNamed = false;    // the installed version is known and names a package file
    bool reinstall = false;         // the version picked is the one installed
    bool installedCopyKept = false; // the installed package's copy is kept
};
// A delta may be asked for: its cut transfer is kept and the installed copy looked up.
bool deltaAskable(const DeltaFacts &facts);
// The download starts with the delta, not with the full package.
bool startsWithDelta(const DeltaFacts &facts);

// The largest delta accepted: none is published over half its package, so a larger one is cut
// off and the full package follows. transferMax is the bound of any package transfer, <= 0 none;
// the result is the same kind of bound.
qint64 deltaByteLimit(qint64 installedPackageBytes, qint64 transferMax);

// The time the whole download has left, <= 0 when it is up.
qint64 timeLeftMs(int downloadTimeoutSeconds, qint64 elapsedMs);

// A failure that trying the same request again may cure.
bool isRetryable(TransferFailure failure);

// The bytes of the file in flight count as the shop cache's when this answer came from it, or
// when it goes on from kept bytes that did: a file partly from the cache is as much the cache's.
bool bytesViaShopCache(bool answerViaCache, bool goesOnFromKept, bool keptViaCache);

struct NextStep
{
    enum Action
    {
        Retry,       // the same request again after pauseMs, counting one retry
        GoDirect,    // at once to the update server, the shop cache skipped for the rest of the run
        FullPackage, // the delta's way failed: the full package follows (why for the log)
        PlainPackage, // the transport copy's way failed: the package itself follows (why)
        FetchAgain,   // refused as the shop cache's: the full package once more, the cache skipped
        Place,        // accepted: the checked file takes the package's place
        End,          // the download ends with the failure or refusal in hand
    };
    // What becomes of the bytes received so far in the download's directory.
    enum class Partial
    {
        Left,    // as they are
        Kept,    // kept on purpose for the next run of the same URL (logged)
        Removed, // removed with what they belong to
    };

    Action action = End;
    qint64 pauseMs = 0; // Retry
    // The kept bytes no longer belong to the file served (a refused range): they go before
    // anything else, and the next body starts over.
    bool startOver = false;
    Partial partial = Partial::Left;
    QString why; // FullPackage, PlainPackage: for the log; "" when there is nothing to tell
};

// A transfer (of the delta or of the package) failed.
struct TransferFacts
{
    Way way = Way::Full;
    TransferFailure failure = TransferFailure::None;
    int httpStatus = 0;        // of the last answer, 0 when none
    QString reason;            // the transfer's own account, for the log
    bool viaShopCache = false; // the request that failed went to the shop cache
    int retriesMade = 0;       // of this request, since it began
    int retriesAllowed = 0;
    qint64 timeLeftMs = 0;
    bool keepsFiles = false; // the download has a directory of its own
    bool resumable = false;  // the bytes received can be gone on from
    qint64 bytesKept = 0;    // the size of what was received
};
NextStep afterTransferFailure(const TransferFacts &facts);

// The signature and version check of a whole package (downloaded, or rebuilt from the delta)
// ended.
struct CheckFacts
{
    Way way = Way::Full;
    bool accepted = false;
    QString detail;            // why it was refused
    bool viaShopCache = false; // some of its bytes came from the shop cache, which is in use
    bool fetchedAgain = false; // this download already fetched it once more
};
NextStep afterCheck(const CheckFacts &facts);

// A step of the way that is no transfer failed (the delta's keys, the rebuild or the unpacking,
// placing the file).
NextStep afterStepFailure(Way way, const QString &why);

} // namespace DownloadPolicy

#include "downloadpolicy.h"

#include <QtGlobal>

namespace DownloadPolicy {

namespace {

// The first pause before a transfer is tried again; each further one is twice as long.
constexpr qint64 firstPauseMs = 1000;

NextStep step(NextStep::Action action)
{
    NextStep next;
    next.action = action;
    return next;
}

} // namespace

bool deltaAskable(const DeltaFacts &facts)
{
    return facts.keepsFiles && facts.installedNamed && !facts.reinstall;
}

bool startsWithDelta(const DeltaFacts &facts)
{
    return deltaAskable(facts) && facts.installedCopyKept;
}

qint64 deltaByteLimit(qint64 installedPackageBytes, qint64 transferMax)
{
    const qint64 bound = installedPackageBytes / 2;
    if (bound > 0 && (transferMax <= 0 || bound < transferMax))
        return bound;
    return transferMax;
}

qint64 timeLeftMs(int downloadTimeoutSeconds, qint64 elapsedMs)
{
    return qint64(downloadTimeoutSeconds) * 1000 - elapsedMs;
}

bool isRetryable(TransferFailure failure)
{
    switch (failure) {
    case TransferFailure::CannotConnect:
    case TransferFailure::ConnectionLost:
    case TransferFailure::Incomplete:
    case TransferFailure::TooSlow:
    case TransferFailure::RangeRefused:
        return true;
    default:
        return false;
    }
}

bool bytesViaShopCache(bool answerViaCache, bool goesOnFromKept, bool keptViaCache)
{
    return answerViaCache || (goesOnFromKept && keptViaCache);
}

NextStep afterTransferFailure(const TransferFacts &facts)
{
    const bool retryable = isRetryable(facts.failure);
    const bool timeLeft = facts.timeLeftMs > 0;
    // What the shop cache fails goes to the update server at once, as the cache's failure and
    // not the transfer's: no retry is counted. A delta or transport copy the vendor has not
    // published is no failure of the cache.
    const bool notPublished = facts.way != Way::Full && facts.httpStatus == 404;
    if (facts.viaShopCache && facts.failure != TransferFailure::Cancelled && !notPublished &&
        timeLeft)
        return step(NextStep::GoDirect);

    NextStep next;
    next.startOver = facts.failure == TransferFailure::RangeRefused;
    const bool resumable = facts.resumable && !next.startOver;
    if (retryable && facts.retriesMade < facts.retriesAllowed && timeLeft) {
        next.action = NextStep::Retry;
        // A refused range is no trouble of the line: the body starts over at once.
        next.pauseMs =
            next.startOver ? 0 : qMin<qint64>(firstPauseMs << facts.retriesMade, facts.timeLeftMs);
        if (!resumable && facts.keepsFiles)
            next.partial = NextStep::Partial::Removed;
        return next;
    }
    // Given up: bytes that a later run may go on from stay for it.
    if (facts.keepsFiles)
        next.partial = resumable && retryable && facts.bytesKept > 0 ? NextStep::Partial::Kept
                                                                     : NextStep::Partial::Removed;
    if (facts.way == Way::Delta) {
        next.action = NextStep::FullPackage;
        next.why = facts.httpStatus == 404
                       ? QStringLiteral("no delta published (404)")
                       : QStringLiteral("delta transfer failed: ") + facts.reason;
        return next;
    }
    if (facts.way == Way::Transport && facts.failure != TransferFailure::Cancelled) {
        next.action = NextStep::PlainPackage;
        next.why = facts.httpStatus == 404 ? QStringLiteral("none published (404)") : facts.reason;
        return next;
    }
    next.action = NextStep::End;
    return next;
}

NextStep afterCheck(const CheckFacts &facts)
{
    if (facts.accepted)
        return step(NextStep::Place);
    // The rebuilt package refused still leaves the full package to try.
    if (facts.way == Way::Delta)
        return afterStepFailure(facts.way,
                                QStringLiteral("the rebuilt package was refused: ") + facts.detail);
    // A transport copy that does not yield the signed package is no verdict on the package.
    if (facts.way == Way::Transport)
        return afterStepFailure(facts.way, QStringLiteral("the unpacked package was refused: ") +
                                               facts.detail);
    // A package the shop cache gave, wholly or in part (a transfer it began and the update
    // server ended), is fetched once more from the update server.
    if (facts.viaShopCache && !facts.fetchedAgain)
        return step(NextStep::FetchAgain);
    return step(NextStep::End);
}

NextStep afterStepFailure(Way way, const QString &why)
{
    if (way == Way::Full)
        return step(NextStep::End);
    NextStep next = step(way == Way::Delta ? NextStep::FullPackage : NextStep::PlainPackage);
    next.why = why;
    return next;
}

} // namespace DownloadPolicy

// What the package download does next, from the facts alone: every branch of the choice
// between the delta, the transport copy and the package, retrying, going on, the shop cache,
// falling back and giving up, without a server or a file.

#include "fetch/downloadpolicy.h"

#include <QTest>

using namespace DownloadPolicy;

Q_DECLARE_METATYPE(DownloadPolicy::Way)
Q_DECLARE_METATYPE(DownloadPolicy::NextStep::Action)
Q_DECLARE_METATYPE(DownloadPolicy::NextStep::Partial)
Q_DECLARE_METATYPE(DownloadPolicy::TransferFacts)
Q_DECLARE_METATYPE(TransferFailure)

namespace {

// Names, so that a failed comparison says what was decided.
QString name(NextStep::Action action)
{
    switch (action) {
    case NextStep::Retry:
        return QStringLiteral("Retry");
    case NextStep::GoDirect:
        return QStringLiteral("GoDirect");
    case NextStep::FullPackage:
        return QStringLiteral("FullPackage");
    case NextStep::PlainPackage:
        return QStringLiteral("PlainPackage");
    case NextStep::FetchAgain:
        return QStringLiteral("FetchAgain");
    case NextStep::Place:
        return QStringLiteral("Place");
    case NextStep::End:
        return QStringLiteral("End");
    }
    return QString::number(int(action));
}

QString name(NextStep::Partial partial)
{
    switch (partial) {
    case NextStep::Partial::Left:
        return QStringLiteral("Left");
    case NextStep::Partial::Kept:
        return QStringLiteral("Kept");
    case NextStep::Partial::Removed:
        return QStringLiteral("Removed");
    }
    return QString::number(int(partial));
}

const char *name(TransferFailure failure)
{
    switch (failure) {
    case TransferFailure::CannotConnect:
        return "cannot connect";
    case TransferFailure::ConnectionLost:
        return "connection lost";
    case TransferFailure::Incomplete:
        return "incomplete";
    case TransferFailure::TooSlow:
        return "too slow";
    case TransferFailure::RangeRefused:
        return "range refused";
    case TransferFailure::HttpStatus:
        return "HTTP status";
    case TransferFailure::TooLarge:
        return "too large";
    case TransferFailure::DiskFull:
        return "disk full";
    case TransferFailure::WriteError:
        return "write error";
    case TransferFailure::LocalFile:
        return "local file";
    case TransferFailure::Cancelled:
        return "cancelled";
    default:
        return "other";
    }
}

// A transfer failure in the common case: the package, its own directory, resumable bytes,
// three retries allowed and none made, time to spare.
TransferFacts failure(Way way, TransferFailure kind, int httpStatus = 0)
{
    TransferFacts facts;
    facts.way = way;
    facts.failure = kind;
    facts.httpStatus = httpStatus;
    facts.reason = QStringLiteral("the reason");
    facts.retriesAllowed = 3;
    facts.timeLeftMs = 600000;
    facts.keepsFiles = true;
    facts.resumable = true;
    facts.bytesKept = 5000;
    return facts;
}

} // namespace

class TestDownloadPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void delta_data();
    void delta();
    void deltaByteLimit_data();
    void deltaByteLimit();
    void timeLeft_data();
    void timeLeft();
    void retryable_data();
    void retryable();
    void viaShopCache_data();
    void viaShopCache();
    void afterTransferFailure_data();
    void afterTransferFailure();
    void afterCheck_data();
    void afterCheck();
    void afterStepFailure_data();
    void afterStepFailure();
};

void TestDownloadPolicy::delta_data()
{
    QTest::addColumn<bool>("keepsFiles");
    QTest::addColumn<bool>("installedNamed");
    QTest::addColumn<bool>("reinstall");
    QTest::addColumn<bool>("copyKept");
    QTest::addColumn<bool>("askable");
    QTest::addColumn<bool>("startsWithDelta");

    QTest::newRow("all hold") << true << true << false << true << true << true;
    // Asked for, so its cut transfer is kept; but nothing to apply it to.
    QTest::newRow("no installed copy") << true << true << false << false << true << false;
    QTest::newRow("reinstall of the same version")
        << true << true << true << true << false << false;
    QTest::newRow("installed version unknown") << true << false << false << true << false << false;
    QTest::newRow("no directory of its own") << false << true << false << true << false << false;
}

void TestDownloadPolicy::delta()
{
    QFETCH(bool, keepsFiles);
    QFETCH(bool, installedNamed);
    QFETCH(bool, reinstall);
    QFETCH(bool, copyKept);
    QFETCH(bool, askable);
    QFETCH(bool, startsWithDelta);
    const DeltaFacts facts{keepsFiles, installedNamed, reinstall, copyKept};
    QCOMPARE(deltaAskable(facts), askable);
    QCOMPARE(DownloadPolicy::startsWithDelta(facts), startsWithDelta);
}

void TestDownloadPolicy::deltaByteLimit_data()
{
    QTest::addColumn<qint64>("installedBytes");
    QTest::addColumn<qint64>("transferMax");
    QTest::addColumn<qint64>("limit");

    QTest::newRow("half the package, under the transfer bound") << 1000LL << 4000LL << 500LL;
    QTest::newRow("half the package, no transfer bound") << 1001LL << 0LL << 500LL;
    QTest::newRow("the transfer bound is smaller") << 1000LL << 300LL << 300LL;
    QTest::newRow("both the same") << 1000LL << 500LL << 500LL;
    // An empty (or one-byte) copy bounds nothing: the transfer's own bound stays.
    QTest::newRow("empty installed copy") << 0LL << 4000LL << 4000LL;
    QTest::newRow("one-byte installed copy") << 1LL << 4000LL << 4000LL;
    QTest::newRow("no bound at all") << 0LL << 0LL << 0LL;
}

void TestDownloadPolicy::deltaByteLimit()
{
    QFETCH(qint64, installedBytes);
    QFETCH(qint64, transferMax);
    QFETCH(qint64, limit);
    QCOMPARE(DownloadPolicy::deltaByteLimit(installedBytes, transferMax), limit);
}

void TestDownloadPolicy::timeLeft_data()
{
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("leftMs");

    QTest::newRow("just started") << 3600 << 0LL << 3600000LL;
    QTest::newRow("a millisecond left") << 10 << 9999LL << 1LL;
    QTest::newRow("up exactly") << 10 << 10000LL << 0LL;
    QTest::newRow("overrun") << 10 << 12000LL << -2000LL;
    // Far beyond what an int of milliseconds holds.
    QTest::newRow("a long bound") << 86400 * 30 << 0LL << 2592000000LL;
}

void TestDownloadPolicy::timeLeft()
{
    QFETCH(int, timeoutSeconds);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, leftMs);
    QCOMPARE(timeLeftMs(timeoutSeconds, elapsedMs), leftMs);
}

void TestDownloadPolicy::retryable_data()
{
    QTest::addColumn<TransferFailure>("failure");
    QTest::addColumn<bool>("retryable");

    using F = TransferFailure;
    QTest::newRow("cannot connect") << F::CannotConnect << true;
    QTest::newRow("connection lost") << F::ConnectionLost << true;
    QTest::newRow("incomplete") << F::Incomplete << true;
    QTest::newRow("too slow") << F::TooSlow << true;
    QTest::newRow("range refused") << F::RangeRefused << true;
    QTest::newRow("none") << F::None << false;
    QTest::newRow("cancelled") << F::Cancelled << false;
    QTest::newRow("bad URL") << F::BadUrl << false;
    QTest::newRow("local file") << F::LocalFile << false;
    QTest::newRow("HTTP status") << F::HttpStatus << false;
    QTest::newRow("timed out") << F::TimedOut << false;
    QTest::newRow("too large") << F::TooLarge << false;
    QTest::newRow("disk full") << F::DiskFull << false;
    QTest::newRow("write error") << F::WriteError << false;
}

void TestDownloadPolicy::retryable()
{
    QFETCH(TransferFailure, failure);
    QFETCH(bool, retryable);
    QCOMPARE(isRetryable(failure), retryable);
}

void TestDownloadPolicy::viaShopCache_data()
{
    QTest::addColumn<bool>("answerViaCache");
    QTest::addColumn<bool>("goesOnFromKept");
    QTest::addColumn<bool>("keptViaCache");
    QTest::addColumn<bool>("viaCache");

    QTest::newRow("from the cache") << true << false << false << true;
    QTest::newRow("from the cache, going on from the server's bytes")
        << true << true << false << true;
    QTest::newRow("from the server, going on from the cache's bytes")
        << false << true << true << true;
    QTest::newRow("from the server, the cache's bytes started over")
        << false << false << true << false;
    QTest::newRow("from the server, going on from its own bytes")
        << false << true << false << false;
    QTest::newRow("from the server, fresh") << false << false << false << false;
}

void TestDownloadPolicy::viaShopCache()
{
    QFETCH(bool, answerViaCache);
    QFETCH(bool, goesOnFromKept);
    QFETCH(bool, keptViaCache);
    QFETCH(bool, viaCache);
    QCOMPARE(bytesViaShopCache(answerViaCache, goesOnFromKept, keptViaCache), viaCache);
}

void TestDownloadPolicy::afterTransferFailure_data()
{
    QTest::addColumn<TransferFacts>("facts");
    QTest::addColumn<NextStep::Action>("action");
    QTest::addColumn<qint64>("pauseMs");
    QTest::addColumn<bool>("startOver");
    QTest::addColumn<NextStep::Partial>("partial");
    QTest::addColumn<QString>("why");

    using F = TransferFailure;
    using P = NextStep::Partial;
    const Way full = Way::Full;
    const Way delta = Way::Delta;
    const Way transport = Way::Transport;
    const QString none;
    TransferFacts f;

    // Retries: a growing pause, bounded by the time left, going on from the bytes kept.
    for (F kind : {F::CannotConnect, F::ConnectionLost, F::Incomplete, F::TooSlow}) {
        f = failure(full, kind);
        QTest::addRow("%s: first retry after 1 s", name(kind))
            << f << NextStep::Retry << 1000LL << false << P::Left << none;
    }
    f = failure(full, F::ConnectionLost);
    f.retriesMade = 1;
    QTest::newRow("second retry after 2 s")
        << f << NextStep::Retry << 2000LL << false << P::Left << none;
    f.retriesMade = 2;
    QTest::newRow("third retry after 4 s")
        << f << NextStep::Retry << 4000LL << false << P::Left << none;
    f.timeLeftMs = 2500;
    QTest::newRow("pause cut to the time left")
        << f << NextStep::Retry << 2500LL << false << P::Left << none;
    f = failure(full, F::ConnectionLost);
    f.resumable = false;
    QTest::newRow("retry, nothing to go on from: bytes removed")
        << f << NextStep::Retry << 1000LL << false << P::Removed << none;
    f.keepsFiles = false;
    QTest::newRow("retry without a directory of its own")
        << f << NextStep::Retry << 1000LL << false << P::Left << none;
    // A refused range: the kept bytes go and the body starts over, at once.
    f = failure(full, F::RangeRefused, 416);
    f.retriesMade = 2;
    QTest::newRow("range refused: started over at once")
        << f << NextStep::Retry << 0LL << true << P::Removed << none;
    f.keepsFiles = false;
    QTest::newRow("range refused without a directory of its own")
        << f << NextStep::Retry << 0LL << true << P::Left << none;
    f = failure(full, F::RangeRefused, 416);
    f.retriesMade = 3;
    QTest::newRow("range refused, retries used up: nothing kept")
        << f << NextStep::End << 0LL << true << P::Removed << none;

    // Given up: what a later run may go on from stays for it.
    f = failure(full, F::ConnectionLost);
    f.retriesMade = 3;
    QTest::newRow("retries used up: bytes kept for the next run")
        << f << NextStep::End << 0LL << false << P::Kept << none;
    f.bytesKept = 0;
    QTest::newRow("retries used up, nothing received")
        << f << NextStep::End << 0LL << false << P::Removed << none;
    f.bytesKept = 5000;
    f.resumable = false;
    QTest::newRow("retries used up, not resumable")
        << f << NextStep::End << 0LL << false << P::Removed << none;
    f.keepsFiles = false;
    QTest::newRow("retries used up, no directory of its own")
        << f << NextStep::End << 0LL << false << P::Left << none;
    f = failure(full, F::TooSlow);
    f.retriesAllowed = 0;
    QTest::newRow("no retries allowed") << f << NextStep::End << 0LL << false << P::Kept << none;
    f = failure(full, F::ConnectionLost);
    f.timeLeftMs = 0;
    QTest::newRow("time up: no retry, bytes kept")
        << f << NextStep::End << 0LL << false << P::Kept << none;
    f.timeLeftMs = -50;
    QTest::newRow("time overrun: no retry, bytes kept")
        << f << NextStep::End << 0LL << false << P::Kept << none;
    f.timeLeftMs = 1;
    QTest::newRow("a millisecond left: retried within it")
        << f << NextStep::Retry << 1LL << false << P::Left << none;
    f = failure(full, F::TimedOut);
    f.timeLeftMs = 0;
    QTest::newRow("timed out: nothing kept")
        << f << NextStep::End << 0LL << false << P::Removed << none;
    for (F kind :
         {F::HttpStatus, F::TooLarge, F::DiskFull, F::WriteError, F::LocalFile, F::Cancelled}) {
        f = failure(full, kind, kind == F::HttpStatus ? 500 : 0);
        QTest::addRow("%s: ends at once", name(kind))
            << f << NextStep::End << 0LL << false << P::Removed << none;
    }

    // The shop cache: what it fails goes to the update server at once, whatever the failure,
    // no retry counted, the bytes left as they are.
    for (F kind : {F::ConnectionLost, F::HttpStatus, F::TooLarge, F::RangeRefused}) {
        f = failure(full, kind, kind == F::HttpStatus ? 502 : 0);
        f.viaShopCache = true;
        QTest::addRow("shop cache failed, %s: direct at once", name(kind))
            << f << NextStep::GoDirect << 0LL << false << P::Left << none;
    }
    f = failure(full, F::ConnectionLost);
    f.viaShopCache = true;
    f.retriesMade = 3;
    QTest::newRow("shop cache failed, retries used up: direct all the same")
        << f << NextStep::GoDirect << 0LL << false << P::Left << none;
    f = failure(delta, F::HttpStatus, 500);
    f.viaShopCache = true;
    QTest::newRow("shop cache failed the delta: direct")
        << f << NextStep::GoDirect << 0LL << false << P::Left << none;
    f = failure(full, F::ConnectionLost);
    f.viaShopCache = true;
    f.timeLeftMs = 0;
    QTest::newRow("shop cache failed, time up: ends")
        << f << NextStep::End << 0LL << false << P::Kept << none;
    f = failure(full, F::Cancelled);
    f.viaShopCache = true;
    QTest::newRow("cancelled is no failure of the shop cache")
        << f << NextStep::End << 0LL << false << P::Removed << none;
    f = failure(delta, F::HttpStatus, 404);
    f.viaShopCache = true;
    QTest::newRow("delta not published, through the shop cache: the full package")
        << f << NextStep::FullPackage << 0LL << false << P::Removed
        << QStringLiteral("no delta published (404)");
    f = failure(full, F::HttpStatus, 404);
    f.viaShopCache = true;
    QTest::newRow("package missing in the shop cache: direct")
        << f << NextStep::GoDirect << 0LL << false << P::Left << none;

    // The delta: retried as the package is, and once given up, the full package follows.
    f = failure(delta, F::ConnectionLost);
    QTest::newRow("delta lost: retried")
        << f << NextStep::Retry << 1000LL << false << P::Left << none;
    f.retriesMade = 3;
    QTest::newRow("delta retries used up: the full package, delta bytes kept")
        << f << NextStep::FullPackage << 0LL << false << P::Kept
        << QStringLiteral("delta transfer failed: the reason");
    f = failure(delta, F::HttpStatus, 404);
    QTest::newRow("delta not published: the full package")
        << f << NextStep::FullPackage << 0LL << false << P::Removed
        << QStringLiteral("no delta published (404)");
    f = failure(delta, F::TooLarge);
    QTest::newRow("delta over its bound: the full package")
        << f << NextStep::FullPackage << 0LL << false << P::Removed
        << QStringLiteral("delta transfer failed: the reason");
    f = failure(delta, F::TimedOut);
    f.timeLeftMs = 0;
    QTest::newRow("delta time up: the full package")
        << f << NextStep::FullPackage << 0LL << false << P::Removed
        << QStringLiteral("delta transfer failed: the reason");
    // The transport copy: retried as the package is, through the shop cache as the package is;
    // once given up (or not published at all), the package itself follows.
    f = failure(transport, F::HttpStatus, 404);
    QTest::newRow("transport copy not published: the package itself")
        << f << NextStep::PlainPackage << 0LL << false << P::Removed
        << QStringLiteral("none published (404)");
    f.viaShopCache = true;
    QTest::newRow("transport copy not published, through the shop cache: the package itself")
        << f << NextStep::PlainPackage << 0LL << false << P::Removed
        << QStringLiteral("none published (404)");
    f = failure(transport, F::HttpStatus, 502);
    f.viaShopCache = true;
    QTest::newRow("shop cache failed the transport copy: direct")
        << f << NextStep::GoDirect << 0LL << false << P::Left << none;
    f = failure(transport, F::ConnectionLost);
    QTest::newRow("transport copy lost: retried")
        << f << NextStep::Retry << 1000LL << false << P::Left << none;
    f.retriesMade = 3;
    QTest::newRow("transport copy retries used up: the package itself, its bytes kept")
        << f << NextStep::PlainPackage << 0LL << false << P::Kept << QStringLiteral("the reason");
    f = failure(transport, F::HttpStatus, 500);
    QTest::newRow("transport copy failed: the package itself")
        << f << NextStep::PlainPackage << 0LL << false << P::Removed
        << QStringLiteral("the reason");
    f = failure(transport, F::TimedOut);
    f.timeLeftMs = 0;
    QTest::newRow("transport copy time up: the package itself")
        << f << NextStep::PlainPackage << 0LL << false << P::Removed
        << QStringLiteral("the reason");
    f = failure(transport, F::Cancelled);
    QTest::newRow("transport copy cancelled: ends")
        << f << NextStep::End << 0LL << false << P::Removed << none;
    // The full package falls back to nothing: the same failures end it.
    f = failure(full, F::HttpStatus, 404);
    QTest::newRow("package not found: ends")
        << f << NextStep::End << 0LL << false << P::Removed << none;
    f = failure(full, F::ConnectionLost);
    f.retriesMade = 3;
    f.bytesKept = 0;
    QTest::newRow("package retries used up: ends")
        << f << NextStep::End << 0LL << false << P::Removed << none;
}

void TestDownloadPolicy::afterTransferFailure()
{
    QFETCH(TransferFacts, facts);
    QFETCH(NextStep::Action, action);
    QFETCH(qint64, pauseMs);
    QFETCH(bool, startOver);
    QFETCH(NextStep::Partial, partial);
    QFETCH(QString, why);
    const NextStep next = DownloadPolicy::afterTransferFailure(facts);
    QCOMPARE(name(next.action), name(action));
    QCOMPARE(next.pauseMs, pauseMs);
    QCOMPARE(next.startOver, startOver);
    QCOMPARE(name(next.partial), name(partial));
    QCOMPARE(next.why, why);
}

void TestDownloadPolicy::afterCheck_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("viaShopCache");
    QTest::addColumn<bool>("fetchedAgain");
    QTest::addColumn<NextStep::Action>("action");
    QTest::addColumn<QString>("why");

    const Way full = Way::Full;
    const Way delta = Way::Delta;
    const Way transport = Way::Transport;
    const QString none;
    const QString refusedUnpacked =
        QStringLiteral("the unpacked package was refused: bad signature");
    const QString refusedRebuilt = QStringLiteral("the rebuilt package was refused: bad signature");
    QTest::newRow("package accepted") << full << true << false << false << NextStep::Place << none;
    QTest::newRow("package of the shop cache accepted")
        << full << true << true << false << NextStep::Place << none;
    QTest::newRow("package fetched again accepted")
        << full << true << false << true << NextStep::Place << none;
    QTest::newRow("rebuilt package accepted")
        << delta << true << false << false << NextStep::Place << none;
    // The rebuilt package refused: the full package, whichever way the delta came.
    QTest::newRow("rebuilt package refused")
        << delta << false << false << false << NextStep::FullPackage << refusedRebuilt;
    QTest::newRow("rebuilt package of the shop cache's delta refused")
        << delta << false << true << false << NextStep::FullPackage << refusedRebuilt;
    // The package unpacked from its transport copy refused: the package itself, whichever way
    // the copy came; a copy that does not yield the signed package is no verdict on it.
    QTest::newRow("unpacked package accepted")
        << transport << true << false << false << NextStep::Place << none;
    QTest::newRow("unpacked package refused")
        << transport << false << false << false << NextStep::PlainPackage << refusedUnpacked;
    QTest::newRow("unpacked package of the shop cache's copy refused")
        << transport << false << true << false << NextStep::PlainPackage << refusedUnpacked;
    QTest::newRow("unpacked package refused after fetching again")
        << transport << false << true << true << NextStep::PlainPackage << refusedUnpacked;
    // Refused as the shop cache's: from the update server, once.
    QTest::newRow("shop cache's package refused: fetched again")
        << full << false << true << false << NextStep::FetchAgain << none;
    QTest::newRow("shop cache's package refused again: ends")
        << full << false << true << true << NextStep::End << none;
    QTest::newRow("update server's package refused: ends")
        << full << false << false << false << NextStep::End << none;
    QTest::newRow("update server's package refused after fetching again: ends")
        << full << false << false << true << NextStep::End << none;
}

void TestDownloadPolicy::afterCheck()
{
    QFETCH(Way, way);
    QFETCH(bool, accepted);
    QFETCH(bool, viaShopCache);
    QFETCH(bool, fetchedAgain);
    QFETCH(NextStep::Action, action);
    QFETCH(QString, why);
    CheckFacts facts;
    facts.way = way;
    facts.accepted = accepted;
    facts.detail = QStringLiteral("bad signature");
    facts.viaShopCache = viaShopCache;
    facts.fetchedAgain = fetchedAgain;
    const NextStep next = DownloadPolicy::afterCheck(facts);
    QCOMPARE(name(next.action), name(action));
    QCOMPARE(next.why, why);
}

void TestDownloadPolicy::afterStepFailure_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<NextStep::Action>("action");
    QTest::addColumn<QString>("why");

    const QString why = QStringLiteral("rebuild failed: no space");
    QTest::newRow("on the delta's way (the rebuild failed): the full package")
        << Way::Delta << NextStep::FullPackage << why;
    QTest::newRow("on the transport copy's way (the unpacking failed): the package itself")
        << Way::Transport << NextStep::PlainPackage << why;
    QTest::newRow("on the full package's way: ends") << Way::Full << NextStep::End << QString();
}

void TestDownloadPolicy::afterStepFailure()
{
    QFETCH(Way, way);
    QFETCH(NextStep::Action, action);
    QFETCH(QString, why);
    const NextStep next =
        DownloadPolicy::afterStepFailure(way, QStringLiteral("rebuild failed: no space"));
    QCOMPARE(name(next.action), name(action));
    QCOMPARE(next.why, why);
}

QTEST_APPLESS_MAIN(TestDownloadPolicy)
#include "tst_downloadpolicy.moc"

/*
 * Checks the parser of the update index, and of the rollout fields inside it, against tables of
 * texts. The tables start from the valid text of wellFormed() and replace or append a piece, so
 * that a row differs from a good index in the spot it is about. Accepted texts must give the same
 * fixed fields, and refused ones an exact error message. The rollout tests then look at the fields
 * of a parsed rollout and at the percentage percentAt() works out from its plan.
 */
#include "updater/core/updateindex.h"

#include <QTest>

namespace {

// 64 lower-case hex digits, the form the parser takes for a SHA-256 digest. The two differ so that
// a mix-up between the entries shows in accepted().
const QByteArray digestA(64, 'a');
const QByteArray digestB(64, 'b');

QByteArray wellFormed()
{
    return "Torvex-Index: 1\n"
           "Serial: 1766123456\n"
           "Published: 2026-12-19T05:10:56Z\n"
           "Valid-Until: 2026-12-26T05:10:56Z\n"
           "SHA256:\n"
           " " +
           digestA + " 120 /download/torvex/torvex_release.info\n" + " " + digestB +
           " 3456 /download/torvex/torvex_updates.php?mode=internal\n";
}

} // namespace

class TestUpdateIndexParse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row of
    // that table, so the columns named there must match the QFETCH names and types.
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void rollout_data();
    void rollout();
    void percentAt_data();
    void percentAt();
};

// accepted() compares with fixed values, so a row here may add lines or change line ends but must
// leave the serial, the times and the two entries as they are.
void TestUpdateIndexParse::accepted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("as published") << wellFormed();
    QByteArray crlf = wellFormed();
    crlf.replace("\n", "\r\n");
    QTest::newRow("CRLF line ends") << crlf;
    // A field name the parser does not know is passed over, not refused.
    QTest::newRow("a field of a later format")
        << QByteArray(wellFormed()).replace("Serial:", "Mirror: a b c\nSerial:");
    // The doubled line ends also put a blank line after "SHA256:" and between the entries, so a
    // blank line must not end the digest list.
    QTest::newRow("blank lines") << QByteArray(wellFormed()).replace("\n", "\n\n");
    // The first rollout field ends the digest list. The two name different versions, since a
    // second rollout of one version is refused.
    QTest::newRow("rollouts after the digest list")
        << QByteArray(wellFormed() + "Rollout-1: 3.13-1 2026-12-19T05:10:56Z linear "
                                     "0@0,100@432000\n"
                                     "Rollout-2: 3.14-0 2026-12-19T05:10:56Z steps 100@0\n");
}

void TestUpdateIndexParse::accepted()
{
    QFETCH(QByteArray, text);
    const Result<UpdateIndex> index = UpdateIndex::parse(text);
    QVERIFY2(index, qPrintable(index.error()));
    QVERIFY(index.error().isEmpty());
    QCOMPARE(index->serial, 1766123456);
    QCOMPARE(index->published, QDateTime(QDate(2026, 12, 19), QTime(5, 10, 56), Qt::UTC));
    QCOMPARE(index->validUntil, QDateTime(QDate(2026, 12, 26), QTime(5, 10, 56), Qt::UTC));
    QCOMPARE(index->entries.size(), 2);
    // value() gives a default entry for an unknown path, so a missing page fails at the digest
    // comparison below.
    const UpdateIndex::Entry info =
        index->entries.value(QStringLiteral("/download/torvex/torvex_release.info"));
    QCOMPARE(info.sha256, digestA);
    QCOMPARE(info.size, 120);
    // The query string is part of the key; the path without it would be another page.
    const UpdateIndex::Entry internal =
        index->entries.value(QStringLiteral("/download/torvex/torvex_updates.php?mode=internal"));
    QCOMPARE(internal.sha256, digestB);
    QCOMPARE(internal.size, 3456);
}

// Each way a text is no index, with the reason the refusal logs.
void TestUpdateIndexParse::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("why");
    // Names the same path as the first entry of wellFormed(), which lets it also serve as the
    // duplicate in "a page listed twice".
    const QByteArray entry = " " + digestA + " 120 /download/torvex/torvex_release.info\n";

    QTest::newRow("empty") << QByteArray() << QStringLiteral("no Torvex-Index field");
    QTest::newRow("an entry before the digest list")
        << QByteArray(entry + wellFormed())
        << QStringLiteral("line 1: an entry outside a digest list");
    QTest::newRow("an entry after the digest list ended")
        << QByteArray(wellFormed() + "Comment: x\n" + entry)
        << QStringLiteral("line 9: an entry outside a digest list");
    QTest::newRow("an upper-case digest")
        << QByteArray(wellFormed() + " " + digestA.toUpper() + " 1 /x\n")
        << QStringLiteral("line 8: not \"<sha256> <size> <path>\"");
    QTest::newRow("a path with a blank")
        << QByteArray(wellFormed() + " " + digestB + " 1 /a b\n")
        << QStringLiteral("line 8: not \"<sha256> <size> <path>\"");
    QTest::newRow("a page listed twice")
        << QByteArray(wellFormed() + entry)
        << QStringLiteral("/download/torvex/torvex_release.info listed twice");
    QTest::newRow("no field name")
        << QByteArray("Torvex-Index: 1\n: 5\n") << QStringLiteral("line 2: not \"Field: value\"");
    QTest::newRow("no colon") << QByteArray("Torvex-Index 1\n")
                              << QStringLiteral("line 1: not \"Field: value\"");
    // The second field is refused whatever its value; it does not replace the first.
    QTest::newRow("a field given twice") << QByteArray(wellFormed() + "Serial: 1766123457\n")
                                         << QStringLiteral("Serial given twice");
    QTest::newRow("another format")
        << QByteArray(wellFormed()).replace("Torvex-Index: 1", "Torvex-Index: 2")
        << QStringLiteral("format 2, not 1");
    QTest::newRow("a negative serial") << QByteArray(wellFormed()).replace("Serial: ", "Serial: -")
                                       << QStringLiteral("Serial is not a number");
    // An offset such as +01:00 names an exact instant, yet the parser takes times written with a Z
    // and nothing else.
    QTest::newRow("a local time")
        << QByteArray(wellFormed()).replace("2026-12-19T05:10:56Z", "2026-12-19T05:10:56+01:00")
        << QStringLiteral("Published is not a UTC time");
    // 30 February has the right shape, so the date must be checked against the calendar and not
    // just by pattern.
    QTest::newRow("an impossible date")
        << QByteArray(wellFormed()).replace("2026-12-26T05:10:56Z", "2026-02-30T05:10:56Z")
        << QStringLiteral("Valid-Until is not a UTC time");
    // The entry brings its own line end, so it takes the place of the one removed and the text
    // stays well formed otherwise.
    QTest::newRow("an entry on the SHA256 line")
        << QByteArray(wellFormed()).replace("SHA256:\n", "SHA256:" + entry)
        << QStringLiteral("SHA256: the entries go on the lines below");
    QTest::newRow("no format field") << QByteArray(wellFormed()).replace("Torvex-Index: 1\n", "")
                                     << QStringLiteral("no Torvex-Index field");
    const QByteArray rollout = "Rollout-1: 3.13-1 2026-12-19T05:10:56Z linear 0@0,100@432000";
    auto withRollout = [&](const QByteArray &from, const QByteArray &to) {
        return QByteArray(wellFormed() + QByteArray(rollout).replace(from, to) + '\n');
    };
    // The field names differ, Rollout-1 and Rollout-2, so this is not a field given twice: the
    // clash is in the version, which keys the rollouts.
    QTest::newRow("two rollouts of one version")
        << QByteArray(wellFormed() + rollout + '\n' + QByteArray(rollout).replace("-1:", "-2:") +
                      '\n')
        << QStringLiteral("two rollouts of 3.13-1");
    QTest::newRow("a rollout field without its number")
        << withRollout("Rollout-1:", "Rollout-x:")
        << QStringLiteral("line 8: not \"Rollout-<number>\"");
    QTest::newRow("a rollout without its plan")
        << withRollout(" linear 0@0,100@432000", "")
        << QStringLiteral("line 8: not \"<version> <start> <linear|steps> <plan>\"");
    QTest::newRow("a rollout of no version")
        << withRollout("3.13-1", "3.13") << QStringLiteral("line 8: 3.13 is not a version");
    QTest::newRow("a rollout starting at a local time")
        << withRollout("56Z", "56+01:00")
        << QStringLiteral("line 8: the start of 3.13-1 is not a UTC time");
    QTest::newRow("a rollout of another shape")
        << withRollout("linear", "random")
        << QStringLiteral("line 8: 3.13-1: \"random\" is neither linear nor steps");
    QTest::newRow("a plan over 100 %")
        << withRollout("100@", "101@")
        << QStringLiteral("line 8: 3.13-1: \"101@432000\" is not <percent>@<seconds>");
    // The 0 in the message means seconds, not percent: a plan may open with 10@0, as the steps in
    // percentAt_data() do, but not with 0@5.
    QTest::newRow("a plan that does not start at 0 s")
        << withRollout("0@0,", "0@5,")
        << QStringLiteral("line 8: 3.13-1: the plan must start at 0 and rise");
    // The times 0, 100 and 432000 rise, but the percentages go 50, 40, 100, and a rollout may not
    // take shops back.
    QTest::newRow("a plan that goes down")
        << withRollout("0@0,", "50@0,40@100,")
        << QStringLiteral("line 8: 3.13-1: the plan must start at 0 and rise");
    QTest::newRow("a plan short of 100 %")
        << withRollout("100@432000", "90@432000")
        << QStringLiteral("line 8: 3.13-1: the plan does not end at 100");
    // With a word missing after it, halted-at is reported like an unknown word. With both words
    // there and a bad time, as in the next row, the message is about the form of the halt.
    QTest::newRow("a halt without its time")
        << QByteArray(wellFormed() + rollout + " halted-at 30\n")
        << QStringLiteral("line 8: 3.13-1: \"halted-at\" is not understood");
    QTest::newRow("a halt at a local time")
        << QByteArray(wellFormed() + rollout + " halted-at 30 2026-12-20T05:10:56\n")
        << QStringLiteral("line 8: 3.13-1: not \"halted-at <percent> <UTC>\"");
    QTest::newRow("a word of a later format in a rollout")
        << QByteArray(wellFormed() + rollout + " gently\n")
        << QStringLiteral("line 8: 3.13-1: \"gently\" is not understood");
    // One message covers the three required fields and does not tell which of them is absent.
    QTest::newRow("no validity")
        << QByteArray(wellFormed()).replace("Valid-Until: 2026-12-26T05:10:56Z\n", "")
        << QStringLiteral("Serial, Published or Valid-Until missing");
}

void TestUpdateIndexParse::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, why);
    const Result<UpdateIndex> index = UpdateIndex::parse(text);
    QVERIFY(!index);
    // The whole message is compared, so a change of wording in the parser needs the same change in
    // the table.
    QCOMPARE(index.error(), why);
}

// A Rollout-<n> field as the till takes it.
void TestUpdateIndexParse::rollout_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("linear");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("haltedAt"); // -1: not halted
    QTest::addColumn<bool>("immediate");

    // 432000 s are five days of 86400 s; the plan has two points, 0 % at the start and 100 % at
    // the end.
    QTest::newRow("linear over five days")
        << QByteArray("3.13-1 2026-12-19T05:10:56Z linear 0@0,100@432000") << true << 2 << -1.0
        << false;
    QTest::newRow("steps, halted")
        << QByteArray("3.13-1 2026-12-19T05:10:56Z steps 10@0,50@172800,100@432000 "
                      "halted-at 50 2026-12-22T00:00:00Z")
        << false << 3 << 50.0 << false;
    // A single point is a complete plan as long as it stands at 0 s and reaches 100 %.
    QTest::newRow("every shop at once, immediate when critical")
        << QByteArray("3.13-1 2026-12-19T05:10:56Z steps 100@0 immediate") << false << 1 << -1.0
        << true;
    // The halt with its two words comes before immediate, and its percentage may have a fraction.
    QTest::newRow("halted at a fraction, immediate")
        << QByteArray("3.13-1 2026-12-19T05:10:56Z linear 0@0,100@432000 halted-at 31.25 "
                      "2026-12-20T10:00:00Z immediate")
        << true << 2 << 31.25 << true;
}

void TestUpdateIndexParse::rollout()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, linear);
    QFETCH(int, points);
    QFETCH(double, haltedAt);
    QFETCH(bool, immediate);
    // The text ends without a line break, so the last line must count without one. The number 7
    // shows that the numbering need not start at 1; the rollout is found by its version.
    const Result<UpdateIndex> index = UpdateIndex::parse(wellFormed() + "Rollout-7: " + value);
    QVERIFY2(index, qPrintable(index.error()));
    QCOMPARE(index->rollouts.size(), 1);
    const Rollout r = index->rollouts.value(QStringLiteral("3.13-1"));
    QCOMPARE(r.version, QStringLiteral("3.13-1"));
    QCOMPARE(r.start, QDateTime(QDate(2026, 12, 19), QTime(5, 10, 56), Qt::UTC));
    QCOMPARE(r.linear, linear);
    QCOMPARE(r.points.size(), points);
    // A rollout that is not halted has no value here, which becomes the -1 the table uses.
    QCOMPARE(r.haltedAt.value_or(-1), haltedAt);
    QCOMPARE(r.immediate, immediate);
}

// How far a rollout has come, some time after its start.
void TestUpdateIndexParse::percentAt_data()
{
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<qint64>("after"); // seconds after the start
    QTest::addColumn<double>("percent");

    // Rises by 20 % a day: 86400 of 432000 s is one fifth.
    const QByteArray linear = "linear 0@0,100@432000";
    const QByteArray steps = "steps 10@0,50@172800,100@432000";
    const qint64 day = 86400;
    // Held at 0 before the start; carrying the line backwards would give a negative percentage.
    QTest::newRow("linear, before its start") << linear << qint64(-60) << 0.0;
    QTest::newRow("linear, at its start") << linear << qint64(0) << 0.0;
    QTest::newRow("linear, one day in") << linear << day << 20.0;
    QTest::newRow("linear, half-way") << linear << qint64(216000) << 50.0;
    QTest::newRow("linear, at its end") << linear << 5 * day << 100.0;
    // Held at 100 after the last point; the line carried on for 30 days would give 600 %.
    QTest::newRow("linear, a month on") << linear << 30 * day << 100.0;
    // 129600 s lies midway between 86400 and 172800, so the result is 20 + 80 / 2 = 60. A single
    // line from 0 to 100 would give 75.
    QTest::newRow("linear through points, on the second leg")
        << QByteArray("linear 0@0,20@86400,100@172800") << qint64(129600) << 60.0;
    QTest::newRow("steps, at the start") << steps << qint64(0) << 10.0;
    // Steps do not interpolate: at 172799 s the 10 % of the first point still hold, and one second
    // later the second point counts.
    QTest::newRow("steps, just before the second") << steps << 2 * day - 1 << 10.0;
    QTest::newRow("steps, at the second") << steps << 2 * day << 50.0;
    QTest::newRow("steps, after the last") << steps << 6 * day << 100.0;
    QTest::newRow("halted: frozen whatever the time")
        << QByteArray(linear + " halted-at 30 2026-12-20T10:00:00Z") << 30 * day << 30.0;
}

void TestUpdateIndexParse::percentAt()
{
    QFETCH(QByteArray, plan);
    QFETCH(qint64, after);
    QFETCH(double, percent);
    const Result<Rollout> r = Rollout::parse("3.13-1 2026-12-19T05:10:56Z " + plan);
    QVERIFY2(r, qPrintable(r.error()));
    // The time is counted from the parsed start, so the rows stay independent of the date in the
    // text. QCOMPARE allows doubles a tiny relative difference, which is none at all for the rows
    // that expect 0.
    QCOMPARE(r->percentAt(r->start.addSecs(after)), percent);
}

QTEST_GUILESS_MAIN(TestUpdateIndexParse)
#include "tst_updateindex_parse.moc"

#include "updater/core/updateindex.h"

#include <QTest>

namespace {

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
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
};

void TestUpdateIndexParse::accepted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("as published") << wellFormed();
    QByteArray crlf = wellFormed();
    crlf.replace("\n", "\r\n");
    QTest::newRow("CRLF line ends") << crlf;
    QTest::newRow("a field of a later format")
        << QByteArray(wellFormed()).replace("Serial:", "Mirror: a b c\nSerial:");
    QTest::newRow("blank lines") << QByteArray(wellFormed()).replace("\n", "\n\n");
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
    const UpdateIndex::Entry info =
        index->entries.value(QStringLiteral("/download/torvex/torvex_release.info"));
    QCOMPARE(info.sha256, digestA);
    QCOMPARE(info.size, 120);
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
    QTest::newRow("a field given twice") << QByteArray(wellFormed() + "Serial: 1766123457\n")
                                         << QStringLiteral("Serial given twice");
    QTest::newRow("another format")
        << QByteArray(wellFormed()).replace("Torvex-Index: 1", "Torvex-Index: 2")
        << QStringLiteral("format 2, not 1");
    QTest::newRow("a negative serial") << QByteArray(wellFormed()).replace("Serial: ", "Serial: -")
                                       << QStringLiteral("Serial is not a number");
    QTest::newRow("a local time")
        << QByteArray(wellFormed()).replace("2026-12-19T05:10:56Z", "2026-12-19T05:10:56+01:00")
        << QStringLiteral("Published is not a UTC time");
    QTest::newRow("an impossible date")
        << QByteArray(wellFormed()).replace("2026-12-26T05:10:56Z", "2026-02-30T05:10:56Z")
        << QStringLiteral("Valid-Until is not a UTC time");
    QTest::newRow("an entry on the SHA256 line")
        << QByteArray(wellFormed()).replace("SHA256:\n", "SHA256:" + entry)
        << QStringLiteral("SHA256: the entries go on the lines below");
    QTest::newRow("no format field") << QByteArray(wellFormed()).replace("Torvex-Index: 1\n", "")
                                     << QStringLiteral("no Torvex-Index field");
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
    QCOMPARE(index.error(), why);
}

QTEST_GUILESS_MAIN(TestUpdateIndexParse)
#include "tst_updateindex_parse.moc"

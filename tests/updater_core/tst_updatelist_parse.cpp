/*
 * Checks the reader of the HTML update list and the order of version numbers. row() and page()
 * build the HTML, parseBytes() runs it through parseUpdateList() together with the installed
 * version and the critical version known so far, and summaries() turns the resulting rows into
 * strings that can be compared. Besides the rows, the tests follow the critical version that comes
 * back: it may be found on the page, carried over or reset. The last tests cover the debug output,
 * a device that cannot be read, and megabytes of garbage.
 */
#include "updater/core/updatelist.h"
#include "updater/core/versions.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The version of a row is what stands between prefix and suffix in the file name of its link.
const QString prefix = QStringLiteral("torvex-bp-");
const QString suffix = QStringLiteral("-i386.deb");

// The file name has to keep to prefix and suffix above, or the expected versions no longer come
// out of the links.
QString link(const QString &version)
{
    return QStringLiteral("http://h.lan/download/torvex/torvex-bp-%1-i386.deb").arg(version);
}

// A row as the server writes it: one cell per line, link in the second cell, date in the
// fourth, "critical" in the sixth.
QString row(const QString &version, const QString &date, bool critical = false)
{
    // The line breaks are part of the format: the parser counts lines that open a cell, not cells,
    // so joining two cells on one line would shift the date and the critical mark. The four values
    // are filled in by one arg() call, which does not search the inserted text for further place
    // markers.
    return QStringLiteral("<tr>\n"
                          "<td>%1</td>\n"
                          "<td><a href='%2'>download</a></td>\n"
                          "<td>i386</td>\n"
                          "<td>%3</td>\n"
                          "<td>12 MB</td>\n"
                          "<td>%4</td>\n"
                          "</tr>\n")
        .arg(version, link(version), date,
             critical ? QStringLiteral("critical") : QStringLiteral("normal"));
}

QString page(const QString &rows)
{
    return QStringLiteral("<html><body>\n<table>\n") + rows +
           QStringLiteral("</table>\n</body></html>\n");
}

// version|date|url|C or N
QString summary(const QString &version, const QString &date, const QString &url, bool critical)
{
    return version + QLatin1Char('|') + date + QLatin1Char('|') + url + QLatin1Char('|') +
           (critical ? QLatin1Char('C') : QLatin1Char('N'));
}

// As strings, rows that differ show up readably in the failure output of QCOMPARE, which names the
// first index that does not match.
QStringList summaries(const QList<UpdateListRow> &rows)
{
    QStringList out;
    for (const UpdateListRow &r : rows)
        out << summary(r.version, r.date, r.url, r.critical);
    return out;
}

// The buffer is passed on unopened, so parseUpdateList() has to open it itself, as it does with a
// file.
UpdateListResult parseBytes(const QByteArray &bytes, const QString &installed,
                            const QString &critical)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return parseUpdateList(buffer, prefix, suffix, installed, critical);
}

} // namespace

class TestUpdateListParse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void olderVersion_data();
    void olderVersion();
    void parse_data();
    void parse();
    void debugLines();
    void unreadableDeviceGivesNothing();
    void garbageAndHugeLines();
};

// A version is read as major.minor-revision and compared number by number from the left. What is
// missing or is not a number counts as 0.
void TestUpdateListParse::olderVersion_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("older");

    // As text "3.9-1" would come after "3.12-1"; as numbers 9 is below 12.
    QTest::newRow("numeric minor") << "3.9-1"
                                   << "3.12-1" << true;
    QTest::newRow("numeric minor, reversed") << "3.12-1"
                                             << "3.9-1" << false;
    // The order is strict: a version is not older than itself.
    QTest::newRow("equal") << "3.12-5"
                           << "3.12-5" << false;
    // Major 3 against 4 decides, although 12 and 5 are above the 0 and 0 on the other side.
    QTest::newRow("major wins over revision") << "3.12-5"
                                              << "4.0-0" << true;
    QTest::newRow("numeric revision") << "3.12-4"
                                      << "3.12-10" << true;
    QTest::newRow("empty is older than real") << ""
                                              << "0.0-1" << true;
    // The empty version reads as 0.0-0, so it is older than 0.0-1 in the row above but not older
    // than this one.
    QTest::newRow("empty equals zero") << ""
                                       << "0.0-0" << false;
    QTest::newRow("text counts as zero") << "x.y-z"
                                         << "0.0-1" << true;
    QTest::newRow("missing revision is zero") << "3.12"
                                              << "3.12-0" << false;
}

void TestUpdateListParse::olderVersion()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, older);
    QCOMPARE(isOlderVersion(a, b), older);
}

// criticalBefore is the critical version handed to the parser and criticalAfter the one it
// returns. They differ where a row of the page sets or resets it.
void TestUpdateListParse::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("criticalBefore");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("criticalAfter");

    // Stands for "no critical version", both going in and coming out.
    const QString none;

    QTest::newRow("link in single quotes")
        << page(row(QStringLiteral("3.12-5"), QStringLiteral("10/01/2024"))) << "3.9-1" << none
        << QStringList{summary(QStringLiteral("3.12-5"), QStringLiteral("10/01/2024"),
                               link(QStringLiteral("3.12-5")), false)}
        << none;

    // Both rows stay, in page order, with their own date and link. The second has "again" in its
    // first cell and still gives 3.12-5, since the version is taken from the link.
    QTest::newRow("same version twice")
        << page(row(QStringLiteral("3.12-5"), QStringLiteral("10/01/2024")) +
                QStringLiteral("<tr>\n<td>again</td>\n<td><a href='http://other.lan/x/"
                               "torvex-bp-3.12-5-i386.deb'>x</a></td>\n<td></td>\n"
                               "<td>11/01/2024</td>\n<td></td>\n<td></td>\n</tr>\n"))
        << "3.9-1" << none
        << QStringList{summary(QStringLiteral("3.12-5"), QStringLiteral("10/01/2024"),
                               link(QStringLiteral("3.12-5")), false),
                       summary(QStringLiteral("3.12-5"), QStringLiteral("11/01/2024"),
                               QStringLiteral("http://other.lan/x/torvex-bp-3.12-5-i386.deb"),
                               false)}
        << none;

    // The address is read between apostrophes. Without them version and address come out empty,
    // but the row is kept with its date.
    QTest::newRow("link without apostrophes")
        << page(QStringLiteral("<tr>\n<td>1</td>\n<td><a href=http://h.lan/torvex-bp-3.13-0-"
                               "i386.deb>x</a></td>\n<td></td>\n<td>02/02/2024</td>\n<td></"
                               "td>\n<td></td>\n</tr>\n"))
        << "3.12-5" << none << QStringList{summary({}, QStringLiteral("02/02/2024"), {}, false)}
        << none;

    // The header row and the row saying "no link" vanish. The links to 9.9-9 and 9.9-8 stand
    // before and between rows and must not end up in a neighbouring row.
    QTest::newRow("rows without link dropped, text outside rows ignored")
        << QStringLiteral("<p><a href='http://h.lan/torvex-bp-9.9-9-i386.deb'>outside</a>\n"
                          "<table><tr>\n<th>Versione</th><th>Data</th>\n</tr>\n") +
               row(QStringLiteral("3.13-0"), QStringLiteral("03/03/2024")) +
               QStringLiteral("<tr>\n<td>a</td>\n<td>no link</td>\n<td></td>\n<td>04/04/2024</td>"
                              "\n</tr>\n<a href='http://h.lan/torvex-bp-9.9-8-i386.deb'>between</a>"
                              "\n</table>\n")
        << "3.12-5" << none
        << QStringList{summary(QStringLiteral("3.13-0"), QStringLiteral("03/03/2024"),
                               link(QStringLiteral("3.13-0")), false)}
        << none;

    QTest::newRow("page without rows")
        << QStringLiteral("<html><body>Manutenzione in corso</body></html>\n") << "3.12-5" << none
        << QStringList{} << none;

    // "<td>" counts once per line, so the date of this row is in the fourth line that opens
    // cells even though that line is its fifth cell
    QTest::newRow("cells counted per line")
        << page(
               QStringLiteral("<tr>\n<td>1</td><td>x</td>\n<td><a href='") +
               link(QStringLiteral("4.0-0")) +
               QStringLiteral(
                   "'>d</a></td>\n<td>i386</td>\n<td>01/05/2024</td>\n<td>-</td>\n<td>critical</td>"
                   "\n</tr>\n"))
        << "3.12-5" << none
        << QStringList{summary(QStringLiteral("4.0-0"), QStringLiteral("01/05/2024"),
                               link(QStringLiteral("4.0-0")), true)}
        << "4.0-0";

    // 4.0-0 and 4.1-0 are both critical and above 3.12-5, and the later and higher one is
    // returned. 4.2-0 is newer still but not marked critical, so it does not count.
    QTest::newRow("newest critical above installed")
        << page(row(QStringLiteral("3.12-5"), QStringLiteral("01/01/2024")) +
                row(QStringLiteral("4.0-0"), QStringLiteral("01/02/2024"), true) +
                row(QStringLiteral("4.1-0"), QStringLiteral("01/03/2024"), true) +
                row(QStringLiteral("4.2-0"), QStringLiteral("01/04/2024")))
        << "3.12-5" << none
        << QStringList{summary(QStringLiteral("3.12-5"), QStringLiteral("01/01/2024"),
                               link(QStringLiteral("3.12-5")), false),
                       summary(QStringLiteral("4.0-0"), QStringLiteral("01/02/2024"),
                               link(QStringLiteral("4.0-0")), true),
                       summary(QStringLiteral("4.1-0"), QStringLiteral("01/03/2024"),
                               link(QStringLiteral("4.1-0")), true),
                       summary(QStringLiteral("4.2-0"), QStringLiteral("01/04/2024"),
                               link(QStringLiteral("4.2-0")), false)}
        << "4.1-0";

    // The page marks 3.9-1 as critical, but it is below the installed 3.12-5. Not only does no
    // critical version come back, the flag of the row itself is cleared too.
    QTest::newRow("critical older than installed is not critical")
        << page(row(QStringLiteral("3.9-1"), QStringLiteral("01/01/2023"), true)) << "3.12-5"
        << none
        << QStringList{summary(QStringLiteral("3.9-1"), QStringLiteral("01/01/2023"),
                               link(QStringLiteral("3.9-1")), false)}
        << none;

    // The order on the page matters: 4.0-0 is noted as critical first, then the row of the
    // installed version resets that. The row of 4.0-0 keeps its own flag, so flag and returned
    // version can disagree.
    QTest::newRow("critical before the installed row is forgotten")
        << page(row(QStringLiteral("4.0-0"), QStringLiteral("01/02/2024"), true) +
                row(QStringLiteral("3.12-5"), QStringLiteral("01/03/2024")))
        << "3.12-5" << none
        << QStringList{summary(QStringLiteral("4.0-0"), QStringLiteral("01/02/2024"),
                               link(QStringLiteral("4.0-0")), true),
                       summary(QStringLiteral("3.12-5"), QStringLiteral("01/03/2024"),
                               link(QStringLiteral("3.12-5")), false)}
        << none;

    // The page has neither the installed version nor a critical row, so nothing touches the 4.0-0
    // passed in, even though the page does not list it.
    QTest::newRow("critical of the previous check carried over")
        << page(row(QStringLiteral("4.1-0"), QStringLiteral("01/03/2024"))) << "3.12-5"
        << "4.0-0"
        << QStringList{summary(QStringLiteral("4.1-0"), QStringLiteral("01/03/2024"),
                               link(QStringLiteral("4.1-0")), false)}
        << "4.0-0";

    // Here the installed version is on the page, and its row drops the 4.0-0 of the previous check
    // just as it drops one found earlier on the page.
    QTest::newRow("critical of the previous check reset by the installed row")
        << page(row(QStringLiteral("3.12-5"), QStringLiteral("01/03/2024"))) << "3.12-5"
        << "4.0-0"
        << QStringList{summary(QStringLiteral("3.12-5"), QStringLiteral("01/03/2024"),
                               link(QStringLiteral("3.12-5")), false)}
        << none;
}

void TestUpdateListParse::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, installed);
    QFETCH(QString, criticalBefore);
    QFETCH(QStringList, rows);
    QFETCH(QString, criticalAfter);

    const UpdateListResult r = parseBytes(text.toUtf8(), installed, criticalBefore);
    QCOMPARE(summaries(r.rows), rows);
    QCOMPARE(r.criticalVersion, criticalAfter);
}

void TestUpdateListParse::debugLines()
{
    // ignoreMessage() is the check itself: the test fails if an announced message does not arrive.
    // The messages must be announced before the parser runs and match to the character, including
    // the two blanks that pad NORMAL to the width of CRITICAL.
    QTest::ignoreMessage(QtDebugMsg, QStringLiteral("[NORMAL  ][3.12-5][01/01/2024][%1]")
                                         .arg(link(QStringLiteral("3.12-5")))
                                         .toUtf8()
                                         .constData());
    QTest::ignoreMessage(QtDebugMsg, QStringLiteral("[CRITICAL][4.0-0][01/02/2024][%1]")
                                         .arg(link(QStringLiteral("4.0-0")))
                                         .toUtf8()
                                         .constData());
    QTest::ignoreMessage(QtDebugMsg, "retrieve_update_list() finished.");
    // The result is dropped on purpose, as the messages announced above are what is tested.
    parseBytes(page(row(QStringLiteral("3.12-5"), QStringLiteral("01/01/2024")) +
                    row(QStringLiteral("4.0-0"), QStringLiteral("01/02/2024"), true))
                   .toUtf8(),
               QStringLiteral("3.12-5"), {});
}

// A list that cannot be read gives no rows but returns the critical version passed in, so a failed
// read does not make a pending critical update disappear.
void TestUpdateListParse::unreadableDeviceGivesNothing()
{
    QFile missing(QStringLiteral("/nonexistent/tvx_update_list"));
    const UpdateListResult r =
        parseUpdateList(missing, prefix, suffix, QStringLiteral("3.12-5"), QStringLiteral("4.0-0"));
    QVERIFY(r.rows.isEmpty());
    QCOMPARE(r.criticalVersion, QStringLiteral("4.0-0"));
}

void TestUpdateListParse::garbageAndHugeLines()
{
    // random bytes with row markers sprinkled in, then one row whose link line is 6 MB long
    QRandomGenerator rng(4711);
    // Left uninitialized because the loop below writes each byte. The fixed seed above makes the
    // garbage the same on every run.
    QByteArray bytes(2 * 1024 * 1024, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    // Puts in 100 row starts and 100 row ends with a quoted text, at places that may fall inside
    // earlier markers. The random bytes contain line breaks too, so the markers land on lines of
    // varying length.
    for (int i = 0; i < 200; ++i)
        bytes.insert(rng.bounded(bytes.size()), i % 2 ? "<tr><td>" : "</tr>'x'");
    // Ends a row the garbage may have left open, so that the real row below starts afresh.
    bytes += "\n</tr>\n";
    // The link and the date stand at the front of their huge lines and must be found there. The 3
    // MB of 0xff after the date are not valid UTF-8 and must not spoil it.
    bytes += "<tr>\n<td>1</td>\n<td><a href='" + link(QStringLiteral("5.0-1")).toUtf8() + "'>" +
             QByteArray(6 * 1024 * 1024, 'x') + "</a></td>\n<td></td>\n<td>01/06/2024</td>" +
             QByteArray(3 * 1024 * 1024, '\xff') + "\n<td></td>\n<td></td>\n</tr>\n";
    bytes += QByteArray(8 * 1024 * 1024, '<'); // no line end at all

    const UpdateListResult r = parseBytes(bytes, QStringLiteral("3.12-5"), {});
    // constLast() must not be called on an empty list; QVERIFY leaves the test before that
    // happens.
    QVERIFY(!r.rows.isEmpty());
    // The garbage may produce rows of its own, so their number is not checked, just the last one.
    // That it is 5.0-1 also shows that the 8 MB of "<" after it added no row.
    const UpdateListRow &last = r.rows.constLast();
    QCOMPARE(last.version, QStringLiteral("5.0-1"));
    QCOMPARE(last.url, link(QStringLiteral("5.0-1")));
    QCOMPARE(last.date, QStringLiteral("01/06/2024"));
}

QTEST_GUILESS_MAIN(TestUpdateListParse)
#include "tst_updatelist_parse.moc"

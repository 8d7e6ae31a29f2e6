/*
 * Checks how release notes in plain text become an HTML page, how they are cut down to a version
 * range and how long entries are split into pieces. The first tests compare whole documents from
 * renderReleaseNotes() with ones put together from the string helpers. Later ones drive a
 * ReleaseNotesReader line by line into a RecordingSink and compare the calls it got. The order is
 * fixed: readLine(), then readMore() until it returns false, then the next line, and finish()
 * after the last. Calls from lines read whole serve as the reference for reading in steps and from
 * bytes.
 */
#include "updater/core/releasenotes.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

#include <algorithm>

namespace {

// The pieces of the notes document, written out here on their own so that the expected
// documents are built independently of the renderer.
const QString documentHead = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\n<html>\n<head>\n<title>Lista dei "
    "Aggiornamenti</title>\n</head>\n<body bgcolor=\"#FFFFFF\" text=\"#000000\" "
    "link=\"#0000FF\" vlink=\"#800080\" alink=\"#008080\">\n<B>");
const QString tableStart = QStringLiteral("<p><table border=\"0\" cellpadding=\"4\" "
                                          "cellspacing=\"0\" width=\"90%\" bgcolor=\"#ffffff\">\n");
const QString entryEnd = QStringLiteral("</td></tr>\n");
const QString tableEnd = QStringLiteral("</table>\n");
const QString documentEnd = QStringLiteral("</body>\n</html>\n");

QString banner(const char *version, const char *date)
{
    return QStringLiteral("<p><table border=\"0\" cellpadding=\"4\" cellspacing=\"0\" "
                          "width=\"100%\" bgcolor=\"#c0c0ff\"><tr>\n<td align=\"left\" "
                          "width=\"80%\"><B>") +
           QLatin1String(version) + QStringLiteral("</B></td><td align=\"right\"><B>") +
           QLatin1String(date) + QStringLiteral("</B></td>\n</tr></table>\n");
}

// One table row up to the end of its text. The cell and the row stay open, since continuation
// lines may follow; the expected document adds entryEnd where the entry is closed. The text is
// taken as UTF-8, the icon and the alternative text as Latin-1.
QString entry(const char *icon, const char *alt, const char *text)
{
    return QStringLiteral("<tr>\n<td width=25 valign=\"center\"><img src=\"") +
           QLatin1String(icon) + QStringLiteral("\" width=19 height=23 border=0 alt=\"") +
           QLatin1String(alt) + QStringLiteral("\"></td>\n<td align=\"left\" width=\"90%\">") +
           QString::fromUtf8(text) + QLatin1Char('\n');
}

// The alternative texts of the four kinds are padded with blanks to 14 characters, the length of
// "Nuova funzione"; the comparison is exact, so the blanks count.
QString bugfix(const char *text)
{
    return entry("_bugfix.png", "Bugfix        ", text);
}
QString improvement(const char *text)
{
    return entry("_change.png", "Miglioramento ", text);
}
QString newFunction(const char *text)
{
    return entry("_new.png", "Nuova funzione", text);
}
QString notice(const char *text)
{
    return entry("_note.png", "Avviso        ", text);
}

// Three well-formed blocks.
const QByteArray threeBlocks = "**********\n"
                               "V 3.12-5 10/01/2024\n"
                               "B U G   F I X E D\n"
                               "  - Stampa dello scontrino corretta\n"
                               "\n"
                               "  - Totale arrotondato\n"
                               "\n"
                               "I M P R O V E M E N T\n"
                               "  - Avvio più rapido\n"
                               "\n"
                               "**********\n"
                               "V 3.13-0 20/02/2024\n"
                               "N E W   F U N C T I O N\n"
                               "  - Nuovo report\n"
                               "    su due righe\n"
                               "\n"
                               "**********\n"
                               "V 3.14-0 30/03/2024\n"
                               "A V V I S O\n"
                               "  - Riavviare la cassa\n"
                               "\n";

// The blank line between the two fixes closes the first entry but not the table, and the new
// section name goes on in the same table too.
QString block1()
{
    return banner("3.12-5", "10/01/2024") + tableStart + bugfix("Stampa dello scontrino corretta") +
           entryEnd + bugfix("Totale arrotondato") + entryEnd + improvement("Avvio più rapido") +
           entryEnd + tableEnd;
}

// Ends with the table still open, so a caller adds tableEnd. The continuation line keeps its four
// leading blanks and gets no line break of its own, only the one that entry() puts after the first
// line.
QString block2Open()
{
    return banner("3.13-0", "20/02/2024") + tableStart + newFunction("Nuovo report") +
           QStringLiteral("    su due righe") + entryEnd;
}

QString block3Open()
{
    return banner("3.14-0", "30/03/2024") + tableStart + notice("Riavviare la cassa") + entryEnd;
}

// What a reader tells, one line a call: "B version date", "TS", "S icon|text", "T text",
// "C text" (a further piece), "E", "TE".
class RecordingSink : public ReleaseNotesSink
{
public:
    QStringList calls;

    void versionBanner(const QString &version, const QString &date) override
    {
        calls << QStringLiteral("B ") + version + QLatin1Char(' ') + date;
    }
    void entryTableStart() override { calls << QStringLiteral("TS"); }
    void entryStart(const EntryKind &kind, const QString &text) override
    {
        calls << QStringLiteral("S ") + QString(kind.icon) + QLatin1Char('|') + text;
    }
    void entryText(const QString &text) override { calls << QStringLiteral("T ") + text; }
    void entryContinued(const QString &text) override { calls << QStringLiteral("C ") + text; }
    void entryEnd() override { calls << QStringLiteral("E"); }
    void entryTableEnd() override { calls << QStringLiteral("TE"); }
};

// Feeds the reader whole lines, with no limit given on the pieces a call may tell. A file that
// ends in a line break gives split() one more, empty, line, which is read like the others.
QStringList readAll(const QByteArray &file, const QString &from, const QString &to)
{
    RecordingSink sink;
    ReleaseNotesReader reader(from, to);
    for (const QByteArray &line : file.split('\n'))
        reader.readLine(QString::fromUtf8(line), sink);
    reader.finish(sink);
    return sink.calls;
}

} // namespace

class TestReleaseNotesRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void render_data();
    void render();
    void headWithHeading();
    void missingFileGivesHeadOnly();
    void pieceCut_data();
    void pieceCut();
    void longEntriesInPieces_data();
    void longEntriesInPieces();
    void longBannerShownCut();
    void readInSteps_data();
    void readInSteps();
    void readFromBytes_data();
    void readFromBytes();
};

// The bounds are inclusive, and a version equal to one of them is shown even when from is the
// newer one: with 3.14-0 to 3.12-5 the blocks 3.12-5 and 3.14-0 appear, while 3.13-0 doesn't. The
// body column leaves out the head, which is the same in each row.
void TestReleaseNotesRender::render_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("body");

    QTest::newRow("from equals to") << threeBlocks << "3.13-0"
                                    << "3.13-0" << block2Open() + tableEnd + documentEnd;

    QTest::newRow("whole range") << threeBlocks << "3.12-5"
                                 << "3.14-0"
                                 << block1() + block2Open() + tableEnd + block3Open() + tableEnd +
                                        documentEnd;

    // The carriage returns have to go with the line ends: one left over would show up in the
    // continuation line, whose text is otherwise passed on as it stands.
    QByteArray crlf = threeBlocks;
    crlf.replace("\n", "\r\n");
    QTest::newRow("CRLF line ends")
        << crlf << "3.12-5"
        << "3.14-0" << block1() + block2Open() + tableEnd + block3Open() + tableEnd + documentEnd;

    // nothing lies strictly between, and the middle block's continuation adds nothing
    QTest::newRow("picked older than installed")
        << threeBlocks << "3.14-0"
        << "3.12-5" << block1() + block3Open() + tableEnd + documentEnd;

    // An entry line right after another starts a new row without closing the one before; entryEnd
    // comes once, at the blank line. The two continuation lines are joined as they are, so the tab
    // of the second is all that separates them.
    QTest::newRow("consecutive entries and continuations")
        << QByteArray("*****\n"
                      "V 3.12-5 10/01/2024\n"
                      "B U G   F I X E D\n"
                      "  - uno\n"
                      "\t- due\n"
                      "      prima riga\n"
                      "\tseconda riga\n"
                      "\n")
        << "3.12-5"
        << "3.12-5"
        << banner("3.12-5", "10/01/2024") + tableStart + bugfix("uno") + bugfix("due") +
               QStringLiteral("      prima riga\tseconda riga") + entryEnd + tableEnd + documentEnd;

    // the table stays open across the out-of-range block, whose section name still counts
    QTest::newRow("table left open at an out-of-range version")
        << QByteArray("*****\n"
                      "V 3.12-5 10/01/2024\n"
                      "B U G   F I X E D\n"
                      "  - a\n"
                      "\n"
                      "V 3.11-0 05/12/2023\n"
                      "A V V I S O\n"
                      "  - b\n"
                      "    continua b\n"
                      "*****\n"
                      "V 3.13-0 20/02/2024\n"
                      "  - c\n"
                      "\n"
                      "*****\n"
                      "V 3.15-0 01/05/2024\n"
                      "  - d\n")
        << "3.12-5"
        << "3.13-0"
        << banner("3.12-5", "10/01/2024") + tableStart + bugfix("a") + entryEnd +
               banner("3.13-0", "20/02/2024") + notice("c") + entryEnd + tableEnd + documentEnd;

    // any non-entry line in range while an entry is open is entry text, the version line too
    QTest::newRow("entry open at a version line, no section yet")
        << QByteArray("V 3.12-5 10/01/2024\n"
                      "  - a\n"
                      "V 3.13-0 20/02/2024\n"
                      "  - b\n")
        << "3.12-5"
        << "3.13-0"
        << banner("3.12-5", "10/01/2024") + tableStart + entry("", "", "a") +
               banner("3.13-0", "20/02/2024") + QStringLiteral("V 3.13-0 20/02/2024") +
               entry("", "", "b") + entryEnd + tableEnd + documentEnd;

    // 3.13 has no revision, so the line is no version line and 3.12-5 stays current. The row of
    // stars has closed the table, though, so the next entry opens a second one with no banner
    // above it, still under the bug fix section.
    QTest::newRow("malformed version line belongs to the block before")
        << QByteArray("  ***  \n"
                      "V 3.12-5 10/01/2024\n"
                      "   B U G   F I X E D  \n"
                      "  - a\n"
                      "\n"
                      "  ***  \n"
                      "V 3.13 20/02/2024\n"
                      "  - b\n"
                      "\n")
        << "3.12-5"
        << "3.12-5"
        << banner("3.12-5", "10/01/2024") + tableStart + bugfix("a") + entryEnd + tableEnd +
               tableStart + bugfix("b") + entryEnd + tableEnd + documentEnd;

    // Inline emphasis stays markup; anything else that opens a tag is shown as text.
    QTest::newRow("markup in entries")
        << QByteArray("*****\n"
                      "V 3.12-5 10/01/2024\n"
                      "B U G   F I X E D\n"
                      "  - <b>Stampa</b> & <I>cassa</I><br/>\n"
                      "    <table><tr><td>x\n"
                      "  - <img src=\"/dev/zero\n"
                      "\n")
        << "3.12-5"
        << "3.12-5"
        << banner("3.12-5", "10/01/2024") + tableStart +
               bugfix("<b>Stampa</b> & <I>cassa</I><br/>") +
               QStringLiteral("    &lt;table>&lt;tr>&lt;td>x") + bugfix("&lt;img src=\"/dev/zero") +
               entryEnd + tableEnd + documentEnd;

    // An empty file still ends its document, whereas a file that can't be opened gives an empty
    // body.
    QTest::newRow("empty file") << QByteArray() << "3.12-5"
                                << "3.13-0" << documentEnd;
}

void TestReleaseNotesRender::render()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, body);

    // The buffer is handed over unopened, as the missing file further down is: opening the device
    // falls to the renderer.
    QBuffer buffer(&file);
    const ReleaseNotesHtml html = renderReleaseNotes(buffer, from, to, {});
    QCOMPARE(html.head, documentHead);
    QCOMPARE(html.body, body);
}

void TestReleaseNotesRender::headWithHeading()
{
    // An empty heading adds nothing to the head, not even an empty paragraph.
    QCOMPARE(releaseNotesHead({}), documentHead);
    const QString withHeading = documentHead + QStringLiteral("<p align=\"center\">\nNote</p>\n");
    QCOMPARE(releaseNotesHead(QStringLiteral("Note")), withHeading);

    QByteArray file = threeBlocks;
    QBuffer buffer(&file);
    // Has to come before the call that logs the message. The text must match exactly, and the test
    // fails when the message isn't logged at all.
    QTest::ignoreMessage(QtDebugMsg, "#### updateInfo from [3.12-5] to [3.13-0] hdr [Note] ####");
    const ReleaseNotesHtml html = renderReleaseNotes(
        buffer, QStringLiteral("3.12-5"), QStringLiteral("3.13-0"), QStringLiteral("Note"));
    QCOMPARE(html.head, withHeading);
    QCOMPARE(html.body, block1() + block2Open() + tableEnd + documentEnd);
}

void TestReleaseNotesRender::missingFileGivesHeadOnly()
{
    QFile missing(QStringLiteral("/nonexistent/tvx_release_info"));
    const ReleaseNotesHtml html =
        renderReleaseNotes(missing, QStringLiteral("3.12-5"), QStringLiteral("3.13-0"), {});
    // The head is built without the file, so it comes out whole.
    QCOMPARE(html.head, documentHead);
    QVERIFY(html.body.isEmpty());
}

// room is the number of UTF-16 units that may be used, cut the number that entryPieceCut() takes
// of them. Where a cut at room would split something, it moves back, not forward, so cut stays
// within room.
void TestReleaseNotesRender::pieceCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("cut");

    QTest::newRow("fits") << QStringLiteral("abcdef") << 6 << 6;
    QTest::newRow("fits with room to spare") << QStringLiteral("abc") << 10 << 3;
    QTest::newRow("no room") << QStringLiteral("abc") << 0 << 0;
    QTest::newRow("unbroken") << QStringLiteral("abcdefghijklmnop") << 8 << 8;
    // With room for 16, the last quarter is positions 12 to 15. The blank at 14 lies in it and
    // stays with the piece before the cut, which gives 15. In the next row the blank is at 4;
    // cutting after it would leave 11 of the 16 unused, so the word is cut at 16.
    QTest::newRow("after the last blank in the last quarter")
        << QStringLiteral("aaaaaaaaaaaaaa bbbbbbbbbbb") << 16 << 15;
    QTest::newRow("a blank further back is not taken")
        << QStringLiteral("aaaa bbbbbbbbbbbbbbbbbbbbb") << 16 << 16;
    QTest::newRow("blank right at the room") << QStringLiteral("aaaaaaa bbbbbb") << 8 << 8;
    // A cut at 10 would fall inside the tag that starts at 6, so it moves back to where the tag
    // begins.
    QTest::newRow("not inside a tag") << QStringLiteral("aaaaaa<strong>x</strong>") << 10 << 6;
    QTest::newRow("not inside a closing tag") << QStringLiteral("aaaaaaaa</b>x") << 10 << 8;
    QTest::newRow("after a whole tag") << QStringLiteral("aaaa<b>xxxxxxxx</b>") << 10 << 10;
    QTest::newRow("right after a tag") << QStringLiteral("aaaa<b>xxx") << 7 << 7;
    // The blank at 13 is in the last quarter of 14, but it belongs to the tag starting at 10.
    // Cutting after it would split the tag, so the tag rule wins over the blank.
    QTest::newRow("not inside a blank of a tag") << QStringLiteral("aaaaaaaaaa<br />x") << 14 << 10;
    // The entity takes positions 7 to 11, and a cut at 10 would leave an ampersand without its
    // semicolon; the whole entity goes to the next piece.
    QTest::newRow("not inside an entity") << QStringLiteral("aaaaaaa&amp;bbbbbbbb") << 10 << 7;
    QTest::newRow("not inside a numeric entity")
        << QStringLiteral("aaaaaaa&#233;bbbbbbbb") << 11 << 7;
    QTest::newRow("after a whole entity") << QStringLiteral("aaa&amp;bbbbbbbb") << 10 << 10;
    QTest::newRow("not inside an escaped bracket") << QStringLiteral("aaaaaaa&lt;b") << 9 << 7;
    // The emoji is one character in two UTF-16 units, at 7 and 8. A cut at 8 would leave half a
    // character on each side.
    QTest::newRow("not between a surrogate pair")
        << QStringLiteral("aaaaaaa") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b") << 8
        << 7;
}

void TestReleaseNotesRender::pieceCut()
{
    QFETCH(QString, text);
    QFETCH(int, room);
    QTEST(int(entryPieceCut(text, room)), "cut");
}

// An entry longer than a piece goes on in further pieces: each within the bound (with the
// line break that ends it), in order, together exactly the entry's text; the first carries the
// kind, further ones come as continued pieces (rows without an icon). Shorter entries stay
// whole.
void TestReleaseNotesRender::longEntriesInPieces_data()
{
    QTest::addColumn<QByteArray>("entryLines"); // the entry line and its continuation lines
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("atBlanks"); // every piece but the last ends in a blank

    // Row sizes are multiples of the bound, so the expected piece counts hold when the bound
    // changes, as long as it stays large against a word or a tag.
    const int limit = int(entryPieceLimit);
    QByteArray letters;
    while (letters.size() < 3 * limit)
        letters += "abcdefghijklmnopqrstuvwxyz0123456789";
    letters.truncate(3 * limit);
    // The line break that ends a piece counts towards the bound, so limit - 1 letters fill one
    // piece and one letter more starts a second.
    QTest::newRow("one piece, up to the bound") << "  - " + letters.left(limit - 1) + "\n"
                                                << 1 << false;
    QTest::newRow("one more character") << "  - " + letters.left(limit) + "\n" << 2 << false;
    // A full piece holds limit - 1 letters, so three of them leave 3 of the 3 * limit letters for
    // a fourth.
    QTest::newRow("unbroken line of three bounds") << "  - " + letters + "\n" << 4 << false;
    QTest::newRow("markup") << "  - " + QByteArray("<b>x</b>").repeated(limit) + "\n" << 9 << false;
    QTest::newRow("entities") << "  - " + QByteArray("&amp;&#233;").repeated(limit / 2) + "\n"
                              << 6 << false;
    // The bound is on the text after escaping: the bracket becomes four characters, so the three
    // of each unit become six. That makes 6 * limit in all, which needs 7 pieces.
    QTest::newRow("escaped brackets") << "  - " + QByteArray("a<c").repeated(limit) + "\n"
                                      << 7 << false;
    // 16 characters, limit / 4 times, make 4 * limit. Four pieces can't hold that, as each also
    // has its line break and is cut back to a blank.
    QTest::newRow("words") << "  - " + QByteArray("scontrino cassa ").repeated(limit / 4) + "\n"
                           << 5 << true;
    // limit / 2, then six times limit / 4 with four leading blanks each: a little over 2 * limit,
    // hence 3 pieces. No single line reaches the bound, so the size has to be counted across
    // lines.
    QTest::newRow("continuation lines past the bound")
        << "  - " + letters.left(limit / 2) + "\n" +
               QByteArray("    " + letters.left(limit / 4) + "\n").repeated(6)
        << 3 << false;
    QTest::newRow("continuation line of its own past the bound")
        << "  - breve\n    " + letters.left(2 * limit) + "\n"
        << 3 << false;
    // Each line adds 7 characters with its blanks, 7 * limit in all, which takes 8 pieces.
    QTest::newRow("many short continuation lines")
        << "  - x\n" + QByteArray("    abc\n").repeated(limit) << 8 << false;
}

void TestReleaseNotesRender::longEntriesInPieces()
{
    QFETCH(QByteArray, entryLines);
    QFETCH(int, pieces);
    QFETCH(bool, atBlanks);

    // The blank line ends the entry under test, and the short entry "dopo" after it marks where
    // its calls stop.
    const QByteArray file =
        "*****\nV 3.12-5 10/01/2024\nB U G   F I X E D\n" + entryLines + "\n  - dopo\n\n*****\n";
    const QStringList calls = readAll(file, QStringLiteral("3.12-5"), QStringLiteral("3.12-5"));

    // The entry's text as the sink gets it: the entry line's text, a line break, the
    // continuation lines as they stand, markup as entryMarkup makes it.
    QString expected;
    const QList<QByteArray> lines = entryLines.split('\n');
    // mid(4) drops the blanks, the dash and the blank before the text. The entry's lines end in a
    // line break, so the last element of the split is empty and adds nothing below.
    expected = entryMarkup(QString::fromUtf8(lines.first().mid(4))) + QLatin1Char('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        expected += entryMarkup(QString::fromUtf8(lines.at(i)));

    // value() gives an empty string when there are too few calls, so a short list fails the
    // comparison instead of running into an index out of range.
    QCOMPARE(calls.value(0), QStringLiteral("B 3.12-5 10/01/2024"));
    QCOMPARE(calls.value(1), QStringLiteral("TS"));
    QVERIFY2(calls.value(2).startsWith(QLatin1String("S _bugfix.png|")),
             qPrintable(calls.value(2)));
    // Calls of the long entry, up to the entry after it.
    const qsizetype next = calls.indexOf(QStringLiteral("S _bugfix.png|dopo"));
    // indexOf() gives -1 when the entry after is missing, which fails here too. Past this check
    // calls.at(2) is known to exist.
    QVERIFY(next > 2);
    // The sink is told a piece's text without the line break that follows it in the document; it
    // is added here so that the size checks below count it.
    QStringList piecesText{calls.at(2).mid(QStringLiteral("S _bugfix.png|").size()) +
                           QLatin1Char('\n')};
    QString joined = piecesText.constFirst();
    for (qsizetype i = 3; i < next; ++i) {
        const QString &c = calls.at(i);
        if (c == QLatin1String("E"))
            continue;
        // A T call adds to the piece in progress, a C call begins a new one. Several calls can
        // thus make up one piece, and the bound is checked on their sum.
        if (c.startsWith(QLatin1String("T "))) {
            piecesText.last() += c.mid(2);
            joined += c.mid(2);
        } else if (c.startsWith(QLatin1String("C "))) {
            piecesText << c.mid(2) + QLatin1Char('\n');
            joined += c.mid(2);
        } else {
            QFAIL(qPrintable(QStringLiteral("unexpected call ") + c.left(40)));
        }
    }
    // (the line break that follows an entry line's text ends its first piece instead)
    QCOMPARE(joined.remove(QLatin1Char('\n')), expected.remove(QLatin1Char('\n')));
    QCOMPARE(piecesText.size(), pieces);
    for (qsizetype i = 0; i < piecesText.size(); ++i) {
        // Counting brackets works because a bracket that opens no tag is escaped and no row here
        // has a stray closing one. A new row with such a one would fail the check without any tag
        // being cut.
        const QString &p = piecesText.at(i);
        QVERIFY2(p.size() <= entryPieceLimit, qPrintable(QString::number(p.size())));
        // never a tag or an entity cut in two
        QCOMPARE(p.count(QLatin1Char('<')), p.count(QLatin1Char('>')));
        // Only the last ampersand of a piece can have lost its end to a cut, so the others aren't
        // looked at.
        const qsizetype amp = p.lastIndexOf(QLatin1Char('&'));
        QVERIFY2(amp < 0 || p.indexOf(QLatin1Char(';'), amp) > amp, qPrintable(p.right(12)));
        // The blank stays at the end of the piece before the cut, with the added line break behind
        // it. Such pieces may be short by a whole word, so the check for fullness leaves them out.
        if (atBlanks && i + 1 < piecesText.size())
            QVERIFY2(p.endsWith(QLatin1String(" \n")), qPrintable(p.right(12)));
        // every piece but the last is full, give or take a word or a tag
        if (i + 1 < piecesText.size() && !atBlanks)
            QVERIFY2(p.size() > entryPieceLimit - 12, qPrintable(QString::number(p.size())));
    }
    // what follows is as before
    QCOMPARE(calls.mid(next), QStringList({QStringLiteral("S _bugfix.png|dopo"),
                                           QStringLiteral("E"), QStringLiteral("TE")}));
}

// A version line of thousands of digits is still judged by its whole version; the banner shows
// no more than a piece of it.
void TestReleaseNotesRender::longBannerShownCut()
{
    // The same digits serve as the part after the dot and as the first part of the date. The upper
    // bound is that version uncut, so the block lies exactly on the edge of the range.
    const QByteArray digits = QByteArray("3").repeated(3 * entryPieceLimit);
    const QByteArray file = "*****\nV 3." + digits + "-1 " + digits +
                            "/01/2024\nA V V I S O\n  - x\n\n*****\nV 3.1-1 01/01/2024\n"
                            "  - y\n\n*****\n";
    const QStringList calls =
        readAll(file, QStringLiteral("3.1-1"),
                QStringLiteral("3.") + QString::fromLatin1(digits) + QStringLiteral("-1"));
    // Five calls a block: banner, table start, entry, entry end, table end. The second banner is
    // therefore at 5.
    QCOMPARE(calls.size(), 10);
    const QString banner = calls.constFirst();
    // Version and date are each cut to the bound: two characters for "B ", twice the bound, and
    // the blank between them.
    QCOMPARE(banner.size(), 2 + 2 * entryPieceLimit + 1);
    QVERIFY(banner.startsWith(QLatin1String("B 3.333")));
    QCOMPARE(calls.at(5), QStringLiteral("B 3.1-1 01/01/2024"));
}

// A line read a few pieces at a time tells exactly what it tells read at once, and no step
// tells more pieces than it was given: a line of megabytes never holds the caller up long.
void TestReleaseNotesRender::readInSteps_data()
{
    // The same rows, for their entry lines alone: the expected count and the blanks aren't used
    // here, where the calls of an unlimited read are the measure.
    longEntriesInPieces_data();
}

void TestReleaseNotesRender::readInSteps()
{
    QFETCH(QByteArray, entryLines);

    const QByteArray file =
        "*****\nV 3.12-5 10/01/2024\nB U G   F I X E D\n" + entryLines + "\n  - dopo\n\n*****\n";
    const QString version = QStringLiteral("3.12-5");
    const QStringList whole = readAll(file, version, version);
    // The blank after the letter matters: without it "TS" and "TE" would count as text. Banner,
    // table and entry end calls aren't pieces and don't use up the step.
    auto isPiece = [](const QString &call) {
        return call.startsWith(QLatin1String("S ")) || call.startsWith(QLatin1String("T ")) ||
               call.startsWith(QLatin1String("C "));
    };
    for (const int step : {1, 3}) {
        RecordingSink sink;
        ReleaseNotesReader reader(version, version);
        int most = 0;
        // Runs one call to the reader, counts the pieces it added to the sink and keeps the
        // largest count in most. The reader's answer, whether part of the line still waits, is
        // handed on.
        auto counted = [&](auto call) {
            const qsizetype before = sink.calls.size();
            const bool more = call();
            most = std::max(
                most, int(std::count_if(sink.calls.cbegin() + before, sink.calls.cend(), isPiece)));
            return more;
        };
        for (const QByteArray &line : file.split('\n')) {
            bool more =
                counted([&] { return reader.readLine(QString::fromUtf8(line), sink, step); });
            // With a step of 1, the long line of the three-bounds row makes four pieces and so
            // takes at least four calls.
            while (more)
                more = counted([&] { return reader.readMore(sink, step); });
        }
        reader.finish(sink);
        QCOMPARE(sink.calls, whole);
        QVERIFY2(most <= step, qPrintable(QString::number(most)));
    }
    // the end of the file, come in the middle of a line, tells what of it still waits
    const QList<QByteArray> lines = file.split('\n');
    RecordingSink cut;
    RecordingSink atOnce;
    ReleaseNotesReader stepped(version, version);
    ReleaseNotesReader reference(version, version);
    // The reference reads the line first, so both have had the same lines when the loop breaks.
    // The break comes at the first line of which a step of 1 leaves something waiting; if there is
    // none, both read the whole file.
    for (const QByteArray &line : lines) {
        reference.readLine(QString::fromUtf8(line), atOnce);
        if (stepped.readLine(QString::fromUtf8(line), cut, 1))
            break;
    }
    stepped.finish(cut);
    reference.finish(atOnce);
    // finish() takes the place of the readMore() calls left out: nothing may wait after it, and
    // the calls must match those of the whole read.
    QVERIFY(!stepped.hasMore());
    QCOMPARE(cut.calls, atOnce.calls);
}

// A line read from its bytes tells what it tells decoded whole, whether a long line is turned
// into text in slices (tags, characters of several bytes and bytes that are no UTF-8 falling
// on the slices' edges) or, being perhaps no entry text, decoded whole after all.
void TestReleaseNotesRender::readFromBytes_data()
{
    QTest::addColumn<QByteArray>("lines"); // after a section name, in range or not

    const qsizetype size = 20 * entryPieceLimit;
    auto repeated = [size](const QByteArray &unit) {
        // The division rounds down, hence the extra repeat before cutting to the exact size. The
        // cut may fall inside a tag or a character, so a line can end in an incomplete one too.
        QByteArray out = unit.repeated(size / unit.size() + 1);
        out.truncate(size);
        return out;
    };
    QTest::newRow("words") << "  - " + repeated("scontrino cassa reparto ");
    QTest::newRow("one word") << "  - " + repeated("abcdefghij");
    // the unit's length differs from any slice's, so tags and characters fall on every edge
    QTest::newRow("tags") << "  - " + repeated("<b>grassetto</b> a<b <br/>x&amp;y<i>z</i>< ");
    // Characters of two, three and four bytes. The last kind also becomes two UTF-16 units, so it
    // could be split in its bytes or in its text.
    QTest::newRow("several bytes")
        << "  - " + repeated("perch\xc3\xa8 \xe2\x82\xac \xf0\x9f\x98\x80 caff\xc3\xa8");
    // Sequences broken off, a byte that never occurs in UTF-8 and continuation bytes without a
    // start. They turn into replacement characters, and slices must give as many as the whole line
    // does. The blank after \x82 is needed: without it the c would be read as another hex digit.
    QTest::newRow("no UTF-8") << "  - " + repeated("ab\xe2\x82 c\xff\xc3 d\x80\x80\xe2");
    // Five bytes a unit with none below 0x80, so no edge can be placed by looking for a blank or
    // another ASCII character.
    QTest::newRow("no ASCII") << "  - " + repeated("\xc3\xa8\xe2\x82\xac");
    // The long line has no indent and still goes on with the entry above it.
    QTest::newRow("continuation") << "  - prima\n" + repeated("seguito della riga ") +
                                         "\n    ancora\n";
    QTest::newRow("after a long line") << "  - " + repeated("x ") + "\n\n  - dopo\n";
    // what the first bytes of these show is not what the whole line is
    QTest::newRow("stars, then a word") << "  - prima\n   " + repeated("*") + "x\n  - dopo\n";
    // Looks blank until its last word. Taken for a blank line it would close the entry, but it is
    // a continuation line.
    QTest::newRow("blanks, then a word") << "  - prima\n" + repeated(" ") + "parola\n  - dopo\n";
    QTest::newRow("separator") << "  - prima\n   " + repeated("*") + "  \n  - dopo\n";
    // The name lies between a run of blanks and a run of tabs, twenty bounds each, so neither end
    // of the line shows that it is there.
    QTest::newRow("section name") << "  - prima\n" + repeated(" ") + "A V V I S O" +
                                         repeated("\t") + "\n  - dopo\n";
    QTest::newRow("blank") << "  - prima\n" + repeated(" ") + "\n  - dopo\n";
    // The blank line closes the entry first; otherwise the version line would be told as its text
    // as well.
    QTest::newRow("version line") << "  - prima\n\nV 3.12-5" + repeated(" ") + "10/01/2024\n" +
                                         "  - dopo\n";
}

void TestReleaseNotesRender::readFromBytes()
{
    QFETCH(QByteArray, lines);

    // The lines come twice: under 3.12-5, which is the range, and under 3.13-0, which is outside
    // it, so that long lines to be skipped are read from bytes as well.
    const QByteArray file = "*****\nV 3.12-5 10/01/2024\nB U G   F I X E D\n" + lines +
                            "\n*****\nV 3.13-0 20/02/2024\nI M P R O V E M E N T\n" + lines +
                            "\n\n*****\n";
    const QString version = QStringLiteral("3.12-5");
    const QStringList whole = readAll(file, version, version);
    // INT_MAX sets no practical limit; the small steps make the reader stop and go on in the
    // middle of a line.
    for (const int step : {1, 3, INT_MAX}) {
        RecordingSink sink;
        ReleaseNotesReader reader(version, version);
        qsizetype at = 0;
        // The comparison is <= and not <: the file ends in a line break, so at equals the size
        // once more and an empty last line is read, as split() gives it in readAll(). After that,
        // at is size + 1 and the loop ends.
        while (at <= file.size()) {
            qsizetype end = file.indexOf('\n', at);
            if (end < 0)
                end = file.size();
            // The reader gets the whole file with the line's offset and length, the line break
            // left out.
            bool more = reader.readLine(file, at, end - at, sink, step);
            while (more)
                more = reader.readMore(sink, step);
            at = end + 1;
        }
        reader.finish(sink);
        QCOMPARE(sink.calls, whole);
    }
}

QTEST_GUILESS_MAIN(TestReleaseNotesRender)
#include "tst_releasenotes_render.moc"

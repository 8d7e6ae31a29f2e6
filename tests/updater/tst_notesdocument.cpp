// The release notes built with the cursor against the specified HTML: both shown in the same
// notes browser, same size and font, compared pixel by pixel over the whole document height.

#include "updater/core/releasenotes.h"
#include "updater/notesbrowser.h"
#include "updater/notesdocument.h"

#include "support/notestest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>

namespace {

// The specified rendering: the HTML of the notes, the body read by Qt's importer, the head put
// in front of it.
void showSpecifiedHtml(NotesBrowser &browser, QIODevice &file, const QString &from,
                       const QString &to, const QString &hdr, bool readable)
{
    // The head and the body come back as separate HTML, because they are read by the importer in
    // two separate steps below.
    const ReleaseNotesHtml html = renderReleaseNotes(file, from, to, hdr);
    // Relative picture names in the notes are looked up from the current directory, which is the
    // one initTestCase() entered.
    browser.setSearchPaths({QDir::currentPath()});
    auto *doc = new QTextDocument(&browser);
    doc->setUndoRedoEnabled(false);
    // A new document starts with the application's font, which would shift every line against the
    // other browser.
    doc->setDefaultFont(browser.document()->defaultFont());
    // The one thing the window does otherwise: a banner's date is never broken inside.
    if (readable)
        doc->setHtml(QString(html.body).replace(
            QLatin1String("<td align=\"right\"><B>"),
            QLatin1String("<td align=\"right\" style=\"white-space: nowrap\"><B>")));
    // A new cursor stands at the start of the document, so the head lands in front of a body that
    // is already laid out in blocks.
    QTextCursor cursor(doc);
    cursor.insertFragment(QTextDocumentFragment::fromHtml(html.head, doc));
    browser.setDocument(doc);
}

// Only the viewport is taken: the scroll bars differ by right, as the built document holds just a
// part of the notes. One common pixel format makes the comparison of two images a matter of
// colours alone.
QImage view(NotesBrowser &browser)
{
    return browser.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString firstDifference(const QImage &a, const QImage &b)
{
    // Sizes come first, since pixel() must not be asked for places outside the smaller image.
    if (a.size() != b.size())
        return QStringLiteral("size %1x%2 against %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    // Goes through the rows from the top, so the place reported is the topmost one, usually where
    // the layouts first part.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
        }
    }
    return {};
}

// `i` gives both the version and the date: 59 becomes "V 3.5-9 4/06/2024", from 59 / 10 = 5, 59 %
// 10 = 9, 1 + 59 % 28 = 4 and 1 + 59 % 9 = 6. The day stays within 1 to 28 and the month within 1
// to 9, so every date is a real one.
QByteArray versionBlock(int i, const QByteArray &body)
{
    return "**********\nV 3." + QByteArray::number(i / 10) + "-" + QByteArray::number(i % 10) +
           " " + QByteArray::number(1 + i % 28) + "/0" + QByteArray::number(1 + i % 9) + "/2024\n" +
           body;
}

// One entry goes on over a second line and a blank line ends each entry. "Nuovo report" has to
// occur exactly once, since renamedEntry() finds the n-th version by counting it.
const QByteArray allKinds = "B U G   F I X E D\n"
                            "  - Stampa dello scontrino corretta\n"
                            "\n"
                            "  - Totale arrotondato\n"
                            "    su due righe\n"
                            "\n"
                            "I M P R O V E M E N T\n"
                            "  - Avvio piu' rapido\n"
                            "\n"
                            "N E W   F U N C T I O N\n"
                            "  - Nuovo report\n"
                            "\n"
                            "A V V I S O\n"
                            "  - Riavviare la cassa\n"
                            "\n";

// Versions run from 3.0-0 upwards in file order, so 60 of them end at 3.5-9 and 400 at 3.39-9. The
// tests write those names out as their first and last version.
QByteArray manyVersions(int count)
{
    QByteArray file;
    for (int i = 0; i < count; ++i)
        file += versionBlock(i, allKinds);
    return file + "**********\n";
}

} // namespace

// The tests hand a file to showReleaseNotes(), fetch the browser's ReleaseNotesFiller and then
// either let the event loop add the notes with settle() or demand them all with fillAll(). What
// comes out is held against a reference: the imported HTML, a second browser or the text put in.
// The filler belongs to one pick, so it has to be fetched again after each showReleaseNotes().
class TestNotesDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void samePixels_data();
    void samePixels();
    void plainCellText_data();
    void plainCellText();
    void filledAsTheViewScrolls();
    void newPickReplacesTheFilling();
    void debugLineWithOrWithoutBrowser();
    void longEntriesInBoundedItems_data();
    void longEntriesInBoundedItems();
    void textModeDropsCarriageReturns_data();
    void textModeDropsCarriageReturns();
    void secondPickReadsTheFileAgain_data();
    void secondPickReadsTheFileAgain();

private:
    // Entered once before the first test and left after the last. The tests share it as their
    // current directory, against which the pictures are looked up.
    LegendWorkDir m_till;
};

void TestNotesDocument::initTestCase()
{
    QVERIFY(m_till.enter());
}

void TestNotesDocument::cleanupTestCase()
{
    m_till.leave();
}

void TestNotesDocument::samePixels_data()
{
    QTest::addColumn<QByteArray>("file"); // "-" for a file that cannot be read
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("hdr");
    QTest::addColumn<QSize>("size");
    // A small limit forces notes out of the document while scrolling, which the 360 pixel view
    // would otherwise need far longer notes to show.
    QTest::addColumn<int>("itemLimit"); // 0: the filler's own

    const QSize size(640, 360);
    const QByteArray three =
        versionBlock(0, allKinds) + versionBlock(1, allKinds) + versionBlock(2, allKinds);

    QTest::newRow("banners and entries of each kind, icons found and missing")
        << three << "3.0-0"
        << "3.0-2" << QString() << size << 0;
    QTest::newRow("one version") << three << "3.0-1"
                                 << "3.0-1" << QString() << size << 0;
    QTest::newRow("with a heading")
        << three << "3.0-0"
        << "3.0-2" << QStringLiteral("Aggiornamenti <b>disponibili</b>") << size << 0;
    // The last entry breaks a tag off at the line end and closes it on the continuation line, so
    // both renderings must also agree on markup that spans lines. Known entities stand beside an
    // unknown one and a bare "&".
    QTest::newRow("escaped text, entities and inline markup")
        << versionBlock(0, "B U G   F I X E D\n"
                           "  - <b>Stampa</b> & <I>cassa</I><br/>seconda riga\n"
                           "    <table><tr><td>x < y > z\n"
                           "  - <img src=\"/dev/zero\n"
                           "\n"
                           "  - &amp; &lt;b&gt; &nbsp;&#233; &eacute; &bogus; a&b\n"
                           "\n"
                           "  - <u>sottolineato <em>e</em></u> <strong>forte</strong> <b\n"
                           "    >spezzato</b>\n"
                           "\n")
        << "3.0-0"
        << "3.0-0" << QString() << size << 0;
    // The 320 and 400 characters without a blank do not fit the width of the view, so this also
    // compares how words that offer no break are handled.
    QTest::newRow("long lines")
        << versionBlock(0, "I M P R O V E M E N T\n"
                           "  - " +
                               QByteArray("La chiusura di cassa riporta ora per ogni operatore il "
                                          "totale, gli sconti e i resi della giornata. ")
                                   .repeated(6) +
                               "\n"
                               "    " +
                               QByteArray("continua").repeated(40) +
                               "\n\n"
                               "  - " +
                               QByteArray("x").repeated(400) + "\n\n")
        << "3.0-0"
        << "3.0-0" << QString() << size << 0;
    // The bytes are UTF-8, apart from \xff\xfe, which is not valid there and has to be decoded
    // alike on both sides. Several of the characters are among those plainCellText() declines, so
    // both ways of filling a cell are met.
    QTest::newRow("white space, tabs and characters of all sorts")
        << versionBlock(0,
                        "N E W   F U N C T I O N\n"
                        "  -    spazi   in  mezzo\t\te tab  \n"
                        "\t-\tperch\xc3\xa9 citt\xc3\xa0 \xe2\x82\xac 5\xc2\xa0kg \xe4\xb8\xad\xe6"
                        "\x96\x87 \xf0\x9f\x98\x80 \xe2\x80\x8b\xc2\xad ok\x0bv\n"
                        "  - \n"
                        "\n"
                        "  - \xe2\x80\xa8riga \xe2\x80\x83 em \xff\xfe fine\n"
                        "\n")
        << "3.0-0"
        << "3.0-0" << QString() << size << 0;
    // The entry "senza sezione" comes before any section heading, "due" follows "uno" without a
    // blank line between them, and its continuation lines are indented in two different ways.
    QTest::newRow("entries before any section, consecutive entries, continuations")
        << QByteArray("**********\n"
                      "V 3.0-0 01/01/2024\n"
                      "  - senza sezione\n"
                      "B U G   F I X E D\n"
                      "  - uno\n"
                      "\t- due\n"
                      "      prima riga\n"
                      "\tseconda riga\n"
                      "\n"
                      "**********\n")
        << "3.0-0"
        << "3.0-0" << QString() << size << 0;
    // "due" is followed by the next version line with no blank line to end the entry, and so are
    // later ones by a line of stars or another entry.
    QTest::newRow("table left open at a version line") << QByteArray("**********\n"
                                                                     "V 3.0-0 01/01/2024\n"
                                                                     "B U G   F I X E D\n"
                                                                     "  - uno\n"
                                                                     "\n"
                                                                     "V 3.0-1 02/01/2024\n"
                                                                     "  - due\n"
                                                                     "V 3.0-2 03/01/2024\n"
                                                                     "  - tre\n"
                                                                     "  - quattro\n"
                                                                     "**********\n"
                                                                     "V 3.0-3 04/01/2024\n"
                                                                     "A V V I S O\n"
                                                                     "  - cinque\n"
                                                                     "\n")
                                                       << "3.0-0"
                                                       << "3.0-3" << QString() << size << 0;
    // 3.11-0 lies between the other two versions in the file but below the range, so the range
    // cannot be judged by position.
    QTest::newRow("table left open at an out-of-range version")
        << QByteArray("*****\n"
                      "V 3.12-5 10/01/2024\n"
                      "B U G   F I X E D\n"
                      "  - a\n"
                      "\n"
                      "V 3.11-0 05/12/2023\n"
                      "A V V I S O\n"
                      "  - b\n"
                      "*****\n"
                      "V 3.13-0 20/02/2024\n"
                      "  - c\n"
                      "\n"
                      "*****\n")
        << "3.12-5"
        << "3.13-0" << QString() << size << 0;
    QTest::newRow("versions without entries, CRLF line ends")
        << QByteArray("*****\r\nV 3.0-0 01/01/2024\r\n*****\r\nV 3.0-1 02/01/2024\r\n\r\n"
                      "B U G   F I X E D\r\n  - uno\r\n\r\n*****\r\nV 3.0-2 03/01/2024\r\n")
        << "3.0-0"
        << "3.0-2" << QString() << size << 0;
    QTest::newRow("many versions, scrolled through") << manyVersions(60) << "3.0-0"
                                                     << "3.5-9" << QString() << size << 0;
    // The largest of the ranges here with room for only a few items: samePixels() takes this as
    // the sign to scroll back up too and to check that notes were taken out and put back.
    QTest::newRow("many versions, a document of a few items down and up again")
        << manyVersions(60) << "3.0-0"
        << "3.5-9" << QString() << size << 6;
    QTest::newRow("with a heading, a document of a few items down and up again")
        << manyVersions(60) << "3.0-0"
        << "3.5-9" << QStringLiteral("Aggiornamenti <b>disponibili</b>") << size << 6;
    QTest::newRow("wide view") << manyVersions(4) << "3.0-0"
                               << "3.0-3" << QString() << QSize(1300, 500) << 0;
    QTest::newRow("very narrow view") << manyVersions(2) << "3.0-0"
                                      << "3.0-1" << QString() << QSize(60, 300) << 0;
    QTest::newRow("narrow view") << three << "3.0-0"
                                 << "3.0-2" << QString() << QSize(150, 300) << 0;
    // The file ends at 3.0-2, so no version falls in the range and only what stands in front of
    // the notes can show.
    QTest::newRow("empty range") << three << "4.0-0"
                                 << "4.1-0" << QString() << size << 0;
    QTest::newRow("empty range with a heading") << three << "4.0-0"
                                                << "4.1-0" << QStringLiteral("Note") << size << 0;
    QTest::newRow("unreadable file") << QByteArray("-") << "3.0-0"
                                     << "3.0-2" << QString() << size << 0;
}

void TestNotesDocument::samePixels()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, hdr);
    QFETCH(QSize, size);
    QFETCH(int, itemLimit);

    const bool readable = file != "-";
    // A path that does not exist stands for the file marked "-", so opening it fails for both
    // renderings.
    const QString missing = QStringLiteral("/nonexistent/tvx_release_info");
    NotesBrowser specified;
    setUpBrowser(specified, size);
    NotesBrowser built;
    setUpBrowser(built, size);
    QVERIFY(QTest::qWaitForWindowExposed(&specified));
    QVERIFY(QTest::qWaitForWindowExposed(&built));

    {
        QByteArray content = file;
        QBuffer buffer(&content);
        QFile unreadable(missing);
        showSpecifiedHtml(specified, readable ? static_cast<QIODevice &>(buffer) : unreadable, from,
                          to, hdr, readable);
    }
    {
        // The buffer and its bytes are gone at the end of this block, before most of the notes are
        // in the document. Whatever the filler adds later has to come from what was read during
        // the call.
        QByteArray content = file;
        QBuffer buffer(&content);
        QFile unreadable(missing);
        showReleaseNotes(&built, readable ? static_cast<QIODevice &>(buffer) : unreadable, from, to,
                         hdr);
    }
    ReleaseNotesFiller *filler = ReleaseNotesFiller::of(&built);
    // Set before settle(), so that the first filling already keeps to it. Zero leaves the filler's
    // own limit in place.
    if (itemLimit)
        filler->setItemLimit(itemLimit);
    settle(built);

    // Screen by screen down to the end and up again, as a reader scrolls: the built browser
    // adds the notes on its way (and takes out what is far behind, if its document is kept
    // small), the specified one shows the same place of the whole notes.
    QScrollBar *specifiedBar = specified.verticalScrollBar();
    QScrollBar *builtBar = built.verticalScrollBar();
    const int page = builtBar->pageStep();
    int screens = 0;
    int largest = 0;
    // `y` counts from the top of the whole notes, while the built browser's scroll bar counts from
    // the top of what its document holds. documentTop() is the height taken out above: with 3000
    // out, y 5000 is the bar's 2000.
    auto compareAt = [&](int y) {
        builtBar->setValue(y - filler->documentTop());
        settle(built);
        // Settling may add or take out notes and so move both numbers, and the bar stops at its
        // maximum. The place is therefore read back instead of taking it to be `y`.
        const int shownAt = builtBar->value() + filler->documentTop();
        specifiedBar->setValue(shownAt);
        QCoreApplication::processEvents();
        // Fails when the whole notes are too short to reach that place, which would mean the two
        // heights differ.
        QCOMPARE(specifiedBar->value(), shownAt);
        const QImage want = view(specified);
        const QImage got = view(built);
        // The images are kept in the temporary folder so that a failure can be looked at, since
        // the message names only the first pixel.
        if (want != got) {
            want.save(QDir::temp().filePath(QStringLiteral("notes-specified.png")));
            got.save(QDir::temp().filePath(QStringLiteral("notes-built.png")));
        }
        QVERIFY2(want == got, qPrintable(QStringLiteral("screen %1 (at y %2): %3")
                                             .arg(screens)
                                             .arg(shownAt)
                                             .arg(firstDifference(want, got))));
        ++screens;
        largest = std::max(largest, filler->itemsShown());
    };
    int y = 0;
    for (;; y += page) {
        compareAt(y);
        // A failed check inside the lambda leaves only the lambda, so the loop has to ask and stop
        // by itself.
        if (QTest::currentTestFailed())
            return;
        // The bar at its maximum is not enough: it may just be the end of what has been added so
        // far, with more notes still to come.
        if (builtBar->value() >= builtBar->maximum() && filler->reachedEnd())
            break;
    }
    // The height taken out plus what can still be scrolled must come to the full height of the
    // specified notes.
    QCOMPARE(builtBar->maximum() + filler->documentTop(), specifiedBar->maximum());
    if (itemLimit) {
        // The document was kept small: what is far above the view went out of it.
        QVERIFY(filler->documentTop() > 0);
        // Each of the 60 versions makes a banner and at least one table of entries, so a document
        // that kept everything would reach 120 items or more.
        QVERIFY2(largest < 60 * 2, qPrintable(QString::number(largest)));
        // `y` is a multiple of the page, so the way up ends exactly at the top: with a page of 340
        // it goes 680, 340, 0. It starts one page above the last screen, which was compared
        // already.
        for (y -= page; y > -page; y -= page) {
            compareAt(std::max(0, y));
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(filler->documentTop(), 0);
    }
    // Scrolling may leave parts of the notes out of the document, so all of them are put in before
    // the whole text is compared.
    filler->fillAll();
    QVERIFY(filler->isComplete());
    QCOMPARE(built.document()->toPlainText(), specified.document()->toPlainText());
    QCOMPARE(built.document()->blockCount(), specified.document()->blockCount());
}

void TestNotesDocument::plainCellText_data()
{
    QTest::addColumn<QString>("markup");
    // Whether the fast path takes the cell at all. When it declines it returns no value, which is
    // different from an empty text.
    QTest::addColumn<bool>("plain");

    QTest::newRow("collapsed white space") << QStringLiteral("  a  b\t\tc\n   d\r\ne\f") << true;
    // A cell without visible text still counts as plain, so it must give a value here, not
    // decline.
    QTest::newRow("nothing but white space") << QStringLiteral(" \n\t") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("accents and symbols") << QStringLiteral("perché € ± 中文 😀\n") << true;
    QTest::newRow("a tag") << QStringLiteral("a <b>b</b>\n") << false;
    // There is no real tag in it, but the entity needs decoding, so any "&" is enough to decline.
    QTest::newRow("an escaped tag") << QStringLiteral("a &lt;b>\n") << false;
    QTest::newRow("an ampersand") << QStringLiteral("a & b\n") << false;
    // From here on the texts look harmless but hold characters that are not ordinary blanks or
    // letters to the importer or the document. U+FFFC, for one, marks an embedded object inside a
    // QTextDocument, and U+FDD0 the start of a frame.
    QTest::newRow("no-break space") << QStringLiteral("5\u00a0kg\n") << false;
    QTest::newRow("em space") << QStringLiteral("a\u2003b\n") << false;
    QTest::newRow("line separator") << QStringLiteral("a\u2028b\n") << false;
    QTest::newRow("vertical tab") << QStringLiteral("a\vb\n") << false;
    QTest::newRow("soft hyphen") << QStringLiteral("a\u00adb\n") << false;
    QTest::newRow("zero-width space") << QStringLiteral("a\u200bb\n") << false;
    QTest::newRow("object replacement") << QStringLiteral("a\ufffcb\n") << false;
    QTest::newRow("frame marker") << QStringLiteral("a\ufdd0b\n") << false;
}

// The fast path gives exactly the text Qt's importer makes of the same cell.
void TestNotesDocument::plainCellText()
{
    QFETCH(QString, markup);
    QFETCH(bool, plain);

    const std::optional<QString> text = NotesDocumentBuilder::plainCellText(markup);
    QCOMPARE(text.has_value(), plain);
    if (!plain)
        return;
    QTextDocument doc;
    // A table with a single cell makes the importer treat white space as it does in the notes,
    // where entries are table cells too.
    doc.setHtml(QStringLiteral("<table><tr><td>") + markup + QStringLiteral("</td></tr></table>"));
    QTextTable *table = nullptr;
    for (QTextFrame *f : doc.rootFrame()->childFrames()) {
        // The cast gives null for a frame that is not a table, so `table` is set after the loop
        // only if one was found.
        if ((table = qobject_cast<QTextTable *>(f)))
            break;
    }
    QVERIFY(table);
    const QTextTableCell cell = table->cellAt(0, 0);
    // The comparison below reads one block, which is the whole cell only if the importer made no
    // second paragraph in it.
    QCOMPARE(cell.firstCursorPosition().block(), cell.lastCursorPosition().block());
    QCOMPARE(*text, cell.firstCursorPosition().block().text());
}

// Only what the reader gets near is in the document; scrolling adds the rest, the document
// never holds more than its limit of items, and the notes are all there on the way back.
void TestNotesDocument::filledAsTheViewScrolls()
{
    NotesBrowser browser;
    setUpBrowser(browser, QSize(640, 360));
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QByteArray content = manyVersions(400);
    QBuffer buffer(&content);
    // The upper bound 9.9-9 lies above every version in the file, so the range is open towards the
    // end.
    showReleaseNotes(&browser, buffer, QStringLiteral("3.0-0"), QStringLiteral("9.9-9"), {});
    ReleaseNotesFiller *filler = ReleaseNotesFiller::of(&browser);
    filler->setItemLimit(100);
    settle(browser);
    QVERIFY(!filler->isComplete());
    QVERIFY(browser.toPlainText().contains(QStringLiteral("3.0-0")));
    QVERIFY(!browser.toPlainText().contains(QStringLiteral("3.39-9")));
    // At least the screens ahead of the view are there.
    QScrollBar *bar = browser.verticalScrollBar();
    // The bar's maximum is the document's height less one page, so two pages of it mean that the
    // visible screen and two more are laid out.
    QVERIFY(bar->maximum() >= 2 * bar->pageStep());

    int most = 0;
    // Each jump to the bottom makes the filler add more, which moves the bottom further down. The
    // cap on the rounds turns a filling that never ends into a failure of the check after the
    // loop.
    for (int rounds = 0; !filler->reachedEnd() && rounds < 4000; ++rounds) {
        bar->setValue(bar->maximum());
        settle(browser);
        most = std::max(most, filler->itemsShown());
    }
    QVERIFY(filler->reachedEnd());
    QVERIFY(browser.toPlainText().contains(QStringLiteral("3.39-9")));
    // The first version has to be gone by now. The search cannot be misled by a later one:
    // "3.10-0" does not contain "3.0-0".
    QVERIFY(!browser.toPlainText().contains(QStringLiteral("3.0-0")));
    // The limit is 100, and the rest is leeway for what goes in before something is taken out.
    QVERIFY2(most <= 150, qPrintable(QString::number(most)));

    // At the top of the bar the filler puts earlier notes back above the view, until nothing is
    // missing there and documentTop() is down to 0.
    for (int rounds = 0; filler->documentTop() > 0 && rounds < 4000; ++rounds) {
        bar->setValue(0);
        settle(browser);
        most = std::max(most, filler->itemsShown());
    }
    QCOMPARE(filler->documentTop(), 0);
    bar->setValue(0);
    settle(browser);
    QCOMPARE(filler->documentTop(), 0);
    QVERIFY(browser.toPlainText().contains(QStringLiteral("3.0-0")));
    QVERIFY2(most <= 150, qPrintable(QString::number(most)));
}

// A new pick drops the notes shown before and whatever was still to be added to them.
void TestNotesDocument::newPickReplacesTheFilling()
{
    NotesBrowser browser;
    setUpBrowser(browser, QSize(640, 360));
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QByteArray content = manyVersions(400);
    {
        QBuffer buffer(&content);
        showReleaseNotes(&browser, buffer, QStringLiteral("3.0-0"), QStringLiteral("9.9-9"), {});
    }
    // A QPointer turns null when its object is deleted, which is how the test sees that the first
    // filler and its document are really gone.
    QPointer<ReleaseNotesFiller> first = ReleaseNotesFiller::of(&browser);
    QPointer<QTextDocument> firstDoc = browser.document();
    {
        QBuffer buffer(&content);
        showReleaseNotes(&browser, buffer, QStringLiteral("3.20-0"), QStringLiteral("3.20-0"), {});
    }
    // Checked before the event loop has run: the old filler must go during the call, or it could
    // still add its notes to the new ones.
    QVERIFY(first.isNull());
    settle(browser);
    // freed a little later, once the new notes are up
    QTRY_VERIFY(firstDoc.isNull());
    QVERIFY(ReleaseNotesFiller::of(&browser)->isComplete());
    const QString text = browser.toPlainText();
    // With one version in range a text left over from the first pick would show at once, as that
    // pick began with 3.0-0.
    QVERIFY(text.contains(QStringLiteral("3.20-0")));
    QVERIFY(!text.contains(QStringLiteral("3.0-0")));
    QCOMPARE(browser.findChildren<ReleaseNotesFiller *>().size(), 1);
}

// The window's debug line, once a pick; without a browser the file is read and nothing shown.
void TestNotesDocument::debugLineWithOrWithoutBrowser()
{
    QByteArray content = manyVersions(3);
    QBuffer buffer(&content);
    // The test fails if the announced message does not come, so this checks the wording as well as
    // keeping it out of the log.
    QTest::ignoreMessage(QtDebugMsg, "#### updateInfo from [3.0-0] to [3.0-1] hdr [] ####");
    showReleaseNotes(nullptr, buffer, QStringLiteral("3.0-0"), QStringLiteral("3.0-1"), {});
    // The buffer was handed over unopened, so showReleaseNotes() opens and closes it itself. Being
    // closed again, it can go into the second call.
    QVERIFY(!buffer.isOpen());

    NotesBrowser browser;
    QTest::ignoreMessage(QtDebugMsg, "#### updateInfo from [3.0-0] to [3.0-2] hdr [Note] ####");
    showReleaseNotes(&browser, buffer, QStringLiteral("3.0-0"), QStringLiteral("3.0-2"),
                     QStringLiteral("Note"));
    QVERIFY(!buffer.isOpen());
    // No event loop runs in between, so the heading and notes this short have to be in the
    // document when the call returns.
    const QString text = browser.toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("Note")));
    QVERIFY(text.contains(QStringLiteral("3.0-2")));
}

// Whatever an entry table holds, no item of the notes gets big: a long entry goes on in rows of
// bounded pieces, a long table in further items. Nothing of the text is lost on the way into
// the document.
void TestNotesDocument::longEntriesInBoundedItems_data()
{
    QTest::addColumn<QByteArray>("body"); // the entries of version 3.0-0
    QTest::addColumn<QString>("text");    // what the document shows of them, blanks removed
    QTest::addColumn<int>("leastItems");  // entry tables at least

    // Grows in steps of 36 characters until it fills at least 25 pieces. Its order of characters
    // makes a piece lost or swapped at a seam show in the text.
    QByteArray letters;
    while (letters.size() < 25 * entryPieceLimit)
        letters += "abcdefghijklmnopqrstuvwxyz0123456789";
    QTest::newRow("unbroken line") << "  - " + letters + "\n\n"
                                   << QString::fromLatin1(letters) << 12;
    // Eight characters of markup show one "x", so the entry takes up 32 pieces of markup but only
    // 4 of visible text. It fits the bounds only if the markup is what is counted.
    QTest::newRow("inline markup")
        << "  - " + QByteArray("<b>x</b>").repeated(4 * entryPieceLimit) + "\n\n"
        << QString(4 * entryPieceLimit, QLatin1Char('x')) << 16;
    QByteArray many;
    QString manyText;
    for (int i = 0; i < 1000; ++i) {
        many += "  - voce" + QByteArray::number(i) + "\n";
        manyText += QStringLiteral("voce%1").arg(i);
    }
    // Every entry is short, so here the number of rows has to divide the table, not the length of
    // the text.
    QTest::newRow("a thousand entries") << many + "\n" << manyText << 4;
    // The entry reaches its 20,000 characters line by line, so it has to be divided while it
    // grows, not when it first goes in.
    QTest::newRow("continuation lines")
        << "  - inizio\n" + QByteArray("    " + letters.left(500) + "\n").repeated(40) + "\n"
        << QStringLiteral("inizio") + QString::fromLatin1(letters.left(500)).repeated(40) << 3;
}

void TestNotesDocument::longEntriesInBoundedItems()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(int, leastItems);
    // A normal version follows the long one, so the test can also see that reading goes on
    // properly after it.
    QByteArray content =
        versionBlock(0, "A V V I S O\n" + body) + versionBlock(1, allKinds) + "**********\n";

    // The items are first checked straight from the reader, since the document no longer shows
    // where one ends. The browser then gets the same bytes.
    QList<NotesItem> items;
    {
        NotesItemSink sink(items);
        ReleaseNotesReader reader(QStringLiteral("3.0-0"), QStringLiteral("3.0-1"));
        // The reader gets one line at a time, without its line end. finish() has to follow, as the
        // last entry has no later line to close it.
        for (const QByteArray &line : content.split('\n'))
            reader.readLine(QString::fromUtf8(line), sink);
        reader.finish(sink);
    }
    int tables = 0;
    for (const NotesItem &item : std::as_const(items)) {
        if (item.isBanner())
            continue;
        ++tables;
        // Entry tables carry their content in rows; a single block of HTML would escape the bounds
        // checked below.
        QVERIFY(item.html.isEmpty());
        QVERIFY(!item.rows.isEmpty());
        QVERIFY(item.rows.size() <= notesItemRows);
        qsizetype chars = 0;
        for (const NotesItem::Row &row : item.rows) {
            QVERIFY2(row.markup.size() <= entryPieceLimit, qPrintable(row.markup.left(40)));
            chars += row.markup.size();
        }
        // a row that grows by continuation lines after it went in may take its item past the
        // most, by less than one piece
        QVERIFY2(chars < notesItemChars + entryPieceLimit, qPrintable(QString::number(chars)));
    }
    // The second version adds at least one table of its own to those that the long body must make.
    QVERIFY2(tables >= leastItems + 1, qPrintable(QString::number(tables)));

    NotesBrowser browser;
    setUpBrowser(browser, QSize(640, 360));
    QBuffer buffer(&content);
    showReleaseNotes(&browser, buffer, QStringLiteral("3.0-0"), QStringLiteral("3.0-1"), {});
    ReleaseNotesFiller::of(&browser)->fillAll();
    QString shown = browser.toPlainText();
    // Pieces of one entry sit in separate rows, which puts line breaks inside its text. With
    // blanks and the object characters that stand for pictures removed, the pieces join up again
    // and can be searched as one string.
    shown.remove(QRegularExpression(QStringLiteral("\\s|\\x{fffc}")));
    const qsizetype at = shown.indexOf(text);
    QVERIFY2(at >= 0, qPrintable(shown.left(200)));
    // "Riavviarelacassa" is the last entry of the second version, so it must come behind the whole
    // of the long text.
    QVERIFY(shown.indexOf(QStringLiteral("Riavviarelacassa"), at + text.size()) > at);
}

// The window opens its file in text mode, which drops every "\r" (not only those of line ends):
// the notes show what the file shows without them.
void TestNotesDocument::textModeDropsCarriageReturns_data()
{
    QTest::addColumn<QByteArray>("file");

    const QByteArray head = "*****\r\nV 3.0-0 01/01/2024\r\nB U G   F I X E D\r\n";
    QTest::newRow("none") << QByteArray("*****\nV 3.0-0 01/01/2024\n  - uno\n\n*****\n");
    QTest::newRow("line ends") << head + "  - uno\r\n\r\n  - due\r\n\r\n*****\r\n";
    // Without the "\r" this reads "  - uno", a blank line, "  - due" and a line of five stars.
    // Each of those is recognised only if the characters go from inside words, blank lines and
    // separators too.
    QTest::newRow("inside lines") << head + "  - u\rno\r\n\r\r\n\r  - due\r\n*\r****\r\n";
    // 8 bytes taken 20,000 times make 160,000 in a single line, so it spans more than two of the
    // 64 KiB parts in which the file is read.
    QTest::newRow("in a long line")
        << head + "  - " + QByteArray("parola\r ").repeated(20000) + "\r\n\r\n*****\r\n";
}

void TestNotesDocument::textModeDropsCarriageReturns()
{
    QFETCH(QByteArray, file);

    QByteArray content = file;
    QBuffer asText(&content);
    // Handed over already open, so that the text mode chosen here is the one used for reading. The
    // other buffer has its "\r" removed beforehand and goes in unopened.
    QVERIFY(asText.open(QIODevice::ReadOnly | QIODevice::Text));
    QByteArray without = file;
    without.replace('\r', "");
    QBuffer asBytes(&without);

    NotesBrowser text;
    setUpBrowser(text, QSize(640, 360));
    NotesBrowser bytes;
    setUpBrowser(bytes, QSize(640, 360));
    const QString from = QStringLiteral("3.0-0");
    showReleaseNotes(&text, asText, from, from, {});
    showReleaseNotes(&bytes, asBytes, from, from, {});
    ReleaseNotesFiller::of(&text)->fillAll();
    ReleaseNotesFiller::of(&bytes)->fillAll();
    QVERIFY(!text.toPlainText().contains(QLatin1Char('\r')));
    QCOMPARE(text.toPlainText(), bytes.toPlainText());
    QCOMPARE(text.document()->blockCount(), bytes.document()->blockCount());
}

// The same file with the n-th "Nuovo report" (one a version) renamed, the size kept.
QByteArray renamedEntry(QByteArray file, int n)
{
    // Starting at -1 makes the first search begin at 0, so n = 0 finds the first version's entry.
    // `n` has to stay below the number of versions, since a search that follows a miss would begin
    // at the front again.
    qsizetype at = -1;
    for (int i = 0; i <= n; ++i)
        at = file.indexOf("Nuovo report", at + 1);
    // "Nuovo" and "Altro" both have five bytes, so the size and the place of every later version
    // stay the same and only the content gives the change away.
    return at < 0 ? QByteArray() : file.replace(at, 5, "Altro");
}

// A second pick reads the file again into what the first one read: it shows the file as it is
// then, wherever it changed (the file is read in parts of 64 KiB), and only the same file for
// the same versions is not looked through again for where its versions begin.
void TestNotesDocument::secondPickReadsTheFileAgain_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("to");
    // Whether the second pick may take over the list of versions from the first, which needs both
    // the same bytes and the same range.
    QTest::addColumn<bool>("indexKept");

    const QByteArray first = manyVersions(600);
    const QString all = QStringLiteral("9.9-9");
    QTest::newRow("same file") << first << all << true;
    QTest::newRow("same file, other versions") << first << QStringLiteral("3.29-9") << false;
    QTest::newRow("changed in the first part") << renamedEntry(first, 0) << all << false;
    // A version takes about 250 bytes, so number 300 lies some 75,000 bytes in, beyond the first
    // 65,536.
    QTest::newRow("changed past the first part") << renamedEntry(first, 300) << all << false;
    QTest::newRow("changed at the end") << renamedEntry(first, 599) << all << false;
    QTest::newRow("grown") << manyVersions(620) << all << false;
    QTest::newRow("shrunk") << manyVersions(450) << all << false;
    QTest::newRow("emptied") << QByteArray() << all << false;
}

void TestNotesDocument::secondPickReadsTheFileAgain()
{
    QFETCH(QByteArray, second);
    QFETCH(QString, to);
    QFETCH(bool, indexKept);

    const QString from = QStringLiteral("3.0-0");
    NotesBrowser browser;
    setUpBrowser(browser, QSize(640, 360));
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QByteArray content = manyVersions(600);
    // More than two parts, so that there is a first one, a middle one and a last one to change.
    QVERIFY(content.size() > 2 * 64 * 1024);
    {
        QBuffer buffer(&content);
        showReleaseNotes(&browser, buffer, from, QStringLiteral("9.9-9"), {});
    }
    // the first pick through the whole file
    ReleaseNotesFiller::of(&browser)->fillAll();
    {
        QBuffer buffer(&second);
        showReleaseNotes(&browser, buffer, from, to, {});
    }
    ReleaseNotesFiller *filler = ReleaseNotesFiller::of(&browser);
    // Before the event loop has run, the versions are known only from what was kept.
    QCOMPARE(filler->versionCount() > 0, indexKept);

    // A browser without an earlier pick gives the reference: whatever the other one kept, its
    // version count, text and blocks must come out the same.
    NotesBrowser fresh;
    setUpBrowser(fresh, QSize(640, 360));
    {
        QBuffer buffer(&second);
        showReleaseNotes(&fresh, buffer, from, to, {});
    }
    filler->fillAll();
    ReleaseNotesFiller::of(&fresh)->fillAll();
    QCOMPARE(filler->versionCount(), ReleaseNotesFiller::of(&fresh)->versionCount());
    QCOMPARE(browser.toPlainText(), fresh.toPlainText());
    QCOMPARE(browser.document()->blockCount(), fresh.document()->blockCount());
}

QTEST_MAIN(TestNotesDocument)
#include "tst_notesdocument.moc"

// The scroll bar of the whole release notes: where its handle is against the version the view
// shows, its ends, and how it follows the reader while the notes are built as they are read.

#include "updater/core/releasenotes.h"
#include "updater/notesbrowser.h"
#include "updater/notesdocument.h"

#include "support/notestest.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>

#include <algorithm>

namespace {

const QSize viewSize(640, 360);

QString versionName(int i)
{
    return QStringLiteral("3.%1-%2").arg(i / 10).arg(i % 10);
}

// Versions 0 to count - 1, oldest first in the file. Every third version has no section name of
// its own: its entry takes the kind of the block above it (bug fixes).
QByteArray notes(int count)
{
    QByteArray file;
    for (int i = 0; i < count; ++i) {
        file += "**********\nV " + versionName(i).toLatin1() + " " +
                QByteArray::number(1 + i % 28) + "/0" + QByteArray::number(1 + i % 9) + "/2024\n";
        if (i % 3 == 1)
            file += "  - senza sezione (" + versionName(i).toLatin1() + ")\n\n";
        else
            file += "I M P R O V E M E N T\n"
                    "  - Avvio piu' rapido\n"
                    "\n"
                    "N E W   F U N C T I O N\n"
                    "  - Nuovo report\n"
                    "    su due righe\n"
                    "\n"
                    "B U G   F I X E D\n"
                    "  - Stampa dello scontrino corretta (" +
                    versionName(i).toLatin1() + ")\n\n";
    }
    return file + "**********\n";
}

// The version whose banner is at or above the view's top, counted from 0; -1 above the first.
int versionAtTop(QTextBrowser &browser)
{
    static const QRegularExpression version(QStringLiteral("^3\\.(\\d+)-(\\d)$"));
    for (QTextBlock block = browser.cursorForPosition(QPoint(0, 0)).block(); block.isValid();
         block = block.previous()) {
        const QRegularExpressionMatch m = version.match(block.text());
        if (m.hasMatch())
            return m.captured(1).toInt() * 10 + m.captured(2).toInt();
    }
    return -1;
}

// The top of a version's banner in a document.
qreal bannerTop(QTextDocument *doc, int version)
{
    const QTextCursor found = doc->find(QRegularExpression(
        QStringLiteral("^%1$").arg(QRegularExpression::escape(versionName(version)))));
    if (found.isNull() || !found.currentTable())
        return -1;
    return doc->documentLayout()->frameBoundingRect(found.currentTable()).top();
}

// As the reader drags the handle.
void drag(QScrollBar *bar, int value)
{
    bar->setSliderDown(true);
    bar->setSliderPosition(value);
    bar->setSliderDown(false);
}

} // namespace

class TestNotesScroll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void handleShowsItsPlace_data();
    void handleShowsItsPlace();
    void endsOfTheNotes_data();
    void endsOfTheNotes();
    void followsTheReader_data();
    void followsTheReader();
    void jumpedViewAsTheWholeNotes();

private:
    void show(int versions);

    LegendWorkDir m_till;
    QByteArray m_content;
    NotesBrowser *m_browser = nullptr;
};

void TestNotesScroll::initTestCase()
{
    QVERIFY(m_till.enter());
}

void TestNotesScroll::cleanupTestCase()
{
    m_till.leave();
}

void TestNotesScroll::init()
{
    m_browser = new NotesBrowser;
    setUpBrowser(*m_browser, viewSize);
    QVERIFY(QTest::qWaitForWindowExposed(m_browser));
}

void TestNotesScroll::cleanup()
{
    delete m_browser;
    m_browser = nullptr;
}

void TestNotesScroll::show(int versions)
{
    m_content = notes(versions);
    QBuffer buffer(&m_content);
    showReleaseNotes(m_browser, buffer, QStringLiteral("3.0-0"), QStringLiteral("9.9-9"), {});
    settle(*m_browser);
}

void TestNotesScroll::handleShowsItsPlace_data()
{
    QTest::addColumn<qreal>("fraction");
    for (const qreal f : {0.0, 0.25, 0.5, 0.75, 1.0})
        QTest::addRow("%d %%", int(f * 100)) << f;
}

// The handle dragged to a place of the bar shows a version at about that place of the notes,
// and stays there while the notes around it are built.
void TestNotesScroll::handleShowsItsPlace()
{
    QFETCH(qreal, fraction);
    const int versions = 3000;
    show(versions);
    ReleaseNotesFiller *filler = ReleaseNotesFiller::of(m_browser);
    QCOMPARE(filler->versionCount(), versions);
    QScrollBar *bar = filler->scrollBar();
    QVERIFY(bar->isVisible());
    drag(bar, int(fraction * bar->maximum()));
    settle(*m_browser);
    const int shown = std::max(0, versionAtTop(*m_browser));
    // a screen holds a few versions: the last screen starts that many before the end
    QVERIFY2(std::abs(shown - fraction * versions) <= 0.01 * versions + 4,
             qPrintable(QStringLiteral("version %1 of %2").arg(shown).arg(versions)));
    // (the bar is measured again for the notes it lands in: its range may change)
    auto place = [bar] { return qreal(bar->value()) / std::max(1, bar->maximum()); };
    QVERIFY2(std::abs(place() - fraction) <= 0.005,
             qPrintable(QStringLiteral("%1 against %2").arg(place()).arg(fraction)));
    QTest::qWait(50);
    settle(*m_browser);
    QVERIFY(std::abs(place() - fraction) <= 0.005);
    QVERIFY(filler->itemsShown() < 200);
}

void TestNotesScroll::endsOfTheNotes_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("atEnd");

    QTest::newRow("End") << QList<int>{Qt::Key_End} << true;
    QTest::newRow("Ctrl+End") << QList<int>{(Qt::ControlModifier | Qt::Key_End).toCombined()}
                              << true;
    QTest::newRow("Home after End") << QList<int>{Qt::Key_End, Qt::Key_Home} << false;
    QTest::newRow("End after the middle")
        << QList<int>{Qt::Key_PageDown, -50, Qt::Key_End} << true; // -50: bar to 50 %
}

// One key goes to either end of the whole notes: the oldest version's last entry in view at the
// end, the head and the first version at the top.
void TestNotesScroll::endsOfTheNotes()
{
    QFETCH(QList<int>, keys);
    QFETCH(bool, atEnd);
    const int versions = 3000;
    show(versions);
    ReleaseNotesFiller *filler = ReleaseNotesFiller::of(m_browser);
    QScrollBar *bar = filler->scrollBar();
    for (const int key : keys) {
        if (key < 0)
            drag(bar, bar->maximum() * -key / 100);
        else
            QTest::keyClick(m_browser, Qt::Key(key & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        settle(*m_browser);
    }
    QScrollBar *pixels = m_browser->verticalScrollBar();
    if (atEnd) {
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(filler->reachedEnd());
        QCOMPARE(pixels->value(), pixels->maximum());
        const QString last = QStringLiteral("(%1)").arg(versionName(versions - 1));
        const QTextCursor found = m_browser->document()->find(last);
        QVERIFY(!found.isNull());
        QVERIFY(m_browser->viewport()->rect().contains(m_browser->cursorRect(found)));
    } else {
        QCOMPARE(bar->value(), 0);
        QCOMPARE(pixels->value(), 0);
        QVERIFY(versionAtTop(*m_browser) <= 0);
        QVERIFY(m_browser->toPlainText().trimmed().startsWith(versionName(0)));
    }
}

void TestNotesScroll::followsTheReader_data()
{
    QTest::addColumn<qreal>("start"); // the bar's place to start from
    QTest::addColumn<int>("key");     // 0: the wheel
    QTest::addColumn<bool>("even");   // the steps of the handle alike

    QTest::newRow("Page Down from the top") << 0.0 << int(Qt::Key_PageDown) << true;
    QTest::newRow("Page Down from the middle") << 0.5 << int(Qt::Key_PageDown) << true;
    QTest::newRow("Page Up from the middle") << 0.5 << int(Qt::Key_PageUp) << true;
    QTest::newRow("Page Up from the end") << 1.0 << int(Qt::Key_PageUp) << true;
    QTest::newRow("the wheel from the top") << 0.0 << 0 << false;
}

// Screen after screen, as pieces are built in front and taken out behind, the handle goes one
// way only, the way the reader goes, and Page Down moves it alike each time; the version shown
// goes the same way.
void TestNotesScroll::followsTheReader()
{
    QFETCH(qreal, start);
    QFETCH(int, key);
    QFETCH(bool, even);
    show(3000);
    ReleaseNotesFiller *filler = ReleaseNotesFiller::of(m_browser);
    filler->setItemLimit(60);
    QScrollBar *bar = filler->scrollBar();
    drag(bar, int(start * bar->maximum()));
    settle(*m_browser);
    const int sign = key == Qt::Key_PageUp ? -1 : 1;
    QList<int> values{bar->value()};
    int version = versionAtTop(*m_browser);
    for (int step = 0; step < 120; ++step) {
        if (key) {
            QTest::keyClick(m_browser, Qt::Key(key));
        } else {
            QWheelEvent wheel(
                QPointF(100, 100), m_browser->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(m_browser->viewport(), &wheel);
        }
        settle(*m_browser);
        QVERIFY2(sign * (bar->value() - values.constLast()) >= 0,
                 qPrintable(QStringLiteral("step %1: %2 after %3")
                                .arg(step)
                                .arg(bar->value())
                                .arg(values.constLast())));
        const int now = versionAtTop(*m_browser);
        QVERIFY2(sign * (now - version) >= 0,
                 qPrintable(QStringLiteral("version %1 after %2").arg(now).arg(version)));
        version = now;
        values.append(bar->value());
    }
    QVERIFY(values.constLast() != values.constFirst());
    QVERIFY(filler->itemsShown() <= 90);
    if (!even)
        return;
    QList<int> steps;
    for (int i = 1; i < values.size(); ++i) {
        // not the last steps against either end
        if (values.at(i) > 0 && values.at(i) < bar->maximum())
            steps.append(std::abs(values.at(i) - values.at(i - 1)));
    }
    QVERIFY(steps.size() > 100);
    QList<int> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const int median = sorted.at(sorted.size() / 2);
    QVERIFY(median > 0);
    for (int i = 0; i < steps.size(); ++i)
        QVERIFY2(
            std::abs(steps.at(i) - median) <= median / 5 + 1,
            qPrintable(
                QStringLiteral("step %1: %2, most steps %3").arg(i).arg(steps.at(i)).arg(median)));
}

// After a jump the notes are built from the middle of the file: what the view shows there is
// what the whole notes show at the same place (the kinds of the entries come from the blocks
// above it), to the pixel.
void TestNotesScroll::jumpedViewAsTheWholeNotes()
{
    const int versions = 300;
    show(versions);
    ReleaseNotesFiller *filler = ReleaseNotesFiller::of(m_browser);
    QScrollBar *bar = filler->scrollBar();

    NotesBrowser specified;
    setUpBrowser(specified, viewSize);
    QVERIFY(QTest::qWaitForWindowExposed(&specified));
    {
        QBuffer buffer(&m_content);
        const ReleaseNotesHtml html =
            renderReleaseNotes(buffer, QStringLiteral("3.0-0"), QStringLiteral("9.9-9"), QString());
        specified.setSearchPaths({QDir::currentPath()});
        auto *doc = new QTextDocument(&specified);
        doc->setUndoRedoEnabled(false);
        doc->setDefaultFont(specified.document()->defaultFont());
        doc->setHtml(html.body);
        QTextCursor cursor(doc);
        cursor.insertFragment(QTextDocumentFragment::fromHtml(html.head, doc));
        specified.setDocument(doc);
    }

    for (const int percent : {50, 81, 23}) {
        drag(bar, bar->maximum() * percent / 100);
        settle(*m_browser);
        const int version = versionAtTop(*m_browser);
        QVERIFY(version > 0);
        const int y = m_browser->verticalScrollBar()->value();
        const qreal builtTop = bannerTop(m_browser->document(), version);
        const qreal specifiedTop = bannerTop(specified.document(), version);
        QVERIFY(builtTop >= 0 && specifiedTop >= 0);
        const int at = y + qRound(specifiedTop - builtTop);
        specified.verticalScrollBar()->setValue(at);
        QCoreApplication::processEvents();
        QCOMPARE(specified.verticalScrollBar()->value(), at);
        const QImage want = specified.viewport()->grab().toImage();
        const QImage got = m_browser->viewport()->grab().toImage();
        QVERIFY2(
            want == got,
            qPrintable(
                QStringLiteral("at %1 %%, version %2").arg(percent).arg(versionName(version))));
    }
}

QTEST_MAIN(TestNotesScroll)
#include "tst_notesscroll.moc"

// The on-screen keyboard: its form, and the key events it sends when its buttons are clicked.
#include "input/form3.h"
#include "input/mysmallvkbd.h"
#include "support/messagecapture.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Key events as the line edit receives them, before the line edit handles them.
struct KeyLog : QObject
{
    // A copy of what the tests compare, because the QKeyEvent itself is gone once it has been
    // delivered.
    struct Event
    {
        QEvent::Type type;
        int key;
        QString text;
    };
    QList<Event> events;

    // Only listens: returning false lets the event go on to the line edit, so a test can check
    // both the events and the text they produce.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            auto *k = static_cast<QKeyEvent *>(e);
            events.append({e->type(), k->key(), k->text()});
        }
        return false;
    }
};

// A window with a line edit above the keyboard, like the value-input dialog. It is the active
// window, as on the till: only there does a clicked key take the focus from another one.
struct Board
{
    // Declared first because the edit and the keyboard take it as their parent while the members
    // are initialised. It deletes both, so Board has no destructor of its own.
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    MySmallVkbd *vkbd = new MySmallVkbd(&window, "vkbd");
    KeyLog log;

    // Without a target the line edit is still there and still logged, which lets a test show that
    // nothing reaches it.
    explicit Board(bool withTarget = true)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(vkbd);
        edit->setObjectName(QStringLiteral("ValueEdit"));
        edit->installEventFilter(&log);
        if (withTarget)
            vkbd->set_target(edit);
        window.show();
        window.activateWindow();
        // Kept in a member because a failed check in a constructor could not stop the test;
        // typing() verifies it before the first click.
        active = QTest::qWaitForWindowActive(&window);
    }
    // The initialiser runs before the constructor's body although it stands below it, so the value
    // assigned there is kept.
    bool active = false;
    QPushButton *button(const QString &name) const
    {
        // Null if the keyboard has no such button; click() turns that into a failure carrying the
        // name.
        return vkbd->findChild<QPushButton *>(QStringLiteral("Btn_") + name);
    }
    // A key by its name; "Edit" taps the line edit instead.
    void click(const QString &name) const
    {
        if (name == QLatin1String("Edit")) {
            QTest::mouseClick(edit, Qt::LeftButton);
            return;
        }
        QPushButton *b = button(name);
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

// Object names by key id: the ids are shared with the key tables of the keyboard.
const char *const namesById[] = {
    "BackQuote", "1",      "2",      "3",     "4",     "5",           "6",
    "7",         "8",      "9",      "0",     "Minus", "Equal",       "BackSpace",
    "Escape",    "Tab",    "Q",      "W",     "E",     "R",           "T",
    "Y",         "U",      "I",      "O",     "P",     "LeftBracket", "RightBracket",
    "BackSlash", "Insert", "Left",   "Right", "A",     "S",           "D",
    "F",         "G",      "H",      "J",     "K",     "L",           "Semicolon",
    "Quote",     "Enter",  "Delete", "Caps",  "Shift", "Z",           "X",
    "C",         "V",      "B",      "N",     "M",     "Coma",        "Point",
    "Slash",     "Space",  "End"};

QStringList strings(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *s : list)
        out.append(QString::fromLatin1(s));
    return out;
}

} // namespace

// Two layers are tested: Form3, which holds the buttons, their ids and their looks, and
// MySmallVkbd, which turns clicks into key events for a target. The tests of the second build a
// fresh Board, so no Shift or Caps state passes from one data row to the next.
class TestVkbd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keyIdsAndGrid();
    void keyLooks();
    void plainFormOnlyWarns();
    void typing_data();
    void typing();
    void withoutTarget();
    void logsNameOnlyTheTarget();
};

void TestVkbd::keyIdsAndGrid()
{
    Form3 form;
    auto *grid = form.findChild<QGridLayout *>(QStringLiteral("VirtKLayout"));
    QVERIFY(grid);
    QCOMPARE(form.findChildren<QPushButton *>().size(), 59);

    // Counts how many keys lie on a cell of the 4 by 28 grid. A key at column 4 with a span of 2
    // adds one to cells 4 and 5; a gap would leave a 0 and an overlap a 2, so the comparison with
    // all ones finds both.
    QList<QList<int>> covered(4, QList<int>(28, 0));
    for (int id = 0; id < 59; ++id) {
        QPushButton *b = form.key(id);
        QVERIFY(b);
        QCOMPARE(b->objectName(), QStringLiteral("Btn_") + QLatin1String(namesById[id]));
        // The button group has to agree with key(): both must lead from the same id to the same
        // button.
        QCOMPARE(form.VirtKGroup->id(b), id);
        int row, col, rowSpan, colSpan;
        grid->getItemPosition(grid->indexOf(b), &row, &col, &rowSpan, &colSpan);
        QCOMPARE(rowSpan, 1);
        for (int c = col; c < col + colSpan; ++c)
            ++covered[row][c];
    }
    // One past the last id gives null instead of some button.
    QVERIFY(!form.key(59));
    for (int row = 0; row < 4; ++row)
        QCOMPARE(covered[row], QList<int>(28, 1));
}

void TestVkbd::keyLooks()
{
    Form3 form;
    QCOMPARE(form.objectName(), QStringLiteral("Form3"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Virtual Keyboard"));
    const QStringList imageKeys{QStringLiteral("Btn_BackSpace"), QStringLiteral("Btn_Left"),
                                QStringLiteral("Btn_Right"), QStringLiteral("Btn_End")};
    for (QPushButton *b : form.findChildren<QPushButton *>()) {
        const QString name = b->objectName();
        QVERIFY2(!b->autoDefault() && !b->isDefault(), qPrintable(name));
        QVERIFY(b->font().bold());
        if (imageKeys.contains(name)) {
            QVERIFY2(b->text().isEmpty() && !b->icon().isNull(), qPrintable(name));
            QCOMPARE(b->iconSize(),
                     name == QLatin1String("Btn_End") ? QSize(30, 30) : QSize(36, 36));
        }
        // This key has its own minimum size, so it leaves the loop before the checks shared by the
        // others. Its image, bold font and default flags have been checked by then.
        if (name == QLatin1String("Btn_End")) {
            QCOMPARE(b->minimumSize(), QSize(0, 0));
            continue;
        }
        QCOMPARE(b->minimumSize(), QSize(10, 10));
        QCOMPARE(b->font().family(), QStringLiteral("Alexandria"));
        // One-character captions are large and words such as "SPACE" small. BackSpace has an image
        // and no text, so its length of 0 would count as small; it is named because its font is
        // large all the same. Left and Right, also without text, do have the small one.
        const bool big = b->text().size() == 1 || name == QLatin1String("Btn_BackSpace");
        QCOMPARE(b->font().pointSize(), big ? 24 : 16);
        // Neither Qt::TabFocus nor Qt::NoFocus accepts focus from a click, so clicking A or X
        // leaves the focus where it was, while the StrongFocus keys take it.
        const Qt::FocusPolicy focus = name == QLatin1String("Btn_A")   ? Qt::TabFocus
                                      : name == QLatin1String("Btn_X") ? Qt::NoFocus
                                                                       : Qt::StrongFocus;
        QCOMPARE(b->focusPolicy(), focus);
    }
    QCOMPARE(form.key(57)->text(), QStringLiteral("SPACE"));
    QCOMPARE(form.key(43)->text(), QStringLiteral("ENTER"));

    // Id 58 is the End key. Midlight is checked in two groups because its active and inactive
    // colours differ.
    const QPalette pal = form.key(58)->palette();
    QCOMPARE(pal.color(QPalette::Active, QPalette::Button), QColor(85, 0, 255));
    QCOMPARE(pal.color(QPalette::Inactive, QPalette::Midlight), QColor(110, 38, 255));
    QCOMPARE(pal.color(QPalette::Active, QPalette::Midlight), QColor(127, 63, 255));
    QCOMPARE(pal.color(QPalette::Disabled, QPalette::ButtonText), QColor(128, 128, 128));
    QCOMPARE(pal.color(QPalette::Active, QPalette::Window), QColor(0, 170, 255));

    // An image missing from the resources loads as a null QImage of size 0x0, so the size check
    // also proves that the file is there.
    for (const char *file : {":/keys/backspace.png", ":/keys/left.png", ":/keys/right.png"})
        QCOMPARE(QImage(QLatin1String(file)).size(), QSize(36, 36));
    const QImage edit(QStringLiteral(":/keys/edit.png"));
    QCOMPARE(edit.size(), QSize(30, 30));
    QVERIFY(edit.hasAlphaChannel());
    QCOMPARE(edit.pixelColor(0, 0).alpha(), 0);
}

void TestVkbd::plainFormOnlyWarns()
{
    QWidget window;
    auto *form = new Form3(&window);
    window.show();
    // Id 32 is the A key. The wrong caption is planted so that the language change below has
    // something to put back.
    form->key(32)->setText(QStringLiteral("X"));

    // The form by itself sends no key events: clicking Q (id 16) only reaches its placeholder. The
    // expected warning is registered before the click, and its absence would fail the test.
    QTest::ignoreMessage(QtWarningMsg, "Form3::gen_key(int): Not implemented yet");
    QTest::mouseClick(form->key(16), Qt::LeftButton);

    // A language change puts the table's captions back, images keep no text.
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers at once, so the captions can be compared on the next line. Id 13 is
    // BackSpace, one of the image keys.
    QCoreApplication::sendEvent(form, &change);
    QCOMPARE(form->key(32)->text(), QStringLiteral("a"));
    QVERIFY(form->key(13)->text().isEmpty());
}

void TestVkbd::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("value");
    // One code and one text per key press reaching the line edit, in order. Shift, Caps and a tap
    // on the edit add none. The last four columns describe the keyboard after the whole sequence.
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("captionA");
    QTest::addColumn<QString>("caption7");
    QTest::addColumn<bool>("shiftDown");
    QTest::addColumn<bool>("capsDown");

    const QString a = QStringLiteral("a"), A = QStringLiteral("A");
    // In button text a single ampersand marks a shortcut, so the caption needs two to show one;
    // the text sent to the edit has just one.
    const QString seven = QStringLiteral("7"), amp = QStringLiteral("&&");
    // Letters have the same code in both cases, 0x41 here; only the text tells "A" from "a".
    // Captions and button are back to normal after the key.
    QTest::newRow("shift lasts one key")
        << "Shift A"
        << "A" << QList<int>{0x41} << QStringList{A} << a << seven << false << false;
    // The second Shift takes back the first, without a key in between.
    QTest::newRow("shift twice") << "Shift Shift"
                                 << "" << QList<int>{} << QStringList{} << a << seven << false
                                 << false;
    // For digits the code follows the symbol: 0x21 is "!", not the 0x31 of "1". Caps also holds
    // the Shift button down.
    QTest::newRow("caps shifts digits")
        << "Caps 1"
        << "!" << QList<int>{0x21} << QStringList{QStringLiteral("!")} << A << amp << true << true;
    // Under Caps, Shift turns the case round for one key, giving "a". Afterwards the keyboard is
    // back in the Caps state, with upper-case captions and both buttons down.
    QTest::newRow("shift under caps")
        << "Caps Shift A"
        << "a" << QList<int>{0x41} << QStringList{a} << A << amp << true << true;
    // Caps after a pending Shift switches Caps on; it does not cancel the Shift.
    QTest::newRow("shift then caps")
        << "Shift Caps"
        << "" << QList<int>{} << QStringList{} << A << amp << true << true;
    // Each of these keys takes the focus from the one before it; the line edit does as well.
    QTest::newRow("caps across keys") << "Caps Q 1 Minus"
                                      << "Q!_" << QList<int>{0x51, 0x21, 0x5F}
                                      << strings({"Q", "!", "_"}) << A << amp << true << true;
    QTest::newRow("caps, then the line edit")
        << "Caps Edit"
        << "" << QList<int>{} << QStringList{} << A << amp << true << true;
    // A pending Shift survives the loss of focus too, as it waits for a key and not for a click
    // elsewhere.
    QTest::newRow("shift, then the line edit")
        << "Shift Edit"
        << "" << QList<int>{} << QStringList{} << A << amp << true << false;
    // The second Caps releases both buttons, so the same key with the same code 0x58 gives "X"
    // first and "x" after.
    QTest::newRow("caps off again")
        << "Caps X Caps X"
        << "Xx" << QList<int>{0x58, 0x58} << QStringList{QStringLiteral("X"), QStringLiteral("x")}
        << a << seven << false << false;
    QTest::newRow("digit row under caps")
        << "Caps 1 2 3 0 Minus Equal"
        << "!@#)_+" << QList<int>{0x21, 0x40, 0x23, 0x29, 0x5F, 0x2B}
        << strings({"!", "@", "#", ")", "_", "+"}) << A << amp << true << true;
    // Shift is used up by the 7, so the first BackSlash is plain and the second, after a new
    // Shift, gives "|".
    QTest::newRow("shifted punctuation")
        << "Shift 7 Space BackSlash Shift BackSlash Shift Quote"
        << "& \\|\"" << QList<int>{0x26, 0x20, 0x5C, 0x7C, 0x22}
        << strings({"&", " ", "\\", "|", "\""}) << a << seven << false << false;
    // From "qwe" with the cursor at the end, two Lefts put it after the q. Delete takes the w,
    // BackSpace the q, and "e" is left. Of these editing keys only BackSpace carries a text, "\b".
    QTest::newRow("editing keys") << "Q W E Left Left Delete BackSpace Right"
                                  << "e" << QList<int>{0x51,
                                                       0x57,
                                                       0x45,
                                                       Qt::Key_Left,
                                                       Qt::Key_Left,
                                                       Qt::Key_Delete,
                                                       Qt::Key_Backspace,
                                                       Qt::Key_Right}
                                  << strings({"q", "w", "e", "", "", "", "\b", ""}) << a << seven
                                  << false << false;
    // The End button sends F2, not Key_End. Tab, Escape and Enter carry control characters as
    // text, which must not end up in the value.
    QTest::newRow("keys that leave the value")
        << "A Insert End Tab Escape Enter"
        << "a"
        << QList<int>{0x41, Qt::Key_Insert, Qt::Key_F2, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Enter}
        << strings({"a", "", "", "\t", "\x1b", "\r"}) << a << seven << false << false;
}

void TestVkbd::typing()
{
    QFETCH(QString, keys);
    QFETCH(QString, value);
    QFETCH(QList<int>, codes);
    QFETCH(QStringList, texts);

    Board board;
    QVERIFY(board.active);
    for (const QString &key : keys.split(QLatin1Char(' ')))
        board.click(key);

    QCOMPARE(board.edit->text(), value);
    QList<int> pressCodes;
    QStringList pressTexts;
    const auto &events = board.log.events;
    // Events are read in pairs, so an odd count would mean a press without its release. The loop
    // then requires press before release, with equal code and text, and collects the presses for
    // comparison with the row.
    QCOMPARE(events.size() % 2, 0);
    for (qsizetype i = 0; i + 1 < events.size(); i += 2) {
        QCOMPARE(events[i].type, QEvent::KeyPress);
        QCOMPARE(events[i + 1].type, QEvent::KeyRelease);
        QCOMPARE(events[i + 1].key, events[i].key);
        QCOMPARE(events[i + 1].text, events[i].text);
        pressCodes.append(events[i].key);
        pressTexts.append(events[i].text);
    }
    QCOMPARE(pressCodes, codes);
    QCOMPARE(pressTexts, texts);

    QTEST(board.button(QStringLiteral("A"))->text(), "captionA");
    QTEST(board.button(QStringLiteral("7"))->text(), "caption7");
    // isDown() shows the state the keyboard holds on the button: the mouse was released long ago,
    // so a plain button would be up again.
    QTEST(board.button(QStringLiteral("Shift"))->isDown(), "shiftDown");
    QTEST(board.button(QStringLiteral("Caps"))->isDown(), "capsDown");
    // Named keys keep their captions in every state.
    QCOMPARE(board.button(QStringLiteral("Space"))->text(), QStringLiteral("SPACE"));
    QVERIFY(board.button(QStringLiteral("End"))->text().isEmpty());
}

void TestVkbd::withoutTarget()
{
    Board board(false);
    // Key 81 is 0x51, the code of Q, and the unshifted text is "q". The warning has to come up, as
    // the key has nowhere to go.
    QTest::ignoreMessage(QtWarningMsg, "MySmallVkbd::gen_key() [NULL parent]: Ignoring event "
                                       "for key 81 val=q, text=q.... ");
    board.click(QStringLiteral("Q"));
    board.click(QStringLiteral("Shift"));
    QVERIFY(board.log.events.isEmpty());
    // Shift belongs to the keyboard itself, so captions and button change without a target.
    QCOMPARE(board.button(QStringLiteral("A"))->text(), QStringLiteral("A"));
    QVERIFY(board.button(QStringLiteral("Shift"))->isDown());
}

void TestVkbd::logsNameOnlyTheTarget()
{
    Board board;
    QStringList messages;
    {
        // The inner block ends the capture before the comparisons, so only messages from the
        // clicks are collected.
        MessageCapture capture;
        for (const char *key : {"S", "Shift", "E", "C", "R", "3", "T"})
            board.click(QLatin1String(key));
        messages = capture.lines();
    }

    QCOMPARE(board.edit->text(), QStringLiteral("sEcr3t"));
    // Seven clicks type six characters, so Shift logs a line as well. Comparing whole lines proves
    // that neither the key nor its text is in the log: the lines are all alike and name only the
    // object typed into.
    QCOMPARE(messages, QStringList(7, QStringLiteral("MySmallVkbd::gen_key() start, "
                                                     "parent=ValueEdit")));
}

QTEST_MAIN(TestVkbd)
#include "tst_vkbd.moc"

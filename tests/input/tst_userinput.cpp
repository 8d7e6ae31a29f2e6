// The value-input dialog: size by screen, typing through its keyboard, how it closes.
#include "common/globals.h"
#include "input/mysmallvkbd.h"
#include "input/myuserinput.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Exercises a MyUserInput dialog in two ways: by setting it up and reading it back, and by running
// it modally while a function from a data row works on it. Those functions travel as test data,
// which is why their type is registered with the meta-type system here. runDialog() queues the
// function, enters exec() and gives back the dialog's result; the functions press on-screen keys
// through click() or send physical keys to ValueEdit. The screen size is global state shared by
// the tests, so cleanup() resets it after each of them.
Q_DECLARE_METATYPE(std::function<void(MyUserInput &)>)

namespace {

using Action = std::function<void(MyUserInput &)>;

// Takes the part of the object name after "Btn_". A missing key is recorded as a failure, but
// QVERIFY2 only returns from this helper, so the calling action goes on with its next key.
void click(MyUserInput &dlg, const char *key)
{
    auto *b = dlg.vkbdImpl1->findChild<QPushButton *>(QStringLiteral("Btn_") + QLatin1String(key));
    QVERIFY2(b, key);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Runs the dialog modally while `action` works on it; a dialog still open after a few
// seconds is closed and reported, so a fault fails instead of hanging.
int runDialog(MyUserInput &dlg, const Action &action, bool *timedOut)
{
    *timedOut = false;
    // exec() blocks, so the action is queued first: a zero timer fires once the dialog's own event
    // loop is running. Calling the action directly would work on a dialog not yet shown.
    QTimer::singleShot(0, &dlg, [&dlg, action] { action(dlg); });
    QTimer fallback;
    fallback.setSingleShot(true);
    // Closing the dialog makes exec() return, and the flag tells this apart from a genuine
    // rejection, which has the same result code. The timer is local, so a dialog that closes in
    // time takes it along unfired.
    QObject::connect(&fallback, &QTimer::timeout, &dlg, [timedOut] {
        *timedOut = true;
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    fallback.start(5000);
    return dlg.exec();
}

} // namespace

class TestUserInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        // These globals outlive the test that sets them; without the reset the last size of
        // sizeByScreen() would carry over into the dialogs of later tests.
        screenWidth = 0;
        screenHeight = 0;
    }
    void sizeByScreen_data();
    void sizeByScreen();
    void callerSetup();
    void closing_data();
    void closing();
    void passwordMode();
};

void TestUserInput::sizeByScreen_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("expected"); // invalid: the form's own size
    QTest::newRow("1366x768") << 1366 << 768 << QSize(1230, 410);
    QTest::newRow("800x600") << 800 << 600 << QSize(720, 320);
    QTest::newRow("640x480") << 640 << 480 << QSize(580, 290);
    QTest::newRow("1024x768") << 1024 << 768 << QSize();
    // Width of the first row with the height of the second: matching one dimension alone must not
    // select a special size.
    QTest::newRow("1366x600") << 1366 << 600 << QSize();
}

void TestUserInput::sizeByScreen()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, expected);
    screenWidth = width;
    screenHeight = height;
    MyUserInput dlg;
    // A font can make the layout need more than the form's 725x354. The larger value counts per
    // dimension: a hint of 700x360 would give 725x360.
    if (!expected.isValid())
        expected = QSize(725, 354).expandedTo(dlg.minimumSizeHint());
    QCOMPARE(dlg.size(), expected);
    // Placed before the layout takes over: centred, at 17/30 of the height.
    const QWidget *kb = dlg.vkbdImpl1;
    // Multiplied before dividing, in integers: a height of 410 gives 6970 / 30 = 232, and 320
    // gives 181.
    QCOMPARE(kb->pos(), QPoint((expected.width() - kb->width()) / 2, expected.height() * 17 / 30));
}

void TestUserInput::callerSetup()
{
    QWidget window;
    // The parent window owns the dialog and deletes it at the end of the test.
    auto *dlg = new MyUserInput(&window, "CorvanaPassword", true, {});
    QCOMPARE(dlg->objectName(), QStringLiteral("CorvanaPassword"));
    QVERIFY(dlg->isModal());
    QCOMPARE(dlg->windowTitle(), QStringLiteral("UserInput"));
    QCOMPARE(dlg->PromptLabel->text(), QStringLiteral("TextLabel1"));
    dlg->set_title(QStringLiteral("Accesso"));
    dlg->set_prompt(QStringLiteral("Codice:"));
    dlg->set_value(QStringLiteral("12"));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Accesso"));
    QCOMPARE(dlg->PromptLabel->text(), QStringLiteral("Codice:"));
    QCOMPARE(dlg->value(), QStringLiteral("12"));
    QCOMPARE(dlg->vkbdImpl1->objectName(), QStringLiteral("vkbdImpl1"));
    QVERIFY(dlg->findChildren<QPushButton *>().size() == 59);
    // An auto-default button in a QDialog would be clicked by a physical Return, so none of the
    // keys may be one.
    for (QPushButton *b : dlg->findChildren<QPushButton *>())
        QVERIFY(!b->autoDefault() && !b->isDefault());

    // Has to be announced before the call; the test also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "MyUserInput::destroy() not yet implemented!");
    QVERIFY(QMetaObject::invokeMethod(dlg, "destroy"));
}

void TestUserInput::closing_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("value");

    // Shift covers only the A, so the value grows as "A", "Ab", "Ab7", then loses the 7 and ends
    // as "Ab.".
    QTest::newRow("on-screen ENTER") << Action([](MyUserInput &d) {
        for (const char *k : {"Shift", "A", "B", "7", "BackSpace", "Point", "Enter"})
            click(d, k);
    }) << int(QDialog::Accepted) << "Ab.";
    QTest::newRow("physical Return") << Action([](MyUserInput &d) {
        click(d, "Q");
        QTest::keyClick(d.ValueEdit, Qt::Key_Return);
    }) << int(QDialog::Accepted) << "q";
    QTest::newRow("physical Enter")
        << Action([](MyUserInput &d) { QTest::keyClick(d.ValueEdit, Qt::Key_Enter); })
        << int(QDialog::Accepted) << "";
    QTest::newRow("other keys do not close") << Action([](MyUserInput &d) {
        QTest::keyClick(d.ValueEdit, Qt::Key_F2);
        QTest::keyClick(d.ValueEdit, Qt::Key_Space);
        click(d, "Tab");
        click(d, "End");
        click(d, "Insert");
        // Checked before ENTER, since afterwards a dialog closed too early by one of the keys
        // could look the same. Only the physical Space leaves something in the value.
        QVERIFY(d.isVisible());
        click(d, "Enter");
    }) << int(QDialog::Accepted) << " ";
    // Rejecting does not clear the field: the typed "w" can still be read afterwards.
    QTest::newRow("on-screen Esc") << Action([](MyUserInput &d) {
        click(d, "W");
        click(d, "Escape");
    }) << int(QDialog::Rejected) << "w";
    QTest::newRow("physical Escape")
        << Action([](MyUserInput &d) { QTest::keyClick(d.ValueEdit, Qt::Key_Escape); })
        << int(QDialog::Rejected) << "";
    QTest::newRow("window closed")
        << Action([](MyUserInput &d) { d.close(); }) << int(QDialog::Rejected) << "";
}

void TestUserInput::closing()
{
    QFETCH(Action, action);
    QWidget window;
    auto *dlg = new MyUserInput(&window, "CorvanaPassword", true, {});
    bool timedOut = false;
    const int result = runDialog(*dlg, action, &timedOut);
    QVERIFY2(!timedOut, "the dialog did not close");
    QTEST(result, "result");
    // The value is read after exec() has returned, on a dialog that is closed but still owned by
    // the window.
    QTEST(dlg->value(), "value");
}

void TestUserInput::passwordMode()
{
    QWidget window;
    auto *dlg = new MyUserInput(&window, "CorvanaPassword", true, {});
    dlg->set_password_mode(true);
    QCOMPARE(dlg->ValueEdit->echoMode(), QLineEdit::Password);
    bool timedOut = false;
    const int result = runDialog(
        *dlg,
        [](MyUserInput &d) {
            // Caps comes after the first two keys, so they give "s3" and only the K is upper case.
            for (const char *k : {"S", "3", "Caps", "K", "Enter"})
                click(d, k);
        },
        &timedOut);
    QVERIFY(!timedOut);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(dlg->value(), QStringLiteral("s3K"));
    // displayText() is what the field shows, value() what it holds: the mask must hide the text
    // without changing it.
    QVERIFY(!dlg->ValueEdit->displayText().contains(QLatin1String("s3K")));
    dlg->set_password_mode(false);
    QCOMPARE(dlg->ValueEdit->displayText(), QStringLiteral("s3K"));
}

QTEST_MAIN(TestUserInput)
#include "tst_userinput.moc"

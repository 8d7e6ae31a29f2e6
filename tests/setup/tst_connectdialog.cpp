// The station set-up dialog: its form, its work modes and the ways it ends.
#include "setup/connectdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QTranslator>

#include <functional>
#include <memory>

namespace {

// The position here is the index in the work-mode list, and the rows of workModes_data rely on it:
// index 2 is the master, client N is at N + 2 (Client6 at 8), and the last entry, 9, is the
// reprint.
const QStringList presetTexts = {
    QStringLiteral("Avvio precedente"), QStringLiteral("Postazione singola"),
    QStringLiteral("Rete - Master"),    QStringLiteral("Rete - Client1"),
    QStringLiteral("Rete - Client2"),   QStringLiteral("Rete - Client3"),
    QStringLiteral("Rete - Client4"),   QStringLiteral("Rete - Client5"),
    QStringLiteral("Rete - Client6"),   QStringLiteral("Ristampa di emergenza"),
};

// Without network files the master is at the default address of the plan.
const QString defaultMaster = QStringLiteral("192.168.160.128");
// Typed into the host field before a test acts. It differs from both the loopback address and
// defaultMaster, so an untouched field can be told from one that a work mode has filled.
const QString triedHost = QStringLiteral("192.168.160.2");

// As the operator picks an entry of the work-mode list.
void pick(ConnectDialog &dialog, int index)
{
    // The index is set first, so a slot that reads the list during activated() already sees the
    // new entry.
    dialog.PreselectComboBox->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for user interaction, so the
    // signal is sent by hand.
    Q_EMIT dialog.PreselectComboBox->activated(index);
}

// Translates the dialog's context only: texts into <text>, Alt shortcuts into Ctrl ones.
class MarkingTranslator : public QTranslator
{
public:
    // A null string means "no translation here", so Qt falls back to the source text in every
    // other context. For the dialog, "&OK" becomes "<&OK>" and "Alt+O" becomes "Ctrl+O".
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "ConnectDialog") != 0)
            return QString();
        const QString text = QString::fromUtf8(sourceText);
        if (text.startsWith(QLatin1String("Alt+")))
            return QStringLiteral("Ctrl+") + text.mid(4);
        return QLatin1Char('<') + text + QLatin1Char('>');
    }
    // The base class reports empty while no translation file is loaded, and installTranslator()
    // then returns false and announces no language change. Without this override retranslation()
    // and statusLine() would fail at the install.
    bool isEmpty() const override { return false; }
};

// The marker keeps a file that cannot be opened apart from an empty one. emergencyReprint() needs
// this, because its row without a program expects a log that exists and is empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name without that ending.
// init() and cleanup() run around every row, so no row sees files left by another.
class TestConnectDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void objectTree_data();
    void objectTree();
    void formSettings();
    void tabOrder_data();
    void tabOrder();
    void selectAdvancedConfig();
    void workModes_data();
    void workModes();
    void closing_data();
    void closing();
    void emergencyReprint_data();
    void emergencyReprint();
    void languageChangeResetsList();
    void retranslation();
    void statusLine();

private:
    // Runs the dialog modally with action inside its loop. A fallback closes any modal widget
    // and fails the test, so that a dialog that does not end fails instead of hanging.
    int execWith(ConnectDialog &dialog, const std::function<void()> &action);

    // Held by pointer so that init() can make a fresh directory for each row and cleanup() can
    // delete it at a chosen moment, after the process has left it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
};

void TestConnectDialog::init()
{
    // A working directory of our own: no station files unless a test puts them there.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Must be read before the switch below, as cleanup() returns to this path.
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestConnectDialog::cleanup()
{
    // Leave first, then delete: some platforms refuse to remove a directory that is still the
    // current one of a process.
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

// Returns what exec() returned, or -1 after a timeout. The tests expect Accepted (1), Rejected (0)
// or 42, so -1 cannot pass for any of them.
int TestConnectDialog::execWith(ConnectDialog &dialog, const std::function<void()> &action)
{
    bool timedOut = false;
    QTimer fallback;
    fallback.setSingleShot(true);
    // The lambda captures a local by reference. That holds because the timer is a local too and
    // its connection ends with it, before the function has returned.
    connect(&fallback, &QTimer::timeout, this, [&] {
        timedOut = true;
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    fallback.start(10000);
    // Queued before exec() but run only once its event loop turns, so the action finds the dialog
    // already shown and modal. A direct call here would act on a dialog that is not yet open.
    QTimer::singleShot(0, &dialog, action);
    const int result = dialog.exec();
    if (timedOut)
        qWarning("dialog did not end by itself");
    return timedOut ? -1 : result;
}

void TestConnectDialog::objectTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("text");

    // The row tag doubles as the object name to look up. Only the text is decoded as UTF-8, since
    // "Modalità" has a letter outside ASCII; the names and classes are plain ASCII.
    const auto row = [](const char *name, const char *cls, const char *parent, const char *text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls)
                            << QString::fromLatin1(parent) << QString::fromUtf8(text);
    };
    row("MainToolBox", "QToolBox", "ConnectDialog", "");
    row("TextLabel2_2", "QLabel", "page1", "Modalità di lavoro");
    row("PreselectComboBox", "QComboBox", "page1", "");
    row("ConfDescrLabel", "QLabel", "page1", "");
    row("TextLabel2", "QLabel", "AdvancedPage", "D&river del Database");
    row("comboDriver", "QComboBox", "AdvancedPage", "");
    row("TextLabel3", "QLabel", "AdvancedPage", "Nome del &Database");
    row("editDatabase", "QLineEdit", "AdvancedPage", "");
    row("TextLabel4", "QLabel", "AdvancedPage", "Nome del &Utente:");
    row("editUsername", "QLineEdit", "AdvancedPage", "");
    row("TextLabel4_2", "QLabel", "AdvancedPage", "&Parola di Accesso:");
    row("editPassword", "QLineEdit", "AdvancedPage", "");
    row("TextLabel5", "QLabel", "AdvancedPage", "Nome del &Host:");
    row("editHostname", "QLineEdit", "AdvancedPage", "");
    row("ConfirmButton", "QPushButton", "ConnectDialog", "&OK");
    row("PowerOffButton", "QPushButton", "ConnectDialog", "&Spegni");
}

void TestConnectDialog::objectTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QString, text);

    ConnectDialog dialog;
    auto *w = dialog.findChild<QWidget *>(name);
    QVERIFY(w);
    // className() gives the exact class, so a subclass put in place of the listed widget fails
    // here, where a cast would let it through.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    // The dialog is built without a name, so top-level children find the default "ConnectDialog"
    // as their parent's name.
    QCOMPARE(w->parentWidget()->objectName(), parentName);
    // QToolBox, QComboBox and plain widgets have no "text" property. Reading it gives an invalid
    // variant, which turns into an empty string and matches the "" in their rows.
    QCOMPARE(w->property("text").toString(), text);
}

void TestConnectDialog::formSettings()
{
    ConnectDialog unnamed;
    QCOMPARE(unnamed.objectName(), QStringLiteral("ConnectDialog"));
    QVERIFY(!unnamed.isModal());
    ConnectDialog dialog(nullptr, "Connect", true);
    QCOMPARE(dialog.objectName(), QStringLiteral("Connect"));
    QVERIFY(dialog.isModal());

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Configurazione del DataBase"));
    QCOMPARE(dialog.font().pointSize(), 14);
    QVERIFY(dialog.font().bold());
    // A field inside a tool box page must end up with the dialog's font size as well, not just the
    // dialog itself.
    QCOMPARE(dialog.editHostname->font().pointSize(), 14);
    // expandedTo() takes the larger value in each direction, as fonts and styles differ between
    // platforms. With a minimum hint of 500 x 360, for example, the expected size is 627 x 360.
    QCOMPARE(dialog.size(), QSize(627, 340).expandedTo(dialog.minimumSizeHint()));

    // Layout: tool box across the top row, spacer and the two buttons below.
    auto *grid = dialog.findChild<QGridLayout *>(QStringLiteral("ConnectDialogLayout"));
    QVERIFY(grid);
    QCOMPARE(grid->parentWidget(), &dialog);
    int row, col, rowSpan, colSpan;
    grid->getItemPosition(grid->indexOf(dialog.MainToolBox), &row, &col, &rowSpan, &colSpan);
    // Read as row 0, column 0, one row high and three columns wide, which covers the spacer and
    // both buttons in row 1.
    QCOMPARE(QList<int>({row, col, rowSpan, colSpan}), QList<int>({0, 0, 1, 3}));
    QCOMPARE(grid->itemAtPosition(1, 0)->spacerItem() != nullptr, true);
    QCOMPARE(grid->itemAtPosition(1, 1)->widget(), dialog.ConfirmButton);
    QCOMPARE(grid->itemAtPosition(1, 2)->widget(), dialog.PowerOffButton);

    // Tool box pages and their labels, the first one current.
    QCOMPARE(dialog.MainToolBox->count(), 2);
    QCOMPARE(dialog.MainToolBox->widget(0), dialog.page1);
    QCOMPARE(dialog.MainToolBox->widget(1), dialog.AdvancedPage);
    QCOMPARE(dialog.MainToolBox->itemText(0), QStringLiteral("Configurazioni Standard"));
    QCOMPARE(dialog.MainToolBox->itemText(1), QStringLiteral("Impostazioni Avvanzate"));
    QCOMPARE(dialog.MainToolBox->currentIndex(), 0);
    QCOMPARE(dialog.MainToolBox->layout()->contentsMargins(), QMargins(4, 4, 4, 4));
    QCOMPARE(dialog.page1->backgroundRole(), QPalette::Window);
    QCOMPARE(dialog.AdvancedPage->backgroundRole(), QPalette::Window);

    // The work-mode list and its description.
    QStringList entries;
    for (int i = 0; i < dialog.PreselectComboBox->count(); ++i)
        entries << dialog.PreselectComboBox->itemText(i);
    QCOMPARE(entries, presetTexts);
    QCOMPARE(dialog.PreselectComboBox->currentIndex(), 0);
    QVERIFY(!dialog.PreselectComboBox->isEditable());
    QCOMPARE(dialog.ConfDescrLabel->text(), QString());
    QVERIFY(dialog.ConfDescrLabel->wordWrap());
    QCOMPARE(dialog.ConfDescrLabel->alignment(), Qt::AlignCenter);

    // Parameter rows: label with its field as buddy, side by side.
    auto *fields = dialog.findChild<QGridLayout *>(QStringLiteral("AdvancedPageLayout"));
    QVERIFY(fields);
    // The order is that of the grid rows: index r is the field expected in row r, column 1, and
    // the buddy of the label in column 0.
    const QWidget *fieldWidgets[] = {dialog.comboDriver, dialog.editDatabase, dialog.editUsername,
                                     dialog.editPassword, dialog.editHostname};
    for (int r = 0; r < 5; ++r) {
        auto *label = qobject_cast<QLabel *>(fields->itemAtPosition(r, 0)->widget());
        QVERIFY(label);
        QCOMPARE(fields->itemAtPosition(r, 1)->widget(), fieldWidgets[r]);
        // The buddy is what makes the & letter of a label move the focus to its field; without it
        // the mnemonic does nothing.
        QCOMPARE(label->buddy(), fieldWidgets[r]);
    }
    QVERIFY(dialog.comboDriver->isEditable());
    QCOMPARE(dialog.comboDriver->count(), 0);
    QCOMPARE(dialog.editPassword->echoMode(), QLineEdit::Password);
    dialog.editPassword->setText(QStringLiteral("segreto"));
    QCOMPARE(dialog.editPassword->text(), QStringLiteral("segreto"));
    // text() returns the real password and displayText() what is drawn, so the two must differ
    // once something is entered.
    QVERIFY(dialog.editPassword->displayText() != dialog.editPassword->text());

    // Buttons: OK is the default; the tab moves from OK to Spegni.
    QVERIFY(dialog.ConfirmButton->isDefault());
    QVERIFY(!dialog.PowerOffButton->isDefault());
    QCOMPARE(dialog.ConfirmButton->shortcut(), QKeySequence(QStringLiteral("Alt+O")));
    QCOMPARE(dialog.PowerOffButton->shortcut(), QKeySequence(QStringLiteral("Alt+S")));
    QCOMPARE(dialog.ConfirmButton->nextInFocusChain(), dialog.PowerOffButton);
}

void TestConnectDialog::tabOrder_data()
{
    // The widgets that Tab reaches from OK, in order, until it comes back to OK; the tool
    // box's unnamed page scroller is the last stop of either page.
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("stops");

    // OK is not listed, because the walk in tabOrder() stops on reaching it. The fields of the
    // other page are absent too: Tab passes over hidden widgets.
    QTest::newRow("work modes") << 0
                                << QStringList{QStringLiteral("PowerOffButton"),
                                               QStringLiteral("PreselectComboBox"), QString()};
    QTest::newRow("database parameters") << 1
                                         << QStringList{QStringLiteral("PowerOffButton"),
                                                        QStringLiteral("comboDriver"),
                                                        QStringLiteral("editDatabase"),
                                                        QStringLiteral("editUsername"),
                                                        QStringLiteral("editPassword"),
                                                        QStringLiteral("editHostname"),
                                                        QString()};
}

void TestConnectDialog::tabOrder()
{
    QFETCH(int, page);
    QFETCH(QStringList, stops);

    ConnectDialog dialog(nullptr, "Connect", true);
    dialog.show();
    dialog.activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the key
    // presses below would have no target.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.focusWidget(), dialog.ConfirmButton);
    dialog.MainToolBox->setCurrentIndex(page);
    // Switching the page can move the focus, so the walk is put back at OK, where the expected
    // stops begin.
    dialog.ConfirmButton->setFocus();

    QStringList reached;
    // The bound ends the walk if Tab never returns to OK. The longer row needs eight presses:
    // seven stops and the one that comes back.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        if (now == dialog.ConfirmButton)
            break;
        reached << now->objectName();
    }
    QCOMPARE(reached, stops);
}

void TestConnectDialog::selectAdvancedConfig()
{
    ConnectDialog dialog;
    dialog.selectAdvancedConfig();
    QCOMPARE(dialog.MainToolBox->currentWidget(), dialog.AdvancedPage);
    // The dialog is never shown here, so the application has no focus widget.
    // QWidget::focusWidget() still tells which child last asked for the focus in this window.
    QCOMPARE(dialog.focusWidget(), dialog.editHostname);
}

void TestConnectDialog::workModes_data()
{
    // Steps: "pick:N" as the operator picks list entry N, "mode:N" calls setConfigMode(N)
    // directly, "ip:N" calls setCurrIP(N).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("newIP");
    QTest::addColumn<bool>("reboot");

    const QString local = QStringLiteral("127.0.0.1");
    // Skipping empty parts makes "" an empty list. Otherwise it would be a list of one empty step,
    // which workModes() would take for its last branch and run as setCurrIP(0).
    const auto steps = [](const char *s) {
        return QString::fromLatin1(s).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    QTest::newRow("fresh dialog") << steps("") << triedHost << 128 << false;
    QTest::newRow("previous set-up") << steps("pick:0") << triedHost << 128 << false;
    // Stand-alone and master give the same result: the database is on the station itself, so the
    // host is the loopback address, and 128 is what a fresh dialog already reports, so no reboot
    // is asked for.
    QTest::newRow("stand-alone") << steps("pick:1") << local << 128 << false;
    QTest::newRow("master") << steps("pick:2") << local << 128 << false;
    // Client N gets the number 128 + N, which is the list index plus 126: pick:3 gives 129 and
    // pick:8 gives 134. The host becomes the master's address, and the reboot follows from the
    // number no longer being 128.
    QTest::newRow("client1") << steps("pick:3") << defaultMaster << 129 << true;
    QTest::newRow("client2") << steps("pick:4") << defaultMaster << 130 << true;
    QTest::newRow("client6") << steps("pick:8") << defaultMaster << 134 << true;
    // The reboot flag is not taken back: client3 raised it, and it stays up although the master's
    // number, 128, equals the starting one.
    QTest::newRow("client3 then master keeps reboot")
        << steps("pick:5 pick:2") << local << 128 << true;
    QTest::newRow("reprint changes nothing") << steps("pick:9") << triedHost << 128 << false;
    QTest::newRow("reprint after client1")
        << steps("pick:3 pick:9") << defaultMaster << 129 << true;
    // Entry 0 keeps whatever was set before it; it does not undo the client1 choice.
    QTest::newRow("previous after client1")
        << steps("pick:3 pick:0") << defaultMaster << 129 << true;
    // The valid modes are 0 to 9, so these two values lie just outside either end and must leave
    // everything as it was.
    QTest::newRow("out of range") << steps("mode:10 mode:-1") << triedHost << 128 << false;
    // setCurrIP() states the address the station already has, so no reboot is asked for. A number
    // in the client range, 129 to 134, also fills in the master as host.
    QTest::newRow("client address fills host") << steps("ip:131") << defaultMaster << 131 << false;
    // The reboot is judged against the address given by setCurrIP(), not against 128: the choice
    // gives 128 while the station is at 131. In the next row client3 is 131 itself, so nothing
    // changes.
    QTest::newRow("client address then stand-alone")
        << steps("ip:131 pick:1") << local << 128 << true;
    QTest::newRow("client address then same client")
        << steps("ip:131 pick:5") << defaultMaster << 131 << false;
    QTest::newRow("master address") << steps("ip:128") << triedHost << 128 << false;
    // 135 is one past Client6. The number is taken over, but the host field is left alone because
    // it is not a client of the plan.
    QTest::newRow("address beyond clients") << steps("ip:135") << triedHost << 135 << false;
    QTest::newRow("address beyond clients then master")
        << steps("ip:135 pick:2") << local << 128 << true;
    // pick:5 sets 131 and raises the reboot flag; the later ip:128 replaces only the number. The
    // host and the flag from the choice remain.
    QTest::newRow("address after a choice drops its address")
        << steps("pick:5 ip:128") << defaultMaster << 128 << true;
}

void TestConnectDialog::workModes()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, host);
    QFETCH(int, newIP);
    QFETCH(bool, reboot);

    ConnectDialog dialog(nullptr, "Connect", true);
    // Both fields are filled before the first step, so that a step which overwrites them shows.
    dialog.editHostname->setText(triedHost);
    dialog.editDatabase->setText(QStringLiteral("torvextest"));
    int listIndex = 0;
    for (const QString &step : steps) {
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const int value = step.section(QLatin1Char(':'), 1).toInt();
        if (kind == QLatin1String("pick")) {
            pick(dialog, value);
            // Only a pick moves the expected list position. setConfigMode() and setCurrIP() must
            // not change what the list shows.
            listIndex = value;
        } else if (kind == QLatin1String("mode")) {
            dialog.setConfigMode(value);
        } else {
            dialog.setCurrIP(value);
        }
    }
    QCOMPARE(dialog.editHostname->text(), host);
    QCOMPARE(dialog.getNewIP(), newIP);
    QCOMPARE(dialog.shouldReboot(), reboot);
    // Only the host field belongs to the network plan; the list stays where the operator left it.
    QCOMPARE(dialog.editDatabase->text(), QStringLiteral("torvextest"));
    QCOMPARE(dialog.PreselectComboBox->currentIndex(), listIndex);
}

void TestConnectDialog::closing_data()
{
    // target: widget that receives the key (or is clicked when key is 0); typed: text typed
    // into it first, which the caller must read back unchanged.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("result");

    const int accepted = QDialog::Accepted;
    const int rejected = QDialog::Rejected;
    const auto row = [](const char *tag, const char *target, const char *typed, int key,
                        Qt::KeyboardModifiers mods, int result) {
        // The modifiers travel as int to match the column type and are turned back into
        // Qt::KeyboardModifiers in closing().
        QTest::newRow(tag) << QString::fromLatin1(target) << QString::fromLatin1(typed) << key
                           << int(mods) << result;
    };
    row("click OK", "ConfirmButton", "", 0, Qt::NoModifier, accepted);
    row("Return in host field", "editHostname", "10.0.0.9", Qt::Key_Return, Qt::NoModifier,
        accepted);
    row("keypad Enter in password", "editPassword", "x", Qt::Key_Enter, Qt::KeypadModifier,
        accepted);
    row("Return in work-mode list", "PreselectComboBox", "", Qt::Key_Return, Qt::NoModifier,
        accepted);
    // The driver is not among the entries that closing() adds, so the row shows that free text
    // survives Return in an editable list.
    row("Return after typing a driver", "comboDriver", "QNODRIVER", Qt::Key_Return, Qt::NoModifier,
        accepted);
    row("Alt+O", "editUsername", "admin", Qt::Key_O, Qt::AltModifier, accepted);
    row("click Spegni", "PowerOffButton", "", 0, Qt::NoModifier, rejected);
    // Rejecting must not clear the form: the typed password is still compared after the dialog has
    // closed.
    row("Alt+S whatever was entered", "editPassword", "secret", Qt::Key_S, Qt::AltModifier,
        rejected);
}

void TestConnectDialog::closing()
{
    QFETCH(QString, target);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, result);

    ConnectDialog dialog(nullptr, "Connect", true);
    // Both entries start with Q, as the typed driver does, so completion has something to offer
    // while the text is entered and must not replace it.
    dialog.comboDriver->addItems({QStringLiteral("QMYSQL"), QStringLiteral("QSQLITE")});
    auto *w = dialog.findChild<QWidget *>(target);
    QVERIFY(w);
    const int got = execWith(dialog, [&] {
        dialog.activateWindow();
        // Focus and the Alt shortcuts work only in an active window. A failure is just logged,
        // because a QVERIFY would return from this lambda alone and not from the test.
        if (!QTest::qWaitForWindowActive(&dialog))
            qWarning("dialog not active");
        // The parameter fields are hidden while the first page is current, and a hidden widget
        // cannot take the focus, so their page is opened first.
        if (dialog.AdvancedPage->isAncestorOf(w))
            dialog.selectAdvancedConfig();
        w->setFocus();
        if (!typed.isEmpty()) {
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); // replaces what was there
            QTest::keyClicks(w, typed);
        }
        if (key == 0)
            QTest::mouseClick(w, Qt::LeftButton);
        else
            QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    });
    QCOMPARE(got, result);
    if (!typed.isEmpty()) {
        // QComboBox has no "text" property; its edited value is in "currentText". The dialog is a
        // local object, so its fields can still be read after it has closed.
        const char *property = w->inherits("QComboBox") ? "currentText" : "text";
        QCOMPARE(w->property(property).toString(), typed);
    }
}

void TestConnectDialog::emergencyReprint_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("log");

    QTest::newRow("reprint succeeds")
        << QByteArray("#!/bin/sh\necho run >> runs\necho reprinted\n") << QByteArray("reprinted\n");
    // The output written before the failing exit must still reach the log, and the dialog must
    // stay open as it does after a success.
    QTest::newRow("reprint fails")
        << QByteArray("#!/bin/sh\necho run >> runs\necho half\nexit 3\n") << QByteArray("half\n");
    // The null script means that no program is created at all. The expected log is empty but must
    // exist, since readAll() would return its marker for a missing file.
    QTest::newRow("no reprint program") << QByteArray() << QByteArray("");
}

void TestConnectDialog::emergencyReprint()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, log);

    if (!script.isNull()) {
        // Relative paths here and below resolve inside the temporary directory that init() made
        // current.
        QFile f(QStringLiteral("emergency_bill"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script);
        f.close();
        // Without the execute permission the script could not be started, and the row would test
        // the same case as a missing program.
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    QVERIFY(QDir().mkdir(QStringLiteral("log")));

    ConnectDialog dialog(nullptr, "Connect", true);
    dialog.editHostname->setText(triedHost);
    QByteArray logAfterFirst;
    bool openAfterPresses = false;
    const int got = execWith(dialog, [&] {
        pick(dialog, dialog.PreselectComboBox->count() - 1);
        QTest::mouseClick(dialog.ConfirmButton, Qt::LeftButton);
        // Read straight after the click, with no wait, so the reprint must have finished and its
        // log been written before the click returns.
        logAfterFirst = readAll(QStringLiteral("log/emergency_bill.log"));
        // Enter presses OK too, and reprints again.
        QTest::keyClick(dialog.PreselectComboBox, Qt::Key_Return);
        // Must be read before done(), which hides the dialog. The result alone would not reveal an
        // earlier close, because done() sets it to 42 anyway.
        openAfterPresses = dialog.isVisible();
        dialog.done(42);
    });
    QCOMPARE(got, 42);
    QVERIFY(openAfterPresses);
    QCOMPARE(logAfterFirst, log);
    // Overwritten, not appended, at the second run.
    QCOMPARE(readAll(QStringLiteral("log/emergency_bill.log")), log);
    // The script appends to this file while the log is overwritten, so two lines prove that both
    // presses started it, once each.
    if (!script.isNull())
        QCOMPARE(readAll(QStringLiteral("runs")), QByteArray("run\nrun\n"));
    QCOMPARE(dialog.editHostname->text(), triedHost);
}

void TestConnectDialog::languageChangeResetsList()
{
    ConnectDialog dialog(nullptr, "Connect", true);
    // Makes 129 the station's own address, so that the pick of entry 6 (Client4, 128 + 4 = 132) is
    // a change and raises the reboot flag checked below.
    dialog.setCurrIP(129);
    pick(dialog, 6);
    dialog.editHostname->setText(QStringLiteral("typed.by.operator"));
    dialog.ConfDescrLabel->setText(QStringLiteral("stale"));
    // Created after the pick, so the signal sent there is not counted. Any later one would mean
    // that refilling the list looks like a choice by the operator.
    QSignalSpy activated(dialog.PreselectComboBox, &QComboBox::activated);

    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers at once, so the results can be checked without running the event loop.
    QCoreApplication::sendEvent(&dialog, &change);

    QCOMPARE(dialog.PreselectComboBox->currentIndex(), 0);
    QCOMPARE(dialog.PreselectComboBox->count(), int(presetTexts.size()));
    QCOMPARE(activated.count(), 0);
    QCOMPARE(dialog.ConfDescrLabel->text(), QString());
    QCOMPARE(dialog.editHostname->text(), QStringLiteral("typed.by.operator"));
    // The list is back at entry 0, yet the chosen address and the reboot flag stay: the reset
    // concerns what is shown, not what was decided.
    QCOMPARE(dialog.getNewIP(), 132);
    QVERIFY(dialog.shouldReboot());
    QCOMPARE(dialog.MainToolBox->itemText(1), QStringLiteral("Impostazioni Avvanzate"));
    QCOMPARE(dialog.ConfirmButton->text(), QStringLiteral("&OK"));
}

void TestConnectDialog::retranslation()
{
    ConnectDialog dialog(nullptr, "Connect", true);
    // The order matters to the checks below: the title at 0, the pages at 1 and 2, eight labels
    // and buttons from 3 to 10, and the ten list entries from 11 to 20, 21 texts in all.
    const auto texts = [&dialog] {
        QStringList all{dialog.windowTitle(), dialog.MainToolBox->itemText(0),
                        dialog.MainToolBox->itemText(1)};
        for (const char *name : {"TextLabel2_2", "TextLabel2", "TextLabel3", "TextLabel4",
                                 "TextLabel4_2", "TextLabel5", "ConfirmButton", "PowerOffButton"})
            all << dialog.findChild<QWidget *>(QLatin1String(name))->property("text").toString();
        for (int i = 0; i < dialog.PreselectComboBox->count(); ++i)
            all << dialog.PreselectComboBox->itemText(i);
        return all;
    };
    const QStringList original = texts();
    QCOMPARE(original.size(), 21);

    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QCoreApplication::processEvents(); // the application posts the change to its windows
    const QStringList translated = texts();
    const QKeySequence confirmKey = dialog.ConfirmButton->shortcut();
    const QKeySequence powerOffKey = dialog.PowerOffButton->shortcut();
    // Everything needed is collected first and the translator taken out before the comparisons,
    // because a failing QCOMPARE returns at once and would skip this call.
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::processEvents();

    for (int i = 0; i < original.size(); ++i)
        QCOMPARE(translated.at(i), QLatin1Char('<') + original.at(i) + QLatin1Char('>'));
    QCOMPARE(translated.at(3), QStringLiteral("<Modalità di lavoro>"));
    // Setting a button's text replaces its shortcut by the text's own mnemonic. Ctrl+O can be seen
    // here only if the shortcut is set again after the text.
    QCOMPARE(confirmKey, QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(powerOffKey, QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(dialog.PreselectComboBox->count(), int(presetTexts.size()));
    // Without the translator the texts are the form's own again.
    QCOMPARE(texts(), original);
    QCOMPARE(dialog.ConfirmButton->shortcut(), QKeySequence(QStringLiteral("Alt+O")));
}

void TestConnectDialog::statusLine()
{
    ConnectDialog dialog(nullptr, "Connect", true);
    QLabel *line = dialog.statusLine();
    QVERIFY(line);
    QCOMPARE(line->objectName(), QStringLiteral("statusLine"));
    // isVisible() is false for every child of a dialog that is not shown, so the check below would
    // prove nothing without this.
    dialog.show();
    // Without a failure to tell, the dialog is the form as it was.
    QVERIFY(!line->isVisible());
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    QVERIFY(grid);
    QCOMPARE(grid->itemAtPosition(2, 0)->widget(), line);
    QVERIFY(grid->itemAtPosition(1, 0)->spacerItem());

    // The driver's words as they came, markup included, as plain text.
    const QString reason = QStringLiteral("Access denied for user 'root'@'localhost' <b>x</b>");
    dialog.showFailure(reason);
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), QStringLiteral("Connessione al database non riuscita: ") + reason);
    // Under Qt's automatic format the <b> in the reason could be taken for rich text and vanish
    // from view.
    QCOMPARE(line->textFormat(), Qt::PlainText);

    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QCoreApplication::processEvents();
    const QString translated = line->text();
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::processEvents();
    // The closing > stands after the reason, so the sentence is translated with its %1 and the
    // reason put in afterwards. For that the dialog must still know the reason when the language
    // changes.
    QCOMPARE(translated, QStringLiteral("<Connessione al database non riuscita: %1>").arg(reason));
    QCOMPARE(line->text(), QStringLiteral("Connessione al database non riuscita: ") + reason);

    // An empty reason takes the message away and hides the line again.
    dialog.showFailure(QString());
    QVERIFY(!line->isVisible());
}

// Provides main() with a QApplication, which must exist before any widget is created.
QTEST_MAIN(TestConnectDialog)
#include "tst_connectdialog.moc"

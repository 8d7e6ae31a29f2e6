/*
 * Runs connectDatabase() against a private MariaDB server and checks what it does with the ini
 * file, the set-up dialog and the log. connectDatabase() blocks while a dialog is open, so a test
 * creates a DialogAnswerer first; its timer fires inside the dialog's own event loop and types,
 * accepts or rejects there. Anything a test wants to know about a dialog is copied out in that
 * callback and compared after the call returns. The tests share the default Qt database connection
 * and one station.ini, both of which cleanup() clears between cases.
 */
#include "setup/connectdialog.h"
#include "startup/dbconnect.h"
#include "support/messagecapture.h"
#include "support/testdb.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// A file that can't be opened reads as empty, so a comparison with non-empty text also fails when
// the file is missing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper only: after a failed open the calling test is marked as failed
// but goes on running.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Answers every set-up dialog that opens with `answer`, counting them; a dialog still open
// after the deadline is rejected so a fault fails the test instead of hanging it.
class DialogAnswerer : public QObject
{
public:
    using Answer = std::function<void(ConnectDialog *, int)>;
    // The deadline counts from construction, not from the first dialog, so create the object right
    // before the connectDatabase() call it serves.
    explicit DialogAnswerer(Answer answer) : m_answer(std::move(answer))
    {
        connect(&m_poll, &QTimer::timeout, this, &DialogAnswerer::poll);
        m_poll.start(20);
        m_deadline.start();
    }
    int dialogs = 0;
    bool timedOut = false;

private:
    // The deadline is tested when a dialog not yet answered turns up. A program that kept opening
    // dialogs would have them rejected after 20 seconds, with timedOut set and the count left
    // alone.
    void poll()
    {
        auto *dialog = qobject_cast<ConnectDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog == m_last)
            return;
        if (m_deadline.elapsed() > 20000) {
            timedOut = true;
            dialog->reject();
            return;
        }
        // Marks the dialog as handled. The timer ticks every 20 ms, and a dialog still modal at
        // the next tick would otherwise be counted and answered again.
        m_last = dialog;
        ++dialogs;
        m_answer(dialog, dialogs);
    }
    // The second argument is the running number of the dialog, starting at 1, since the counter is
    // raised before the call.
    Answer m_answer;
    QTimer m_poll;
    QElapsedTimer m_deadline;
    QPointer<ConnectDialog> m_last; // a new dialog may take a deleted one's address
};

} // namespace

class TestDbConnect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void opensAndRewritesIni_data();
    void opensAndRewritesIni();
    void passwordSurvivesRewrite();
    void giveUpLeavesIniUntouched();
    void retriesWithoutLimit();
    void unknownDriverBringsNewDialog();
    void silentServerFailsInBoundedTime();
    void wrongPasswordSaysWhy();
    void queryWithoutAnswerFails_data();
    void queryWithoutAnswerFails();

private:
    QTemporaryDir m_dir;
    QString m_ini;
};

void TestDbConnect::initTestCase()
{
    // Read once per process, at the first connection: the built-in bound for connecting, a
    // short one for answers.
    const QString conf = m_dir.filePath(QStringLiteral("upgrade.conf"));
    writeAll(conf, "[database]\nread_timeout_s=1\n");
    qputenv("TORVEX_UPGRADE_CONF", QFile::encodeName(conf));
    // A skip in initTestCase() skips all the tests of the class, so without the server none of
    // them is reported as failed.
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::createDatabase(QStringLiteral("t_dbconnect")));
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_ini = m_dir.filePath(QStringLiteral("station.ini"));
}

// Qt Test calls this after each test function and data row. The false fetches the connection
// without opening it, and the temporary handle is gone by the end of the statement;
// removeDatabase() warns about a connection still in use if a QSqlDatabase or QSqlQuery on it is
// alive.
void TestDbConnect::cleanup()
{
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    QFile::remove(m_ini);
}

// The canonical form is five lines in a fixed order. In the second row the keys are matched
// whatever their case, the comment and "extra=1" are dropped, and the missing password becomes an
// empty "Password=" line.
void TestDbConnect::opensAndRewritesIni_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("canonical");
    const QByteArray root = "Driver=QMYSQL3\nDatabase=t_dbconnect\nHost=127.0.0.1\n"
                            "UserName=root\nPassword=\n";
    QTest::newRow("canonical stays") << root << root;
    QTest::newRow("mixed case, comments, other order")
        << QByteArray("; till 3\nusername=root\nHOST=127.0.0.1\n\ndatabase=t_dbconnect\n"
                      "driver=QMYSQL3\nextra=1\n")
        << root;
}

void TestDbConnect::opensAndRewritesIni()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, canonical);
    writeAll(m_ini, ini);
    // No dialog is expected; if one came, rejecting it lets connectDatabase() return so that the
    // count below can fail.
    DialogAnswerer answerer([](ConnectDialog *d, int) { d->reject(); });
    QVERIFY(connectDatabase(m_ini));
    QCOMPARE(answerer.dialogs, 0);
    QVERIFY(QSqlDatabase::database().isOpen());
    QCOMPARE(readAll(m_ini), canonical);
}

void TestDbConnect::passwordSurvivesRewrite()
{
    // The user tvx needs a password and the file has none, so the first attempt fails and the
    // dialog opens.
    writeAll(m_ini, "Driver=QMYSQL3\nDatabase=t_dbconnect\nHost=127.0.0.1\nUserName=tvx\n");
    DialogAnswerer answerer([](ConnectDialog *d, int) {
        d->editPassword->setText(QStringLiteral("Pw0rd;Tst"));
        d->accept();
    });
    QVERIFY(connectDatabase(m_ini));
    QCOMPARE(answerer.dialogs, 1);
    const QByteArray rewritten = readAll(m_ini);
    QVERIFY(!rewritten.contains("Pw0rd;Tst"));
    // Five line ends, one for each key of the canonical form: the scrambled password must not add
    // a line of its own.
    QVERIFY(rewritten.endsWith("\n") && rewritten.count('\n') == 5);
    QVERIFY2(rewritten.startsWith("Driver=QMYSQL\n"), rewritten); // still the MySQL driver

    // The scrambled password opens the database at the next start, without a dialog.
    cleanup();
    // cleanup() has just deleted the ini along with the connection, so the text saved in memory is
    // put back to stand for the next start.
    writeAll(m_ini, rewritten);
    DialogAnswerer none([](ConnectDialog *d, int) { d->reject(); });
    QVERIFY(connectDatabase(m_ini));
    QCOMPARE(none.dialogs, 0);
}

void TestDbConnect::giveUpLeavesIniUntouched()
{
    // The private server listens on 127.0.0.1 only: the same port on 127.0.0.2 is closed.
    const QByteArray ini = "Host=127.0.0.2\nDatabase=t_dbconnect\n# keep me\n";
    writeAll(m_ini, ini);
    QStringList shown;
    DialogAnswerer answerer([&](ConnectDialog *d, int) {
        shown = {d->editHostname->text(), d->editDatabase->text(), d->editUsername->text(),
                 d->editPassword->text()};
        // Presses the button's shortcut as a user would; the reject() after it closes a dialog
        // that the key left open, so that connectDatabase() can return.
        QTest::keyClick(d, Qt::Key_S, Qt::AltModifier); // "&Spegni"
        if (d->isVisible())
            d->reject();
    });
    QVERIFY(!connectDatabase(m_ini));
    QVERIFY(!answerer.timedOut);
    QCOMPARE(answerer.dialogs, 1);
    // The ini names neither user nor password: the dialog fills in "root" and leaves the password
    // empty.
    QCOMPARE(shown, (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("t_dbconnect"),
                                 QStringLiteral("root"), QString()}));
    QCOMPARE(readAll(m_ini), ini);
}

void TestDbConnect::retriesWithoutLimit()
{
    writeAll(m_ini, "Host=127.0.0.1\nDatabase=no_such_db\n");
    // Dialogs 1 to 5 are accepted with the wrong database name unchanged, so the same error comes
    // back each time. The sixth corrects the name and the next attempt opens the database.
    DialogAnswerer answerer([](ConnectDialog *d, int n) {
        if (n == 6)
            d->editDatabase->setText(QStringLiteral("t_dbconnect"));
        d->accept();
    });
    QVERIFY(connectDatabase(m_ini));
    QCOMPARE(answerer.dialogs, 6);
    const QByteArray ini = readAll(m_ini);
    QVERIFY(ini.contains("Database=t_dbconnect\n"));
    QVERIFY2(ini.startsWith("Driver=QMYSQL\n"), ini);
}

void TestDbConnect::unknownDriverBringsNewDialog()
{
    // "QMY" is only the beginning of a driver name, so no connection can be opened with it and the
    // dialog has to offer a choice.
    writeAll(m_ini, "Driver=QMY\nHost=127.0.0.1\nDatabase=t_dbconnect\n");
    QString current;
    QStringList entries;
    DialogAnswerer answerer([&](ConnectDialog *d, int) {
        current = d->comboDriver->currentText();
        for (int i = 0; i < d->comboDriver->count(); ++i)
            entries << d->comboDriver->itemText(i);
        d->reject();
    });
    QVERIFY(!connectDatabase(m_ini));
    QCOMPARE(answerer.dialogs, 1);
    QCOMPARE(entries, QSqlDatabase::drivers());
    // The first known driver beginning with the typed name.
    for (const QString &d : QSqlDatabase::drivers()) {
        if (d.startsWith(QLatin1String("QMY"), Qt::CaseInsensitive)) {
            QCOMPARE(current, d);
            break;
        }
    }
}

void TestDbConnect::silentServerFailsInBoundedTime()
{
    // Accepts connections (the kernel completes them on the listening socket) and never says
    // a word. The private server listens on 127.0.0.1 only, so the same port is free here.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.3")), quint16(TestDb::port())));
    // The ini names no port, so the client uses the same one as for the private server and reaches
    // the silent listener.
    writeAll(m_ini, "Host=127.0.0.3\nDatabase=t_dbconnect\n");
    QString status;
    bool visible = false;
    MessageCapture messages;
    DialogAnswerer answerer([&](ConnectDialog *d, int) {
        // Text and visibility are read while the dialog is open; isVisible() would be false once
        // it is closed.
        status = d->statusLine()->text();
        visible = d->statusLine()->isVisible();
        d->reject();
    });
    // The built-in bound (no settings file in the tests) is a few seconds; without one the
    // attempt would last as long as the network keeps the connection open.
    QVERIFY(!connectDatabase(m_ini));
    // Shows that the dialog was met within 20 seconds of the answerer's creation, which is how the
    // test bounds the connection attempt.
    QVERIFY(!answerer.timedOut);
    QCOMPARE(answerer.dialogs, 1);
    QVERIFY(visible);
    QVERIFY2(status.startsWith(QStringLiteral("Connessione al database non riuscita: ")),
             qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("handshake")), qPrintable(status));
    const QStringList failed = messages.lines().filter(QStringLiteral("DB open failed"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.constFirst().contains(QStringLiteral("host 127.0.0.3")),
             qPrintable(failed.constFirst()));
    QVERIFY(failed.constFirst().contains(QStringLiteral("handshake")));
}

void TestDbConnect::wrongPasswordSaysWhy()
{
    const QString wrong = QStringLiteral("Wr0ngPw9");
    writeAll(m_ini, "Host=127.0.0.1\nDatabase=t_dbconnect\nUserName=tvx\n");
    QStringList statuses;
    MessageCapture messages;
    // Dialog n shows why attempt n failed: the first was made without a password, the second with
    // the wrong one typed here. "using password: YES" in the second text proves that the typed
    // password was really sent.
    DialogAnswerer answerer([&](ConnectDialog *d, int n) {
        statuses << d->statusLine()->text();
        if (n == 1) {
            d->editPassword->setText(wrong);
            d->accept();
        } else {
            d->reject();
        }
    });
    QVERIFY(!connectDatabase(m_ini));
    QCOMPARE(answerer.dialogs, 2);
    QCOMPARE(statuses.size(), 2);
    QVERIFY2(statuses.at(0).contains(QStringLiteral("Access denied for user 'tvx'")),
             qPrintable(statuses.at(0)));
    QVERIFY2(statuses.at(1).contains(QStringLiteral("using password: YES")),
             qPrintable(statuses.at(1)));
    const QStringList failed = messages.lines().filter(QStringLiteral("DB open failed"));
    QCOMPARE(failed.size(), 2);
    // Two log lines and two status texts: each must give the server's reason, and none may contain
    // the password that was typed.
    for (const QString &line : failed + statuses) {
        QVERIFY2(line.contains(QStringLiteral("Access denied")), qPrintable(line));
        QVERIFY2(!line.contains(wrong), qPrintable(line));
    }
}

void TestDbConnect::queryWithoutAnswerFails_data()
{
    QTest::addColumn<QByteArray>("driver"); // the ini's Driver line; "" none
    QTest::newRow("the default driver") << QByteArray();
    // The other name of the same client, as the set-up dialog lists it.
    QTest::newRow("QMARIADB") << QByteArray("Driver=QMARIADB\n");
}

void TestDbConnect::queryWithoutAnswerFails()
{
    QFETCH(QByteArray, driver);
    if (!driver.isEmpty() && !QSqlDatabase::drivers().contains(QLatin1String("QMARIADB")))
        QSKIP("no QMARIADB driver");
    // With an empty driver value the ini has no Driver line at all, which leaves the choice to the
    // program's default.
    writeAll(m_ini, driver + "Host=127.0.0.1\nDatabase=t_dbconnect\n");
    DialogAnswerer answerer([](ConnectDialog *d, int) { d->reject(); });
    QVERIFY(connectDatabase(m_ini));
    if (!driver.isEmpty())
        QCOMPARE(QSqlDatabase::database().driverName(), QStringLiteral("QMARIADB"));
    // A server that takes a query and stays silent longer than the bound: the query fails
    // instead of holding the program.
    QSqlQuery query;
    // The query would take 8 seconds, well over the read_timeout_s=1 set in initTestCase(). Keep
    // the sleep longer than that bound, or the query succeeds and the test fails.
    QVERIFY(!query.exec(QStringLiteral("SELECT SLEEP(8)")));
    // The wording depends on the client library, so either text is accepted.
    QVERIFY2(query.lastError().text().contains(QStringLiteral("Lost connection")) ||
                 query.lastError().text().contains(QStringLiteral("timeout"), Qt::CaseInsensitive),
             qPrintable(query.lastError().text()));
}

// The dialogs are widgets and need the full QApplication that this macro creates in a widgets
// build.
QTEST_MAIN(TestDbConnect)
#include "tst_dbconnect.moc"

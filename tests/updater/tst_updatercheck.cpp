// The release check against a local update server: network script and server address file,
// the two requests, what is decided once the update list is read (normal and critical mode),
// failed requests, and the unlock of the internal list.

#include "support/updatertest.h"

#include "common/globals.h"
#include "common/installsettings.h"
#include "config/configquery.h"
#include "input/myuserinput.h"
#include "support/httpserver.h"
#include "support/messagecapture.h"
#include "support/testdb.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBrowser>

namespace {

// The three failure texts keep apart a broken request, a page over the size limit and a server
// that is too slow. requestFails expects exactly one of them for each behaviour of the server.
const QString failedText =
    QStringLiteral("Errore di connessione - verifica degli aggiornamenti fallita.");
const QString tooLargeText =
    QStringLiteral("Risposta del server troppo grande - verifica degli aggiornamenti fallita.");
const QString tooSlowText = QStringLiteral(
    "Server degli aggiornamenti troppo lento - verifica degli aggiornamenti fallita.");
// The settings' bounds: a page, one request of the check.
constexpr int maxTextBytes = 65536;
// Written into the configuration by initTestCase. It has to stay well below the time the trickle
// page needs, or that row would no longer run into the limit.
constexpr int requestSeconds = 2;
const QString noneText = QStringLiteral("Nessun aggiornamento disponibile.");
const QString criticalText =
    QStringLiteral("E' disponibile uno o piu' aggiornamenti\nche correggono un errore critico.");

// Lets the data rows be written as plain literals. Each item is converted from UTF-8, and an empty
// list gives an empty QStringList.
QStringList sl(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    return out;
}

} // namespace

// One server and one configuration serve the whole run, while every test builds its own TillDir
// and window. Pages, server controls and the stored LastCriticalUpdate therefore outlive a test,
// and init() has to put them back.
class TestUpdaterCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void networkScript_data();
    void networkScript();
    void serverAddressFile_data();
    void serverAddressFile();
    void decision_data();
    void decision();
    void requestFails_data();
    void requestFails();
    void exactVersionIsPreselected();
    void unlockRunsCheckAgain();
    void unlockDuringCheckSupersedesIt();

private:
    void setLastCritical(const QString &value);
    // The address prefix handed to Pages::updateList. It is put together at each call because the
    // host and port are those of the running server.
    QString base() const { return QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort()); }

    // The list of requests is not reset by the tests that compare it: networkScript and
    // unlockRunsCheckAgain note its size first and look only at what was added after that.
    TestHttpServer m_server;
    // Holds upgrade.conf, to which TORVEX_UPGRADE_CONF points. It is a member because the
    // directory is deleted with the object and has to last for the whole run.
    QTemporaryDir m_conf;
};

// The order counts: the server must be running before its host and port can go into the file, and
// the variable must be set before this function first asks for InstallSettings.
void TestUpdaterCheck::initTestCase()
{
    QVERIFY(m_server.isRunning());
    const QString conf = m_conf.filePath(QStringLiteral("upgrade.conf"));
    // The default host is the test server itself, which the row without an address file in
    // serverAddressFile relies on. The short limits let the rows with a slow server end within
    // seconds.
    QVERIFY(writeFile(
        conf, "[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                  "\nstall_timeout_s=1\nmax_text_bytes=" + QByteArray::number(maxTextBytes) +
                  "\nrequest_timeout_s=" + QByteArray::number(requestSeconds) + "\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    // Stops the run at once if the settings did not take the values just written; otherwise the
    // slow and stalled rows would be measured against other limits.
    QCOMPARE(InstallSettings::instance().stallTimeoutSeconds(), 1);
    QCOMPARE(InstallSettings::instance().requestTimeoutSeconds(), requestSeconds);

    // A skip here, in initTestCase, skips all test functions and not just this one.
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(QStringLiteral("tvx_updater_check")));
    hostId = 7;
}

// Qt Test runs this before every data row too, so a row that replaced a page with 65537 bytes or
// made the server answer 500 leaves nothing behind. The list then offers only 3.12-5, the
// installed version; tests that need more put their own list afterwards.
void TestUpdaterCheck::init()
{
    m_server.clearControl();
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo(sl({"3.12-5", "3.13-1", "3.13-2"}))));
    QVERIFY(m_server.put(listPath, Pages::updateList(sl({"3.12-5|01/01/2024"}), base())));
    setLastCritical(QString());
}

// An empty value removes the entry instead of storing an empty string, so a row with an empty
// lastCritical runs as if no critical update had been recorded.
void TestUpdaterCheck::setLastCritical(const QString &value)
{
    ConfigQuery config;
    if (value.isEmpty())
        config.removeString(QStringLiteral("LastCriticalUpdate"));
    else
        config.setString(QStringLiteral("LastCriticalUpdate"), value);
}

// Two different non-zero statuses, 3 and 1, are used for the missing connection, so the result
// cannot hang on one particular number.
void TestUpdaterCheck::networkScript_data()
{
    QTest::addColumn<int>("status"); // -1: killed by a signal
    QTest::addColumn<bool>("critical");
    QTest::addColumn<bool>("started");
    QTest::newRow("connected") << 0 << false << true;
    QTest::newRow("killed by a signal counts as connected") << -1 << false << true;
    QTest::newRow("no connection") << 3 << false << false;
    QTest::newRow("no connection, critical") << 1 << true << false;
}

// The script's result alone decides what start_check() returns. Without a connection everything is
// settled when the call returns; with one, the test waits for the finished signal and then checks
// which pages were asked for.
void TestUpdaterCheck::networkScript()
{
    QFETCH(int, status);
    QFETCH(bool, critical);
    QFETCH(bool, started);
    TillDir till;
    till.setNetwork(status, m_server.hostAndPort().toUtf8() + "\n");
    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    w.check_critical(critical);
    // In critical mode the window is left hidden, so the visibility check below shows that a
    // missing network does not bring it up.
    if (!critical)
        w.show();
    // Taken before start_check(), so that requests of earlier rows do not count.
    const int before = m_server.requests().size();
    QCOMPARE(w.start_check(), started);
    if (!started) {
        QCOMPARE(form(w).statusLabel->text(), QStringLiteral("Collegamento a internet mancante"));
        QCOMPARE(w.outcome(),
                 QStringLiteral("failed: no network (systools/get_corvana_vpn_addr failed)"));
        // A critical run without network is over at once and stays hidden, while a normal one
        // stays open so that the status line can be read.
        QCOMPARE(w.is_completed(), critical);
        QCOMPARE(w.isVisible(), !critical);
        // Nothing may follow: a moment passes to show that no request is sent.
        QTest::qWait(200);
        QCOMPARE(m_server.requests().size(), before);
        QCOMPARE(checked.size(), 0);
        return;
    }
    // Read straight after the call, before the test waits for anything: the text must be there
    // from the start and not only once an answer has come.
    QCOMPARE(form(w).statusLabel->text(),
             QStringLiteral("Verifica degli aggiornamenti in corso......"));
    QVERIFY(waitForCheckEnd(checked));
    QVERIFY(form(w).statusLabel->text().startsWith(QLatin1String("Ultima sincronizzazione - ")));
    // The order is part of the check: index, then release information, then update list, each
    // asked for once.
    QCOMPARE(m_server.requests().mid(before), QStringList({indexPath, releasePath, listPath}));
}

// Each row gives the file's content and the host expected from it. In the first row the empty
// lines at the end are passed over and %1 wins over elsewhere.invalid. In the second the three
// blanks are not trimmed, so they count as a host, and the check fails.
void TestUpdaterCheck::serverAddressFile_data()
{
    QTest::addColumn<QByteArray>("content"); // %1 stands for the server's host and port
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("reached");
    QTest::newRow("last non-empty line wins")
        << QByteArray("elsewhere.invalid\n\n%1\n\n") << QStringLiteral("%1") << true;
    QTest::newRow("a line of blanks is a host")
        << QByteArray("%1\n   \n") << QStringLiteral("   ") << false;
    QTest::newRow("no file: the default host") << QByteArray() << QStringLiteral("%1") << true;
}

// Puts the real address in place of %1 in both the content and the expected host, then runs a
// whole check with that file.
void TestUpdaterCheck::serverAddressFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, host);
    QFETCH(bool, reached);
    const QByteArray hostPort = m_server.hostAndPort().toUtf8();
    content.replace("%1", hostPort);
    host.replace(QLatin1String("%1"), QString::fromUtf8(hostPort));
    TillDir till;
    till.setNetwork(0, content);
    ModalWatcher watcher;
    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    w.show();
    // True even for the host of blanks: start_check() reports that the check has begun, and an
    // unreachable host shows only in the status line at its end.
    QVERIFY(w.start_check());
    QCOMPARE(w.serverHost(), host);
    QVERIFY(waitForCheckEnd(checked));
    QCOMPARE(form(w).statusLabel->text() != failedText, reached);
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

// A row of the list is version|date, with |critical after it where it applies. Dates are
// day/month/year, so 31/02/2024 does not exist and its version cannot be offered. The rows cover
// what is shown, whether the run completes by itself, which version is selected and the outcome
// text.
void TestUpdaterCheck::decision_data()
{
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QStringList>("rows"); // installed version 3.12-5
    QTest::addColumn<QString>("lastCritical");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("outcome"); // for the technician's log

    const QStringList none{noneText};
    const QStringList crit{criticalText};
    const QString noCritical = QStringLiteral("nothing to do: no critical update pending");
    const QString noUpdate = QStringLiteral("nothing to do: no update available");
    // The outcome expected where a version is on offer and the window stays open: left("3.13-1")
    // gives "left without installing (3.13-1 offered, 3.12-5 installed)".
    const auto left = [](const char *offered) {
        return QStringLiteral("left without installing (%1 offered, 3.12-5 installed)")
            .arg(QLatin1String(offered));
    };
    QTest::newRow("normal: newer versions")
        << false << sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024"}) << QString() << QStringList()
        << false << QStringLiteral("3.13-1") << left("3.13-1");
    // LastCriticalUpdate already names 3.13-1, yet the box appears. Only critical mode takes the
    // stored value into account, as the row "critical: handled already" shows with the same list.
    QTest::newRow("normal: critical box even when handled")
        << false << sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024|critical"})
        << QStringLiteral("3.13-1") << crit << false << QStringLiteral("3.13-1") << left("3.13-1");
    QTest::newRow("normal: no valid date") << false << sl({"3.13-1|31/02/2024", "3.13-2|soon"})
                                           << QString() << none << false << QString() << noUpdate;
    QTest::newRow("normal: empty list")
        << false << QStringList() << QString() << none << false << QString() << noUpdate;
    // 3.13-1 is selected here as well, but without a critical mark it is no reason to open the
    // window, so the run completes without a box.
    QTest::newRow("critical: nothing critical")
        << true << sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024"}) << QString() << QStringList()
        << true << QStringLiteral("3.13-1") << noCritical;
    QTest::newRow("critical: handled already")
        << true << sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024|critical"})
        << QStringLiteral("3.13-1") << QStringList() << true << QStringLiteral("3.13-1")
        << noCritical;
    // The stored 3.10-0 is not the critical 3.13-1, so the update is pending. What gets selected
    // is 3.13-2, the last row, and not the critical version itself.
    QTest::newRow("critical: pending")
        << true << sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024|critical", "3.13-2|01/03/2024"})
        << QStringLiteral("3.10-0") << crit << false << QStringLiteral("3.13-2") << left("3.13-2");
    // The critical mark keeps the run from completing although the version has no valid date. As
    // nothing can be selected, the box is the one for no update and the install button stays
    // disabled.
    QTest::newRow("critical: pending, nothing installable")
        << true << sl({"3.13-1|31/02/2024|critical"}) << QString() << none << false << QString()
        << noUpdate;
    QTest::newRow("critical: older critical row is not critical")
        << true << sl({"3.11-0|01/01/2023|critical", "3.12-5|01/01/2024"}) << QString()
        << QStringList() << true << QStringLiteral("3.12-5") << noCritical;
    // The place in the list decides, not the version number: 3.13-1 is critical and higher than
    // 3.12-5, but the installed version comes after it, which drops the mark.
    QTest::newRow("critical: critical row before the installed one is forgotten")
        << true << sl({"3.13-1|01/01/2024|critical", "3.12-5|01/02/2024"}) << QString()
        << QStringList() << true << QStringLiteral("3.12-5") << noCritical;
    // The same empty list brings up a box in normal mode; in critical mode the run completes
    // silently.
    QTest::newRow("critical: empty list")
        << true << QStringList() << QString() << QStringList() << true << QString() << noCritical;
}

// Runs one check from start to end for a row and compares everything the user or the log gets to
// see of the decision.
void TestUpdaterCheck::decision()
{
    QFETCH(bool, critical);
    QFETCH(QStringList, rows);
    QFETCH(QString, lastCritical);
    QFETCH(QStringList, boxes);
    QFETCH(bool, completed);
    QFETCH(QString, selected);
    // The page and the stored value must both be in place before start_check(), since the check
    // works on what it finds then.
    QVERIFY(m_server.put(listPath, Pages::updateList(rows, base())));
    setLastCritical(lastCritical);

    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    ModalWatcher watcher;
    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    w.check_critical(critical);
    // Only a normal run is shown by the test. When a critical one is visible at the end, the
    // window has opened itself.
    if (!critical)
        w.showFullScreen();
    QVERIFY(w.start_check());
    QVERIFY(waitForCheckEnd(checked));

    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.texts(), boxes);
    // Rows that expect no box pass through here without a turn; the comparison of the texts above
    // has already settled how many there are.
    for (const SeenBox &b : std::as_const(watcher.boxes)) {
        QCOMPARE(b.title, QStringLiteral("Verifica aggiornamenti"));
        QCOMPARE(b.icon, QMessageBox::Information);
        QCOMPARE(b.buttons, QStringList{QStringLiteral(" OK ")});
    }
    QCOMPARE(w.is_completed(), completed);
    QCOMPARE(w.isVisible(), !completed);
    QCOMPARE(w.versionChoice().selectedVersion(), selected);
    QCOMPARE(form(w).installBtn->isEnabled(), !selected.isEmpty());
    QTEST(w.outcome(), "outcome");
    // The rest looks at an open window, which a completed run does not have.
    if (completed)
        return;
    // For a pending critical update this also shows that the window opened full screen by itself,
    // as the test did not show it.
    QVERIFY(w.isFullScreen());
    // QWIDGETSIZE_MAX is Qt's default for a widget without a limit, so a smaller value means that
    // the group box has been given a width of its own.
    QVERIFY(form(w).versionGroupBox->maximumWidth() < QWIDGETSIZE_MAX);
    if (!selected.isEmpty()) {
        QVERIFY(form(w).VersionList->currentItem());
        QCOMPARE(form(w).VersionList->currentItem()->text(), selected);
        // The details must belong to the selected version: for 3.13-1 the browser has to contain
        // "Novita' 3.13-1".
        QVERIFY2(
            form(w).detailBrowser->toPlainText().contains(QStringLiteral("Novita' ") + selected),
            qPrintable(form(w).detailBrowser->toPlainText()));
    }
}

// Every failure is run in both modes, on the release information, the update list or both, which
// makes ten rows for each mode. The status column says which of the three failure texts has to
// appear.
void TestUpdaterCheck::requestFails_data()
{
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QString>("status"); // the status line after it
    for (bool critical : {false, true}) {
        const char *mode = critical ? "critical" : "normal";
        for (const char *b : {"status", "stall", "cut"}) {
            // qstrcmp compares the characters; == on two const char pointers would compare
            // addresses.
            QTest::addRow("%s, release information, %s", mode, b)
                << critical << releasePath << QString::fromLatin1(b)
                << (qstrcmp(b, "stall") == 0 ? tooSlowText : failedText);
        }
        QTest::addRow("%s, update list, not found", mode)
            << critical << listPath << QStringLiteral("missing") << failedText;
        QTest::addRow("%s, update list, stall", mode)
            << critical << listPath << QStringLiteral("stall") << tooSlowText;
        // Over the largest page, announced or not: no connection error.
        for (const char *b : {"large", "large chunked"}) {
            QTest::addRow("%s, release information, %s", mode, b)
                << critical << releasePath << QString::fromLatin1(b) << tooLargeText;
            QTest::addRow("%s, update list, %s", mode, b)
                << critical << listPath << QString::fromLatin1(b) << tooLargeText;
        }
        // Steadily above the lowest rate, but the page would take far longer than a request
        // may.
        QTest::addRow("%s, release information, trickle", mode)
            << critical << releasePath << QStringLiteral("trickle") << tooSlowText;
    }
}

// Turns the behaviour's name into settings for the server, runs the check and expects the same end
// each time: a status text, a matching log line, an outcome with a reason, and nothing to install.
void TestUpdaterCheck::requestFails()
{
    QFETCH(bool, critical);
    QFETCH(QString, path);
    QFETCH(QString, behaviour);
    // Has to come before the oversized page is put further down: where path is listPath, this list
    // would otherwise replace it. Its critical version also shows that a failed check raises no
    // box for a critical update.
    QVERIFY(m_server.put(
        listPath,
        Pages::updateList(sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024|critical"}), base())));
    // "status" and "missing" become the codes 500 and 404. Both large behaviours set "chunked", to
    // false or true, so the size is announced in one and not in the other. "stall" and "cut" are
    // themselves the names of the control.
    QJsonObject control;
    if (behaviour == QLatin1String("status"))
        control.insert(QStringLiteral("status"), 500);
    else if (behaviour == QLatin1String("missing"))
        control.insert(QStringLiteral("status"), 404);
    else if (behaviour == QLatin1String("trickle"))
        control.insert(QStringLiteral("rate"), 1300);
    else if (behaviour.startsWith(QLatin1String("large")))
        control.insert(QStringLiteral("chunked"), behaviour.endsWith(QLatin1String("chunked")));
    else
        control.insert(behaviour, true);
    m_server.setControl(path, control);
    // One byte over the limit, 65536 + 1 = 65537, is enough to be refused. The trickle page of
    // 20000 bytes is well under it, so only its slowness can make it fail; 20000 is more than 15
    // times the rate of 1300, against a limit of 2 s.
    if (behaviour.startsWith(QLatin1String("large")))
        QVERIFY(m_server.put(path, QByteArray(maxTextBytes + 1, 'x')));
    else if (behaviour == QLatin1String("trickle"))
        QVERIFY(m_server.put(path, QByteArray(20000, 'x')));
    MessageCapture capture;

    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    ModalWatcher watcher;
    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    w.check_critical(critical);
    QVERIFY(w.start_check());
    QVERIFY(waitForCheckEnd(checked));
    QTEST(form(w).statusLabel->text(), "status");
    // The log says the same as the status line.
    QFETCH(QString, status);
    // Only the first matching line is looked at, so the reason has to be in the first failure that
    // is logged.
    const QStringList failed = capture.lines().filter(QLatin1String("failed: "));
    QVERIFY(!failed.isEmpty());
    // Rows with the general connection text need just some "failed: " line; the other two must
    // also name their cause. For slowness two wordings are accepted, as either the whole request
    // or the silence can be what ended it.
    if (status == tooLargeText)
        QVERIFY2(failed.constFirst().contains(QLatin1String("too large")),
                 qPrintable(failed.constFirst()));
    else if (status == tooSlowText)
        QVERIFY2(failed.constFirst().contains(QLatin1String("too slow")) ||
                     failed.constFirst().contains(QLatin1String("nothing received")),
                 qPrintable(failed.constFirst()));
    // The prefix "failed: update check: " is 22 characters long, so a longer outcome means that a
    // reason follows it.
    QVERIFY2(w.outcome().startsWith(QLatin1String("failed: update check: ")) &&
                 w.outcome().size() > 22,
             qPrintable(w.outcome()));
    // After a failure a critical run completes and stays hidden. In normal mode the window is
    // visible although the test did not show it.
    QCOMPARE(w.is_completed(), critical);
    QCOMPARE(w.isVisible(), !critical);
    QVERIFY(!form(w).installBtn->isEnabled());
    QCOMPARE(form(w).VersionList->count(), 0);
    QVERIFY(watcher.boxes.isEmpty());
}

// The offered version is preselected even when an entry above it begins with the same text.
void TestUpdaterCheck::exactVersionIsPreselected()
{
    // "3.13-10" stands first and begins with "3.13-1", so a search by beginning would stop at the
    // wrong entry.
    QVERIFY(m_server.put(
        listPath, Pages::updateList(sl({"3.13-10|01/01/2024", "3.13-1|01/02/2024"}), base())));
    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    ModalWatcher watcher;
    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    w.show();
    QVERIFY(w.start_check());
    QVERIFY(waitForCheckEnd(checked));
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.13-1"));
    QCOMPARE(form(w).VersionList->currentItem()->text(), QStringLiteral("3.13-1"));
}

// Compares the list before and after the unlock: two entries in normal mode, three once the
// internal list has been fetched, with the requests between them counted.
void TestUpdaterCheck::unlockRunsCheckAgain()
{
    QVERIFY(m_server.put(
        listPath, Pages::updateList(
                      sl({"3.9-1|01/01/2023", "3.12-5|01/01/2024", "3.13-1|01/02/2024"}), base())));
    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    ModalWatcher watcher;
    int challenges = 0;
    QStringList secrets;
    // Runs while the dialog is open. The prompt reads "CHAL " and a number, so mid(5) leaves the
    // number; it is kept together with the code for the search of the log at the end.
    answerAccessDialogs(watcher, [&](MyUserInput *dialog) {
        ++challenges;
        const qint64 code = accessCodeFor(dialog);
        secrets << dialog->PromptLabel->text().mid(5) << QString::number(code);
        return QStringLiteral("00") + QString::number(code); // zeros do not matter
    });
    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    w.show();
    QVERIFY(w.start_check());
    QVERIFY(waitForCheckEnd(checked));
    // 3.9-1, older than the installed 3.12-5, is left out in normal mode.
    QCOMPARE(form(w).VersionList->count(), 2);

    // Request count, log capture and spy all start afresh here, so that what follows belongs to
    // the unlock and the second check alone.
    const int before = m_server.requests().size();
    MessageCapture capture;
    checked.clear();
    for (int i = 0; i < 6; ++i)
        form(w).preliminaryButton->click();
    // The dialog is answered within the clicks, so by now the code has been accepted and the new
    // check is already under way.
    QCOMPARE(challenges, 1);
    QVERIFY(w.versionChoice().internalMode());
    QCOMPARE(form(w).statusLabel->text(),
             QStringLiteral("Verifica degli aggiornamenti in corso......"));
    // Nothing can be installed while the list is fetched again; the window shows it works.
    QVERIFY(!form(w).installBtn->isEnabled());
    QVERIFY(form(w).checkBusyBar->isVisible());
    QVERIFY(waitForCheckEnd(checked));
    QVERIFY(checked.constFirst().constFirst().value<UpdateCheckResult>().ok());
    QVERIFY(!form(w).checkBusyBar->isVisible());
    QTest::qWait(300); // a second handler run would send more requests
    // Only the update list is asked for with mode=internal, and the three requests appear once:
    // the unlock started a single check.
    QCOMPARE(m_server.requests().mid(before),
             QStringList({indexPath, releasePath, listPath + QStringLiteral("?mode=internal")}));
    QCOMPARE(form(w).VersionList->count(), 3);
    QCOMPARE(form(w).VersionList->item(0)->text(), QStringLiteral("3.9-1"));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QVERIFY(watcher.boxes.isEmpty());

    // Neither the challenge nor its access code reaches the debug channel, nor the log.
    QVERIFY(capture.lines().contains(QStringLiteral("show_preliminary chalenge activation")));
    // The pattern allows zeros in front, because the code was typed with them, and wants word
    // boundaries. For 1234 it finds "001234" but not "12345", so a longer number in the log raises
    // no false alarm.
    for (const QString &secret : std::as_const(secrets)) {
        const QRegularExpression word(QStringLiteral("\\b0*%1\\b").arg(secret));
        for (const QString &line : capture.lines())
            QVERIFY2(!word.match(line).hasMatch(), qPrintable(line));
    }
}

// The technician unlocks while the first check still waits on the server: the request that
// the new check replaces ends without counting as a failure.
void TestUpdaterCheck::unlockDuringCheckSupersedesIt()
{
    QVERIFY(m_server.put(listPath,
                         Pages::updateList(sl({"3.9-1|01/01/2023", "3.13-1|01/02/2024"}), base())));
    // The 3 s are longer than the 2 s a request may take, so the unlock has to come before the
    // first check gives up by itself.
    m_server.setControl(releasePath, QJsonObject{{QStringLiteral("delay"), 3}});
    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    ModalWatcher watcher;
    answerAccessDialogs(watcher, [&](MyUserInput *dialog) {
        // The second check is answered at once.
        m_server.clearControl();
        return QString::number(accessCodeFor(dialog));
    });
    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    w.show();
    MessageCapture messages;
    QVERIFY(w.start_check());
    // The first check waits on the server's answer to the release information.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requests().contains(releasePath), 10000);
    // Measures how long the rest of the test takes, so that the wait further down covers only what
    // is left.
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    for (int i = 0; i < 6; ++i)
        form(w).preliminaryButton->click();
    QVERIFY(waitForCheckEnd(checked));
    // Two checks were started but one finished signal came: the replaced check reports no end of
    // its own.
    QCOMPARE(checked.size(), 1);
    QVERIFY(checked.constFirst().constFirst().value<UpdateCheckResult>().ok());
    // Nothing may come of the first check: its answer, 3 s after it was asked, passes unheard.
    QTest::qWait(int(qMax<qint64>(0, 3500 - sinceAsked.elapsed())));
    // The wait before this lasts until 3.5 s after the timer's start: with 1200 ms gone it takes
    // 2300 ms, and qMax turns a negative rest into 0. A late answer to the first check would have
    // raised the count to 2.
    QCOMPARE(checked.size(), 1);
    QCOMPARE(messages.lines().filter(QStringLiteral("Request of phase")), QStringList());
    QVERIFY(form(w).statusLabel->text().startsWith(QLatin1String("Ultima sincronizzazione - ")));
    QCOMPARE(form(w).VersionList->count(), 2);
    QVERIFY(form(w).installBtn->isEnabled());
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QVERIFY(watcher.boxes.isEmpty());
}

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included after it.
QTEST_MAIN(TestUpdaterCheck)
#include "tst_updatercheck.moc"

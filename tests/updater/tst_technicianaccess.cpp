// The technician's access through the window's hidden button: the challenge the dialog shows
// comes from the random source, only the code of that very challenge unlocks, and wrong codes
// make the next challenge wait longer and longer (the clock is the test's, so nobody waits).

#include "support/messagecapture.h"
#include "support/updatertest.h"

#include "common/cachedir.h"

#include "updater/technicianaccess.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

const QString wrongText = QStringLiteral("Codice d'accesso non corrisponde");

QString waitText(qint64 seconds)
{
    return QStringLiteral("Troppi codici d'accesso errati.\nRiprovare tra %1 s.").arg(seconds);
}

qint64 codeOf(int challenge)
{
    const InstallSettings &s = InstallSettings::instance();
    return accessCode(challenge, s.accessMultiplier(), s.accessModulus());
}

TechnicianAccess *accessOf(TorvexUpgrade &w)
{
    auto *access = w.findChild<TechnicianAccess *>();
    if (!access)
        qFatal("the window has no TechnicianAccess");
    return access;
}

} // namespace

class TestTechnicianAccess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void challengeFromTheSource_data();
    void challengeFromTheSource();
    void onlyTheCodeOfThisChallenge_data();
    void onlyTheCodeOfThisChallenge();
    void codeOfAnEarlierChallengeRefused();
    void wrongCodesMakeTheNextChallengeWait();
    void pauseSurvivesARestart();

private:
    // Six quick clicks on the hidden button, after a pause on the test's clock that ends any
    // series before (a new window has none).
    void series(TorvexUpgrade &w, bool first = false)
    {
        if (!first) {
            QVERIFY2(m_clock, "a series after another needs the test's clock");
            *m_clock += 520;
        }
        for (int i = 0; i < 6; ++i)
            form(w).preliminaryButton->click();
    }

    QTemporaryDir m_conf;
    // The clock the window's access was given, which a pause between series moves on.
    qint64 *m_clock = nullptr;
};

void TestTechnicianAccess::initTestCase()
{
    // A default host on loopback that nobody answers: an unlock's new check stays here.
    const QString conf = m_conf.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, "[update]\ndefault_host=127.0.0.1:9\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
}

void TestTechnicianAccess::challengeFromTheSource_data()
{
    QTest::addColumn<quint32>("random");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("zero") << quint32(0) << QStringLiteral("CHAL 1000");
    QTest::newRow("999") << quint32(999) << QStringLiteral("CHAL 1999");
    QTest::newRow("1000") << quint32(1000) << QStringLiteral("CHAL 1000");
    QTest::newRow("9999") << quint32(9999) << QStringLiteral("CHAL 9999");
    QTest::newRow("10000") << quint32(10000) << QStringLiteral("CHAL 1000");
    QTest::newRow("largest") << quint32(4294967295u) << QStringLiteral("CHAL 7295");
}

void TestTechnicianAccess::challengeFromTheSource()
{
    QFETCH(quint32, random);
    TillDir till;
    TorvexUpgrade w;
    int draws = 0;
    accessOf(w)->setRandomSource([&] {
        ++draws;
        return random;
    });
    ModalWatcher watcher;
    QStringList prompts;
    answerAccessDialogs(watcher, [&](MyUserInput *dialog) {
        prompts << dialog->PromptLabel->text();
        return QString();
    });
    series(w, true);
    QCOMPARE(prompts.size(), 1);
    QTEST(prompts.value(0), "prompt");
    QCOMPARE(draws, 1);
    QVERIFY(watcher.boxes.isEmpty());
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

// What the technician types for the challenge 1234: only its own code, written any way a
// number can be, unlocks.
void TestTechnicianAccess::onlyTheCodeOfThisChallenge_data()
{
    const qint64 code = codeOf(1234);
    const qint64 modulus = InstallSettings::instance().accessModulus();
    auto n = [](qint64 v) { return QString::number(v); };
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("unlocks");

    QTest::newRow("the code") << n(code) << true;
    QTest::newRow("leading zeros") << QStringLiteral("00") + n(code) << true;
    QTest::newRow("blanks around") << QStringLiteral(" %1 ").arg(code) << true;

    QTest::newRow("code + 1") << n((code + 1) % modulus) << false;
    QTest::newRow("code - 1") << n((code + modulus - 1) % modulus) << false;
    QTest::newRow("code + modulus") << n(code + modulus) << false;
    QTest::newRow("negative code") << n(-code) << false;
    QTest::newRow("code of 1235") << n(codeOf(1235)) << false;
    QTest::newRow("code of 1233") << n(codeOf(1233)) << false;
    QTest::newRow("code of 4321") << n(codeOf(4321)) << false;
    QTest::newRow("code of 1000") << n(codeOf(1000)) << false;
    QTest::newRow("code of 9999") << n(codeOf(9999)) << false;
    QTest::newRow("code of 2234") << n(codeOf(2234)) << false;
    QTest::newRow("the challenge") << QStringLiteral("1234") << false;
    QTest::newRow("nothing") << QStringLiteral("") << false; // OK on an empty field
    QTest::newRow("zero") << QStringLiteral("0") << false;
    QTest::newRow("letters") << QStringLiteral("abcd") << false;
    QTest::newRow("code and a letter") << n(code) + QLatin1Char('x') << false;
    QTest::newRow("code, blank, code") << QStringLiteral("%1 %1").arg(code) << false;
    QTest::newRow("hexadecimal") << QStringLiteral("0x") + QString::number(code, 16) << false;
}

void TestTechnicianAccess::onlyTheCodeOfThisChallenge()
{
    QFETCH(QString, typed);
    QFETCH(bool, unlocks);
    // A row that the installation's constants make right is no wrong code.
    if (!unlocks) {
        bool ok = false;
        QVERIFY(typed.trimmed().toLongLong(&ok) != codeOf(1234) || !ok);
    }

    TillDir till;
    TorvexUpgrade w;
    // Another challenge at every draw but the first: a code checked against a second draw
    // would not be the code of the challenge shown.
    quint32 next = 1234;
    accessOf(w)->setRandomSource([&] {
        const quint32 v = next;
        next = 5678;
        return v;
    });
    ModalWatcher watcher;
    QStringList prompts;
    answerAccessDialogs(watcher, [&](MyUserInput *dialog) {
        prompts << dialog->PromptLabel->text();
        return typed;
    });
    QSignalSpy unlocked(accessOf(w), &TechnicianAccess::unlocked);
    series(w, true);
    QCOMPARE(prompts, QStringList{QStringLiteral("CHAL 1234")});
    QCOMPARE(unlocked.size(), unlocks ? 1 : 0);
    QCOMPARE(w.versionChoice().internalMode(), unlocks);
    QCOMPARE(watcher.texts(), unlocks ? QStringList() : QStringList{wrongText});
    QCOMPARE(accessOf(w)->wrongInARow(), unlocks ? 0 : 1);
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

// The code read out for a challenge the technician then closed does not open the next one.
void TestTechnicianAccess::codeOfAnEarlierChallengeRefused()
{
    TillDir till;
    TorvexUpgrade w;
    QList<quint32> draws{1234, 5678};
    accessOf(w)->setRandomSource([&] { return draws.isEmpty() ? 4242u : draws.takeFirst(); });
    qint64 now = 1'000'000;
    accessOf(w)->setClock([&now] { return now; });
    m_clock = &now;
    ModalWatcher watcher;
    QStringList prompts;
    answerAccessDialogs(watcher, [&](MyUserInput *dialog) {
        prompts << dialog->PromptLabel->text();
        return prompts.size() == 1 ? QString() : QString::number(codeOf(1234));
    });
    const qsizetype widgets = w.findChildren<QWidget *>().size();
    series(w);
    series(w);
    QCOMPARE(prompts, QStringList({QStringLiteral("CHAL 1234"), QStringLiteral("CHAL 5678")}));
    // Each challenge's dialog went with it: nothing piles up under the window.
    QCOMPARE(w.findChildren<MyUserInput *>().size(), 0);
    QCOMPARE(w.findChildren<QWidget *>().size(), widgets);
    QVERIFY(codeOf(1234) != codeOf(5678));
    QVERIFY(!w.versionChoice().internalMode());
    QCOMPARE(watcher.texts(), QStringList{wrongText});
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

// Each case is a till of its own: no wrong code of an earlier case counts.
void TestTechnicianAccess::init()
{
    QFile::remove(CacheDir::base() + QStringLiteral("/state/access"));
    m_clock = nullptr;
}

// 2, 4, 8 ... s after each wrong code, at most five minutes; each wrong code is in the log,
// what was typed never; the right code after the pause still unlocks and starts over.
void TestTechnicianAccess::wrongCodesMakeTheNextChallengeWait()
{
    TillDir till;
    TorvexUpgrade w;
    TechnicianAccess *access = accessOf(w);
    qint64 now = 1'000'000;
    access->setClock([&] { return now; });
    m_clock = &now;
    access->setRandomSource([] { return 1234u; });
    const qint64 modulus = InstallSettings::instance().accessModulus();
    const QString wrong = QString::number((codeOf(1234) + 1) % modulus);
    QString typed = wrong;
    int dialogs = 0;
    ModalWatcher watcher;
    answerAccessDialogs(watcher, [&](MyUserInput *) {
        ++dialogs;
        return typed;
    });

    MessageCapture capture;
    const qint64 pauses[] = {2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
    int attempts = 0;
    for (const qint64 pause : pauses) {
        watcher.boxes.clear();
        series(w);
        QCOMPARE(dialogs, attempts + 1);
        QCOMPARE(watcher.texts(), QStringList{wrongText});
        ++attempts;
        QCOMPARE(access->wrongInARow(), attempts);
        QCOMPARE(access->pauseLeftMs(), pause * 1000);

        // A moment before the pause is over: no challenge, a box that says how long to wait.
        watcher.boxes.clear();
        now += pause * 1000 - 1 - 520; // the series itself starts 520 ms on
        series(w);
        QCOMPARE(dialogs, attempts);
        QCOMPARE(watcher.texts(), QStringList{waitText(1)});
        QCOMPARE(watcher.titles(), QStringList{QStringLiteral("Corvana override")});
        now += 1;
    }
    // Halfway through a pause the box says what is left.
    watcher.boxes.clear();
    series(w);
    ++attempts;
    now += 100'000;
    watcher.boxes.clear();
    series(w);
    QCOMPARE(watcher.texts(), QStringList{waitText(200)});
    now += 200'000;

    typed = QString::number(codeOf(1234));
    watcher.boxes.clear();
    series(w);
    QCOMPARE(dialogs, attempts + 1);
    QVERIFY(watcher.boxes.isEmpty());
    QVERIFY(w.versionChoice().internalMode());
    QCOMPARE(access->wrongInARow(), 0);
    QCOMPARE(access->pauseLeftMs(), 0);

    const QStringList logged = capture.lines().filter(QStringLiteral("Wrong access code"));
    QCOMPARE(logged.size(), attempts);
    QVERIFY2(logged.constFirst().contains(QLatin1String("(1 in a row)")) &&
                 logged.constFirst().contains(QLatin1String("waits 2 s")),
             qPrintable(logged.constFirst()));
    QCOMPARE(capture.lines().filter(QStringLiteral("Access challenge refused")).size(),
             int(std::size(pauses)) + 1);
    const QRegularExpression code(QStringLiteral("\\b(%1|%2)\\b").arg(wrong, typed));
    for (const QString &m : capture.lines()) {
        if (!m.startsWith(QLatin1String("show_preliminary slot pt=")))
            QVERIFY2(!code.match(m).hasMatch(), qPrintable(m));
    }
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

// Starting the program again neither forgets the wrong codes nor ends the pause: the next
// window (a new run) refuses the challenge for what is left, and a wrong code then doubles it.
void TestTechnicianAccess::pauseSurvivesARestart()
{
    TillDir till;
    const qint64 modulus = InstallSettings::instance().accessModulus();
    int dialogs = 0;
    ModalWatcher watcher;
    answerAccessDialogs(watcher, [&](MyUserInput *) {
        ++dialogs;
        return QString::number((codeOf(1234) + 1) % modulus);
    });
    for (int wrong = 1; wrong <= 3; ++wrong) {
        TorvexUpgrade w;
        TechnicianAccess *access = accessOf(w);
        qint64 now = 1'000'000;
        access->setClock([&now] { return now; });
        m_clock = &now;
        access->setRandomSource([] { return 1234u; });
        QCOMPARE(access->wrongInARow(), wrong - 1);
        if (wrong > 1) {
            // The pause of the run before is still on: no challenge, a box that says so.
            const qint64 left = access->pauseLeftMs();
            QVERIFY2(left > 0 && left <= accessPauseMs(wrong - 1),
                     qPrintable(QString::number(left)));
            watcher.boxes.clear();
            series(w, true);
            QCOMPARE(dialogs, wrong - 1);
            QCOMPARE(watcher.boxes.size(), 1);
            QVERIFY2(watcher.texts().constFirst().startsWith(
                         QLatin1String("Troppi codici d'accesso errati.")),
                     qPrintable(watcher.texts().constFirst()));
            now += left;
            QCOMPARE(access->pauseLeftMs(), 0);
            series(w);
        } else {
            series(w, true);
        }
        QCOMPARE(dialogs, wrong);
        QCOMPARE(access->wrongInARow(), wrong);
        QCOMPARE(access->pauseLeftMs(), accessPauseMs(wrong));
        m_clock = nullptr;
    }
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestTechnicianAccess)
#include "tst_technicianaccess.moc"

// The access code that support staff read to a technician comes from scripts/access-code; the
// till checks it with accessCode() and the installation settings. Both must agree for every
// challenge and every settings file, and the default constants must never move.

#include "common/installsettings.h"
#include "updater/core/accesscode.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The script under test, run as a separate process by accessCodeScript and, for unreadable
// settings, directly through Python. Its output is held against accessCode() fed from
// InstallSettings on the same file; the last tests need no script and check the numbers behind the
// challenge and the pause.
const QString script = QStringLiteral(TORVEX_SOURCE_DIR "/scripts/access-code");

// What one run of the script gave. The exit code stays -1 after a crash or a timeout, which no
// test here expects, so neither can pass for a result.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the script with TORVEX_UPGRADE_CONF set to `confEnv`, over any value in the caller's
// environment, so a real settings file of the machine is not picked up through it.
Run accessCodeScript(const QStringList &args, const QString &confEnv)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TORVEX_UPGRADE_CONF"), confEnv);
    p.setProcessEnvironment(env);
    p.start(script, args);
    Run r;
    if (!p.waitForFinished(30000)) {
        // Also reached when the script could not be started. The second wait lets a killed process
        // end before its QProcess is destroyed.
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Qt Test runs each slot ending in _data before the test of the same name, which then runs once
// for each row.
class TestAccessCode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultsArePinned();
    void scriptMatchesProgram_data();
    void scriptMatchesProgram();
    void unreadableSettings_data();
    void unreadableSettings();
    void badChallengeRefused_data();
    void badChallengeRefused();
    void challengeBounds_data();
    void challengeBounds();
    void challengeAlwaysFourDigits();
    void pauseGrows_data();
    void pauseGrows();
};

// Every code support has handed out depends on these: changing a default is a decision for
// the whole service organisation, not a side effect.
void TestAccessCode::defaultsArePinned()
{
    const InstallSettings defaults(QStringLiteral("/nonexistent/torvex/upgrade.conf"));
    QCOMPARE(defaults.accessMultiplier(), qint64(7919));
    QCOMPARE(defaults.accessModulus(), qint64(10000));
    // The three values are challenge times multiplier, modulo the modulus: 1234 * 7919 = 9772046,
    // of which the last four digits are 2046.
    QCOMPARE(accessCode(1234, 7919, 10000), qint64(2046));
    QCOMPARE(accessCode(1000, 7919, 10000), qint64(9000));
    QCOMPARE(accessCode(9999, 7919, 10000), qint64(2081));

    const Run r = accessCodeScript({QStringLiteral("1234")},
                                   QStringLiteral("/nonexistent/torvex/upgrade.conf"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("2046\n"));
    QVERIFY2(r.err.contains(QStringLiteral("default")), qPrintable(r.err)); // says so
}

// The rows hold no expected code: script and program must read the same constants from the same
// text. A row's name tells what the text is meant to bring out.
void TestAccessCode::scriptMatchesProgram_data()
{
    QTest::addColumn<QByteArray>("settings"); // "-": no file at all
    QTest::addColumn<bool>("viaOption");      // --conf FILE instead of TORVEX_UPGRADE_CONF

    QTest::newRow("no file") << QByteArray("-") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("both constants")
        << QByteArray("[access]\nmultiplier=31337\nmodulus=100000\n") << false;
    QTest::newRow("both constants, --conf")
        << QByteArray("[access]\nmultiplier=31337\nmodulus=100000\n") << true;
    QTest::newRow("multiplier only") << QByteArray("[access]\nmultiplier=4241\n") << false;
    // A reader that ignored sections would take the 5 from [update] as the multiplier.
    QTest::newRow("other sections around")
        << QByteArray("[update]\nport=8080\nmultiplier=5\n[access]\nmodulus=1000\n[log]\nfile=\n")
        << false;
    QTest::newRow("blanks, quotes, CRLF")
        << QByteArray("[access]\r\n  multiplier =  \"4241\"  \r\nmodulus = 1000 \r\n") << false;
    QTest::newRow("comments") << QByteArray("; vendor file\n[access]\n;multiplier=3\nmultiplier="
                                            "4241 ; was 7919\nmodulus=1000;x\n")
                              << false;
    QTest::newRow("out of range falls back")
        << QByteArray("[access]\nmultiplier=0\nmodulus=5\n") << false;
    // The multiplier is one above 1000000000, and the modulus, with its 20 digits, does not fit in
    // 64 bits.
    QTest::newRow("too large falls back")
        << QByteArray("[access]\nmultiplier=1000000001\nmodulus=99999999999999999999\n") << false;
    // Python's int() takes 1_000 as 1000 where Qt's conversion refuses it, so the script has to be
    // stricter than its language.
    QTest::newRow("not numbers fall back")
        << QByteArray("[access]\nmultiplier=12abc\nmodulus=1_000\n") << false;
    // QSettings splits an INI value at commas into a list, while a plain reader sees one string.
    QTest::newRow("a list is no number") << QByteArray("[access]\nmultiplier=12,13\n") << false;
    // The numbers are decimal in spite of the leading zero: read as octal, 0123 would be 83.
    QTest::newRow("signs and zeros")
        << QByteArray("[access]\nmultiplier=+0123\nmodulus=0100\n") << false;
    QTest::newRow("negative") << QByteArray("[access]\nmultiplier=-7\n") << false;
    QTest::newRow("last one wins")
        << QByteArray("[access]\nmultiplier=11\n[access]\nmultiplier=13\n") << false;
    QTest::newRow("key names are case-sensitive")
        << QByteArray("[Access]\nmultiplier=11\n[access]\nModulus=1000\n") << false;
    QTest::newRow("empty values") << QByteArray("[access]\nmultiplier=\nmodulus\n") << false;
}

// For a table of challenges, the script prints what the till expects.
void TestAccessCode::scriptMatchesProgram()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, viaOption);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upgrade.conf"));
    // The mark "-" leaves the path without a file, while an empty array creates a file of 0 bytes;
    // the two are different cases.
    if (settings != "-") {
        QFile f(path);
        // The file is closed, and so written out, at the end of this block, before either side
        // reads it.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(settings) == settings.size());
    }
    const InstallSettings program(path);
    // With --conf the variable points to a file that does not exist. A script that followed it
    // would fall back to the defaults and print 2046 for 1234, not the code of the settings given.
    const QString envPath = viaOption ? dir.filePath(QStringLiteral("not-this-one.conf")) : path;

    // 1000 and 9999 are the ends of the range a challenge can have.
    for (const int challenge : {1000, 1234, 4242, 8191, 9999}) {
        QStringList args{QString::number(challenge)};
        if (viaOption)
            args = QStringList{QStringLiteral("--conf"), path} + args;
        const Run r = accessCodeScript(args, envPath);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const qint64 expected =
            accessCode(challenge, program.accessMultiplier(), program.accessModulus());
        QCOMPARE(r.out, QString::number(expected) + QLatin1Char('\n'));
    }
}

// A settings file that is there but cannot be read is an error for the script (its code
// would be the built-in one, not the till's) and a problem the program reports. Root reads
// any file, so the unreadable file is read by nobody when the test runs as root; a directory
// at the file's path cannot be read by anyone.
void TestAccessCode::unreadableSettings_data()
{
    QTest::addColumn<bool>("directory"); // a directory at the path, else a file of mode 000
    QTest::newRow("a directory at the path") << true;
    QTest::newRow("no read permission") << false;
}

// The script runs first, as nobody if need be, then the program reads the same path as the current
// user; the two can differ when that user is root.
void TestAccessCode::unreadableSettings()
{
    QFETCH(bool, directory);
    QTemporaryDir dir;
    // nobody may look into the folder, not into the file
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    const QString path = dir.filePath(QStringLiteral("upgrade.conf"));
    if (directory) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile f(path);
        // The modulus 100 differs from the default 10000, so the value read at the end shows
        // whether the file was used.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("[access]\nmodulus=100\n") > 0);
        f.close();
        QVERIFY(QFile::setPermissions(path, {}));
    }
    const bool root = ::geteuid() == 0;

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TORVEX_UPGRADE_CONF"), path);
    p.setProcessEnvironment(env);
    const QStringList args{QStringLiteral("/usr/bin/python3"), script, QStringLiteral("1234")};
    // Root is not held back by mode 000, so the script is run without root's rights. For this,
    // nobody must also be able to read the script in the source tree.
    if (root && !directory)
        p.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                            QStringLiteral("--clear-groups")} +
                    args);
    else
        p.start(args.constFirst(), args.mid(1));
    QVERIFY(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Exit status 1 is for settings that cannot be read, 2 for a bad call (see
    // badChallengeRefused). The output must be empty, so that no code is there to be read out by
    // mistake.
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QVERIFY2(err.contains(path) && err.contains(QStringLiteral("cannot read")), qPrintable(err));

    // The program as this user: root reads a file of mode 000.
    const InstallSettings program(path);
    if (directory || !root)
        QVERIFY2(program.problem().contains(path), qPrintable(program.problem()));
    else
        QVERIFY2(program.problem().isEmpty(), qPrintable(program.problem()));
    // 100 comes out in one case, root reading the file of mode 000. A directory, or a file closed
    // to this user, leaves the default.
    QCOMPARE(program.accessModulus(), directory ? 10000 : root ? 100 : 10000);
}

void TestAccessCode::badChallengeRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("none") << QStringList();
    // 999 and 10000 are the nearest numbers outside the four-digit range.
    QTest::newRow("three digits") << QStringList{QStringLiteral("999")};
    QTest::newRow("five digits") << QStringList{QStringLiteral("10000")};
    QTest::newRow("leading zero") << QStringList{QStringLiteral("0123")};
    QTest::newRow("letters") << QStringList{QStringLiteral("12a4")};
    QTest::newRow("negative") << QStringList{QStringLiteral("-1234")};
    QTest::newRow("sign") << QStringList{QStringLiteral("+1234")};
    QTest::newRow("blank inside") << QStringList{QStringLiteral("12 34")};
    QTest::newRow("with CHAL") << QStringList{QStringLiteral("CHAL 1234")};
    QTest::newRow("two") << QStringList{QStringLiteral("1234"), QStringLiteral("5678")};
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--modulus=10"), QStringLiteral("1234")};
}

void TestAccessCode::badChallengeRefused()
{
    QFETCH(QStringList, args);
    const Run r = accessCodeScript(args, QStringLiteral("/nonexistent/torvex/upgrade.conf"));
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY(!r.err.isEmpty());
    // An uncaught Python exception prints a traceback; a refusal must be a message meant for the
    // user.
    QVERIFY2(!r.err.contains(QStringLiteral("Traceback")), qPrintable(r.err));
}

// The rows follow one rule: the remainder by 10000, plus 1000 if it is below 1000. So 10999 gives
// 999 and then 1999, while 4294967295 gives 7295 as it is. Challenges from 1000 to 1999 can thus
// come from two remainders.
void TestAccessCode::challengeBounds_data()
{
    QTest::addColumn<quint32>("random");
    QTest::addColumn<int>("challenge");
    QTest::newRow("zero") << quint32(0) << 1000;
    QTest::newRow("one") << quint32(1) << 1001;
    QTest::newRow("below 1000") << quint32(999) << 1999;
    QTest::newRow("1000") << quint32(1000) << 1000;
    QTest::newRow("1001") << quint32(1001) << 1001;
    QTest::newRow("9999") << quint32(9999) << 9999;
    QTest::newRow("10000") << quint32(10000) << 1000;
    QTest::newRow("10999") << quint32(10999) << 1999;
    QTest::newRow("11000") << quint32(11000) << 1000;
    QTest::newRow("19999") << quint32(19999) << 9999;
    QTest::newRow("largest") << quint32(4294967295u) << 7295;
    QTest::newRow("largest multiple of 10000") << quint32(4294960000u) << 1000;
    QTest::newRow("sign bit") << quint32(2147483648u) << 3648;
}

void TestAccessCode::challengeBounds()
{
    QFETCH(quint32, random);
    QTEST(challengeFor(random), "challenge");
}

// Every value the source can give in a few whole cycles of 10000 and at the top of its range.
void TestAccessCode::challengeAlwaysFourDigits()
{
    // QFAIL returns from the lambda, not from the test: the failure is recorded and the loop goes
    // on.
    auto check = [](quint32 v) {
        const int c = challengeFor(v);
        if (c < 1000 || c > 9999)
            QFAIL(qPrintable(QStringLiteral("%1 gives %2").arg(v).arg(c)));
    };
    for (quint32 v = 0; v < 30000; ++v)
        check(v);
    // Ends by wrapping: after 4294967295 an unsigned 32-bit value goes to 0. A condition such as v
    // <= 4294967295 would hold for ever.
    for (quint32 v = 4294967295u - 30000; v != 0; ++v)
        check(v);
}

// The pause is 1000 ms doubled for each wrong code: 2000 after the first, 256000 after the eighth.
// The ninth would give 512000 and is held at the maximum. The last row asks for a count far beyond
// the width of any integer, so the limit must apply before a shift.
void TestAccessCode::pauseGrows_data()
{
    QTest::addColumn<int>("wrong");
    QTest::addColumn<qint64>("pauseMs");
    QTest::newRow("none yet") << 0 << qint64(0);
    QTest::newRow("first") << 1 << qint64(2000);
    QTest::newRow("second") << 2 << qint64(4000);
    QTest::newRow("third") << 3 << qint64(8000);
    QTest::newRow("eighth") << 8 << qint64(256000);
    QTest::newRow("ninth: the most") << 9 << accessPauseMaxMs;
    QTest::newRow("many") << 1000 << accessPauseMaxMs;
    QTest::newRow("more than an int shifts") << 2147483647 << accessPauseMaxMs;
}

void TestAccessCode::pauseGrows()
{
    QFETCH(int, wrong);
    QTEST(accessPauseMs(wrong), "pauseMs");
    // The rows above name the constant itself and would follow it if it moved; this line holds it
    // to five minutes.
    QCOMPARE(accessPauseMaxMs, qint64(300000)); // minutes, not hours
}

QTEST_GUILESS_MAIN(TestAccessCode)
#include "tst_accesscode.moc"

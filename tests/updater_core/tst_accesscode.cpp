// The access code that support staff read to a technician comes from scripts/access-code; the
// till checks it with accessCode() and the installation settings. Both must agree for every
// challenge and every settings file, and the default constants must never move.

#include "common/installsettings.h"
#include "updater/core/accesscode.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString script = QStringLiteral(TORVEX_SOURCE_DIR "/scripts/access-code");

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run accessCodeScript(const QStringList &args, const QString &confEnv)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TORVEX_UPGRADE_CONF"), confEnv);
    p.setProcessEnvironment(env);
    p.start(script, args);
    Run r;
    if (!p.waitForFinished(30000)) {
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

class TestAccessCode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultsArePinned();
    void scriptMatchesProgram_data();
    void scriptMatchesProgram();
    void badChallengeRefused_data();
    void badChallengeRefused();
};

// Every code support has handed out depends on these: changing a default is a decision for
// the whole service organisation, not a side effect.
void TestAccessCode::defaultsArePinned()
{
    const InstallSettings defaults(QStringLiteral("/nonexistent/torvex/upgrade.conf"));
    QCOMPARE(defaults.accessMultiplier(), qint64(7919));
    QCOMPARE(defaults.accessModulus(), qint64(10000));
    QCOMPARE(accessCode(1234, 7919, 10000), qint64(2046));
    QCOMPARE(accessCode(1000, 7919, 10000), qint64(9000));
    QCOMPARE(accessCode(9999, 7919, 10000), qint64(2081));

    const Run r = accessCodeScript({QStringLiteral("1234")},
                                   QStringLiteral("/nonexistent/torvex/upgrade.conf"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("2046\n"));
    QVERIFY2(r.err.contains(QStringLiteral("default")), qPrintable(r.err)); // says so
}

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
    QTest::newRow("too large falls back")
        << QByteArray("[access]\nmultiplier=1000000001\nmodulus=99999999999999999999\n") << false;
    QTest::newRow("not numbers fall back")
        << QByteArray("[access]\nmultiplier=12abc\nmodulus=1_000\n") << false;
    QTest::newRow("a list is no number") << QByteArray("[access]\nmultiplier=12,13\n") << false;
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
    if (settings != "-") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(settings) == settings.size());
    }
    const InstallSettings program(path);
    const QString envPath = viaOption ? dir.filePath(QStringLiteral("not-this-one.conf")) : path;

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

void TestAccessCode::badChallengeRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("none") << QStringList();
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
    QVERIFY2(!r.err.contains(QStringLiteral("Traceback")), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestAccessCode)
#include "tst_accesscode.moc"

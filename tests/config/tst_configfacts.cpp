// Password digests and the stored facts of the configuration store: schema version, set-up
// access level and the Solvane start date.

#include "common/globals.h"
#include "config/configquery.h"
#include "configrows.h"
#include "support/messagecapture.h"

#include <QCryptographicHash>
#include <QDate>
#include <QTest>

using ConfigTest::row;

namespace {

// The name of the variable, not a password. Seeded rows and ConfigQuery calls must use the same
// one to meet.
const QString pw = QStringLiteral("pw");

// Lower-case hex digest of the UTF-8 bytes. The case matters: the upper-case row below expects no
// match.
QString md5(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The digest goes into var_char of a "string" row. A null QString is stored as NULL, an empty one
// as empty text.
ConfigRow passwordRow(uint host, const QString &digest)
{
    return row(QStringLiteral("string"), host, 0, digest, 0, pw);
}

} // namespace

// Tests seed the tables directly, then ask a ConfigQuery built for station 7. Host 7 holds the
// station's own rows, 255 the forced ones and 0 the shared defaults.
class TestConfigFacts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A skip here skips every test of the class. The database name differs from the one in the
    // read tests, so neither run drops the other's tables.
    void initTestCase()
    {
        if (!ConfigTest::openFresh(QStringLiteral("tvx_cfg_facts")))
            QSKIP("private MariaDB not available");
    }
    // Runs before each data row. hostId is a global, so it is set again here and not trusted to
    // have kept its value.
    void init()
    {
        QVERIFY(ConfigTest::clear());
        hostId = 7;
    }

    // rows of "pw", then an optional setPassword, then checkPassword and isPasswordSet.
    void passwords_data()
    {
        // An invalid setTo means that setPassword is not called and the seeded rows are judged as
        // they stand.
        QTest::addColumn<ConfigRows>("rows");
        QTest::addColumn<QVariant>("setTo");
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<bool>("isSet");
        const QString secret = QStringLiteral("secret");
        // Both kinds of quotes, a backslash and a semicolon: a character lost or changed on the
        // way into the statement would give another digest and no match.
        const QString odd = QStringLiteral("a'b\"c\\d; x");
        QTest::newRow("set, right") << ConfigRows{} << QVariant(secret) << secret << true << true;
        QTest::newRow("set, wrong case")
            << ConfigRows{} << QVariant(secret) << QStringLiteral("Secret") << false << true;
        QTest::newRow("set, empty attempt")
            << ConfigRows{} << QVariant(secret) << QString() << false << true;
        QTest::newRow("quotes and backslashes")
            << ConfigRows{} << QVariant(odd) << odd << true << true;
        // An empty password that was set matches an empty attempt and still counts as not set.
        // Compare the stored empty text below, which does not match even that attempt.
        QTest::newRow("empty password is not set")
            << ConfigRows{} << QVariant(QString()) << QString() << true << false;
        // The text goes straight into the table without setPassword, so this row and the next test
        // only how a stored value of this form is read.
        QTest::newRow("stored ENCRYPT, right")
            << ConfigRows{passwordRow(7, QStringLiteral("WqkJYWfryRTwc"))} << QVariant()
            << QStringLiteral("x") << true << true;
        QTest::newRow("stored ENCRYPT, wrong")
            << ConfigRows{passwordRow(7, QStringLiteral("WqkJYWfryRTwc"))} << QVariant()
            << QStringLiteral("y") << false << true;
        QTest::newRow("stored empty matches nothing")
            << ConfigRows{passwordRow(7, QString(QStringLiteral("")))} << QVariant() << QString()
            << false << false;
        // The null QString makes this NULL, whereas the row above stores an empty text; both must
        // give the same answers.
        QTest::newRow("stored NULL matches nothing")
            << ConfigRows{passwordRow(7, QString())} << QVariant() << QString() << false << false;
        QTest::newRow("upper-case digest is another text")
            << ConfigRows{passwordRow(7, md5(QStringLiteral("x")).toUpper())} << QVariant()
            << QStringLiteral("x") << false << true;
        // With digests of "a" at host 7 and "b" at host 255, only the forced one counts: "b"
        // matches here, and "a" fails in the next row.
        QTest::newRow("forced digest wins")
            << ConfigRows{passwordRow(7, md5(QStringLiteral("a"))),
                          passwordRow(255, md5(QStringLiteral("b")))}
            << QVariant() << QStringLiteral("b") << true << true;
        QTest::newRow("own digest under a forced one")
            << ConfigRows{passwordRow(7, md5(QStringLiteral("a"))),
                          passwordRow(255, md5(QStringLiteral("b")))}
            << QVariant() << QStringLiteral("a") << false << true;
        QTest::newRow("no row") << ConfigRows{} << QVariant() << QStringLiteral("x") << false
                                << false;
        // The name exists, but with type int; a password is looked for in string rows only, so it
        // counts as not set.
        QTest::newRow("int row is no password")
            << ConfigRows{row(QStringLiteral("int"), 7, 1, {}, 0, pw)} << QVariant()
            << QStringLiteral("x") << false << false;
    }

    void passwords()
    {
        QFETCH(ConfigRows, rows);
        QFETCH(QVariant, setTo);
        QFETCH(QString, attempt);
        QFETCH(bool, matches);
        QFETCH(bool, isSet);
        QVERIFY(ConfigTest::insert(rows));
        // Built after init() has set hostId, because a ConfigQuery keeps the station number it
        // finds at construction.
        ConfigQuery q;
        if (setTo.isValid())
            q.setPassword(pw, setTo.toString());
        QCOMPARE(q.checkPassword(pw, attempt), matches);
        QCOMPARE(q.isPasswordSet(pw), isSet);
    }

    // The server's MD5 goes into the station's row and into the shared rows that exist.
    void setPasswordStoresTheDigest()
    {
        // The only row before the call is of type int at host 255, so the test shows both a new
        // row being made and an existing one being changed.
        QVERIFY(ConfigTest::insert({row(QStringLiteral("int"), 255, 3, {}, 0, pw)}));
        ConfigQuery q;
        // The è takes two bytes in UTF-8. A connection that sent it in another encoding would make
        // the server's digest differ from md5().
        q.setPassword(pw, QStringLiteral("s\u00e8cret"));
        const QString digest = md5(QStringLiteral("s\u00e8cret"));
        // Host 7 gets a new row with number 0. Host 255 turns from int to string and takes the
        // digest but keeps its number 3. No row appears for host 0.
        QCOMPARE(ConfigTest::rowsOf(pw),
                 (QStringList{QStringLiteral("7/string/0/%1/0").arg(digest),
                              QStringLiteral("255/string/3/%1/0").arg(digest)}));
    }

    // No diagnostic carries the password, also when the statements fail.
    void passwordNeverLogged()
    {
        // A text that would not turn up in a message by chance, so a hit means that the password
        // itself was printed.
        const QString secret = QStringLiteral("Zq9-never-in-a-log");
        QStringList captured;
        {
            MessageCapture capture;
            // With the table renamed, the statements of both calls fail, which is when error texts
            // quoting the statement are most likely.
            QVERIFY(TestDb::exec(QStringLiteral("RENAME TABLE config TO config_away")));
            ConfigQuery q;
            q.setPassword(pw, secret);
            q.checkPassword(pw, secret);
            // Put back before the captured lines are checked: a failing check leaves the function
            // at once, and the later tests need the table.
            QVERIFY(TestDb::exec(QStringLiteral("RENAME TABLE config_away TO config")));
            captured = capture.lines();
        }
        for (const QString &line : std::as_const(captured))
            QVERIFY2(!line.contains(secret), qPrintable(line));
        // Nothing was written while the table was away. A table still missing would give -1, so
        // this also confirms the renaming back.
        QCOMPARE(ConfigTest::rowCount(), 0);
    }

    // Formatting puts a dot after the second character and a dash after the fourth: 031205 becomes
    // 03.12-05. Short texts keep both marks, so 3 becomes "3.-", but without a row the result is
    // empty, with no marks.
    void dbVersion_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("raw") << QVariant(QStringLiteral("031205")) << false
                             << QStringLiteral("031205");
        QTest::newRow("formatted")
            << QVariant(QStringLiteral("031205")) << true << QStringLiteral("03.12-05");
        QTest::newRow("short, formatted")
            << QVariant(QStringLiteral("0312")) << true << QStringLiteral("03.12-");
        QTest::newRow("one digit, formatted")
            << QVariant(QStringLiteral("3")) << true << QStringLiteral("3.-");
        QTest::newRow("short, raw")
            << QVariant(QStringLiteral("0312")) << false << QStringLiteral("0312");
        QTest::newRow("no row, raw") << QVariant() << false << QString();
        QTest::newRow("no row, formatted") << QVariant() << true << QString();
    }

    void dbVersion()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, formatted);
        QFETCH(QString, expected);
        // Pasted into the statement unescaped, which works because the stored values above are
        // digits only; one with a quote would need binding.
        if (stored.isValid())
            QVERIFY(TestDb::exec(
                QStringLiteral("INSERT INTO db_version VALUES ('%1')").arg(stored.toString())));
        ConfigQuery q;
        QCOMPARE(q.getDbVersion(formatted), expected);
    }

    void accessLevel_data()
    {
        QTest::addColumn<QVariant>("env");   // invalid: not set
        QTest::addColumn<QVariant>("table"); // invalid: no SetupAccessLevel row
        QTest::addColumn<int>("expected");
        QTest::newRow("env wins") << QVariant(QStringLiteral("3")) << QVariant(5) << 3;
        // A variable that is set but empty counts as not set, so the table decides.
        QTest::newRow("env empty: table") << QVariant(QString()) << QVariant(5) << 5;
        QTest::newRow("env empty, no row") << QVariant(QString()) << QVariant() << 0;
        QTest::newRow("env a word") << QVariant(QStringLiteral("tecnico")) << QVariant(5) << 0;
        // The whole text must be a number: "2x" gives neither 2 nor the table's 5 but 0, like the
        // word above.
        QTest::newRow("env not a whole number")
            << QVariant(QStringLiteral("2x")) << QVariant(5) << 0;
        QTest::newRow("no env: table") << QVariant() << QVariant(4) << 4;
    }

    void accessLevel()
    {
        QFETCH(QVariant, env);
        QFETCH(QVariant, table);
        QFETCH(int, expected);
        // Seeded at host 0, the shared default, which station 7 reads because it has no row of its
        // own.
        if (table.isValid())
            QVERIFY(ConfigTest::insert({row(QStringLiteral("int"), 0, table.toInt(), {}, 0,
                                            QStringLiteral("SetupAccessLevel"))}));
        // An empty text is still put into the environment, as set-but-empty is a case of its own.
        // The other branch clears a value inherited from the shell.
        if (env.isValid())
            qputenv("TVX_REMOTE_SETUP", env.toString().toUtf8());
        else
            qunsetenv("TVX_REMOTE_SETUP");
        const int level = ConfigQuery().getSetupAccessLevel();
        // Removed before the comparison, since a failing QCOMPARE returns at once and would leave
        // the variable to later tests.
        qunsetenv("TVX_REMOTE_SETUP");
        QCOMPARE(level, expected);
    }

    void solvaneStart_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no row
        QTest::addColumn<bool>("reached");
        const QDate today = QDate::currentDate();
        // Writes day and month without leading zeros, such as 5/3/2024; the zero-padded form has a
        // row of its own.
        const auto dmy = [](QDate d) {
            return QVariant(QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year()));
        };
        QTest::newRow("tomorrow") << dmy(today.addDays(1)) << false;
        QTest::newRow("today") << dmy(today) << true;
        QTest::newRow("yesterday") << dmy(today.addDays(-1)) << true;
        // Day and month are never larger than today's, only the year is. A comparison that did not
        // start with the year would take this date as reached.
        QTest::newRow("next new year") << dmy(QDate(today.year() + 1, 1, 1)) << false;
        QTest::newRow("zero-padded future") << QVariant(QStringLiteral("01/01/2999")) << false;
        // The year 2999 lies ahead, so true can only come from the fallback for an unusable date,
        // not from reading the text leniently.
        QTest::newRow("invalid date: 2019") << QVariant(QStringLiteral("31/2/2999")) << true;
        QTest::newRow("no slashes: 2019") << QVariant(QStringLiteral("01012999")) << true;
        // Must count as reached, so 99 may not be taken for 2099.
        QTest::newRow("two-digit year") << QVariant(QStringLiteral("1/1/99")) << true;
        QTest::newRow("empty: 2019") << QVariant(QStringLiteral("")) << true;
        QTest::newRow("no row: 2019") << QVariant() << true;
    }

    void solvaneStart()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, reached);
        if (stored.isValid())
            QVERIFY(ConfigTest::insert({row(QStringLiteral("string"), 0, 0, stored, 0,
                                            QStringLiteral("FE_SolvaneInitialDate"))}));
        QCOMPARE(ConfigQuery().solvaneStartReached(), reached);
    }
};

// No display is needed, only a QCoreApplication. The .moc include belongs here because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestConfigFacts)
#include "tst_configfacts.moc"

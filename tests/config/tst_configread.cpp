// Typed reads of the configuration store: host precedence, type filter, value conversion,
// exact names, the escaping of literal texts, and the fallback when the database is gone.

#include "common/globals.h"
#include "config/configquery.h"
#include "configrows.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using ConfigTest::row;

namespace {

// One read of variable "v", its result as text; `def` is the caller's default in text form.
QString readAs(ConfigQuery &q, const QString &op, const QString &def)
{
    // The op word picks the getter, and each result is turned into text, so that one table of rows
    // can cover getters with different return types.
    const QString v = QStringLiteral("v");
    if (op == QLatin1String("exists"))
        return q.exists(v) ? QStringLiteral("true") : QStringLiteral("false");
    if (op == QLatin1String("type"))
        return q.getType(v);
    if (op == QLatin1String("int"))
        return QString::number(q.getInt(v, def.toInt()));
    if (op == QLatin1String("long"))
        return QString::number(q.getLong(v, def.toInt()));
    // Nine significant digits tell any two floats apart: 0.1f becomes 0.100000001, where the
    // default six would hide a small difference.
    if (op == QLatin1String("float"))
        return QString::number(q.getFloat(v, def.toFloat()), 'g', 9);
    if (op == QLatin1String("bool"))
        return q.getBool(v, def == QLatin1String("true")) ? QStringLiteral("true")
                                                          : QStringLiteral("false");
    if (op == QLatin1String("char")) {
        // Takes the first character of the default, so a "char" row must give a non-empty one.
        const char c = q.getChar(v, def.at(0).toLatin1());
        return c == 0 ? QStringLiteral("<0>") : QString(QLatin1Char(c));
    }
    if (op == QLatin1String("string"))
        return q.getString(v, def);
    // A misspelt op fails the comparison with a text that names the cause.
    return QStringLiteral("<unknown op>");
}

} // namespace

// Tests insert rows, set the global hostId and only then build a ConfigQuery, which copies it. The
// last test closes the connection, so order matters here.
class TestConfigRead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A skip here skips the whole class, including the escapeText rows that need no server.
    void initTestCase()
    {
        if (!ConfigTest::openFresh(QStringLiteral("tvx_cfg_read")))
            QSKIP("private MariaDB not available");
    }
    // Only empties the tables. hostId is left as the previous test had it, so each test that reads
    // through a ConfigQuery sets it first.
    void init() { QVERIFY(ConfigTest::clear()); }

    void reads_data()
    {
        QTest::addColumn<ConfigRows>("rows");
        QTest::addColumn<int>("station");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("expected");
        const QString s = QStringLiteral("string");
        const QString i = QStringLiteral("int");
        const QString T = QStringLiteral("true");
        const QString F = QStringLiteral("false");
        // Fixes the column order in one place; station comes before op, and the default before the
        // expected text.
        const auto add = [](const char *tag, const ConfigRows &rows, int station, const char *op,
                            const QString &def, const QString &expected) {
            QTest::newRow(tag) << rows << station << QString::fromLatin1(op) << def << expected;
        };
        const QString none = QStringLiteral("-1");

        // Precedence in three rows: the station's own 7 beats the shared 5, a forced 9 beats both,
        // and the shared 5 counts when it stands alone.
        add("own beats default", {row(i, 0, 5), row(i, 7, 7)}, 7, "int", none, QStringLiteral("7"));
        add("forced beats own", {row(i, 0, 5), row(i, 7, 7), row(i, 255, 9)}, 7, "int", none,
            QStringLiteral("9"));
        add("default alone", {row(i, 0, 5)}, 7, "int", none, QStringLiteral("5"));
        // A stored 0 must not be mistaken for a missing row, which would give -1.
        add("zero row is a value", {row(i, 7, 0)}, 7, "int", none, QStringLiteral("0"));
        add("negative", {row(i, 7, -5)}, 7, "int", none, QStringLiteral("-5"));
        // Host 12 is neither this station, the shared host nor the forced one, so the variable is
        // absent for getInt, exists and getType alike.
        add("other station: int", {row(i, 12, 3)}, 7, "int", none, none);
        add("other station: exists", {row(i, 12, 3)}, 7, "exists", {}, F);
        add("other station: type", {row(i, 12, 3)}, 7, "type", {}, QString());
        // The same two rows get different answers in this row and the next. getInt passes over the
        // forced row because it is a string and returns 7, while getType does not filter and
        // reports that row's type.
        add("forced string skipped: int", {row(s, 255, 0, QStringLiteral("x")), row(i, 7, 7)}, 7,
            "int", none, QStringLiteral("7"));
        add("forced string skipped: type", {row(s, 255, 0, QStringLiteral("x")), row(i, 7, 7)}, 7,
            "type", {}, s);
        add("forced string skipped: exists", {row(s, 255, 0, QStringLiteral("x")), row(i, 7, 7)}, 7,
            "exists", {}, T);
        add("own string skipped, default int", {row(s, 7, 0, QStringLiteral("x")), row(i, 0, 4)}, 7,
            "int", none, QStringLiteral("4"));
        // Types are matched exactly: a long row does not serve getInt, though 123456 would fit.
        add("long row not an int", {row(QStringLiteral("long"), 7, 123456)}, 7, "int", none, none);
        add("long row", {row(QStringLiteral("long"), 7, 123456)}, 7, "long", none,
            QStringLiteral("123456"));
        // The caller's default stands for a missing row only. Empty text and NULL are both found
        // rows and read as empty, not as DEF.
        add("empty string is a value", {row(s, 7, 0, QStringLiteral(""))}, 7, "string",
            QStringLiteral("DEF"), QString());
        add("NULL string reads empty", {row(s, 7)}, 7, "string", QStringLiteral("DEF"), QString());
        add("no string row", {}, 7, "string", QStringLiteral("DEF"), QStringLiteral("DEF"));
        add("char of a word", {row(QStringLiteral("char"), 7, 0, QStringLiteral("hello"))}, 7,
            "char", QStringLiteral("#"), QStringLiteral("h"));
        add("char Latin-1", {row(QStringLiteral("char"), 7, 0, QStringLiteral("\u00e9t\u00e9"))}, 7,
            "char", QStringLiteral("#"), QStringLiteral("\u00e9"));
        add("char empty", {row(QStringLiteral("char"), 7, 0, QStringLiteral(""))}, 7, "char",
            QStringLiteral("#"), QStringLiteral("<0>"));
        add("char NULL", {row(QStringLiteral("char"), 7)}, 7, "char", QStringLiteral("#"),
            QStringLiteral("<0>"));
        // The euro sign has no Latin-1 code, so the result is the zero character. The default # is
        // not used, because a row was found.
        add("char outside Latin-1",
            {row(QStringLiteral("char"), 7, 0, QStringLiteral("\u20acuro"))}, 7, "char",
            QStringLiteral("#"), QStringLiteral("<0>"));
        add("no char row", {}, 7, "char", QStringLiteral("#"), QStringLiteral("#"));
        add("bool 2 is true", {row(QStringLiteral("bool"), 7, 2)}, 7, "bool", F, T);
        add("bool 0 is false", {row(QStringLiteral("bool"), 7, 0)}, 7, "bool", T, F);
        add("no bool row", {}, 7, "bool", T, T);
        // Expected text is made from 0.1f with the same format as in readAs, so the rounding from
        // double to float is part of the expectation.
        add("float 0.1", {row(QStringLiteral("float"), 7, 0, {}, 0.1)}, 7, "float", none,
            QString::number(0.1f, 'g', 9));
        // For station 0 the own row and the shared row are the same, and the row of host 7 stays
        // out of sight.
        add("station 0 sees shared rows only", {row(i, 0, 5), row(i, 7, 7)}, 0, "int", none,
            QStringLiteral("5"));
        add("station 255 sees the forced row", {row(i, 0, 5), row(i, 7, 7), row(i, 255, 9)}, 255,
            "int", none, QStringLiteral("9"));
        // The host column is unsigned, so -1 wraps to 4294967295. That row counts as the station's
        // own and beats the shared 5.
        add("station -1 is host 4294967295", {row(i, 0, 5), row(i, 4294967295u, 8)}, -1, "int",
            none, QStringLiteral("8"));
    }

    void reads()
    {
        QFETCH(ConfigRows, rows);
        QFETCH(int, station);
        QFETCH(QString, op);
        QFETCH(QString, def);
        QFETCH(QString, expected);
        QVERIFY(ConfigTest::insert(rows));
        // Must come before the ConfigQuery below, which copies the number when it is built.
        hostId = station;
        ConfigQuery q;
        QCOMPARE(readAs(q, op, def), expected);
    }

    // Quotes and backslashes in a name select the row of exactly that name and nothing else.
    void namesMatchExactly_data()
    {
        QTest::addColumn<QString>("name");
        // The number stored with exactly that name, or -1 where no such row exists.
        QTest::addColumn<int>("expected");
        QTest::newRow("double quote") << QStringLiteral("a\"b") << 1;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << 2;
        QTest::newRow("single quote") << QStringLiteral("a'b") << 3;
        // The name is a, backslash, double quote, b. If its backslash were taken as an escape, the
        // name would shrink to that of the first row and give 1 in place of 4.
        QTest::newRow("backslash quote") << QStringLiteral("a\\\"b") << 4;
        QTest::newRow("two backslashes") << QStringLiteral("a\\\\b") << 5;
        QTest::newRow("plain") << QStringLiteral("x") << 6;
        // If the quote ended the literal, the rest would be read as a condition that is true for
        // all rows, and a stored number would come back in place of -1.
        QTest::newRow("injection, double quotes") << QStringLiteral("x\" OR \"1\"=\"1") << -1;
        QTest::newRow("injection, single quotes") << QStringLiteral("x' OR '1'='1") << -1;
        // The trailing space matters, since MariaDB starts a comment at two dashes only when white
        // space follows. Read that way, the name would be x and give 6.
        QTest::newRow("injection, comment") << QStringLiteral("x\" -- ") << -1;
    }

    void namesMatchExactly()
    {
        QFETCH(QString, name);
        QFETCH(int, expected);
        const QString i = QStringLiteral("int");
        // All six rows are present for every name, so a mix-up between similar names shows as
        // another row's number.
        QVERIFY(ConfigTest::insert({row(i, 7, 1, {}, 0, QStringLiteral("a\"b")),
                                    row(i, 7, 2, {}, 0, QStringLiteral("a\\b")),
                                    row(i, 7, 3, {}, 0, QStringLiteral("a'b")),
                                    row(i, 7, 4, {}, 0, QStringLiteral("a\\\"b")),
                                    row(i, 7, 5, {}, 0, QStringLiteral("a\\\\b")),
                                    row(i, 7, 6, {}, 0, QStringLiteral("x"))}));
        hostId = 7;
        ConfigQuery q;
        QCOMPARE(q.getInt(name, -1), expected);
        QCOMPARE(q.exists(name), expected != -1);
    }

    void escapeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        // The text holds a backslash and the letter n, not a line feed. Only the backslash is
        // doubled.
        QTest::newRow("backslash n") << QStringLiteral("a\\nb") << QStringLiteral("a\\\\nb");
        QTest::newRow("quotes and backslash")
            << QStringLiteral("'\"\\") << QStringLiteral("\\'\\\"\\\\");
        // Each character gets a backslash of its own: the two become four. Escaping the quote
        // alone would leave the first backslash to swallow the new one.
        QTest::newRow("backslash before quote")
            << QStringLiteral("\\'") << QStringLiteral("\\\\\\'");
        // Line breaks may stand in a literal as they are, so they pass unchanged.
        QTest::newRow("line feed and return")
            << QStringLiteral("a\nb\rc") << QStringLiteral("a\nb\rc");
        QTest::newRow("plain") << QStringLiteral("Torvex 3.12") << QStringLiteral("Torvex 3.12");
        QTest::newRow("empty") << QString() << QString();
    }

    void escapeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(ConfigQuery::escapeText(text), escaped);
    }

    // The escaped text is a literal body in either kind of quotes that gives back the text.
    void escapedLiteralRoundTrip_data() { escapeText_data(); }
    void escapedLiteralRoundTrip()
    {
        QFETCH(QString, text);
        const QString body = ConfigQuery::escapeText(text);
        QSqlQuery q;
        // One arg() call fills both places. The double-quoted form is a text only while the server
        // does not run in ANSI_QUOTES mode, where it would name a column.
        QVERIFY(q.exec(QStringLiteral("SELECT \"%1\", '%1'").arg(body)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), text);
        QCOMPARE(q.value(1).toString(), text);
    }

    void hostIdCopiedAtConstruction()
    {
        QVERIFY(ConfigTest::insert({row(QStringLiteral("int"), 7, 7)}));
        hostId = 7;
        ConfigQuery q;
        // Changes the global under a living object: q must go on reading host 7, while the fresh
        // ConfigQuery at the end sees host 12, which has no row, and gives -1.
        hostId = 12;
        QCOMPARE(q.heldHostId(), 7);
        QCOMPARE(q.getInt(QStringLiteral("v"), -1), 7);
        QCOMPARE(ConfigQuery().getInt(QStringLiteral("v"), -1), -1);
    }

    // Runs last: it removes the default connection.
    void unreachableDatabaseGivesDefaults()
    {
        // These rows would answer the reads below if the database were still reached, so getting
        // the defaults proves something.
        QVERIFY(ConfigTest::insert({row(QStringLiteral("int"), 7, 7),
                                    row(QStringLiteral("string"), 255, 0, QStringLiteral("x"))}));
        // Test functions run in the order of their declaration. Any test placed after this one
        // would fail in init(), which needs the connection.
        TestDb::closeDefault();
        hostId = 7;
        ConfigQuery q;
        const QString v = QStringLiteral("v");
        QCOMPARE(q.getInt(v, -1), -1);
        QCOMPARE(q.getLong(v, -2), -2);
        // 1.5 is exact in binary, so the default comes back without rounding.
        QCOMPARE(q.getFloat(v, 1.5f), 1.5f);
        QCOMPARE(q.getBool(v, true), true);
        QCOMPARE(q.getChar(v, '#'), '#');
        QCOMPARE(q.getString(v, QStringLiteral("DEF")), QStringLiteral("DEF"));
        QVERIFY(!q.exists(v));
        QCOMPARE(q.getType(v), QString());
        // Without a database the yes-or-no answers are all no; removeInt reports that it removed
        // nothing.
        QVERIFY(!q.isForced(v));
        QVERIFY(!q.removeInt(v));
        q.setInt(v, 3); // silently does nothing
        q.incrementInt(v, 1, 0, false);
        QCOMPARE(q.getInt(v, -1), -1);
    }
};

// The tests need an application object but no display. The .moc include follows since the Q_OBJECT
// class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestConfigRead)
#include "tst_configread.moc"

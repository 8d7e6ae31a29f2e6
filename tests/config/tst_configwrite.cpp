// Writes of the configuration store: typed writes with their shared rows, removals, bounded
// counters, and the promotion of a value to all stations. Each case: starting rows of "v",
// one operation by station 7, the operation's result and the rows of "v" afterwards
// (host/type/var_int/var_char/var_float).

#include "common/globals.h"
#include "config/configquery.h"
#include "configrows.h"

#include <QTest>
#include <functional>

using ConfigTest::row;
using Op = std::function<bool(ConfigQuery &)>;
// Makes Op known to Qt's meta-type system, so that addColumn<Op> and QFETCH can carry an operation
// in the data table. It has to stand outside the namespace below, because the macro specializes
// one of Qt's own templates.
Q_DECLARE_METATYPE(Op)

namespace {

const QString v = QStringLiteral("v");
const QString I = QStringLiteral("int");
const QString S = QStringLiteral("string");

// An operation without a result of its own counts as true.
template <typename F> Op does(F f)
{
    // f is copied into the closure: the operation runs later, in check(), when the data function
    // that built it has already returned.
    return [f](ConfigQuery &q) {
        f(q);
        return true;
    };
}

// QTest needs the columns before the first row, so each data function calls this first. The names
// must match the QFETCH lines in check(), the order the streaming in add().
void addColumns()
{
    QTest::addColumn<ConfigRows>("rows");
    QTest::addColumn<Op>("op");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("expected");
}

// `result` comes last with a default because only one case, the shared default tested with
// isForced, expects false.
void add(const char *tag, const ConfigRows &rows, const Op &op, const QStringList &expected,
         bool result = true)
{
    QTest::newRow(tag) << rows << op << result << expected;
}

} // namespace

// Each data function fills the table and its partner slot hands every row to check(). The two
// cases that need several stations or several names are written out as slots of their own. check()
// stays outside the slots section, since QTest would otherwise run it as a test without data.
class TestConfigWrite : public QObject
{
    Q_OBJECT

    void check()
    {
        QFETCH(ConfigRows, rows);
        QFETCH(Op, op);
        QFETCH(bool, result);
        QFETCH(QStringList, expected);
        QVERIFY(ConfigTest::insert(rows));
        // hostId is a global and seenByEveryStation() leaves it at 12, so the station is set again
        // for each row.
        hostId = 7;
        ConfigQuery q;
        // The operation runs once, inside this comparison. A wrong result ends the test here,
        // before the rows are compared.
        QCOMPARE(op(q), result);
        // The comparison depends on order: the expected lists are written by ascending host,
        // whatever the order in which the starting rows were inserted.
        QCOMPARE(ConfigTest::rowsOf(v), expected);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip at this point skips all tests of the class, so a machine without the database
        // reports no failures.
        if (!ConfigTest::openFresh(QStringLiteral("tvx_cfg_write")))
            QSKIP("private MariaDB not available");
    }
    // Runs before each data row as well as before each plain test, so no case sees the rows of the
    // one before.
    void init() { QVERIFY(ConfigTest::clear()); }

    void writes_data()
    {
        addColumns();
        // A shared row (host 0 or 255) that exists gets the new type and the new value in that
        // type's column, while its other columns stay: "abc" survives beside the 5. A shared row
        // that is missing is not created.
        add("int converts the default, creates no forced row",
            {row(S, 0, 0, QStringLiteral("abc"))}, does([](ConfigQuery &q) { q.setInt(v, 5); }),
            {QStringLiteral("0/int/5/abc/0"), QStringLiteral("7/int/5/NULL/0")});
        add("int: forced row follows, other station kept", {row(I, 255, 1), row(I, 12, 4)},
            does([](ConfigQuery &q) { q.setInt(v, 5); }),
            {QStringLiteral("7/int/5/NULL/0"), QStringLiteral("12/int/4/NULL/0"),
             QStringLiteral("255/int/5/NULL/0")});
        // Unlike a shared row, the station's own row keeps nothing of its old content: "abc"
        // becomes NULL and 1.5 becomes 0.
        add("own row of another type replaced whole", {row(S, 7, 0, QStringLiteral("abc"), 1.5)},
            does([](ConfigQuery &q) { q.setInt(v, 3); }), {QStringLiteral("7/int/3/NULL/0")});
        add("long", {}, does([](ConfigQuery &q) { q.setLong(v, -123456); }),
            {QStringLiteral("7/long/-123456/NULL/0")});
        add("float 2.5", {}, does([](ConfigQuery &q) { q.setFloat(v, 2.5f); }),
            {QStringLiteral("7/float/0/NULL/2.5")});
        // The seventh decimal is lost on the way to the database: 0.1234567 is rounded up to
        // 0.123457.
        add("float written with six decimals", {},
            does([](ConfigQuery &q) { q.setFloat(v, 0.1234567f); }),
            {QStringLiteral("7/float/0/NULL/0.123457")});
        add("float converts a forced string", {row(S, 255, 0, QStringLiteral("x"))},
            does([](ConfigQuery &q) { q.setFloat(v, 2.5f); }),
            {QStringLiteral("7/float/0/NULL/2.5"), QStringLiteral("255/float/0/x/2.5")});
        add("bool true is 1", {}, does([](ConfigQuery &q) { q.setBool(v, true); }),
            {QStringLiteral("7/bool/1/NULL/0")});
        add("bool false over a default", {row(QStringLiteral("bool"), 0, 1)},
            does([](ConfigQuery &q) { q.setBool(v, false); }),
            {QStringLiteral("0/bool/0/NULL/0"), QStringLiteral("7/bool/0/NULL/0")});
        add("char", {}, does([](ConfigQuery &q) { q.setChar(v, 'x'); }),
            {QStringLiteral("7/char/0/x/0")});
        // The byte E9 alone is not valid UTF-8, and is negative where char is signed. It must
        // arrive as the Latin-1 character U+00E9.
        add("char Latin-1", {}, does([](ConfigQuery &q) { q.setChar(v, '\xe9'); }),
            {QStringLiteral("7/char/0/\u00e9/0")});
        // The text holds a backslash followed by the letter n and, further on, a real line feed.
        // Both must come back as they were, so neither may be turned into the other.
        add("string with quotes, backslashes, line feed", {},
            does([](ConfigQuery &q) { q.setString(v, QStringLiteral("it's \"q\" a\\nb\n\\; x")); }),
            {QStringLiteral("7/string/0/it's \"q\" a\\nb\n\\; x/0")});
        add("string converts a forced int", {row(I, 255, 9)},
            does([](ConfigQuery &q) { q.setString(v, QStringLiteral("new")); }),
            {QStringLiteral("7/string/0/new/0"), QStringLiteral("255/string/9/new/0")});
        add("empty string stored as empty", {},
            does([](ConfigQuery &q) { q.setString(v, QString()); }),
            {QStringLiteral("7/string/0//0")});
    }
    void writes() { check(); }

    void removals_data()
    {
        addColumns();
        // Removal goes by type as well as by station: the string row stays, and the call still
        // reports success.
        add("int keeps a station string row", {row(S, 7, 0, QStringLiteral("x"))},
            [](ConfigQuery &q) { return q.removeInt(v); }, {QStringLiteral("7/string/0/x/0")});
        add("nothing to remove is still success", {}, [](ConfigQuery &q) { return q.removeInt(v); },
            {});
        // %1 takes the type name. These are the rows left when station 7's row is gone from the
        // four that rowsOf() builds.
        const QStringList shared{QStringLiteral("0/%1/1/NULL/0"), QStringLiteral("12/%1/1/NULL/0"),
                                 QStringLiteral("255/%1/1/NULL/0")};
        const auto sharedOf = [&shared](const QString &type) {
            QStringList out;
            for (const QString &s : shared)
                out << s.arg(type);
            return out;
        };
        const auto rowsOf = [](const QString &type) {
            return ConfigRows{row(type, 0, 1), row(type, 7, 1), row(type, 12, 1),
                              row(type, 255, 1)};
        };
        // The text serves both as row type and as part of the test's tag, so it must be spelled as
        // the store writes the type.
        const std::pair<const char *, Op> removers[] = {
            {"int", [](ConfigQuery &q) { return q.removeInt(v); }},
            {"long", [](ConfigQuery &q) { return q.removeLong(v); }},
            {"float", [](ConfigQuery &q) { return q.removeFloat(v); }},
            {"bool", [](ConfigQuery &q) { return q.removeBool(v); }},
            {"char", [](ConfigQuery &q) { return q.removeChar(v); }},
            {"string", [](ConfigQuery &q) { return q.removeString(v); }},
        };
        for (const auto &[type, op] : removers) {
            const QString t = QString::fromLatin1(type);
            QTest::addRow("%s: only the station's row", type)
                << rowsOf(t) << op << true << sharedOf(t);
        }
        // The forced row goes although it is a string and the others are ints: removeForced()
        // takes no account of the type. The flag extends the removal to the default row, never to
        // the station's own.
        add("forced only", {row(I, 0, 1), row(I, 7, 2), row(S, 255, 3)},
            does([](ConfigQuery &q) { q.removeForced(v, false); }),
            {QStringLiteral("0/int/1/NULL/0"), QStringLiteral("7/int/2/NULL/0")});
        add("forced and default", {row(I, 0, 1), row(I, 7, 2), row(S, 255, 3)},
            does([](ConfigQuery &q) { q.removeForced(v, true); }),
            {QStringLiteral("7/int/2/NULL/0")});
    }
    void removals() { check(); }

    void counters_data()
    {
        addColumns();
        // The arguments are captured by copy because they are gone when the operation runs. Past a
        // positive max the count wraps: 8 + 3 = 11 with max 9 gives 11 - 9 = 2 when counting from
        // one, 11 - 10 = 1 when counting from zero.
        const auto inc = [](int delta, int max, bool fromOne) {
            return does([=](ConfigQuery &q) { q.incrementInt(v, delta, max, fromOne); });
        };
        const auto own = [](int n) {
            return QStringList{QStringLiteral("7/int/%1/NULL/0").arg(n)};
        };
        add("9 max 9 wraps to 1", {row(I, 7, 9)}, inc(1, 9, true), own(1));
        add("9 max 9 wraps to 0", {row(I, 7, 9)}, inc(1, 9, false), own(0));
        add("8 max 9 from one", {row(I, 7, 8)}, inc(1, 9, true), own(9));
        add("8 max 9 from zero", {row(I, 7, 8)}, inc(1, 9, false), own(9));
        add("8 + 3 max 9 from one", {row(I, 7, 8)}, inc(3, 9, true), own(2));
        add("8 + 3 max 9 from zero", {row(I, 7, 8)}, inc(3, 9, false), own(1));
        add("max 0 has no bound", {row(I, 7, 100)}, inc(1, 0, true), own(101));
        add("negative max has no bound", {row(I, 7, 100)}, inc(5, -1, false), own(105));
        add("negative delta", {row(I, 7, 5)}, inc(-1, 9, true), own(4));
        // The new row starts at 0: neither the delta is added nor does counting from one raise it
        // to 1.
        add("no int row creates the station's 0", {}, inc(1, 9, true), own(0));
        // All three rows end with the forced row's result, 10 + 1 = 11. The station's own 3 + 1 =
        // 4 does not survive, and the default row follows too.
        add("station and forced rows both counted", {row(I, 0, 2), row(I, 7, 3), row(I, 255, 10)},
            inc(1, 0, false),
            {QStringLiteral("0/int/11/NULL/0"), QStringLiteral("7/int/11/NULL/0"),
             QStringLiteral("255/int/11/NULL/0")});
        // The station's 3 + 1 = 4 is within the bound, the forced 9 + 1 = 10 is not and wraps to
        // 1, which both rows then hold.
        add("bound tested per row", {row(I, 7, 3), row(I, 255, 9)}, inc(1, 9, true),
            {QStringLiteral("7/int/1/NULL/0"), QStringLiteral("255/int/1/NULL/0")});
        add("other station untouched", {row(I, 7, 1), row(I, 12, 5)}, inc(1, 0, false),
            {QStringLiteral("7/int/2/NULL/0"), QStringLiteral("12/int/5/NULL/0")});
        const QString L = QStringLiteral("long");
        add("long counter wraps", {row(L, 7, 9)},
            does([](ConfigQuery &q) { q.incrementLong(v, 1, 9, true); }),
            {QStringLiteral("7/long/1/NULL/0")});
        add("long station and forced", {row(L, 7, 3), row(L, 255, 10)},
            does([](ConfigQuery &q) { q.incrementLong(v, 1, 0, false); }),
            {QStringLiteral("7/long/11/NULL/0"), QStringLiteral("255/long/11/NULL/0")});
    }
    void counters() { check(); }

    void promotion_data()
    {
        addColumns();
        const Op force = does([](ConfigQuery &q) { q.forceForAll(v); });
        // The whole row is copied, including the int and text columns that a float does not use.
        add("station row copied to forced",
            {row(QStringLiteral("float"), 7, 4, QStringLiteral("t"), 0.1)}, force,
            {QStringLiteral("7/float/4/t/0.1"), QStringLiteral("255/float/4/t/0.1")});
        add("default row copied, NULL text kept", {row(I, 0, 5)}, force,
            {QStringLiteral("0/int/5/NULL/0"), QStringLiteral("255/int/5/NULL/0")});
        // The forced row wins over the station's own, so the own value 1 is not promoted over it.
        add("forced row already applies", {row(I, 7, 1), row(S, 255, 9, QStringLiteral("f"))},
            force, {QStringLiteral("7/int/1/NULL/0"), QStringLiteral("255/string/9/f/0")});
        add("nothing applies, nothing written", {row(I, 12, 4)}, force,
            {QStringLiteral("12/int/4/NULL/0")});
        // Not wrapped in does(), which would replace the answer under test with true.
        const Op forced = [](ConfigQuery &q) { return q.isForced(v); };
        add("forced string", {row(S, 255)}, forced, {QStringLiteral("255/string/0/NULL/0")});
        add("forced float", {row(QStringLiteral("float"), 255)}, forced,
            {QStringLiteral("255/float/0/NULL/0")});
        add("shared default only", {row(I, 0), row(I, 7)}, forced,
            {QStringLiteral("0/int/0/NULL/0"), QStringLiteral("7/int/0/NULL/0")}, false);
    }
    void promotion() { check(); }

    // A write through an existing forced row, or a promotion, is what every station reads.
    void seenByEveryStation()
    {
        // Station 12 has its own 4, so reading 5 there shows that the forced row takes precedence.
        QVERIFY(
            ConfigTest::insert({row(I, 255, 1), row(I, 12, 4), row(S, 9, 0, QStringLiteral("s"))}));
        hostId = 7;
        ConfigQuery().setInt(v, 5);
        hostId = 12;
        QCOMPARE(ConfigQuery().getInt(v, -1), 5);

        // init() does not run between the two halves of one test, so the table is emptied by hand.
        QVERIFY(ConfigTest::clear());
        QVERIFY(ConfigTest::insert({row(S, 7, 0, QStringLiteral("mine"))}));
        hostId = 7;
        ConfigQuery().forceForAll(v);
        hostId = 12;
        // Station 12 has no row of its own here; "mine" can only come from the promoted copy, and
        // "DEF" would show that there is none.
        QCOMPARE(ConfigQuery().getString(v, QStringLiteral("DEF")), QStringLiteral("mine"));
    }

    // Names and values with quotes, backslashes and SQL reach only the row of that exact name.
    void exactNames()
    {
        // Pasted unescaped between double quotes in SQL, this name would end the literal and add a
        // condition that is true for all rows. The value below would likewise set var_int to 9,
        // where the expected row has 0.
        const QString odd = QStringLiteral("a\"b\\'c\" OR \"1\"=\"1");
        const QString value = QStringLiteral("x\", var_int = \"9");
        // Two bystanders: a row of "v", and one named "a", the part of the odd name before its
        // first quote.
        QVERIFY(ConfigTest::insert({row(I, 7, 1), row(I, 255, 1, {}, 0, QStringLiteral("a"))}));
        hostId = 7;
        ConfigQuery q;
        q.setString(odd, value);
        QCOMPARE(ConfigTest::rowsOf(odd),
                 QStringList{QStringLiteral("7/string/0/%1/0").arg(value)});
        QCOMPARE(q.getString(odd, QString()), value);
        q.forceForAll(odd);
        QVERIFY(q.isForced(odd));
        // Only string rows of this name exist here, so the increment leaves the station an int row
        // instead, which removeInt() can then remove. The forced copy is left to removeForced().
        q.incrementInt(odd, 1, 0, false);
        QVERIFY(q.removeInt(odd));
        q.removeForced(odd, true);
        QCOMPARE(ConfigTest::rowsOf(odd), QStringList());
        QCOMPARE(ConfigTest::rowsOf(v), QStringList{QStringLiteral("7/int/1/NULL/0")});
        // Counts the whole table: both bystanders remain and nothing was written under a third
        // name.
        QCOMPARE(ConfigTest::rowCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestConfigWrite)
#include "tst_configwrite.moc"

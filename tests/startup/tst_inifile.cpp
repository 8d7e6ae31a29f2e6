/*
 * Checks how database settings are read from ini text, written back, scrambled and masked for
 * display. Data slots supply rows of input and expected values, and the matching test slots feed
 * them to the functions of startup/inifile.h. Reading goes line by line into one DbParams, so
 * values build up on top of its defaults. The tests share only a constant key, which both the
 * scrambling and the unscrambling side must use.
 */
#include "startup/inifile.h"

#include <QTest>

namespace {
// The password "}{M7k7W" in the rows below is worked out for this key: '}' (125) with 'K' (75)
// gives 104, rem 80 = 24, + 48 = 72 'H', and so on up to "Host=x1". With another key those rows
// would still pass but no longer test a key name inside a password.
const QString key = QStringLiteral("KtVmRqZpLdWsNb");

// Takes its own copy because scrambleText changes the text in place.
QString scrambled(QString text)
{
    scrambleText(text, key, true);
    return text;
}
} // namespace

// QTest runs a slot once for each row of its _data twin, and canonicalForm, which has none, once.
// Q_OBJECT in a .cpp file is why the moc output is included at the end.
class TestIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void scrambleKnownValues_data();
    void scrambleKnownValues();
    void roundTrip_data();
    void roundTrip();
    void canonicalForm();
    void driverMapping_data();
    void driverMapping();
    void echoMasksThePassword_data();
    void echoMasksThePassword();
};

void TestIniFile::parse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected"); // driver, host, database, user, password

    // What a DbParams holds before any line is read; a row repeats these values for the keys its
    // content leaves out.
    const QStringList defaults = {QStringLiteral("QMYSQL3"), QStringLiteral("192.168.160.2"),
                                  QStringLiteral("torvextest"), QStringLiteral("root"), QString()};
    QTest::newRow("empty file") << QByteArray() << defaults;
    // All five values differ from the defaults, so a key that was ignored would show. The file has
    // Database before Host, the expected list the reverse.
    QTest::newRow("canonical")
        << QByteArray("Driver=QMYSQL\nDatabase=shop\nHost=10.0.0.1\nUserName=till\nPassword=" +
                      scrambled(QStringLiteral("secret")).toLatin1() + "\n")
        << QStringList{QStringLiteral("QMYSQL"), QStringLiteral("10.0.0.1"), QStringLiteral("shop"),
                       QStringLiteral("till"), QStringLiteral("secret")};
    QTest::newRow("keys in any case and order, comments kept out")
        << QByteArray("# station ini\nhost=h1\nDATABASE=d1\n[section]\nusername=u1\n")
        << QStringList{QStringLiteral("QMYSQL3"), QStringLiteral("h1"), QStringLiteral("d1"),
                       QStringLiteral("u1"), QString()};
    // The value starts right after the '=' and is not trimmed at either end.
    QTest::newRow("leading blanks kept")
        << QByteArray("Host=  spaced \n")
        << QStringList{QStringLiteral("QMYSQL3"), QStringLiteral("  spaced "),
                       QStringLiteral("torvextest"), QStringLiteral("root"), QString()};
    QTest::newRow("last one wins")
        << QByteArray("Host=first\nHost=second\n")
        << QStringList{QStringLiteral("QMYSQL3"), QStringLiteral("second"),
                       QStringLiteral("torvextest"), QStringLiteral("root"), QString()};
    // Both keys are found in the one line: Host takes "a Database=b", and Database still gets "b".
    QTest::newRow("key anywhere; first key runs to the end of the line")
        << QByteArray("xxHost=a Database=b\n")
        << QStringList{QStringLiteral("QMYSQL3"), QStringLiteral("a Database=b"),
                       QStringLiteral("b"), QStringLiteral("root"), QString()};
    // The line reads "Password=Host=x1", yet the host must keep its default: unlike the row above,
    // nothing after Password= counts as a key.
    QTest::newRow("other key after the password's own")
        << QByteArray("Password=" + scrambled(QStringLiteral("}{M7k7W")).toLatin1() + "\n")
        << QStringList{QStringLiteral("QMYSQL3"), QStringLiteral("192.168.160.2"),
                       QStringLiteral("torvextest"), QStringLiteral("root"),
                       QStringLiteral("}{M7k7W")};
    QTest::newRow("windows line ends")
        << QByteArray("Host=h\r\nUserName=u\r\n")
        << QStringList{QStringLiteral("QMYSQL3"), QStringLiteral("h"), QStringLiteral("torvextest"),
                       QStringLiteral("u"), QString()};
    // The length is given because the content starts with a zero byte, which would otherwise end
    // it at once and repeat the empty file row. It must be recounted when the bytes change.
    QTest::newRow("binary garbage")
        << QByteArray("\x00\xff\xfe\x01garbage\x00\n\x80\x81", 15) << defaults;
}

void TestIniFile::parse()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    DbParams p;
    // A closing newline leaves an empty last piece, and an empty file gives one empty piece, so
    // parseIniLine must accept an empty line.
    for (QByteArray line : content.split('\n')) {
        // Without this the host of the Windows row would be "h\r", since values run to the end of
        // the line.
        if (line.endsWith('\r'))
            line.chop(1);
        parseIniLine(line, p, key);
    }
    QCOMPARE((QStringList{p.driver, p.host, p.database, p.user, p.password}), expected);
}

void TestIniFile::scrambleKnownValues_data()
{
    QTest::addColumn<QString>("clear");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // ((k + p - 96) rem 80) + 48 with k = 'A' (65): '0' (48) -> 17 + 48 = 65 'A'.
    QTest::newRow("digit") << QStringLiteral("0") << QStringLiteral("AAAAAAAAAAAAAA")
                           << QStringLiteral("A");
    // 'z' (122) + 'z' (122) - 96 = 148, rem 80 = 68, + 48 = 116 't'.
    QTest::newRow("wraps") << QStringLiteral("z") << QStringLiteral("zzzzzzzzzzzzzz")
                           << QStringLiteral("t");
    // A blank (32) with 'A': 65 + 32 - 96 = 1 -> 49 '1'.
    QTest::newRow("blank") << QStringLiteral(" ") << QStringLiteral("AAAAAAAAAAAAAA")
                           << QStringLiteral("1");
    // The key repeats every 14 characters.
    QTest::newRow("key position") << QStringLiteral("000000000000000")
                                  << QStringLiteral("ABBBBBBBBBBBBB")
                                  << QStringLiteral("ABBBBBBBBBBBBBA");
}

void TestIniFile::scrambleKnownValues()
{
    QFETCH(QString, clear);
    // Hides the file's constant of the same name, so that each row is scrambled with its own key.
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QString text = clear;
    scrambleText(text, key, true);
    QCOMPARE(text, expected);
}

void TestIniFile::roundTrip_data()
{
    QTest::addColumn<QString>("clear");
    QTest::addColumn<bool>("restored");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("letters and digits") << QStringLiteral("Secret42") << true;
    QTest::newRow("punctuation 48..127") << QStringLiteral(":;<=>?@[\\]^_`{|}~") << true;
    // 36 characters, so the key of 14 starts over twice.
    QTest::newRow("long") << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789") << true;
    // Scrambled, it reads "Host=x1".
    QTest::newRow("scrambles to a key name") << QStringLiteral("}{M7k7W") << true;
    // A blank (32) and 'p' (112) lie 80 apart and scramble to the same character, so the blank
    // cannot be told from a 'p' afterwards.
    QTest::newRow("blank") << QStringLiteral("pass word") << false;
    QTest::newRow("accented") << QStringLiteral("caff\u00e8") << false;
    QTest::newRow("outside latin-1") << QStringLiteral("\u20ac") << false;
}

void TestIniFile::roundTrip()
{
    QFETCH(QString, clear);
    QFETCH(bool, restored);
    QString text = clear;
    scrambleText(text, key, true);
    QCOMPARE(text.size(), clear.size());
    for (QChar c : text) {
        // The scrambled text is stored as Latin-1, where a character above 255 would be lost.
        QVERIFY(c.unicode() <= 255);
        if (restored)
            QVERIFY(c.unicode() >= 48 && c.unicode() <= 127);
    }
    scrambleText(text, key, false);
    // Works both ways: a row marked false fails if its text does come back.
    QCOMPARE(text == clear, restored);
}

void TestIniFile::canonicalForm()
{
    DbParams p;
    p.driver = QStringLiteral("QMYSQL3");
    p.database = QStringLiteral("db");
    p.host = QStringLiteral("h");
    p.user = QStringLiteral("u");
    p.password = QString();
    QCOMPARE(canonicalIni(p, key),
             QByteArray("Driver=QMYSQL3\nDatabase=db\nHost=h\nUserName=u\nPassword=\n"));

    for (const char *password : {"Pw0rd", "}{M7k7W"}) {
        p.password = QLatin1String(password);
        const QByteArray ini = canonicalIni(p, key);
        QVERIFY(!ini.contains(password));
        // Starts from the defaults, so the password and host compared below can only match by way
        // of the ini text.
        DbParams back;
        for (const QByteArray &line : ini.split('\n'))
            parseIniLine(line, back, key);
        // A key inside the scrambled password ("Password=Host=x1") stays part of it.
        QCOMPARE(back.password, p.password);
        // Would be "x1" if the Host= inside the second password were taken for a key.
        QCOMPARE(back.host, p.host);
    }
}

// Only the old name is translated, in either case; reading and writing the ini leave it as it
// stands.
void TestIniFile::driverMapping_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("qt");
    QTest::newRow("old name") << QStringLiteral("QMYSQL3") << QStringLiteral("QMYSQL");
    QTest::newRow("old name, lower case") << QStringLiteral("qmysql3") << QStringLiteral("QMYSQL");
    QTest::newRow("current name") << QStringLiteral("QMYSQL") << QStringLiteral("QMYSQL");
    QTest::newRow("other") << QStringLiteral("QMARIADB") << QStringLiteral("QMARIADB");
    QTest::newRow("unknown kept") << QStringLiteral("NOPE") << QStringLiteral("NOPE");
}

void TestIniFile::driverMapping()
{
    QFETCH(QString, ini);
    QFETCH(QString, qt);
    QCOMPARE(qtDriverName(ini), qt);
}

void TestIniFile::echoMasksThePassword_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("echo");
    // Five characters long, but masked by eight stars like the seven of "Host=x1" below, so the
    // echo does not give away the length.
    const QByteArray secret = scrambled(QStringLiteral("Pw0rd")).toLatin1();
    QTest::newRow("scrambled password") << "Password=" + secret << QByteArray("Password=********");
    QTest::newRow("key in another case") << "PASSWORD=" + secret << QByteArray("PASSWORD=********");
    QTest::newRow("after another key")
        << "Host=10.0.0.1 password=" + secret << QByteArray("Host=10.0.0.1 password=********");
    QTest::newRow("a key inside the password stays hidden")
        << QByteArray("Password=Host=x1") << QByteArray("Password=********");
    // No stars here, so the echo shows that no password is set.
    QTest::newRow("empty password") << QByteArray("Password=") << QByteArray("Password=");
    QTest::newRow("other line") << QByteArray("Host=10.0.0.1") << QByteArray("Host=10.0.0.1");
    // The word alone is not a key: no '=' follows it, and the line stays whole.
    QTest::newRow("comment") << QByteArray("; the password of the till")
                             << QByteArray("; the password of the till");
}

void TestIniFile::echoMasksThePassword()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, echo);
    QCOMPARE(maskedForEcho(line), echo);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"

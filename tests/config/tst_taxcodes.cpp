// The check characters of Italian fiscal codes and VAT numbers.

#include "config/taxcodes.h"

#include <QTest>

// Both checks are plain functions of a string, so the tests need no setup. Most invalid rows
// differ from a valid one in a single respect, so that a failure points at one rule.
class TestTaxCodes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Valid codes computed by the published check-character algorithm, and mutations of them.
    void fiscalCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        const auto add = [](const char *tag, const QString &code, bool valid) {
            QTest::newRow(tag) << code << valid;
        };
        add("RSSMRA80A01H501U", QStringLiteral("RSSMRA80A01H501U"), true);
        add("BNCGVN75L52F205C", QStringLiteral("BNCGVN75L52F205C"), true);
        add("VRDLGU85T10L219C", QStringLiteral("VRDLGU85T10L219C"), true);
        add("MRTMTT91D08F205J", QStringLiteral("MRTMTT91D08F205J"), true);
        add("BNCLRI80A01H501H", QStringLiteral("BNCLRI80A01H501H"), true);
        // Letters stand in the digit positions, as the scheme allows for telling apart people
        // whose codes would coincide. They count with their own values, so the check letter
        // differs too.
        add("letters for digits", QStringLiteral("RSSMRALPALMHLNLF"), true);
        add("lower case", QStringLiteral("rssmra80a01h501u"), true);
        add("mixed case", QStringLiteral("RssMra80a01H501u"), true);
        // The first code with another check letter: its characters sum to 98, and 98 mod 26 = 20
        // is U, while A would need 0.
        add("wrong check letter", QStringLiteral("RSSMRA80A01H501A"), false);
        add("digit as check", QStringLiteral("RSSMRA80A01H5010"), false);
        add("sign as check", QStringLiteral("RSSMRA80A01H501-"), false);
        add("15 characters", QStringLiteral("RSSMRA80A01H501"), false);
        // The first 16 characters are a valid code, so only the length can reject it.
        add("17 characters", QStringLiteral("RSSMRA80A01H501UU"), false);
        add("blank inside", QStringLiteral("RSSMRA80 01H501U"), false);
        add("sign inside", QStringLiteral("RSSMRA80A01H5-1U"), false);
        add("dotless i for I", QStringLiteral("BNCLR\u013180A01H501H"), false);
        add("accented letter", QStringLiteral("RSSMR\u00c080A01H501U"), false);
        add("empty", QString(), false);
    }

    void fiscalCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QCOMPARE(isValidFiscalCode(code), valid);
    }

    void vatNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        const auto add = [](const char *tag, const QString &number, bool valid) {
            QTest::newRow(tag) << number << valid;
        };
        // Digits in odd places add up to 20; those in even places, doubled and less 9 when above
        // 9, to 23. The check digit fills 43 up to 50: 7.
        add("01234567897", QStringLiteral("01234567897"), true);
        add("12345678903", QStringLiteral("12345678903"), true);
        add("07703120969", QStringLiteral("07703120969"), true);
        add("12897650995", QStringLiteral("12897650995"), true);
        // The sum is 1 + 9 = 10. Taking 10 minus the last digit of the sum would give 10 here,
        // which must become 0.
        add("sum a multiple of 10: check 0", QStringLiteral("10000000090"), true);
        add("same, check 1", QStringLiteral("10000000091"), false);
        add("wrong check digit", QStringLiteral("01234567890"), false);
        add("10 characters", QStringLiteral("0123456789"), false);
        // A valid number with one digit more, so a check of the first eleven alone would accept
        // it.
        add("12 characters", QStringLiteral("012345678970"), false);
        add("blank", QStringLiteral("0123456789 "), false);
        add("letter", QStringLiteral("0123456789A"), false);
        add("sign", QStringLiteral("01234-67897"), false);
        // Eleven characters that a number parser would read as 1234567897, so each character has
        // to be tested as a digit.
        add("leading plus", QStringLiteral("+1234567897"), false);
        // The valid 01234567897 in Arabic-Indic digits, which QChar::isDigit() accepts; only 0 to
        // 9 in ASCII may pass.
        add("non-ASCII digits",
            QStringLiteral("\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669\u0667"),
            false);
        add("empty", QString(), false);
    }

    void vatNumber()
    {
        QFETCH(QString, number);
        QFETCH(bool, valid);
        QCOMPARE(isValidVatNumber(number), valid);
    }
};

QTEST_GUILESS_MAIN(TestTaxCodes)
#include "tst_taxcodes.moc"

#include "taxcodes.h"

#include <QChar>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool isAsciiUpper(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

} // namespace

bool isValidFiscalCode(const QString &code)
{
    // Values of the characters in odd positions, for A..Z; digits count as A..J.
    static const int oddValue[26] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                                     20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
    if (code.size() != 16)
        return false;
    // Only ASCII letters are folded: a full Unicode upper-casing would turn signs such as the
    // dotless i into Latin letters (or change the length) and let them pass.
    QString upper = code;
    for (QChar &c : upper) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    int sum = 0;
    for (int i = 0; i < 15; ++i) {
        const QChar c = upper.at(i);
        int index; // 0..25: digits as 0..9, letters A..Z as 0..25
        if (isAsciiDigit(c))
            index = c.unicode() - '0';
        else if (isAsciiUpper(c))
            index = c.unicode() - 'A';
        else
            return false;
        sum += (i % 2 == 0) ? oddValue[index] : index;
    }
    return upper.at(15) == QChar(static_cast<char16_t>(u'A' + sum % 26));
}

bool isValidVatNumber(const QString &number)
{
    if (number.size() != 11)
        return false;
    for (QChar c : number) {
        if (!isAsciiDigit(c))
            return false;
    }
    int sum = 0;
    for (int i = 0; i < 10; ++i) {
        int d = number.at(i).unicode() - '0';
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    const int check = (10 - sum % 10) % 10;
    return number.at(10).unicode() - '0' == check;
}

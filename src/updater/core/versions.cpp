#include "versions.h"

#include <QRegularExpression>

#include <array>

namespace {

// major "." minor "-" revision; a part that is missing or not a number is 0
std::array<int, 3> versionParts(const QString &v)
{
    const QString major = v.section(QLatin1Char('.'), 0, 0);
    const QString minor = v.section(QLatin1Char('.'), 1, 1).section(QLatin1Char('-'), 0, 0);
    const QString revision = v.section(QLatin1Char('-'), 1, 1);
    // toInt() yields 0 for text that does not convert
    return {major.toInt(nullptr, 10), minor.toInt(nullptr, 10), revision.toInt(nullptr, 10)};
}

} // namespace

bool isOlderVersion(const QString &a, const QString &b)
{
    return versionParts(a) < versionParts(b);
}

bool isVersionText(const QString &text)
{
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+\\.[0-9]+-[0-9]+")));
    return shape.match(text).hasMatch();
}

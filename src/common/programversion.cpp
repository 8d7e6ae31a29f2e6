/*
 * Both strings are put together at compile time from TORVEX_VERSION.
 */
#include "programversion.h"

QByteArray programVersion()
{
    return QByteArrayLiteral(TORVEX_VERSION);
}

QByteArray userAgent()
{
    // Adjacent literals are joined, so TORVEX_VERSION must be a string literal.
    return QByteArrayLiteral("torvex-upgrade/" TORVEX_VERSION);
}

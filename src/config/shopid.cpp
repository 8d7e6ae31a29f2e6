#include "shopid.h"

#include "configquery.h"

#include <QRandomGenerator>

QString shopId()
{
    // 256 random bits as lowercase hex: no two shops meet by chance.
    QByteArray candidate(32, '\0');
    QRandomGenerator::system()->generate(candidate.begin(), candidate.end());
    return ConfigQuery()
        .sharedString(QLatin1String(shopIdName), QString::fromLatin1(candidate.toHex()))
        .trimmed();
}

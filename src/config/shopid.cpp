#include "shopid.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// 128 random bits as lowercase hex: no two shops meet by chance.
QString freshValue()
{
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    return QStringLiteral("%1%2")
        .arg(bits[0], 16, 16, QLatin1Char('0'))
        .arg(bits[1], 16, 16, QLatin1Char('0'));
}

} // namespace

QString shopId()
{
    const QSqlDatabase db =
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    if (!db.isOpen())
        return QString();
    QSqlQuery query(db);
    // Insert-if-absent, then read back: whoever came first, every till reads the same row.
    if (query.prepare(QStringLiteral("INSERT IGNORE INTO config (var_name, host, var_type, "
                                     "var_char) VALUES ('ShopId', 0, 'string', ?)"))) {
        query.addBindValue(freshValue());
        (void)query.exec();
    }
    if (!query.prepare(
            QStringLiteral("SELECT var_char FROM config WHERE var_name = 'ShopId' AND host = 0")) ||
        !query.exec() || !query.next())
        return QString();
    return query.value(0).toString().trimmed();
}

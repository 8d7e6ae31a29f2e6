#pragma once

// Rows of the config table for the store's tests: seeded through a prepared statement (names
// and texts arrive exactly as written) and read back in a compact, comparable form.

#include "support/testdb.h"

#include <QList>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>
#include <QVariant>

struct ConfigRow
{
    QString name;
    QString type;
    uint host = 0;
    int number = 0;             // var_int
    QVariant text = QVariant(); // var_char; invalid = NULL
    double real = 0;            // var_float
};
Q_DECLARE_METATYPE(ConfigRow)
using ConfigRows = QList<ConfigRow>;

namespace ConfigTest {

// A row of the variable "v" unless another name is given.
inline ConfigRow row(const QString &type, uint host, int number = 0, const QVariant &text = {},
                     double real = 0, const QString &name = QStringLiteral("v"))
{
    return ConfigRow{name, type, host, number, text, real};
}

// Drops and creates `dbName`, opens it as the default connection; false when the private
// server is missing (callers QSKIP) or the database cannot be made.
inline bool openFresh(const QString &dbName)
{
    if (!TestDb::available())
        return false;
    return TestDb::createDatabase(dbName) && TestDb::openDefault(dbName);
}

inline bool clear()
{
    return TestDb::exec(QStringLiteral("DELETE FROM config; DELETE FROM db_version"));
}

inline bool insert(const ConfigRows &rows)
{
    for (const ConfigRow &r : rows) {
        QSqlQuery q;
        q.prepare(QStringLiteral("INSERT INTO config (var_name, var_type, host, var_int, var_char, "
                                 "var_float) VALUES (?, ?, ?, ?, ?, ?)"));
        q.addBindValue(r.name);
        q.addBindValue(r.type);
        q.addBindValue(r.host);
        q.addBindValue(r.number);
        q.addBindValue(r.text.isValid() ? r.text : QVariant(QMetaType::fromType<QString>()));
        q.addBindValue(r.real);
        if (!q.exec())
            return false;
    }
    return true;
}

// All rows of `name` as "host/type/int/text/float", ordered by host; text NULL shows as NULL.
inline QStringList rowsOf(const QString &name)
{
    QStringList out;
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT host, var_type, var_int, var_char, var_float FROM config "
                             "WHERE var_name = ? ORDER BY host"));
    q.addBindValue(name);
    if (!q.exec())
        return {QStringLiteral("<query failed>")};
    while (q.next()) {
        const QString text = q.value(3).isNull() ? QStringLiteral("NULL") : q.value(3).toString();
        out << QStringLiteral("%1/%2/%3/%4/%5")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), text,
                        QString::number(q.value(4).toDouble()));
    }
    return out;
}

inline int rowCount()
{
    QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM config"));
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace ConfigTest

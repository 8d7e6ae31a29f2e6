#pragma once

// The database of a bench program that runs the window: bench/run's private MariaDB, named by
// BENCH_DB_PORT and BENCH_DB_NAME.

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <cstdio>

namespace bench {

// Opens the default connection on that database; false (and why on standard error, under
// program's name) when it is not given or does not open.
inline bool openDatabase(const char *program)
{
    const int port = qEnvironmentVariableIntValue("BENCH_DB_PORT");
    const QString name = qEnvironmentVariable("BENCH_DB_NAME");
    if (port <= 0 || name.isEmpty())
        return false;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(port);
    db.setUserName(QStringLiteral("root"));
    db.setDatabaseName(name);
    if (!db.open()) {
        std::fprintf(stderr, "%s: database: %s\n", program, qPrintable(db.lastError().text()));
        return false;
    }
    return true;
}

} // namespace bench

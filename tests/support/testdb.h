#pragma once

#include <QString>

// The private MariaDB that the CTest fixture starts for a test run (scripts/private-mariadb).
namespace TestDb {

// True when the fixture's server answers; tests QSKIP otherwise.
bool available();
int port();
QString socketPath();

// Points the client library's defaults (MYSQL_TCP_PORT, MYSQL_UNIX_PORT) at the private
// server, so a connection that names no port reaches it. Effective only before the first
// connection of the process.
void pointClientAtServer();

// Drops and creates database `name` with sql/schema.sql. Uses a connection of its own.
// Also points the client library at the server (it reads its default port only once, so
// this must come before the first connection of the process).
bool createDatabase(const QString &name);

// All a test's own database needs: the client pointed at the server, database `name` made
// afresh and opened as the default connection.
bool useFresh(const QString &name);

// Opens the default connection on database `name` of the private server.
bool openDefault(const QString &name);
void closeDefault();

// Runs statements (separated by ';') on the default connection; false at the first failure.
bool exec(const QString &statements);

// The lines of an ini file naming the private server and database `name`.
QByteArray iniFor(const QString &name, const QByteArray &driver = "QMYSQL3");

} // namespace TestDb

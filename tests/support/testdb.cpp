/*
 * Connects tests to a database server whose port and socket path are read from files in a fixture
 * directory, and builds databases there from the schema. useFresh() sets the client's environment
 * variables, creates the database over a short-lived connection of its own, then opens it as the
 * default connection, which exec() uses. The environment has to be set before the process first
 * connects.
 */
#include "testdb.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtDebug>

namespace {

// Returns the first line only. A file that cannot be opened gives a null string, which port()
// turns into 0 and available() into false.
QString readLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine()).trimmed();
}

QString fixtureDir()
{
    return QStringLiteral(TORVEX_TESTDB_DIR);
}

bool runAll(QSqlDatabase db, const QString &statements)
{
    // The split ignores quotes and comments, so a ';' inside either one also ends a statement.
    const QStringList parts = statements.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        QString stmt;
        for (const QString &line : part.split(QLatin1Char('\n'))) {
            // Drops whole comment lines only; a comment after code on the same line stays in the
            // statement.
            if (!line.trimmed().startsWith(QLatin1String("--")))
                stmt += line + QLatin1Char('\n');
        }
        // A part with nothing but comments or blanks, such as the end of a script, is not sent.
        if (stmt.trimmed().isEmpty())
            continue;
        QSqlQuery q(db);
        // Stops at the first failure; statements already run are not rolled back here.
        if (!q.exec(stmt)) {
            qWarning() << "TestDb:" << stmt << q.lastError().text();
            return false;
        }
    }
    return true;
}

QSqlDatabase connectTo(const QString &connection, const QString &dbName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
    // The numeric address makes the client use TCP and the port below; "localhost" would make it
    // use the Unix socket.
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(TestDb::port());
    db.setUserName(QStringLiteral("root"));
    db.setDatabaseName(dbName);
    if (!db.open())
        qWarning() << "TestDb: cannot open" << dbName << db.lastError().text();
    // Returned even when opening failed, so callers check isOpen().
    return db;
}

} // namespace

namespace TestDb {

int port()
{
    return readLine(fixtureDir() + QStringLiteral("/port")).toInt();
}

QString socketPath()
{
    return readLine(fixtureDir() + QStringLiteral("/socket"));
}

bool available()
{
    return port() > 0;
}

void pointClientAtServer()
{
    qputenv("MYSQL_TCP_PORT", QByteArray::number(port()));
    qputenv("MYSQL_UNIX_PORT", socketPath().toLocal8Bit());
}

bool createDatabase(const QString &name)
{
    // The client library reads its default port once, at its first use.
    pointClientAtServer();
    // A unique name keeps addDatabase() from replacing a connection in use.
    const QString connection = QStringLiteral("testdb-admin-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        // The inner block destroys this handle before removeDatabase(), which requires that none
        // is left. No database is named because it may not exist yet; USE selects it later.
        QSqlDatabase db = connectTo(connection, QString());
        if (db.isOpen()) {
            QFile schema(QStringLiteral(TORVEX_SOURCE_DIR "/sql/schema.sql"));
            ok = schema.open(QIODevice::ReadOnly) &&
                 runAll(db, QStringLiteral("DROP DATABASE IF EXISTS `%1`;"
                                           "CREATE DATABASE `%1` CHARACTER SET utf8mb4;"
                                           "USE `%1`;")
                                    .arg(name) +
                                QString::fromUtf8(schema.readAll()));
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

bool openDefault(const QString &name)
{
    closeDefault();
    return connectTo(QLatin1String(QSqlDatabase::defaultConnection), name).isOpen();
}

void closeDefault()
{
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection))) {
        // Passing false fetches the connection without opening it, and the temporary handle is
        // gone before the removal.
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }
}

bool exec(const QString &statements)
{
    return runAll(QSqlDatabase::database(), statements);
}

QByteArray iniFor(const QString &name, const QByteArray &driver)
{
    // No port is written, so whoever connects from these lines depends on MYSQL_TCP_PORT.
    return "Driver=" + driver + "\nDatabase=" + name.toUtf8() +
           "\nHost=127.0.0.1\nUserName=root\nPassword=\n";
}

bool useFresh(const QString &name)
{
    pointClientAtServer();
    return createDatabase(name) && openDefault(name);
}

} // namespace TestDb

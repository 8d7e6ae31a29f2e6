#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>

// The query object of the configuration store: one query on the default database connection
// and the station's host id, copied from hostId when the object is made. Every name and value
// reaches the server as a bound parameter of a prepared statement.
class ConfigQuery
{
public:
    ConfigQuery();

    // Escaping of a text written as an SQL string literal: backslash, then ' and ".
    static QString escapeText(const QString &text);

    // Typed reads with the host precedence (255, own host, 0); the default when no row fits.
    bool exists(const QString &name);
    QString getType(const QString &name);
    int getInt(const QString &name, int def);
    int getLong(const QString &name, int def);
    float getFloat(const QString &name, float def);
    bool getBool(const QString &name, bool def);
    char getChar(const QString &name, char def);
    QString getString(const QString &name, const QString &def);

    // Typed writes: the shared rows that exist follow, the station's own row is replaced. False
    // when either statement failed (the reason is on the debug channel).
    bool setInt(const QString &name, int value);
    bool setLong(const QString &name, int value);
    bool setFloat(const QString &name, float value);
    bool setBool(const QString &name, bool value);
    bool setChar(const QString &name, char value);
    bool setString(const QString &name, const QString &value);

    bool removeInt(const QString &name);
    bool removeString(const QString &name);
    bool removeLong(const QString &name);
    bool removeFloat(const QString &name);
    bool removeBool(const QString &name);
    bool removeChar(const QString &name);

    void incrementInt(const QString &name, int delta, int max, bool fromOne);
    void incrementLong(const QString &name, int delta, int max, bool fromOne);

    void forceForAll(const QString &name);
    void removeForced(const QString &name, bool alsoDefault);
    bool isForced(const QString &name);

    // The shop-wide text of name, the same for every station: candidate goes in as the default
    // row (host 0) unless a row of that name and host is already there, whoever made it, and
    // what the shared rows hold (the forced before the default) is read back, so of two
    // stations making it at once both end with the one stored first. Empty when none could be
    // stored or read (or the shared row is of another type).
    QString sharedString(const QString &name, const QString &candidate);

    // Password digests and stored facts.
    void setPassword(const QString &name, const QString &password);
    bool checkPassword(const QString &name, const QString &password);
    bool isPasswordSet(const QString &name);
    QString getDbVersion(bool formatted);
    int getSetupAccessLevel();
    bool solvaneStartReached();

    int heldHostId() const { return m_hostId; }

private:
    // Runs the precedence SELECT of `columns` for `name` (type filter unless `type` is empty)
    // on m_query; true when a first row is there to read.
    bool selectApplying(const QString &columns, const QString &type, const QString &name);
    // The value column of the winning row of `type`; nothing when no row qualifies.
    std::optional<QVariant> readTyped(const QString &type, const QString &name);
    // Both statements of a write. `valueSql` is the placeholder expression for the value,
    // "?" or a server function around it (the password digest).
    bool writeTyped(const QString &type, const QString &name, const QVariant &value,
                    const QString &valueSql = QStringLiteral("?"));
    bool removeTyped(const QString &type, const QString &name);
    void incrementTyped(const QString &type, const QString &name, qint64 delta, qint64 max,
                        bool fromOne);
    bool run(const QString &sql, const QVariantList &values);
    QVariant boundHost() const;

    QSqlQuery m_query;
    int m_hostId;
};

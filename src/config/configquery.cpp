#include "configquery.h"

#include "common/globals.h"

#include <QDate>
#include <QSqlDriver>
#include <QStringList>

// Every statement of the store is prepared, and every name and value reaches the server as a
// bound parameter, so no text a caller passes can change what a statement does. Only column
// names (chosen from the fixed type table below) and the shared host ids 0 and 255 are part
// of the statement text. Failures are silent by design: reads fall back to the caller's
// default, writes leave the table as it was; nothing here is logged (passwords pass through).

namespace {

const QString kInt = QStringLiteral("int");
const QString kLong = QStringLiteral("long");
const QString kFloat = QStringLiteral("float");
const QString kBool = QStringLiteral("bool");
const QString kChar = QStringLiteral("char");
const QString kString = QStringLiteral("string");

// The column that holds the value of a variable of `type`.
QString valueColumn(const QString &type)
{
    if (type == kFloat)
        return QStringLiteral("var_float");
    if (type == kChar || type == kString)
        return QStringLiteral("var_char");
    return QStringLiteral("var_int");
}

// A null QString binds as SQL NULL; callers' texts are stored as texts, empty ones too.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// A missing number in a row read back is written as 0 (the columns' own default).
QVariant numberValue(const QVariant &v)
{
    return v.isNull() ? QVariant(0) : v;
}

} // namespace

ConfigQuery::ConfigQuery() : m_hostId(hostId) {}

QString ConfigQuery::escapeText(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return out;
}

// --- statement plumbing ------------------------------------------------------------------

bool ConfigQuery::run(const QString &sql, const QVariantList &values)
{
    // Without an open connection a statement can only fail; fail quietly.
    const QSqlDriver *driver = m_query.driver();
    if (!driver || !driver->isOpen() || driver->isOpenError())
        return false;
    if (!m_query.prepare(sql))
        return false;
    for (const QVariant &v : values)
        m_query.addBindValue(v);
    return m_query.exec();
}

// The host column is unsigned; the id goes there as the unsigned number of its bits.
QVariant ConfigQuery::boundHost() const
{
    return QVariant(static_cast<uint>(m_hostId));
}

bool ConfigQuery::selectApplying(const QString &columns, const QString &type, const QString &name)
{
    QString sql = QStringLiteral("SELECT %1 FROM config WHERE ").arg(columns);
    QVariantList values;
    if (!type.isEmpty()) {
        sql += QLatin1String("var_type = ? AND ");
        values << type;
    }
    sql += QLatin1String("var_name = ? AND host IN (?, 255, 0) ORDER BY host DESC LIMIT 1");
    values << textValue(name) << boundHost();
    return run(sql, values) && m_query.next();
}

std::optional<QVariant> ConfigQuery::readTyped(const QString &type, const QString &name)
{
    if (!selectApplying(valueColumn(type), type, name))
        return std::nullopt;
    return m_query.value(0);
}

bool ConfigQuery::writeTyped(const QString &type, const QString &name, const QVariant &value,
                             const QString &valueSql)
{
    const QString column = valueColumn(type);
    // The shared rows that exist follow the new value (and type); none is created here.
    const bool shared = run(QStringLiteral("UPDATE config SET var_type = ?, %1 = %2 "
                                           "WHERE var_name = ? AND host IN (255, 0)")
                                .arg(column, valueSql),
                            {type, value, textValue(name)});
    // The station's own row is replaced whole, whatever it held; done even when the first
    // statement failed.
    const bool own = run(
        QStringLiteral("REPLACE INTO config (var_name, host, var_type, %1) VALUES (?, ?, ?, %2)")
            .arg(column, valueSql),
        {textValue(name), boundHost(), type, value});
    return shared && own;
}

bool ConfigQuery::removeTyped(const QString &type, const QString &name)
{
    return run(
        QStringLiteral("DELETE FROM config WHERE var_type = ? AND var_name = ? AND host = ?"),
        {type, textValue(name), boundHost()});
}

void ConfigQuery::incrementTyped(const QString &type, const QString &name, qint64 delta, qint64 max,
                                 bool fromOne)
{
    // 64-bit so that the adjustment itself cannot overflow for extreme arguments.
    const qint64 wrap = (fromOne && max > 0) ? delta - max : delta - max - 1;
    // The bound test is made per row, on that row's old value, inside the one statement.
    run(QStringLiteral("UPDATE config SET var_int = "
                       "IF(? > 0 AND var_int + ? > ?, var_int + ?, var_int + ?) "
                       "WHERE var_type = ? AND var_name = ? AND host IN (?, 255, 0)"),
        {QVariant(max), QVariant(delta), QVariant(max), QVariant(wrap), QVariant(delta), type,
         textValue(name), boundHost()});
    const std::optional<QVariant> now = readTyped(type, name);
    writeTyped(type, name, now ? now->toInt() : 0);
}

// --- reads -------------------------------------------------------------------------------

bool ConfigQuery::exists(const QString &name)
{
    return selectApplying(QStringLiteral("var_int"), QString(), name);
}

QString ConfigQuery::getType(const QString &name)
{
    if (!selectApplying(QStringLiteral("var_type"), QString(), name))
        return QString();
    return m_query.value(0).toString();
}

int ConfigQuery::getInt(const QString &name, int def)
{
    const std::optional<QVariant> v = readTyped(kInt, name);
    return v ? v->toInt() : def;
}

int ConfigQuery::getLong(const QString &name, int def)
{
    const std::optional<QVariant> v = readTyped(kLong, name);
    return v ? v->toInt() : def;
}

float ConfigQuery::getFloat(const QString &name, float def)
{
    const std::optional<QVariant> v = readTyped(kFloat, name);
    return v ? static_cast<float>(v->toDouble()) : def;
}

bool ConfigQuery::getBool(const QString &name, bool def)
{
    const std::optional<QVariant> v = readTyped(kBool, name);
    return v ? v->toLongLong() != 0 : def;
}

char ConfigQuery::getChar(const QString &name, char def)
{
    const std::optional<QVariant> v = readTyped(kChar, name);
    if (!v)
        return def;
    const QString text = v->toString();
    if (text.isEmpty() || text.at(0).unicode() > 0xFF)
        return 0;
    return static_cast<char>(text.at(0).unicode());
}

QString ConfigQuery::getString(const QString &name, const QString &def)
{
    const std::optional<QVariant> v = readTyped(kString, name);
    return v ? v->toString() : def;
}

// --- writes, removals, counters ----------------------------------------------------------

bool ConfigQuery::setInt(const QString &name, int value)
{
    return writeTyped(kInt, name, value);
}

bool ConfigQuery::setLong(const QString &name, int value)
{
    return writeTyped(kLong, name, value);
}

bool ConfigQuery::setFloat(const QString &name, float value)
{
    // Sent in the "%f" text form (six decimals); the server converts it for the column.
    return writeTyped(kFloat, name, QString::asprintf("%f", static_cast<double>(value)));
}

bool ConfigQuery::setBool(const QString &name, bool value)
{
    return writeTyped(kBool, name, value ? 1 : 0);
}

bool ConfigQuery::setChar(const QString &name, char value)
{
    return writeTyped(kChar, name, QString(QLatin1Char(value)));
}

bool ConfigQuery::setString(const QString &name, const QString &value)
{
    return writeTyped(kString, name, textValue(value));
}

bool ConfigQuery::removeInt(const QString &name)
{
    return removeTyped(kInt, name);
}
bool ConfigQuery::removeString(const QString &name)
{
    return removeTyped(kString, name);
}
bool ConfigQuery::removeLong(const QString &name)
{
    return removeTyped(kLong, name);
}
bool ConfigQuery::removeFloat(const QString &name)
{
    return removeTyped(kFloat, name);
}
bool ConfigQuery::removeBool(const QString &name)
{
    return removeTyped(kBool, name);
}
bool ConfigQuery::removeChar(const QString &name)
{
    return removeTyped(kChar, name);
}

void ConfigQuery::incrementInt(const QString &name, int delta, int max, bool fromOne)
{
    incrementTyped(kInt, name, delta, max, fromOne);
}

void ConfigQuery::incrementLong(const QString &name, int delta, int max, bool fromOne)
{
    incrementTyped(kLong, name, delta, max, fromOne);
}

void ConfigQuery::forceForAll(const QString &name)
{
    if (!selectApplying(QStringLiteral("var_type, var_char, var_int, var_float"), QString(), name))
        return;
    const QVariantList values{textValue(name), m_query.value(0), m_query.value(1),
                              numberValue(m_query.value(2)), numberValue(m_query.value(3))};
    m_query.finish();

    QSqlQuery forced;
    if (!forced.prepare(QStringLiteral("REPLACE INTO config "
                                       "(var_name, host, var_type, var_char, var_int, var_float) "
                                       "VALUES (?, 255, ?, ?, ?, ?)")))
        return;
    for (const QVariant &v : values)
        forced.addBindValue(v);
    forced.exec();
}

void ConfigQuery::removeForced(const QString &name, bool alsoDefault)
{
    run(alsoDefault ? QStringLiteral("DELETE FROM config WHERE var_name = ? AND host IN (255, 0)")
                    : QStringLiteral("DELETE FROM config WHERE var_name = ? AND host = 255"),
        {textValue(name)});
}

bool ConfigQuery::isForced(const QString &name)
{
    return run(QStringLiteral("SELECT var_name FROM config WHERE host = 255 AND var_name = ?"),
               {textValue(name)}) &&
           m_query.next();
}

// --- passwords and stored facts ----------------------------------------------------------

void ConfigQuery::setPassword(const QString &name, const QString &password)
{
    // The server computes the digest; the clear password exists only as a bound parameter.
    writeTyped(kString, name, textValue(password), QStringLiteral("MD5(?)"));
}

bool ConfigQuery::checkPassword(const QString &name, const QString &password)
{
    const QVariant pw = textValue(password);
    if (!run(QStringLiteral("SELECT ENCRYPT(?, 'Wq'), MD5(?), var_char FROM config "
                            "WHERE var_type = 'string' AND var_name = ? AND host IN (?, 255, 0) "
                            "ORDER BY host DESC LIMIT 1"),
             {pw, pw, textValue(name), boundHost()}) ||
        !m_query.next())
        return false;
    const QString stored = m_query.value(2).toString();
    if (stored.isEmpty())
        return false;
    // A digest the server could not compute (NULL) matches nothing.
    const auto matches = [&stored](const QVariant &digest) {
        return !digest.isNull() && digest.toString() == stored;
    };
    return matches(m_query.value(0)) || matches(m_query.value(1));
}

bool ConfigQuery::isPasswordSet(const QString &name)
{
    const QString digest = getString(name, QString());
    // The digest of the empty password counts as no password.
    return !digest.isEmpty() && digest != QLatin1String("d41d8cd98f00b204e9800998ecf8427e");
}

QString ConfigQuery::getDbVersion(bool formatted)
{
    if (!run(QStringLiteral("SELECT version FROM db_version"), {}) || !m_query.next())
        return QString();
    const QString v = m_query.value(0).toString();
    if (!formatted)
        return v;
    return v.mid(0, 2) + QLatin1Char('.') + v.mid(2, 2) + QLatin1Char('-') + v.mid(4, 2);
}

int ConfigQuery::getSetupAccessLevel()
{
    const QString remote = qEnvironmentVariable("TVX_REMOTE_SETUP");
    if (!remote.isEmpty())
        return remote.toInt(nullptr, 10);
    return getInt(QStringLiteral("SetupAccessLevel"), 0);
}

bool ConfigQuery::solvaneStartReached()
{
    const QStringList fields =
        getString(QStringLiteral("FE_SolvaneInitialDate"), QString()).split(QLatin1Char('/'));
    const auto field = [&fields](int i) { return i < fields.size() ? fields.at(i).toInt() : 0; };
    QDate start(field(2), field(1), field(0));
    if (!start.isValid())
        start = QDate(2019, 1, 1);
    return QDate::currentDate() >= start;
}

QString ConfigQuery::sharedString(const QString &name, const QString &candidate)
{
    // One statement: the primary key (var_name, host) lets only the first insert stand; a later
    // one changes nothing, it does not fail.
    (void)run(QStringLiteral("INSERT INTO config (var_name, host, var_type, var_char) "
                             "VALUES (?, 0, 'string', ?) ON DUPLICATE KEY UPDATE host = host"),
              {textValue(name), textValue(candidate)});
    if (!run(QStringLiteral("SELECT var_char FROM config WHERE var_type = 'string' AND "
                            "var_name = ? AND host IN (255, 0) ORDER BY host DESC LIMIT 1"),
             {textValue(name)}) ||
        !m_query.next())
        return QString();
    return m_query.value(0).toString();
}

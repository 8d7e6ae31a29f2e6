/*
 * Reads the installation settings from an INI file into members, checked against one table of
 * keys. The constructor first notes whether an existing file can be read, then looks up every key
 * through the table; valueOf replaces a missing or out-of-range value by the default. A reading
 * problem is only recorded and does not stop construction, so callers have to ask for it. After
 * construction nothing goes back to the file, so later edits to it do not reach the object.
 */
#include "installsettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// valueOf treats Int and Long alike. The constructor reads Int keys with toInt, so their max must
// fit an int.
enum class Kind
{
    Text,
    Int,
    Long
};

struct Key
{
    const char *name;
    Kind kind;
    // Returned without a range check, so a number here must itself lie within [min, max].
    const char *defaultValue;
    // Values outside [min, max] fall back to the default (numbers only).
    qint64 min;
    qint64 max;
};

// The one table of installation keys and their defaults.
constexpr Key keys[] = {
    {"ini/scramble_key", Kind::Text, "KtVmRqZpLdWsNb", 0, 0},
    {"update/default_host", Kind::Text, "update.torvex.lan", 0, 0},
    {"update/port", Kind::Int, "80", 1, 65535},
    {"update/stall_timeout_s", Kind::Int, "60", 1, 86400},
    {"update/low_speed_bytes", Kind::Long, "1024", 0, 1073741824},
    {"update/max_text_bytes", Kind::Long, "8388608", 1, 1073741824},
    {"update/max_package_bytes", Kind::Long, "4294967296", 1, 1099511627776},
    {"access/multiplier", Kind::Long, "7919", 1, 1000000000},
    {"access/modulus", Kind::Long, "10000", 10, 1000000000},
    {"signature/policies_dir", Kind::Text, "", 0, 0},
    {"signature/keyrings_dir", Kind::Text, "", 0, 0},
    {"setup/master_host_name", Kind::Text, "master", 0, 0},
    {"log/file", Kind::Text, "log/torvex-upgrade.log", 0, 0},
    {"log/max_bytes", Kind::Long, "1048576", 0, 1073741824},
    {"database/connect_timeout_s", Kind::Int, "5", 1, 3600},
    {"database/read_timeout_s", Kind::Int, "30", 1, 3600},
    {"database/write_timeout_s", Kind::Int, "30", 1, 3600},
    {"update/request_timeout_s", Kind::Int, "120", 1, 86400},
    {"update/check_timeout_s", Kind::Int, "300", 1, 86400},
    {"update/retries", Kind::Int, "3", 0, 100},
    {"update/download_timeout_s", Kind::Int, "3600", 1, 604800},
    {"update/cache_dir", Kind::Text, "", 0, 0},
    {"update/shop_cache", Kind::Text, "", 0, 0},
    {"update/index", Kind::Text, "auto", 0, 0},
    {"update/clock_skew_s", Kind::Int, "3600", 0, 86400},
    {"update/report", Kind::Text, "off", 0, 0},
};

// Gives the value as text. A Text key that is present but empty stays empty and does not bring the
// default. Numbers are trimmed and written afresh: for update/port " 0080 " gives "80", while
// "70000" is above 65535 and "abc" is no number, so both give the default "80".
QString valueOf(const QSettings &s, const Key &k)
{
    const QString fallback = QString::fromLatin1(k.defaultValue);
    const QVariant v = s.value(QLatin1String(k.name));
    if (!v.isValid())
        return fallback;
    const QString text = v.toString();
    if (k.kind == Kind::Text)
        return text;
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok && n >= k.min && n <= k.max ? QString::number(n) : fallback;
}

} // namespace

QString InstallSettings::defaultPath()
{
    // A variable that is set but empty counts as not set.
    const QByteArray env = qgetenv("TORVEX_UPGRADE_CONF");
    return env.isEmpty() ? QStringLiteral("/etc/torvex/upgrade.conf") : QString::fromLocal8Bit(env);
}

QList<std::pair<QString, QString>> InstallSettings::keyDefaults()
{
    QList<std::pair<QString, QString>> out;
    for (const Key &k : keys)
        out.append({QString::fromLatin1(k.name), QString::fromLatin1(k.defaultValue)});
    return out;
}

const InstallSettings &InstallSettings::instance()
{
    // Built once, even when several threads make the first call together. TORVEX_UPGRADE_CONF must
    // be set before that call; a later change has no effect.
    static const InstallSettings settings(defaultPath());
    return settings;
}

InstallSettings::InstallSettings(const QString &path)
{
    // QSettings reads a file it cannot open as an empty one: the built-in values would then
    // pass for the vendor's without a word.
    if (QFileInfo::exists(path)) {
        QFile probe(path);
        if (QFileInfo(path).isDir())
            m_problem = QStringLiteral("%1 is a directory").arg(path);
        else if (!probe.open(QIODevice::ReadOnly))
            m_problem = QStringLiteral("%1: %2").arg(path, probe.errorString());
    }
    const QSettings s(path, QSettings::IniFormat);
    // Searches the table by name. The name must be in it: Q_UNREACHABLE makes a miss undefined
    // behaviour in a release build, so a new key needs its table entry before it is read here.
    auto text = [&](const char *name) {
        for (const Key &k : keys) {
            if (qstrcmp(k.name, name) == 0)
                return valueOf(s, k);
        }
        Q_UNREACHABLE();
        return QString();
    };
    m_scrambleKey = text("ini/scramble_key");
    // A key of any length but 14 is replaced by the default, which has 14 characters. keys[0] has
    // to remain the ini/scramble_key entry for this to pick the right one.
    if (m_scrambleKey.size() != 14)
        m_scrambleKey = QString::fromLatin1(keys[0].defaultValue);
    m_defaultUpdateHost = text("update/default_host");
    // The conversion cannot fail: valueOf returned either a number within the key's range or the
    // default. The same holds for the other numbers below.
    m_updatePort = text("update/port").toInt();
    m_stallTimeoutSeconds = text("update/stall_timeout_s").toInt();
    m_lowSpeedBytes = text("update/low_speed_bytes").toLongLong();
    m_maxTextBytes = text("update/max_text_bytes").toLongLong();
    m_maxPackageBytes = text("update/max_package_bytes").toLongLong();
    m_accessMultiplier = text("access/multiplier").toLongLong();
    m_accessModulus = text("access/modulus").toLongLong();
    m_policiesDir = text("signature/policies_dir");
    m_keyringsDir = text("signature/keyrings_dir");
    m_masterHostName = text("setup/master_host_name");
    m_logFile = text("log/file");
    m_logMaxBytes = text("log/max_bytes").toLongLong();
    m_dbConnectTimeoutSeconds = text("database/connect_timeout_s").toInt();
    m_dbReadTimeoutSeconds = text("database/read_timeout_s").toInt();
    m_dbWriteTimeoutSeconds = text("database/write_timeout_s").toInt();
    m_requestTimeoutSeconds = text("update/request_timeout_s").toInt();
    m_checkTimeoutSeconds = text("update/check_timeout_s").toInt();
    m_retries = text("update/retries").toInt();
    m_downloadTimeoutSeconds = text("update/download_timeout_s").toInt();
    m_cacheDir = text("update/cache_dir");
    m_shopCache = text("update/shop_cache");
    // Case and outer blanks do not matter: " Required " selects Required. An empty or unknown word
    // selects Auto, not Off.
    const QString index = text("update/index").trimmed().toLower();
    if (index == QLatin1String("required"))
        m_indexMode = IndexMode::Required;
    else if (index == QLatin1String("off"))
        m_indexMode = IndexMode::Off;
    else
        m_indexMode = IndexMode::Auto;
    m_clockSkewSeconds = text("update/clock_skew_s").toInt();
    // Only the four words below, in any case, turn the report on; whatever else is written leaves
    // it off.
    const QString report = text("update/report").trimmed().toLower();
    m_report = report == QLatin1String("on") || report == QLatin1String("true") ||
               report == QLatin1String("yes") || report == QLatin1String("1");
}

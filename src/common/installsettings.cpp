#include "installsettings.h"

#include <QSettings>

namespace {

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
    {"access/multiplier", Kind::Long, "7919", 1, 1000000000},
    {"access/modulus", Kind::Long, "10000", 10, 1000000000},
    {"signature/policies_dir", Kind::Text, "", 0, 0},
    {"signature/keyrings_dir", Kind::Text, "", 0, 0},
    {"setup/master_host_name", Kind::Text, "master", 0, 0},
};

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
    const QByteArray env = qgetenv("TORVEX_UPGRADE_CONF");
    return env.isEmpty() ? QStringLiteral("/etc/torvex/upgrade.conf") : QString::fromLocal8Bit(env);
}

const InstallSettings &InstallSettings::instance()
{
    static const InstallSettings settings(defaultPath());
    return settings;
}

InstallSettings::InstallSettings(const QString &path)
{
    const QSettings s(path, QSettings::IniFormat);
    auto text = [&](int i) { return valueOf(s, keys[i]); };
    m_scrambleKey = text(0);
    if (m_scrambleKey.size() != 14)
        m_scrambleKey = QString::fromLatin1(keys[0].defaultValue);
    m_defaultUpdateHost = text(1);
    m_updatePort = text(2).toInt();
    m_stallTimeoutSeconds = text(3).toInt();
    m_accessMultiplier = text(4).toLongLong();
    m_accessModulus = text(5).toLongLong();
    m_policiesDir = text(6);
    m_keyringsDir = text(7);
    m_masterHostName = text(8);
}

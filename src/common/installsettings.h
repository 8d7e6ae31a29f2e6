#pragma once

#include <QList>
#include <QString>

#include <utility>

// The installation settings of one till: read once from an INI file, each key falling back to
// its default when the file or the key is missing. Nothing here is ever logged.
class InstallSettings
{
public:
    // The settings of this process, read at the first call.
    static const InstallSettings &instance();

    // Reads the file at path (used by tests; the program uses instance()).
    explicit InstallSettings(const QString &path);

    // TORVEX_UPGRADE_CONF, else /etc/torvex/upgrade.conf.
    static QString defaultPath();

    // Every key ("section/name") with its default as the file would spell it, in table order.
    static QList<std::pair<QString, QString>> keyDefaults();

    QString scrambleKey() const { return m_scrambleKey; }
    QString defaultUpdateHost() const { return m_defaultUpdateHost; }
    int updatePort() const { return m_updatePort; }
    int stallTimeoutSeconds() const { return m_stallTimeoutSeconds; }
    qint64 lowSpeedBytes() const { return m_lowSpeedBytes; }
    qint64 maxTextBytes() const { return m_maxTextBytes; }
    qint64 maxPackageBytes() const { return m_maxPackageBytes; }
    qint64 accessMultiplier() const { return m_accessMultiplier; }
    qint64 accessModulus() const { return m_accessModulus; }
    QString signaturePoliciesDir() const { return m_policiesDir; }
    QString signatureKeyringsDir() const { return m_keyringsDir; }
    QString masterHostName() const { return m_masterHostName; }
    // Relative to the working directory; empty: no log.
    QString logFile() const { return m_logFile; }
    // The shop's cache: empty = none, "master", or host:port.
    QString shopCache() const { return m_shopCache; }

private:
    QString m_scrambleKey;
    QString m_defaultUpdateHost;
    int m_updatePort = 80;
    int m_stallTimeoutSeconds = 60;
    qint64 m_lowSpeedBytes = 1024;
    qint64 m_maxTextBytes = 0;
    qint64 m_maxPackageBytes = 0;
    qint64 m_accessMultiplier = 0;
    qint64 m_accessModulus = 0;
    QString m_policiesDir;
    QString m_keyringsDir;
    QString m_masterHostName;
    QString m_logFile;
    QString m_shopCache;
};

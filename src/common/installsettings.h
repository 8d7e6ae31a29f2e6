#pragma once

#include <QList>
#include <QString>

#include <utility>

// The installation settings of one till: read once from an INI file, each key falling back to
// its default when the file or the key is missing. Nothing here is ever logged.
class InstallSettings
{
public:
    // When the vendor's signed index of the lists must vouch for them: always; when the server
    // publishes one and from the first one this till accepted on; never.
    enum class IndexMode
    {
        Required,
        Auto,
        Off
    };

    // The settings of this process, read at the first call.
    static const InstallSettings &instance();

    // Reads the file at path (used by tests; the program uses instance()).
    explicit InstallSettings(const QString &path);

    // TORVEX_UPGRADE_CONF, else /etc/torvex/upgrade.conf.
    static QString defaultPath();

    // Every key ("section/name") with its default as the file would spell it, in table order.
    static QList<std::pair<QString, QString>> keyDefaults();

    // Why a settings file that is there could not be read (the defaults then apply); empty when
    // it was read or is not there at all.
    QString problem() const { return m_problem; }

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
    // The size past which the program starts the log afresh, keeping one older copy; 0: the
    // program never does (logrotate does it instead).
    qint64 logMaxBytes() const { return m_logMaxBytes; }
    // Bounds on opening the database, and on waiting for the server to read or answer.
    int dbConnectTimeoutSeconds() const { return m_dbConnectTimeoutSeconds; }
    int dbReadTimeoutSeconds() const { return m_dbReadTimeoutSeconds; }
    int dbWriteTimeoutSeconds() const { return m_dbWriteTimeoutSeconds; }
    // The longest one request of the update check may take, and the whole check.
    int requestTimeoutSeconds() const { return m_requestTimeoutSeconds; }
    int checkTimeoutSeconds() const { return m_checkTimeoutSeconds; }
    // Further attempts of a package transfer in one run, and the longest all of them may take.
    int retries() const { return m_retries; }
    int downloadTimeoutSeconds() const { return m_downloadTimeoutSeconds; }
    // The root-only directory of partial transfers and of the installed package's copy; empty:
    // the built-in one.
    QString cacheDir() const { return m_cacheDir; }
    // The shop's cache: empty = none, "master", or host:port.
    QString shopCache() const { return m_shopCache; }
    IndexMode indexMode() const { return m_indexMode; }
    // How far the till's clock may be behind the vendor's: an index is still taken this long
    // past its validity.
    int clockSkewSeconds() const { return m_clockSkewSeconds; }
    // Whether each run tells the update server what it came to (update/report, "on").
    bool report() const { return m_report; }

private:
    QString m_problem;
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
    qint64 m_logMaxBytes = 0;
    int m_dbConnectTimeoutSeconds = 5;
    int m_dbReadTimeoutSeconds = 30;
    int m_dbWriteTimeoutSeconds = 30;
    int m_requestTimeoutSeconds = 120;
    int m_checkTimeoutSeconds = 300;
    int m_retries = 3;
    int m_downloadTimeoutSeconds = 3600;
    QString m_cacheDir;
    QString m_shopCache;
    IndexMode m_indexMode = IndexMode::Auto;
    int m_clockSkewSeconds = 3600;
    bool m_report = false;
};

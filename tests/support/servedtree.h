#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// A published tree served by the real web server (scripts/serve, lighttpd) on 127.0.0.1.
// Started by the constructor, stopped by the destructor.
class ServedTree
{
public:
    explicit ServedTree(const QString &dir, const QStringList &options = {})
    {
        // A port that was free a moment ago; another try takes a new one if it was taken since.
        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return;
            const int port = probe.serverPort();
            probe.close();
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The access log outlives the server: kept in a folder of the test's own unless
            // the test names one.
            QStringList logs;
            if (!options.contains(QStringLiteral("--logs")))
                logs = QStringList{QStringLiteral("--logs"), m_logs.path()};
            m_process.start(QStringLiteral("bash"),
                            QStringList{QStringLiteral(TORVEX_SOURCE_DIR "/scripts/serve")}
                                << logs << options << dir << QString::number(port));
            if (readLine().startsWith("serving ")) {
                const QByteArray log = readLine();
                if (log.startsWith("access log: ")) {
                    m_accessLog = QString::fromLocal8Bit(log.mid(12).trimmed());
                    m_port = port;
                }
            }
            if (m_port == 0)
                stop();
        }
    }
    ~ServedTree() { stop(); }

    bool isRunning() const { return m_port > 0 && m_process.state() == QProcess::Running; }
    int port() const { return m_port; }
    // The server's access log, as scripts/serve named it at start.
    QString accessLog() const { return m_accessLog; }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString url(const QString &target) const
    {
        return QStringLiteral("http://") + hostAndPort() + target;
    }

    // SIGTERM, as an operator's Ctrl-C or a service manager would stop it.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        if (m_process.waitForFinished(10000))
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.kill();
        m_process.waitForFinished();
        return false;
    }

private:
    QByteArray readLine()
    {
        (void)QTest::qWaitFor(
            [&] { return m_process.state() == QProcess::NotRunning || m_process.canReadLine(); },
            10000);
        return m_process.readLine();
    }

    QTemporaryDir m_logs;
    QProcess m_process;
    QString m_accessLog;
    int m_port = 0;
};

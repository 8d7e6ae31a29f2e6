#pragma once

#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTest>

// A published tree served by the real web server (scripts/serve, lighttpd) on 127.0.0.1.
// Started by the constructor, stopped by the destructor.
class ServedTree
{
public:
    explicit ServedTree(const QString &dir)
    {
        // A port that was free a moment ago; another try takes a new one if it was taken since.
        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return;
            const int port = probe.serverPort();
            probe.close();
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.start(
                QStringLiteral("bash"),
                {QStringLiteral(TORVEX_SOURCE_DIR "/scripts/serve"), dir, QString::number(port)});
            if (QTest::qWaitFor(
                    [&] {
                        return m_process.state() == QProcess::NotRunning || m_process.canReadLine();
                    },
                    10000) &&
                m_process.readLine().startsWith("serving "))
                m_port = port;
            else
                stop();
        }
    }
    ~ServedTree() { stop(); }

    bool isRunning() const { return m_port > 0 && m_process.state() == QProcess::Running; }
    int port() const { return m_port; }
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
    QProcess m_process;
    int m_port = 0;
};

#pragma once

// A nginx of the test's own in the foreground, on loopback only, its files all in one
// temporary directory. As root it runs as nobody in a PID namespace of its own, so that none
// of its processes outlives the test; as another user it runs as that user.

#include "support/updatertest.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace ShopCacheTest {

inline constexpr uid_t nobody = 65534;

// A port on `address` that was free a moment ago.
inline int freePort(const QHostAddress &address)
{
    QTcpServer probe;
    return probe.listen(address, 0) ? probe.serverPort() : 0;
}

// Makes path and everything under it the nginx user's, and path reachable for it.
inline bool handOver(const QString &path)
{
    if (geteuid() != 0)
        return true;
    QProcess p;
    p.start(QStringLiteral("chown"),
            {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(nobody), path});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

inline bool accepts(const QHostAddress &address, int port)
{
    QTcpSocket socket;
    socket.connectToHost(address, quint16(port));
    return socket.waitForConnected(200);
}

class NginxProcess
{
public:
    ~NginxProcess() { stop(); }

    // Starts nginx with the configuration file conf (whose paths are under prefixDir) and
    // waits until it accepts connections on address:port.
    bool start(const QString &prefixDir, const QString &conf, const QHostAddress &address, int port)
    {
        m_address = address;
        m_port = port;
        QStringList args{QStringLiteral("--pdeathsig"), QStringLiteral("KILL")};
        const QStringList nginx{nginxBinary(), QStringLiteral("-p"), prefixDir,
                                QStringLiteral("-c"), conf};
        if (geteuid() == 0) {
            // The namespace's first process stays root (a change of user would clear the
            // signal it gets when unshare goes); when it dies, all of nginx dies with it.
            args << QStringLiteral("unshare") << QStringLiteral("--pid") << QStringLiteral("--fork")
                 << QStringLiteral("--kill-child") << QStringLiteral("sh") << QStringLiteral("-c")
                 << QStringLiteral("setpriv --reuid=%1 --regid=%1 --clear-groups \"$@\" & wait")
                        .arg(nobody)
                 << QStringLiteral("sh") << nginx;
        } else {
            args << nginx;
        }
        const QString program = QStringLiteral("setpriv");
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000))
            return false;
        const bool up = QTest::qWaitFor(
            [&] { return m_process.state() != QProcess::Running || accepts(address, port); },
            15000);
        if (!up || m_process.state() != QProcess::Running) {
            qWarning("nginx did not start: %s", m_process.readAll().constData());
            stop();
            return false;
        }
        return true;
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // Stops nginx and waits until its port is closed.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // As root, unshare passes SIGTERM on to the namespace's first process, which ignores
        // it; SIGKILL takes the whole namespace down.
        if (geteuid() == 0)
            m_process.kill();
        else
            m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        (void)QTest::qWaitFor([&] { return !accepts(m_address, m_port); }, 10000);
    }

    static QString nginxBinary()
    {
        return QFile::exists(QStringLiteral("/usr/sbin/nginx")) ? QStringLiteral("/usr/sbin/nginx")
                                                                : QStringLiteral("nginx");
    }

private:
    QProcess m_process;
    QHostAddress m_address;
    int m_port = 0;
};

// The shop cache as the package runs it: /etc/torvex/shopcache.conf's settings rendered by the
// shipped render-config into the shipped configuration, here for 127.0.0.2 and a free port.
class ShopCacheServer
{
public:
    // upstream: the update server's host:port; settings: more lines of the settings file.
    explicit ShopCacheServer(const QString &upstream, const QByteArray &settings = {})
        : m_address(QStringLiteral("127.0.0.2"))
    {
        m_port = freePort(m_address);
        QDir dir(m_dir.path());
        for (const char *sub : {"run", "cache", "log"})
            dir.mkpath(QLatin1String(sub));
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup);
        writeFile(settingsFile(), "UPSTREAM=" + upstream.toUtf8() +
                                      "\nPORT=" + QByteArray::number(m_port) +
                                      "\nLISTEN=127.0.0.2\nSHOP_NETWORK=10.77.0.0/24\n" + settings);
    }

    // Renders the configuration (as the service's ExecStartPre does) and starts nginx on it.
    bool start()
    {
        if (m_port == 0)
            return false;
        QProcess render;
        render.setProcessChannelMode(QProcess::MergedChannels);
        render.start(QStringLiteral("bash"),
                     {QStringLiteral(TORVEX_SOURCE_DIR "/server/shopcache/render-config"),
                      QStringLiteral("--conf"), settingsFile(), QStringLiteral("--template"),
                      QStringLiteral(TORVEX_SOURCE_DIR "/server/shopcache/nginx.conf.in"),
                      QStringLiteral("--run-dir"), path(QStringLiteral("run")),
                      QStringLiteral("--cache-dir"), path(QStringLiteral("cache")),
                      QStringLiteral("--log-dir"), path(QStringLiteral("log"))});
        if (!render.waitForFinished(30000) || render.exitCode() != 0) {
            qWarning("render-config failed: %s", render.readAll().constData());
            return false;
        }
        for (const char *sub : {"run", "cache", "log"}) {
            if (!handOver(path(QLatin1String(sub))))
                return false;
        }
        return m_nginx.start(path(QStringLiteral("run")), path(QStringLiteral("run/nginx.conf")),
                             m_address, m_port);
    }
    void stop() { m_nginx.stop(); }
    bool isRunning() const { return m_nginx.isRunning(); }

    int port() const { return m_port; }
    QString hostAndPort() const { return QStringLiteral("127.0.0.2:%1").arg(m_port); }
    QString url(const QString &target) const
    {
        return QStringLiteral("http://") + hostAndPort() + target;
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString settingsFile() const { return path(QStringLiteral("shopcache.conf")); }
    QByteArrayList accessLog() const
    {
        return readFile(path(QStringLiteral("log/access.log"))).split('\n');
    }

private:
    QTemporaryDir m_dir;
    QHostAddress m_address;
    int m_port = 0;
    NginxProcess m_nginx;
};

// A plain nginx that passes everything on to `upstream` at `bytesPerSecond` per connection:
// the vendor's side over a shop's slow line.
class SlowLine
{
public:
    SlowLine(const QString &upstream, int bytesPerSecond) : m_address(QHostAddress::LocalHost)
    {
        m_port = freePort(m_address);
        const QByteArray d = QFile::encodeName(m_dir.path());
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup);
        QByteArray conf = "daemon off;\n"
                          "master_process off;\n"
                          "pid @D@/nginx.pid;\n"
                          "error_log @D@/error.log warn;\n"
                          "events {}\n"
                          "http {\n"
                          "    access_log off;\n"
                          "    client_body_temp_path @D@/body;\n"
                          "    proxy_temp_path @D@/proxy;\n"
                          "    fastcgi_temp_path @D@/fastcgi;\n"
                          "    uwsgi_temp_path @D@/uwsgi;\n"
                          "    scgi_temp_path @D@/scgi;\n"
                          "    server {\n"
                          "        listen 127.0.0.1:@PORT@;\n"
                          "        location / {\n"
                          "            proxy_pass http://@UPSTREAM@;\n"
                          // lighttpd answers ranges to HTTP/1.1 requests only.
                          "            proxy_http_version 1.1;\n"
                          "            proxy_set_header Connection \"\";\n"
                          "            proxy_set_header Host $http_host;\n"
                          "            limit_rate @RATE@;\n"
                          "        }\n"
                          "    }\n"
                          "}\n";
        conf.replace("@D@", d)
            .replace("@PORT@", QByteArray::number(m_port))
            .replace("@UPSTREAM@", upstream.toUtf8())
            .replace("@RATE@", QByteArray::number(bytesPerSecond));
        writeFile(m_dir.filePath(QStringLiteral("nginx.conf")), conf);
    }
    bool start()
    {
        return m_port > 0 && handOver(m_dir.path()) &&
               m_nginx.start(m_dir.path(), m_dir.filePath(QStringLiteral("nginx.conf")), m_address,
                             m_port);
    }
    void stop() { m_nginx.stop(); }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    QTemporaryDir m_dir;
    QHostAddress m_address;
    int m_port = 0;
    NginxProcess m_nginx;
};

} // namespace ShopCacheTest

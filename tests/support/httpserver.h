#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real HTTP server on 127.0.0.1 (tests/support/http_server.py) serving the files of a
// temporary directory. Started by the constructor, stopped by the destructor.
class TestHttpServer
{
public:
    TestHttpServer();
    ~TestHttpServer();

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    QString root() const { return m_dir.path() + QStringLiteral("/root"); }
    // "127.0.0.1:<port>", what a server address file names.
    QString hostAndPort() const;

    // Writes a file to serve at a request path such as "/download/torvex/torvex_updates.php".
    bool put(const QString &path, const QByteArray &body) const;
    bool putFile(const QString &path, const QString &sourceFile) const;
    // Per-path behaviour: {"status": 500}, {"stall": true}, {"cut": true}, {"delay": 2}.
    void setControl(const QString &path, const QJsonObject &behaviour);
    void clearControl();
    // The request targets received so far, in order.
    QStringList requests() const;
    // The answers sent so far, in order: target, range, if_range, accept_encoding, status and
    // sent (the body bytes written).
    QList<QJsonObject> transfers() const;

private:
    void writeControl() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    QJsonObject m_control;
    int m_port = 0;
};

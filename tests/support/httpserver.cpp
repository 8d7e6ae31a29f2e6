/*
 * Runs a Python HTTP server as a child process and exchanges data with it through files in one
 * temporary directory. Served content goes under the root, per-path behaviour goes out as JSON,
 * and the port and two logs come back. The constructor writes the control file before the launch,
 * then polls for the port; until one is read it stays 0, which isRunning() reports as false.
 */
#include "httpserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

TestHttpServer::TestHttpServer()
{
    QDir().mkpath(root());
    writeControl();
    const QString portFile = m_dir.path() + QStringLiteral("/port");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
                    {QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/http_server.py"),
                     QStringLiteral("--root"), root(), QStringLiteral("--port-file"), portFile,
                     QStringLiteral("--log"), m_dir.path() + QStringLiteral("/requests.log"),
                     QStringLiteral("--control"), m_dir.path() + QStringLiteral("/control.json"),
                     QStringLiteral("--transfers"),
                     m_dir.path() + QStringLiteral("/transfers.log")});
    if (!m_process.waitForStarted(5000))
        return;
    QDeadlineTimer deadline(10000);
    // A port file that is absent, empty or not a number yet gives no positive port, so the loop
    // tries again every 20 ms until the deadline.
    while (!deadline.hasExpired()) {
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly)) {
            m_port = f.readAll().trimmed().toInt();
            if (m_port > 0)
                return;
        }
        QThread::msleep(20);
    }
}

TestHttpServer::~TestHttpServer()
{
    m_process.kill();
    // Gives the killed child time to end before m_dir removes the directory it works in.
    m_process.waitForFinished(3000);
}

QString TestHttpServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool TestHttpServer::put(const QString &path, const QByteArray &body) const
{
    // root() has no trailing slash, so path must begin with one: "/a/b.txt" lands in
    // "<dir>/root/a/b.txt".
    const QString local = root() + path;
    QDir().mkpath(QFileInfo(local).path());
    QFile f(local);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(body) == body.size();
}

bool TestHttpServer::putFile(const QString &path, const QString &sourceFile) const
{
    const QString local = root() + path;
    QDir().mkpath(QFileInfo(local).path());
    // QFile::copy() refuses to overwrite, so an earlier file at this path has to go first.
    QFile::remove(local);
    return QFile::copy(sourceFile, local);
}

void TestHttpServer::setControl(const QString &path, const QJsonObject &behaviour)
{
    // Replaces the path's earlier behaviour as a whole; the two objects are not merged.
    m_control.insert(path, behaviour);
    writeControl();
}

void TestHttpServer::clearControl()
{
    m_control = {};
    writeControl();
}

void TestHttpServer::writeControl() const
{
    const QString path = m_dir.path() + QStringLiteral("/control.json");
    // The JSON is completed under another name and then renamed, so control.json never holds half
    // a document. QFile::rename() does not replace an existing file, hence the removal.
    QFile f(path + QStringLiteral(".tmp"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(QJsonDocument(m_control).toJson());
        f.close();
        QFile::remove(path);
        f.rename(path);
    }
}

QStringList TestHttpServer::requests() const
{
    QFile f(m_dir.path() + QStringLiteral("/requests.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<QJsonObject> TestHttpServer::transfers() const
{
    QFile f(m_dir.path() + QStringLiteral("/transfers.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Skips the empty piece after the final newline; a line that is not a JSON object still
        // adds an empty object.
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    }
    return out;
}

// The shop cache asked over plain HTTP, as a till's check asks it: the shipped configuration,
// rendered for 127.0.0.2, run by a real nginx in front of the real update server
// (scripts/serve). The lists and the signed index go to the update server at every request,
// with the copy fetched last only while it cannot be reached; and the tills are answered while
// thousands of connections trickle headers that never end.

#include "nginxprocess.h"
#include "support/servedtree.h"

#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

using namespace ShopCacheTest;

namespace {

const QString packagePath = QStringLiteral("/pkgs/torvex-bp-3.13-1-i386.deb");
// 64 KiB of the package's second slice.
const QByteArray packageRange = "bytes=1048576-1114111";

struct Answer
{
    int status = 0;  // 0: no answer in time
    QByteArray head; // status line and header fields
    QByteArray body;

    QByteArray field(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }
};

QByteArray requestFor(const QString &target, const QByteArray &range = {})
{
    QByteArray request = "GET " + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.2\r\n";
    if (!range.isEmpty())
        request += "Range: " + range + "\r\n";
    return request + "Connection: close\r\n\r\n";
}

// One request on a connection of its own, as a till's check makes it, from the address `from`
// (by default the one the system picks, 127.0.0.1). Events are processed while it waits.
Answer fetch(int port, const QString &target, const QByteArray &range = {}, int timeoutMs = 10000,
             const QHostAddress &from = {})
{
    QTcpSocket socket;
    Answer a;
    if (!from.isNull() && !socket.bind(from))
        return a;
    QByteArray data;
    QObject::connect(&socket, &QTcpSocket::connected,
                     [&] { socket.write(requestFor(target, range)); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { data += socket.readAll(); });
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), quint16(port));
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                         timeoutMs))
        return a; // still sending when the time was up
    data += socket.readAll();
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (!data.startsWith("HTTP/1.") || end < 0)
        return a;
    a.head = data.left(end).replace("\r\n", "\n");
    a.body = data.mid(end + 4);
    a.status = data.mid(9, 3).toInt();
    return a;
}

// Connections that each send one byte of a request header every `intervalMs`, a header that
// never ends, opened again as soon as the server drops one: in a thread of their own, on raw
// non-blocking sockets, so that thousands cost the test little.
class SlowClients
{
public:
    SlowClients(int port, int count, int intervalMs)
        : m_port(port), m_count(count), m_intervalMs(intervalMs)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~SlowClients()
    {
        m_stop = true;
        m_thread.join();
    }

    int connected() const { return m_connected; } // established now
    qint64 dropped() const { return m_dropped; }  // closed by the server so far
    bool failed() const { return m_failed; }      // a socket could not even be made

private:
    struct Slot
    {
        int fd = -1;
        bool up = false;
        int sent = 0;
        qint64 next = 0;
    };

    void run()
    {
        static const QByteArray header = "GET /download/torvex/torvex_updates.php HTTP/1.1\r\n"
                                         "Host: 127.0.0.2\r\nX-Slow: " +
                                         QByteArray(4000, 'a');
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(m_port));
        to.sin_addr.s_addr = htonl(0x7f000002);
        const int ep = epoll_create1(EPOLL_CLOEXEC);
        std::vector<Slot> conns(static_cast<size_t>(m_count));
        QElapsedTimer clock;
        clock.start();
        auto close = [&](Slot &s, bool byServer) {
            epoll_ctl(ep, EPOLL_CTL_DEL, s.fd, nullptr);
            ::close(s.fd);
            if (s.up)
                --m_connected;
            if (byServer)
                ++m_dropped;
            s = Slot();
        };
        while (!m_stop) {
            const qint64 now = clock.elapsed();
            // At most 200 new connections a round: a ramp, as clients arrive, not one burst.
            int opened = 0;
            for (size_t i = 0; i < conns.size() && opened < 200; ++i) {
                Slot &s = conns[i];
                if (s.fd >= 0)
                    continue;
                s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (s.fd < 0) {
                    m_failed = true;
                    break;
                }
                ++opened;
                epoll_event ev{};
                ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
                ev.data.u64 = i;
                epoll_ctl(ep, EPOLL_CTL_ADD, s.fd, &ev);
                if (::connect(s.fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 &&
                    errno != EINPROGRESS)
                    close(s, false);
            }
            epoll_event events[256];
            const int n = epoll_wait(ep, events, 256, 50);
            for (int k = 0; k < n; ++k) {
                Slot &s = conns[events[k].data.u64];
                if (s.fd < 0)
                    continue;
                if (events[k].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                    // Whatever the server sends (an error answer) ends the connection too.
                    char buf[512];
                    const ssize_t got = recv(s.fd, buf, sizeof buf, 0);
                    if (got < 0 && errno == EAGAIN && s.up)
                        continue;
                    close(s, true);
                    continue;
                }
                if (!s.up && (events[k].events & EPOLLOUT)) {
                    s.up = true;
                    ++m_connected;
                    s.next = clock.elapsed();
                    epoll_event ev{};
                    ev.events = EPOLLIN | EPOLLRDHUP;
                    ev.data.u64 = events[k].data.u64;
                    epoll_ctl(ep, EPOLL_CTL_MOD, s.fd, &ev);
                }
            }
            for (Slot &s : conns) {
                if (!s.up || s.next > now)
                    continue;
                if (send(s.fd, header.constData() + s.sent % header.size(), 1, MSG_NOSIGNAL) == 1) {
                    ++s.sent;
                    s.next = now + m_intervalMs;
                } else if (errno != EAGAIN) {
                    close(s, true);
                }
            }
        }
        for (Slot &s : conns) {
            if (s.fd >= 0)
                close(s, false);
        }
        ::close(ep);
    }

    const int m_port;
    const int m_count;
    const int m_intervalMs;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connected{0};
    std::atomic<qint64> m_dropped{0};
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

// An update server that types its files otherwise than scripts/serve: a plain nginx serving
// `root` with every file of `type`.
class TypedTree
{
public:
    TypedTree(const QString &root, const QByteArray &type)
        : m_root(root), m_port(freePort(QHostAddress::LocalHost))
    {
        QByteArray conf = "daemon off;\n"
                          "master_process off;\n"
                          "pid @D@/nginx.pid;\n"
                          "error_log @D@/error.log warn;\n"
                          "events {}\n"
                          "http {\n"
                          "    access_log off;\n"
                          "    types {}\n"
                          "    default_type \"@TYPE@\";\n"
                          "    client_body_temp_path @D@/body;\n"
                          "    proxy_temp_path @D@/proxy;\n"
                          "    fastcgi_temp_path @D@/fastcgi;\n"
                          "    uwsgi_temp_path @D@/uwsgi;\n"
                          "    scgi_temp_path @D@/scgi;\n"
                          "    server {\n"
                          "        listen 127.0.0.1:@PORT@;\n"
                          "        root @ROOT@;\n"
                          "    }\n"
                          "}\n";
        conf.replace("@D@", QFile::encodeName(m_dir.path()))
            .replace("@TYPE@", type)
            .replace("@PORT@", QByteArray::number(m_port))
            .replace("@ROOT@", QFile::encodeName(root));
        writeFile(m_dir.filePath(QStringLiteral("nginx.conf")), conf);
    }
    bool start()
    {
        return m_port > 0 && handOver(m_dir.path()) && handOver(m_root) &&
               m_nginx.start(m_dir.path(), m_dir.filePath(QStringLiteral("nginx.conf")),
                             QHostAddress::LocalHost, m_port);
    }
    bool stop()
    {
        m_nginx.stop();
        return true;
    }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    QTemporaryDir m_dir;
    QString m_root;
    int m_port = 0;
    NginxProcess m_nginx;
};

// An update server that answers the update list while `answering`, and otherwise takes the
// requests and keeps them waiting.
class HeldVendor
{
public:
    HeldVendor()
    {
        m_server.setMaxPendingConnections(1000);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_requests[socket] += socket->readAll();
                    if (!m_requests[socket].contains("\r\n\r\n"))
                        return;
                    if (!answering) {
                        ++m_held;
                        return;
                    }
                    const QByteArray body = "<table>list</table>\n";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    m_requests[socket].clear();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool answering = true;
    int held() const { return m_held; }
    QString hostAndPort() const
    {
        return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
    int m_held = 0;
};

} // namespace

class TestShopCacheProxy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void listsFromTheUpdateServer_data();
    void listsFromTheUpdateServer();
    void absentFromTheUpdateServer_data();
    void absentFromTheUpdateServer();
    void oneAddressLimited();
    void tillsAnsweredUnderSlowClients();
};

void TestShopCacheProxy::initTestCase()
{
    for (const char *tool : {"nginx", "lighttpd"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin")})
                .isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    // The slow clients hold thousands of sockets here. nginx (as nobody too, when run as root)
    // and render-config inherit these limits, as the service inherits its LimitNOFILE.
    rlimit files{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
    files.rlim_cur = files.rlim_max;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);
}

void TestShopCacheProxy::listsFromTheUpdateServer_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("file");          // in the published tree
    QTest::addColumn<QByteArray>("vendorType"); // empty: scripts/serve's types
    QTest::addColumn<QByteArray>("type");

    QTest::newRow("release information") << QStringLiteral("/download/torvex/torvex_release.info")
                                         << QStringLiteral("download/torvex/torvex_release.info")
                                         << QByteArray() << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("update list") << QStringLiteral("/download/torvex/torvex_updates.php")
                                 << QStringLiteral("download/torvex/torvex_updates.php")
                                 << QByteArray() << QByteArray("text/html; charset=utf-8");
    QTest::newRow("internal update list")
        << QStringLiteral("/download/torvex/torvex_updates.php?mode=internal")
        << QStringLiteral("download/torvex/torvex_updates_internal.php") << QByteArray()
        << QByteArray("text/html; charset=utf-8");
    QTest::newRow("signed index") << QStringLiteral("/download/torvex/torvex_index.asc")
                                  << QStringLiteral("download/torvex/torvex_index.asc")
                                  << QByteArray() << QByteArray("text/plain; charset=utf-8");
    // The index is text whatever the update server calls it; a list keeps the server's type.
    QTest::newRow("signed index, typed otherwise by the server")
        << QStringLiteral("/download/torvex/torvex_index.asc")
        << QStringLiteral("download/torvex/torvex_index.asc")
        << QByteArray("application/pgp-signature") << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("update list, typed otherwise by the server")
        << QStringLiteral("/download/torvex/torvex_updates.php")
        << QStringLiteral("download/torvex/torvex_updates.php") << QByteArray("text/x-list")
        << QByteArray("text/x-list");
}

// Each request is passed on to the update server, so a change there is in the very next answer;
// with the server gone the copy fetched last is given, until it is older than
// STALE_LISTS_MAX.
void TestShopCacheProxy::listsFromTheUpdateServer()
{
    QFETCH(QString, target);
    QFETCH(QString, file);
    QFETCH(QByteArray, vendorType);
    QFETCH(QByteArray, type);
    QTemporaryDir tree;
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("download/torvex")));
    const QString path = tree.filePath(file);
    QVERIFY(writeFile(path, "first " + file.toUtf8() + "\n"));
    std::unique_ptr<ServedTree> served;
    std::unique_ptr<TypedTree> typed;
    QString vendor;
    if (vendorType.isEmpty()) {
        served = std::make_unique<ServedTree>(tree.path());
        QVERIFY2(served->isRunning(), "scripts/serve did not start");
        vendor = served->hostAndPort();
    } else {
        typed = std::make_unique<TypedTree>(tree.path(), vendorType);
        QVERIFY2(typed->start(), "the update server's stand-in did not start");
        vendor = typed->hostAndPort();
    }
    ShopCacheServer cache(vendor, "STALE_LISTS_MAX=5s\n");
    QVERIFY2(cache.start(), "the shop cache did not start");

    const Answer first = fetch(cache.port(), target);
    QCOMPARE(first.status, 200);
    QVERIFY2(first.body.startsWith("first "), first.body.constData());
    QCOMPARE(first.field("X-Torvex-Cache"), QByteArray("BYPASS"));
    QCOMPARE(first.field("Content-Type"), type);

    QVERIFY(writeFile(path, "second " + file.toUtf8() + "\n"));
    const Answer second = fetch(cache.port(), target);
    QCOMPARE(second.status, 200);
    QVERIFY2(second.body.startsWith("second "), second.body.constData());
    QCOMPARE(second.field("X-Torvex-Cache"), QByteArray("BYPASS"));
    QElapsedTimer sinceFetch;
    sinceFetch.start();

    QVERIFY(served ? served->stop() : typed->stop());
    const Answer copy = fetch(cache.port(), target);
    QVERIFY2(sinceFetch.elapsed() < 5000, "the update server took too long to stop");
    QCOMPARE(copy.status, 200);
    QVERIFY2(copy.body.startsWith("second "), copy.body.constData());
    QCOMPARE(copy.field("X-Torvex-Cache"), QByteArray("HIT"));
    QCOMPARE(copy.field("Content-Type"), type);

    QTRY_COMPARE_WITH_TIMEOUT(fetch(cache.port(), target).status, 502, 20000);
    QVERIFY(sinceFetch.elapsed() >= 5000);
}

void TestShopCacheProxy::absentFromTheUpdateServer_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("away"); // the answer once the update server is gone

    // A till that checks the index when the server publishes one still learns there is none.
    QTest::newRow("signed index: its 404 kept")
        << QStringLiteral("/download/torvex/torvex_index.asc") << 404;
    QTest::newRow("update list: an error as before")
        << QStringLiteral("/download/torvex/torvex_updates.php") << 502;
}

// What the cache answers, with the update server gone, for a file the server did not have.
void TestShopCacheProxy::absentFromTheUpdateServer()
{
    QFETCH(QString, target);
    QFETCH(int, away);
    QTemporaryDir tree;
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("download/torvex")));
    ServedTree vendor(tree.path());
    QVERIFY2(vendor.isRunning(), "scripts/serve did not start");
    ShopCacheServer cache(vendor.hostAndPort());
    QVERIFY2(cache.start(), "the shop cache did not start");

    const Answer there = fetch(cache.port(), target);
    QCOMPARE(there.status, 404);
    QCOMPARE(there.field("X-Torvex-Cache"), QByteArray("BYPASS"));
    QVERIFY(vendor.stop());
    QCOMPARE(fetch(cache.port(), target).status, away);
}

// An address with 100 requests under way gets 429 for one more, even for a list the cache holds
// a copy of (the till then asks the update server itself); another address is still served.
void TestShopCacheProxy::oneAddressLimited()
{
    HeldVendor vendor;
    ShopCacheServer cache(vendor.hostAndPort());
    QVERIFY2(cache.start(), "the shop cache did not start");
    const QString list = QStringLiteral("/download/torvex/torvex_updates.php");
    QCOMPARE(fetch(cache.port(), list).status, 200);

    vendor.answering = false;
    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    for (int i = 0; i < 100; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *s = socket.get();
        QObject::connect(s, &QTcpSocket::connected, [s, list] { s->write(requestFor(list)); });
        s->connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), quint16(cache.port()));
        waiting.push_back(std::move(socket));
    }
    QTRY_COMPARE_WITH_TIMEOUT(vendor.held(), 100, 10000);

    const Answer over = fetch(cache.port(), list);
    QCOMPARE(over.status, 429);
    // The update server's silence: the copy, once the cache has waited its few seconds for it.
    const Answer other =
        fetch(cache.port(), list, {}, 15000, QHostAddress(QStringLiteral("127.0.0.3")));
    QCOMPARE(other.status, 200);
    QCOMPARE(other.field("X-Torvex-Cache"), QByteArray("HIT"));
}

// 2,000 connections, each sending a header byte every 4 s and opened again when dropped, from
// the tills' own address: the tills' requests for the update list and a package range are all
// answered, as the connections first stand and after the cache has dropped each of them once.
void TestShopCacheProxy::tillsAnsweredUnderSlowClients()
{
    constexpr int slowCount = 2000;
    rlimit files{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
    // The slow clients' sockets here, and nginx's room (half its files, per worker) for them.
    if (files.rlim_cur < rlim_t(2 * (slowCount + 500)))
        QSKIP(qPrintable(QStringLiteral("only %1 open files for the slow clients")
                             .arg(qulonglong(files.rlim_cur))));

    QTemporaryDir tree;
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("download/torvex")) &&
            QDir(tree.path()).mkpath(QStringLiteral("pkgs")));
    QVERIFY(writeFile(tree.filePath(QStringLiteral("download/torvex/torvex_updates.php")),
                      "<table>\n" + QByteArray(50000, 'x') + "\n</table>\n"));
    const QByteArray package = QByteArray(2 * 1024 * 1024, 'p');
    QVERIFY(writeFile(tree.path() + packagePath, package));
    ServedTree vendor(tree.path());
    QVERIFY2(vendor.isRunning(), "scripts/serve did not start");
    ShopCacheServer cache(vendor.hostAndPort());
    QVERIFY2(cache.start(), "the shop cache did not start");
    auto errors = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning("cache error log:\n%s",
                     readFile(cache.path(QStringLiteral("log/error.log"))).right(3000).constData());
    });
    QCOMPARE(fetch(cache.port(), packagePath, packageRange).status, 206);

    QElapsedTimer clock;
    clock.start();
    // Bounds: the whole of the tills' requests, so that a cache that does not hold ends the
    // case in minutes, not at CTest's timeout.
    constexpr qint64 boundMs = 120000;
    QStringList failures;
    int answered = 0;
    auto tillRequests = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const bool list = i % 2 == 0;
            const qint64 left = boundMs - clock.elapsed();
            const Answer a =
                left <= 0
                    ? Answer()
                    : fetch(cache.port(),
                            list ? QStringLiteral("/download/torvex/torvex_updates.php")
                                 : packagePath,
                            list ? QByteArray() : packageRange, int(qMin<qint64>(10000, left)));
            const bool ok = list ? a.status == 200 && a.body.contains("</table>")
                                 : a.status == 206 && a.body.size() == 65536;
            if (ok)
                ++answered;
            else
                failures << QStringLiteral("%1 after %2 s: %3")
                                .arg(list ? QStringLiteral("list") : QStringLiteral("range"))
                                .arg(clock.elapsed() / 1000)
                                .arg(a.status);
        }
    };

    SlowClients slow(cache.port(), slowCount, 4000);
    const bool standing = QTest::qWaitFor([&] { return slow.connected() >= slowCount; }, 30000);
    qDebug("%d slow connections stand after %lld ms", int(slow.connected()), clock.elapsed());
    tillRequests(25);
    // Each of them dropped once (the header's time is up) and opened again.
    const bool turned = QTest::qWaitFor([&] { return slow.dropped() >= slowCount; }, 30000);
    qDebug("%lld slow connections dropped after %lld ms, %d stand", qint64(slow.dropped()),
           clock.elapsed(), int(slow.connected()));
    tillRequests(25);
    QVERIFY(!slow.failed());
    QVERIFY2(answered == 50, qPrintable(QStringLiteral("%1 of 50 answered: %2")
                                            .arg(answered)
                                            .arg(failures.join(QStringLiteral("; ")))));
    QVERIFY2(standing, "the slow connections never all stood at once");
    QVERIFY2(turned, "the cache did not drop the slow connections");
    QVERIFY(cache.isRunning());
}

QTEST_GUILESS_MAIN(TestShopCacheProxy)
#include "tst_shopcacheproxy.moc"

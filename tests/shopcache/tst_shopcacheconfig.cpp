// The shop cache's settings file and render-config, which turns it into the nginx
// configuration at every start of the service: what each setting becomes, the shop network
// taken from the master's own address, the room for connections taken from the open-file
// limit, settings refused with the line named, and a rendered configuration that nginx itself
// accepts.

#include "support/updatertest.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

struct Rendered
{
    int status = -1;
    QByteArray errors;
    QByteArray conf;
};

// Whether render-config can be run with `openFiles` as its open-file limit: lowering the hard
// limit is allowed to anyone, raising it only with CAP_SYS_RESOURCE, which root in a container
// may lack.
bool canLimitFiles(rlim_t openFiles)
{
    rlimit files{};
    return getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_max >= openFiles;
}

// The open-file limit render() gives render-config unless told: 4096, or the limit here when
// lower.
int defaultOpenFiles()
{
    rlimit files{};
    return getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_max < 4096 ? int(files.rlim_max)
                                                                          : 4096;
}

// Renders settings with `ipOutput` as what "ip -4 -o addr show" prints, under an open-file
// limit of `openFiles` (see canLimitFiles).
Rendered render(const QTemporaryDir &dir, const QByteArray &settings,
                const QByteArray &ipOutput = {}, int openFiles = defaultOpenFiles())
{
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    writeFile(bin + QStringLiteral("/ip"), "#!/bin/sh\ncat <<'EOF'\n" + ipOutput + "EOF\n", true);
    for (const char *sub : {"run", "cache", "log"})
        QDir().mkpath(dir.filePath(QLatin1String(sub)));
    const QString conf = dir.filePath(QStringLiteral("shopcache.conf"));
    writeFile(conf, settings);
    QFile::remove(dir.filePath(QStringLiteral("run/nginx.conf")));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -n \"$0\" && exec bash \"$@\""),
             QString::number(openFiles),
             QStringLiteral(TORVEX_SOURCE_DIR "/server/shopcache/render-config"),
             QStringLiteral("--conf"), conf, QStringLiteral("--template"),
             QStringLiteral(TORVEX_SOURCE_DIR "/server/shopcache/nginx.conf.in"),
             QStringLiteral("--run-dir"), dir.filePath(QStringLiteral("run")),
             QStringLiteral("--cache-dir"), dir.filePath(QStringLiteral("cache")),
             QStringLiteral("--log-dir"), dir.filePath(QStringLiteral("log"))});
    Rendered r;
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.errors = p.readAllStandardError();
    r.conf = readFile(dir.filePath(QStringLiteral("run/nginx.conf")));
    return r;
}

const QByteArray masterAddress =
    "1: lo    inet 127.0.0.1/8 scope host lo\\       valid_lft forever\n"
    "2: eth0    inet 10.1.2.128/24 brd 10.1.2.255 scope global "
    "eth0\\       valid_lft forever\n";
const QByteArray clientAddress = "2: eth0    inet 10.1.2.130/24 brd 10.1.2.255 scope global "
                                 "eth0\\       valid_lft forever\n";

} // namespace

class TestShopCacheConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shippedSettingsAreTheDefaults();
    void settings_data();
    void settings();
    void openFiles_data();
    void openFiles();
    void refused_data();
    void refused();
    void nginxAcceptsIt();
};

// The shipped file only spells out the defaults: with it or with an empty file the same
// configuration comes out.
void TestShopCacheConfig::shippedSettingsAreTheDefaults()
{
    QTemporaryDir dir;
    const Rendered shipped =
        render(dir, readFile(QStringLiteral(TORVEX_SOURCE_DIR "/server/shopcache/shopcache.conf")),
               masterAddress);
    QCOMPARE(shipped.status, 0);
    const Rendered empty = render(dir, QByteArray(), masterAddress);
    QCOMPARE(empty.status, 0);
    QCOMPARE(shipped.conf, empty.conf);
    QVERIFY(shipped.conf.contains("server update.torvex.lan;"));
    QVERIFY(shipped.conf.contains("listen 8080 backlog="));
    QVERIFY(shipped.conf.contains("max_size=4g inactive=60d"));
    // Every place of the template is filled.
    QVERIFY(
        !QString::fromUtf8(shipped.conf).contains(QRegularExpression(QStringLiteral("@[A-Z_]+@"))));
}

void TestShopCacheConfig::settings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("ip");
    // Lines of the rendered configuration; @CONNECTIONS@ those of render()'s open-file limit.
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<QByteArray>("warning");

    QTest::newRow("the master's own /24")
        << QByteArray() << masterAddress
        << QByteArrayList{"        allow 10.1.2.0/24;", "        allow 127.0.0.0/8;",
                          "        deny all;"}
        << QByteArray();
    QTest::newRow("no address ending in .128: the station itself only")
        << QByteArray() << clientAddress
        << QByteArrayList{"        allow 127.0.0.0/8;", "        deny all;"}
        << QByteArray("no address of this station ends in .128");
    QTest::newRow("networks named")
        << QByteArray("SHOP_NETWORK=192.168.160.0/24 10.9.0.0/16\n") << masterAddress
        << QByteArrayList{"        allow 192.168.160.0/24;", "        allow 10.9.0.0/16;"}
        << QByteArray();
    QTest::newRow("address, port, upstream, bounds, comments and blanks")
        << QByteArray("# a comment\n  LISTEN = 10.1.2.128 \nPORT=3142 # the port\n"
                      "UPSTREAM=updates.example:8081\nMAX_SIZE=500m\nKEEP_UNUSED=7d\n"
                      "STALE_LISTS_MAX=15m\n\n")
        << masterAddress
        << QByteArrayList{"        listen 10.1.2.128:3142 backlog=@CONNECTIONS@;",
                          "        server updates.example:8081;",
                          "        proxy_set_header Host \"updates.example:8081\";",
                          "                     max_size=500m inactive=7d use_temp_path=off;",
                          "                     max_size=64m inactive=15m use_temp_path=off;",
                          "            proxy_cache_valid 200 404 15m;"}
        << QByteArray();
}

void TestShopCacheConfig::settings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, ip);
    QFETCH(QByteArrayList, expected);
    QFETCH(QByteArray, warning);
    QTemporaryDir dir;
    const Rendered r = render(dir, settings, ip);
    QCOMPARE(r.status, 0);
    const QByteArrayList lines = r.conf.split('\n');
    for (QByteArray line : expected) {
        line.replace("@CONNECTIONS@", QByteArray::number(defaultOpenFiles() / 2));
        QVERIFY2(lines.contains(line), (line + "\n---\n" + r.conf).constData());
    }
    if (warning.isEmpty())
        QVERIFY2(r.errors.isEmpty(), r.errors.constData());
    else
        QVERIFY2(r.errors.contains(warning), r.errors.constData());
    // Only the networks named are let in: nothing else says "allow".
    int allows = 0;
    for (const QByteArray &line : lines)
        allows += line.trimmed().startsWith("allow ");
    QCOMPARE(allows, int(r.conf.count("allow ")));
}

void TestShopCacheConfig::openFiles_data()
{
    QTest::addColumn<int>("limit"); // of the process render-config (and nginx) runs in
    QTest::addColumn<int>("files"); // each worker's
    QTest::addColumn<int>("connections");

    // The service's own limit, as its unit file sets it: all of it.
    const QRegularExpressionMatch unit =
        QRegularExpression(QStringLiteral("^LimitNOFILE=([0-9]+)$"),
                           QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(readFile(
                QStringLiteral(TORVEX_SOURCE_DIR "/debian/torvex-upgrade-shopcache.service"))));
    const int service = unit.hasMatch() ? unit.captured(1).toInt() : 0;
    QTest::newRow("the service's LimitNOFILE") << service << service << service / 2;
    QTest::newRow("a low limit: all of it") << 1024 << 1024 << 512;
    QTest::newRow("a higher limit: 16384 of it") << 18000 << 16384 << 8192;
}

// What nginx may open and how many connections it takes, from the open-file limit it will run
// with (render-config runs under the service's limits, as nginx does).
void TestShopCacheConfig::openFiles()
{
    QFETCH(int, limit);
    QFETCH(int, files);
    QFETCH(int, connections);
    QVERIFY2(limit > 0, "the service sets no LimitNOFILE");
    if (!canLimitFiles(rlim_t(limit)))
        QSKIP("the open-file limit cannot be raised that far here");
    QTemporaryDir dir;
    const Rendered r = render(dir, "PORT=3142\n", masterAddress, limit);
    QCOMPARE(r.status, 0);
    const QByteArrayList lines = r.conf.split('\n');
    for (const QByteArray &line : QByteArrayList{
             "worker_processes auto;", "worker_rlimit_nofile " + QByteArray::number(files) + ';',
             "    worker_connections " + QByteArray::number(connections) + ';',
             "        listen 3142 backlog=" + QByteArray::number(connections) + ';'})
        QVERIFY2(lines.contains(line), (line + "\n---\n" + r.conf).constData());
}

void TestShopCacheConfig::refused_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("upstream with a path")
        << QByteArray("UPSTREAM=h/x\n") << QByteArray("line 1: UPSTREAM");
    QTest::newRow("upstream ending a directive")
        << QByteArray("UPSTREAM=h; include /etc/passwd\n") << QByteArray("line 1: UPSTREAM");
    QTest::newRow("upstream port out of range")
        << QByteArray("UPSTREAM=h:70000\n") << QByteArray("UPSTREAM");
    QTest::newRow("port zero") << QByteArray("PORT=0\n") << QByteArray("PORT");
    QTest::newRow("port too high") << QByteArray("PORT=65536\n") << QByteArray("PORT");
    QTest::newRow("listen on a name") << QByteArray("LISTEN=localhost\n") << QByteArray("LISTEN");
    QTest::newRow("network without its length")
        << QByteArray("SHOP_NETWORK=10.1.2.0\n") << QByteArray("SHOP_NETWORK");
    QTest::newRow("network length over 32")
        << QByteArray("SHOP_NETWORK=10.1.2.0/33\n") << QByteArray("SHOP_NETWORK");
    QTest::newRow("empty network") << QByteArray("SHOP_NETWORK=\n") << QByteArray("SHOP_NETWORK");
    QTest::newRow("size with a unit nginx lacks")
        << QByteArray("MAX_SIZE=4t\n") << QByteArray("MAX_SIZE");
    QTest::newRow("time in years") << QByteArray("KEEP_UNUSED=1y\n") << QByteArray("KEEP_UNUSED");
    QTest::newRow("stale bound of zero")
        << QByteArray("STALE_LISTS_MAX=0\n") << QByteArray("STALE_LISTS_MAX");
    QTest::newRow("unknown setting, on line 2")
        << QByteArray("PORT=8080\nPROT=8081\n") << QByteArray("line 2: unknown setting PROT");
    QTest::newRow("not a setting") << QByteArray("just words\n") << QByteArray("not KEY=value");
}

void TestShopCacheConfig::refused()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const Rendered r = render(dir, settings, masterAddress);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.errors.contains(message), r.errors.constData());
    QVERIFY(r.conf.isEmpty());
}

// nginx's own check of the rendered file (an upstream that needs no name lookup).
void TestShopCacheConfig::nginxAcceptsIt()
{
    QString nginx =
        QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    if (nginx.isEmpty())
        nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (nginx.isEmpty())
        QSKIP("nginx is not installed");
    QTemporaryDir dir;
    const Rendered r =
        render(dir, "UPSTREAM=127.0.0.1:9\nLISTEN=127.0.0.2\nPORT=18080\n", masterAddress);
    QCOMPARE(r.status, 0);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(nginx, {QStringLiteral("-t"), QStringLiteral("-p"), dir.filePath(QStringLiteral("run")),
                    QStringLiteral("-c"), dir.filePath(QStringLiteral("run/nginx.conf"))});
    QVERIFY(p.waitForFinished(30000));
    const QByteArray out = p.readAll();
    QVERIFY2(p.exitCode() == 0 && out.contains("test is successful"), out.constData());
}

QTEST_GUILESS_MAIN(TestShopCacheConfig)
#include "tst_shopcacheconfig.moc"

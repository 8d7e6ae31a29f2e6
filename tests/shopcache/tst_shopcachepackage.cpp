// The shop cache's Debian package on this machine: installed with apt, its files where the
// service expects them, its settings rendered by the installed render-config into a
// configuration nginx accepts, and a purge that takes the cache folder and the logs along.
// Needs root and the package that scripts/build-package leaves in the build folder; skipped
// otherwise, and never touches a torvex-upgrade-shopcache that was installed before.

#include "support/toolrun.h"
#include "support/updatertest.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QString package = QStringLiteral("torvex-upgrade-shopcache");
// Left while the package installed by this test is on the machine, so that the clean-up test
// of a crashed run knows it may purge it.
const QString marker = QStringLiteral(TORVEX_BINARY_DIR "/shopcache-package-installed-by-test");
const QString cacheDir = QStringLiteral("/var/cache/torvex-shopcache");
const QString logDir = QStringLiteral("/var/log/torvex-shopcache");

QString field(const QString &name)
{
    return dpkgField(package, name);
}

bool installed()
{
    return field(QStringLiteral("db:Status-Status")) == QLatin1String("installed");
}

} // namespace

class TestShopCachePackage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void installedFiles();
    void installedRenderer();
    void purgeRemovesCacheAndLogs();

private:
    bool m_installedHere = false;
};

void TestShopCachePackage::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installing the package needs root");
    QDirIterator debs(QStringLiteral(TORVEX_BINARY_DIR), {package + QStringLiteral("_*.deb")},
                      QDir::Files);
    if (!debs.hasNext())
        QSKIP("no package in the build folder (scripts/build-package makes it)");
    const QString deb = debs.next();
    if (installed() && !QFile::exists(marker))
        QSKIP("torvex-upgrade-shopcache is installed on this machine already: left alone");
    if (QFileInfo::exists(cacheDir) && !QFile::exists(marker))
        QSKIP("/var/cache/torvex-shopcache exists already: left alone");

    QVERIFY(writeFile(marker, deb.toUtf8()));
    m_installedHere = true;
    const ToolRun r =
        runTool(QStringLiteral("apt-get"),
                {QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("-q"),
                 QStringLiteral("--no-install-recommends"), deb});
    QVERIFY2(r.status == 0, r.output.constData());
    QVERIFY(installed());
}

void TestShopCachePackage::installedFiles()
{
    const QStringList depends = field(QStringLiteral("Depends")).split(QStringLiteral(", "));
    QVERIFY2(depends.contains(QLatin1String("nginx")), qPrintable(depends.join(u',')));
    QCOMPARE(field(QStringLiteral("Architecture")), QStringLiteral("all"));
    QCOMPARE(readFile(QStringLiteral("/etc/torvex/shopcache.conf")),
             readFile(QStringLiteral(TORVEX_SOURCE_DIR "/server/shopcache/shopcache.conf")));
    const QString conffiles = field(QStringLiteral("Conffiles"));
    QVERIFY2(conffiles.contains(QLatin1String("/etc/torvex/shopcache.conf")),
             qPrintable(conffiles));
    QVERIFY2(conffiles.contains(QLatin1String("/etc/logrotate.d/torvex-upgrade-shopcache")),
             qPrintable(conffiles));
    QVERIFY(QFileInfo(QStringLiteral("/usr/lib/torvex-upgrade-shopcache/render-config"))
                .isExecutable());
    const QByteArray unit =
        readFile(QStringLiteral("/lib/systemd/system/torvex-upgrade-shopcache.service"));
    for (const char *line :
         {"ExecStartPre=/usr/lib/torvex-upgrade-shopcache/render-config",
          "ExecStart=/usr/sbin/nginx -p /run/torvex-shopcache -c /run/torvex-shopcache/nginx.conf",
          "CacheDirectory=torvex-shopcache", "User=www-data", "WantedBy=multi-user.target"})
        QVERIFY2(unit.contains(line), line);
    // The service's user exists on every Debian system.
    QCOMPARE(
        runTool(QStringLiteral("id"), {QStringLiteral("-u"), QStringLiteral("www-data")}).status,
        0);
}

// The installed renderer with the installed settings and template, as the service's
// ExecStartPre runs it (here into folders of the test's own), and nginx's check of the result.
void TestShopCachePackage::installedRenderer()
{
    QTemporaryDir dir;
    for (const char *sub : {"run", "cache", "log"})
        QVERIFY(QDir().mkpath(dir.filePath(QLatin1String(sub))));
    ToolRun r = runTool(QStringLiteral("/usr/lib/torvex-upgrade-shopcache/render-config"),
                        {QStringLiteral("--run-dir"), dir.filePath(QStringLiteral("run")),
                         QStringLiteral("--cache-dir"), dir.filePath(QStringLiteral("cache")),
                         QStringLiteral("--log-dir"), dir.filePath(QStringLiteral("log"))});
    QVERIFY2(r.status == 0, r.output.constData());
    const QString conf = dir.filePath(QStringLiteral("run/nginx.conf"));
    QVERIFY(readFile(conf).contains("server update.torvex.lan;"));
    // The default update server's name does not resolve here: check with an address.
    QByteArray text = readFile(conf);
    text.replace("server update.torvex.lan;", "server 127.0.0.1:9;");
    QVERIFY(writeFile(conf, text));
    r = runTool(QStringLiteral("/usr/sbin/nginx"),
                {QStringLiteral("-t"), QStringLiteral("-p"), dir.filePath(QStringLiteral("run")),
                 QStringLiteral("-c"), conf});
    QVERIFY2(r.status == 0, r.output.constData());
}

void TestShopCachePackage::purgeRemovesCacheAndLogs()
{
    QVERIFY(m_installedHere);
    // What the service leaves while it runs (systemd makes both folders for it).
    QVERIFY(QDir().mkpath(cacheDir + QStringLiteral("/packages/a/bc")));
    QVERIFY(writeFile(cacheDir + QStringLiteral("/packages/a/bc/0123abc"), "cached"));
    QVERIFY(QDir().mkpath(logDir));
    QVERIFY(writeFile(logDir + QStringLiteral("/access.log"), "a line\n"));

    const ToolRun r =
        runTool(QStringLiteral("apt-get"),
                {QStringLiteral("purge"), QStringLiteral("-y"), QStringLiteral("-q"), package});
    QVERIFY2(r.status == 0, r.output.constData());
    QVERIFY(!installed());
    QVERIFY(!QFileInfo::exists(cacheDir));
    QVERIFY(!QFileInfo::exists(logDir));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/etc/torvex/shopcache.conf")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/lib/torvex-upgrade-shopcache/render-config")));
    QFile::remove(marker);
}

QTEST_GUILESS_MAIN(TestShopCachePackage)
#include "tst_shopcachepackage.moc"

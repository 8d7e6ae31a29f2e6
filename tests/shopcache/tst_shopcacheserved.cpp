// The shop cache end to end: the shipped configuration, rendered for 127.0.0.2, run by a real
// nginx in front of the real update server (scripts/serve) over a slow line, and the program
// itself as the tills of a shop asking it, each on an X display of its own and driven by
// clicks as a person would (the installer on PATH is the tests' stand-in). The vendor's access
// log shows what crossed the shop's line; the cache's access log shows every till's request.

#include "nginxprocess.h"

#include "common/globals.h"
#include "config/configquery.h"
#include "support/servedtree.h"
#include "support/signedpackage.h"
#include "support/testdb.h"
#include "support/updatertest.h"
#include "support/xdisplay.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QStandardPaths>

#include <memory>

using namespace ShopCacheTest;

namespace {

const QString database = QStringLiteral("tvx_shopcache");
const QString package = QStringLiteral("torvex-bp-3.13-1-i386.deb");
const QString packagePath = QStringLiteral("/pkgs/torvex-bp-3.13-1-i386.deb");
const QString bigPackagePath = QStringLiteral("/pkgs/torvex-bp-3.13-2-i386.deb");
// 3.13-1 fits one slice of the cache (1 MiB), 3.13-2 takes three.
constexpr int packagePad = 900 * 1024;
constexpr int bigPackagePad = 3 * 1024 * 1024 - 200 * 1024;
// The shop's line: 3.13-1 takes about three seconds over it.
constexpr int lineBytesPerSecond = 300 * 1024;

const QString notesReleased = QStringLiteral("version 3.12-5 01/03/2024\nnew: Funzione 3.12-5\n\n"
                                             "version 3.13-1 01/04/2024 critical\n"
                                             "bugfix: Correzione 3.13-1\n\n"
                                             "version 3.13-2 01/05/2024 preliminary\n"
                                             "new: Anteprima 3.13-2\n");

// The lines of an access log that ask for path, with or without a query.
QByteArrayList requestsFor(const QByteArrayList &log, const QString &path)
{
    QByteArrayList out;
    const QByteArray plain = "\"GET " + path.toUtf8() + ' ';
    const QByteArray query = "\"GET " + path.toUtf8() + '?';
    for (const QByteArray &line : log) {
        if (line.contains(plain) || line.contains(query))
            out << line;
    }
    return out;
}

QByteArrayList withText(const QByteArrayList &lines, const QByteArray &text)
{
    QByteArrayList out;
    for (const QByteArray &line : lines) {
        if (line.contains(text))
            out << line;
    }
    return out;
}

struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray cache; // X-Torvex-Cache
};

Answer get(const QString &url, const QByteArray &range = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = manager.get(request);
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 30000);
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.cache = reply->rawHeader("X-Torvex-Cache");
    delete reply;
    return a;
}

// One till of the shop: its working directory, its temporary directory, its settings and the
// program running in it.
class Till
{
public:
    Till(const QString &vendor, const QByteArray &settings)
    {
        m_dir.setNetwork(0, vendor.toUtf8() + "\n");
        writeFile(m_dir.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database));
        writeFile(m_dir.filePath(QStringLiteral("upgrade.conf")), settings);
    }
    ~Till()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }

    // Starts the program: critical (no display, it ends by itself when nothing critical is
    // pending) or in normal mode on an X display of its own.
    bool start(bool critical)
    {
        m_critical = critical;
        // In critical mode nothing is pending: the run ends after the list.
        if (critical)
            ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.13-1"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (critical) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            // A till started again after a cut keeps its display.
            if (!m_displayUp && !m_display.start())
                return false;
            m_displayUp = true;
            env = m_display.environment();
        }
        env.insert(QStringLiteral("TORVEX_FORCED_HOST_ID"), QStringLiteral("7"));
        env.insert(QStringLiteral("MYSQL_TCP_PORT"), QString::number(TestDb::port()));
        env.insert(QStringLiteral("TORVEX_UPGRADE_CONF"),
                   m_dir.filePath(QStringLiteral("upgrade.conf")));
        env.insert(QStringLiteral("TORVEX_TMP_DIR"), m_tmp.path());
        // Each till is a machine of its own: its own cut transfers and installed package.
        env.insert(QStringLiteral("TORVEX_CACHE_DIR"), m_tmp.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("FAKE_TOOLS_LOG"), toolsLog());
        env.insert(QStringLiteral("PATH"),
                   QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/fakebin:") +
                       env.value(QStringLiteral("PATH")));
        m_program.setProcessEnvironment(env);
        m_program.setWorkingDirectory(m_dir.path());
        m_program.setStandardOutputFile(QProcess::nullDevice());
        QStringList args{QStringLiteral("torvexdb")};
        if (critical)
            args << QStringLiteral("critical");
        m_clock.start();
        m_program.start(QStringLiteral(TORVEX_EXE), args);
        return m_program.waitForStarted(10000);
    }

    // Normal mode: the critical version is announced once the list is in; then the window.
    bool waitForList()
    {
        const QByteArray notice =
            m_display.waitWindow(QStringLiteral("Verifica aggiornamenti"), 30000, m_program);
        if (notice.isEmpty())
            return false;
        m_display.pressReturn(notice);
        m_main = m_display.waitWindow(QStringLiteral("Aggiornamenti Torvex"), 10000, m_program);
        QThread::msleep(500);
        return !m_main.isEmpty();
    }

    void clickInstall() { m_display.click(m_main, 80, 31); }

    // The title of the box that ends the download and installation, after which the run is
    // left with "Esci".
    QString waitForEnd()
    {
        const QByteArray box = m_display.waitWindow(
            QStringLiteral("Operazione terminata|Errore critico|Download del aggiornamento"), 90000,
            m_program);
        if (box.isEmpty())
            return QString();
        const QString title = QString::fromUtf8(
            m_display.xdotool({QStringLiteral("getwindowname"), QString::fromLatin1(box)})
                .trimmed());
        m_display.pressReturn(box);
        for (int attempt = 0; attempt < 5 && m_program.state() != QProcess::NotRunning; ++attempt) {
            QThread::msleep(1000);
            m_display.click(m_main, -80, 31);
            m_program.waitForFinished(3000);
        }
        if (m_program.state() == QProcess::NotRunning)
            m_elapsedMs = m_clock.elapsed();
        return title;
    }

    // The exit status once the program has ended by itself, -1 if it did not.
    int finish(int ms = 90000)
    {
        if (m_program.state() != QProcess::NotRunning && !m_program.waitForFinished(ms))
            return -1;
        if (m_elapsedMs < 0)
            m_elapsedMs = m_clock.elapsed();
        return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
    }
    qint64 elapsedMs() const { return m_elapsedMs; }

    // The till loses its power: the program ends at once, whatever it was doing.
    void kill()
    {
        m_program.kill();
        m_program.waitForFinished(5000);
        m_stderr += m_program.readAllStandardError();
    }
    // What the download kept of name's cut transfer, and what it noted about it.
    QString partialFile(const QString &name) const
    {
        return m_tmp.filePath(QStringLiteral("cache/partial/") + name + QStringLiteral(".part"));
    }
    qint64 partialSize(const QString &name) const { return QFileInfo(partialFile(name)).size(); }

    QByteArray log() const
    {
        m_stderr += m_program.readAllStandardError();
        return readFile(m_dir.filePath(QStringLiteral("log/torvex-upgrade.log"))) + m_stderr;
    }
    QByteArray tmpFile(const QString &name) const { return readFile(m_tmp.filePath(name)); }
    // The copy of the installed package that deltas apply to, as an installation keeps it.
    bool keepInstalled(const QString &packageFile)
    {
        const QString dir = m_tmp.filePath(QStringLiteral("cache/installed"));
        const auto ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        return QDir().mkpath(dir) &&
               QFile::setPermissions(m_tmp.filePath(QStringLiteral("cache")), ownerOnly) &&
               QFile::setPermissions(dir, ownerOnly) &&
               QFile::copy(packageFile, dir + QLatin1Char('/') + QFileInfo(packageFile).fileName());
    }
    QByteArray installerCalls() const { return readFile(toolsLog()); }

private:
    QString toolsLog() const { return m_tmp.filePath(QStringLiteral("tools.log")); }

    TillDir m_dir;
    QTemporaryDir m_tmp;
    XDisplay m_display;
    bool m_displayUp = false;
    mutable QProcess m_program;
    mutable QByteArray m_stderr;
    QByteArray m_main;
    bool m_critical = false;
    QElapsedTimer m_clock;
    qint64 m_elapsedMs = -1;
};

// The till runs in normal mode and the operator installs what it offers: expected is the
// package put in its place and handed to the installer, and the run ends well.
void installAsOperator(Till &t, const QByteArray &expected)
{
    QVERIFY(t.start(false));
    QVERIFY2(t.waitForList(), t.log().constData());
    t.clickInstall();
    QCOMPARE(t.waitForEnd(), QStringLiteral("Operazione terminata"));
    QCOMPARE(t.finish(), 0);
    QCOMPARE(t.tmpFile(package), expected);
    QVERIFY(t.installerCalls().contains(package.toUtf8()));
}

} // namespace

class TestShopCacheServed : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void simultaneousTillsOneFetch();
    void laterTillFromTheCache();
    void rangesFromTheCache();
    void alteredPackageFetchedDirectly();
    void cutRunResumedThroughTheCache();
    void cacheBytesResumedDirectlyRefused();
    void cacheLostMidTransfer();
    void deltaThroughTheCache();
    void withdrawnVersionGoneAtOnce();
    void cacheAwayTillGoesDirect_data();
    void cacheAwayTillGoesDirect();
    void reportsPassedOnNeverKept();
    void listsWhileTheVendorIsAway(); // stops the update server: last
    void cleanup();

private:
    bool publish(const QString &notes, const QStringList &options = {},
                 const QString &tree = QString(), const QString &baseUrl = QString());
    // The access log of scripts/serve's server, up to a request made now.
    QByteArrayList vendorLog(ServedTree *vendor = nullptr);
    QByteArray tillSettings(const QString &shopCache) const;
    // Starts a till on cache and cuts its run (the program killed) when about a third of the
    // package has arrived through it; the bytes kept, 0 on failure.
    qint64 cutThroughTheCache(Till &till, const ShopCacheServer &cache);
    QByteArray packageBytes(const QString &path) const
    {
        return readFile(m_work.filePath(QStringLiteral("out")) + path);
    }

    QTemporaryDir m_work;
    QString m_keys;
    std::unique_ptr<ServedTree> m_vendor;
    std::unique_ptr<SlowLine> m_line;
    std::unique_ptr<ShopCacheServer> m_cache;
    int m_marks = 0;
};

void TestShopCacheServed::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(TORVEX_EXE)));
    for (const char *tool : {"nginx", "lighttpd", "Xvfb", "xdotool", "matchbox-window-manager"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin")})
                .isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    m_keys = m_work.filePath(QStringLiteral("keys"));
    const QString in = m_work.filePath(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(m_work.filePath(QStringLiteral("out"))));
    const std::pair<const char *, int> versions[] = {
        {"3.12-5", 0}, {"3.13-1", packagePad}, {"3.13-2", bigPackagePad}};
    for (const auto &[version, pad] : versions) {
        qputenv("TORVEX_TEST_PACKAGE_PAD_BYTES", QByteArray::number(pad));
        QVERIFY(makeSignedPackage(m_keys, QLatin1String(version)));
        const QString name = QStringLiteral("/torvex-bp-%1-i386.deb").arg(QLatin1String(version));
        QVERIFY(QFile::copy(m_keys + name, in + name));
    }
    qunsetenv("TORVEX_TEST_PACKAGE_PAD_BYTES");

    m_vendor = std::make_unique<ServedTree>(m_work.filePath(QStringLiteral("out")));
    QVERIFY2(m_vendor->isRunning(), "scripts/serve did not start");
    QVERIFY(publish(notesReleased));
    QVERIFY(packageBytes(packagePath).size() > packagePad);
    QVERIFY(packageBytes(packagePath).size() < 1024 * 1024);

    m_line = std::make_unique<SlowLine>(m_vendor->hostAndPort(), lineBytesPerSecond);
    QVERIFY2(m_line->start(), "the slow line did not start");
    m_cache = std::make_unique<ShopCacheServer>(m_line->hostAndPort(), "STALE_LISTS_MAX=10s\n");
    QVERIFY2(m_cache->start(), "the shop cache did not start");

    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(database));
    hostId = 7;
}

void TestShopCacheServed::cleanupTestCase()
{
    m_cache.reset();
    m_line.reset();
    m_vendor.reset();
}

// What the cache saw, when a case failed.
void TestShopCacheServed::cleanup()
{
    if (QTest::currentTestFailed() && m_cache) {
        for (const QByteArray &line : m_cache->accessLog())
            qWarning("cache access: %s", line.constData());
        for (const QByteArray &line :
             readFile(m_cache->path(QStringLiteral("log/error.log"))).split('\n'))
            qWarning("cache error: %s", line.constData());
    }
}

bool TestShopCacheServed::publish(const QString &notes, const QStringList &options,
                                  const QString &tree, const QString &baseUrl)
{
    const QString notesFile = m_work.filePath(QStringLiteral("notes.txt"));
    if (!writeFile(notesFile, notes.toUtf8()))
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString keyId =
        QString::fromLatin1(readFile(m_keys + QStringLiteral("/keyid"))).trimmed();
    const QString dir = tree.isEmpty() ? m_work.path() : tree;
    p.start(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/publish"),
            (options.isEmpty() ? QStringList{QStringLiteral("--verify-key"), keyId} : options) +
                QStringList{QStringLiteral("--gnupghome"), m_keys + QStringLiteral("/gnupg"),
                            dir + QStringLiteral("/in"), notesFile,
                            baseUrl.isEmpty() ? m_vendor->url(QStringLiteral("/pkgs")) : baseUrl,
                            dir + QStringLiteral("/out")});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// lighttpd writes its access log some seconds late, but in order: once a request made now is
// in it, so is everything before.
QByteArrayList TestShopCacheServed::vendorLog(ServedTree *vendor)
{
    if (!vendor)
        vendor = m_vendor.get();
    const QString path = vendor->accessLog();
    const QString mark = QStringLiteral("/log-mark-%1").arg(++m_marks);
    if (!vendor->isRunning())
        return readFile(path).split('\n');
    get(vendor->url(mark));
    QByteArrayList log;
    (void)QTest::qWaitFor(
        [&] {
            log = readFile(path).split('\n');
            return !requestsFor(log, mark).isEmpty();
        },
        10000);
    return log;
}

QByteArray TestShopCacheServed::tillSettings(const QString &shopCache) const
{
    return readFile(m_keys + QStringLiteral("/upgrade.conf")) +
           "\n[update]\nshop_cache=" + shopCache.toUtf8() + "\n";
}

// Two tills press Install at the same moment: the package crosses the line once, and both
// install it.
void TestShopCacheServed::simultaneousTillsOneFetch()
{
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
    Till a(m_vendor->hostAndPort(), tillSettings(m_cache->hostAndPort()));
    Till b(m_vendor->hostAndPort(), tillSettings(m_cache->hostAndPort()));
    QVERIFY(a.start(false));
    QVERIFY(b.start(false));
    QVERIFY2(a.waitForList(), a.log().constData());
    QVERIFY2(b.waitForList(), b.log().constData());
    a.clickInstall();
    b.clickInstall();
    QCOMPARE(a.waitForEnd(), QStringLiteral("Operazione terminata"));
    QCOMPARE(b.waitForEnd(), QStringLiteral("Operazione terminata"));
    QCOMPARE(a.finish(), 0);
    QCOMPARE(b.finish(), 0);

    for (Till *till : {&a, &b}) {
        QVERIFY2(till->installerCalls().contains(package.toUtf8()), till->log().constData());
        QCOMPARE(till->tmpFile(package), packageBytes(packagePath));
        const QByteArray log = till->log();
        QVERIFY2(log.contains("Shop cache: [" + m_vendor->url(packagePath).toUtf8() +
                              "?from=3.12-5] came from the shop cache " +
                              m_cache->hostAndPort().toUtf8()),
                 log.constData());
        QVERIFY2(!log.contains("skipped"), log.constData());
    }
    // One fetch over the line, without the tills' query; both requests in the cache's log.
    const QByteArrayList fetched = requestsFor(vendorLog(), packagePath);
    QVERIFY2(fetched.size() == 1, fetched.join('\n').constData());
    QVERIFY2(!fetched.first().contains("from="), fetched.first().constData());
    const QByteArrayList asked = requestsFor(m_cache->accessLog(), packagePath);
    QCOMPARE(withText(asked, "?from=3.12-5 ").size(), 2);
    // Every request of the check went through the cache, and on to the update server.
    QCOMPARE(requestsFor(m_cache->accessLog(), listPath).size(), 2);
    QCOMPARE(withText(requestsFor(vendorLog(), listPath), "\"127.0.0.").size(), 2);
}

// A till that comes later gets the package from the cache: nothing more crosses the line.
void TestShopCacheServed::laterTillFromTheCache()
{
    Till c(m_vendor->hostAndPort(), tillSettings(m_cache->hostAndPort()));
    installAsOperator(c, packageBytes(packagePath));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(requestsFor(vendorLog(), packagePath).size(), 1);
    const QByteArrayList asked = requestsFor(m_cache->accessLog(), packagePath);
    QCOMPARE(asked.size(), 3);
    QVERIFY2(asked.last().contains("cache=HIT"), asked.last().constData());
}

// A resumed download asks for the rest of the file: the cache answers the range from what it
// holds, and of a package it does not hold yet fetches only the slices the range needs.
void TestShopCacheServed::rangesFromTheCache()
{
    const QByteArray whole = packageBytes(packagePath);
    const Answer held =
        get(m_cache->url(packagePath + QStringLiteral("?from=3.12-5")), "bytes=500000-");
    QCOMPARE(held.status, 206);
    QCOMPARE(held.body, whole.mid(500000));
    QCOMPARE(held.cache, QByteArray("HIT"));
    QCOMPARE(requestsFor(vendorLog(), packagePath).size(), 1);

    const QByteArray big = packageBytes(bigPackagePath);
    QVERIFY(big.size() > 2 * 1024 * 1024);
    const Answer tail =
        get(m_cache->url(bigPackagePath + QStringLiteral("?from=3.12-5")), "bytes=2200000-");
    QCOMPARE(tail.status, 206);
    QCOMPARE(tail.body, big.mid(2200000));
    QByteArrayList fetched = requestsFor(vendorLog(), bigPackagePath);
    QVERIFY2(fetched.size() == 1 && fetched.first().contains("\"bytes=2097152-3145727\""),
             fetched.join('\n').constData());

    // The whole file then costs the two slices still missing, each once.
    const Answer all = get(m_cache->url(bigPackagePath + QStringLiteral("?from=3.12-6")));
    QCOMPARE(all.status, 200);
    QCOMPARE(all.body, big);
    fetched = requestsFor(vendorLog(), bigPackagePath);
    QCOMPARE(fetched.size(), 3);
    QCOMPARE(withText(fetched, "\"bytes=0-1048575\"").size(), 1);
    QCOMPARE(withText(fetched, "\"bytes=1048576-2097151\"").size(), 1);
}

// The cache hands out a package whose bytes were altered on its disk: the till refuses it,
// fetches it once more from the update server itself, and installs that one.
void TestShopCacheServed::alteredPackageFetchedDirectly()
{
    // The cached slice of 3.13-1: a file of the cache that names its key.
    const QByteArray key = "KEY: " + packagePath.toUtf8() + "bytes=0-1048575";
    QString cached;
    QDirIterator it(m_cache->path(QStringLiteral("cache/packages")), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readFile(path).contains(key))
            cached = path;
    }
    QVERIFY2(!cached.isEmpty(), "the package is not in the cache");
    QFile file(cached);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(file.size() - 5000));
    QVERIFY(file.write("altered by someone") > 0);
    file.close();
    QVERIFY(get(m_cache->url(packagePath)).body != packageBytes(packagePath));

    const int directBefore = withText(requestsFor(vendorLog(), packagePath), "from=").size();
    Till d(m_vendor->hostAndPort(), tillSettings(m_cache->hostAndPort()));
    installAsOperator(d, packageBytes(packagePath));
    if (QTest::currentTestFailed())
        return;
    const QByteArray log = d.log();
    QVERIFY2(log.contains("came from the shop cache") &&
                 log.contains("skipped for the rest of this run: its package of 3.13-1 was "
                              "refused") &&
                 log.contains("Shop cache: [" + m_vendor->url(packagePath).toUtf8() +
                              "?from=3.12-5] came from the update server"),
             log.constData());
    const QByteArrayList direct = withText(requestsFor(vendorLog(), packagePath), "from=3.12-5");
    QCOMPARE(direct.size(), directBefore + 1);
}

qint64 TestShopCacheServed::cutThroughTheCache(Till &till, const ShopCacheServer &cache)
{
    const qint64 size = packageBytes(packagePath).size();
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
    if (!till.start(false) || !till.waitForList()) {
        qWarning("%s", till.log().constData());
        return 0;
    }
    till.clickInstall();
    // A cache that has not fetched the package yet hands it on as it crosses the slow line.
    if (!QTest::qWaitFor([&] { return till.partialSize(package) >= size / 3; }, 30000)) {
        qWarning("%s", till.log().constData());
        return 0;
    }
    till.kill();
    const qint64 kept = till.partialSize(package);
    const QByteArray log = till.log();
    if (kept >= size || !log.contains("Shop cache: [" + m_vendor->url(packagePath).toUtf8() +
                                      "?from=3.12-5] asked of " + cache.hostAndPort().toUtf8())) {
        qWarning("kept %lld of %lld: %s", kept, size, log.constData());
        return 0;
    }
    return kept;
}

// A till loses its power halfway through a package it gets from the cache (which has not held
// it before); the next run goes on from the bytes kept, asking the cache for the rest with
// the validator they came with, and installs the package.
void TestShopCacheServed::cutRunResumedThroughTheCache()
{
    ShopCacheServer cache(m_line->hostAndPort());
    QVERIFY2(cache.start(), "the second shop cache did not start");
    const QByteArray whole = packageBytes(packagePath);
    const int fetchedBefore = requestsFor(vendorLog(), packagePath).size();
    Till t(m_vendor->hostAndPort(), tillSettings(cache.hostAndPort()));
    const qint64 kept = cutThroughTheCache(t, cache);
    QVERIFY(kept > 0);
    QCOMPARE(readFile(t.partialFile(package)), whole.left(kept));

    // With the installed package kept, the delta is asked first: the vendor has published
    // none, and the cache's 404 says so; it is no failure of the cache.
    QVERIFY(t.keepInstalled(m_work.filePath(QStringLiteral("out/pkgs/torvex-bp-3.12-5-i386.deb"))));
    installAsOperator(t, whole);
    if (QTest::currentTestFailed())
        return;
    const QByteArray log = t.log();
    QVERIFY2(log.contains("Resuming " + package.toUtf8() + " from byte " +
                          QByteArray::number(kept) + ", bytes of the shop cache among them") &&
                 log.contains("Transfer of " + package.toUtf8() + ": HTTP 206\n") &&
                 log.contains("Delta not used, the full package follows: no delta published "
                              "(404)") &&
                 log.contains("Shop cache: [" + m_vendor->url(packagePath).toUtf8() +
                              "?from=3.12-5] came from the shop cache " +
                              cache.hostAndPort().toUtf8()) &&
                 !log.contains("skipped"),
             log.constData());
    // The second run asked the cache for the rest only, and got it.
    const QByteArrayList asked = requestsFor(cache.accessLog(), packagePath);
    QVERIFY2(asked.size() == 2 &&
                 asked.last().contains(" 206 " + QByteArray::number(whole.size() - kept) +
                                       " \"bytes=" + QByteArray::number(kept) + "-\""),
             asked.join('\n').constData());
    const QByteArrayList deltaAsked = requestsFor(
        cache.accessLog(), QStringLiteral("/pkgs/deltas/torvex-bp_3.12-5_3.13-1_i386.debdelta"));
    QVERIFY2(deltaAsked.size() == 1 && deltaAsked.first().contains(" 404 "),
             deltaAsked.join('\n').constData());
    // The package crossed the line once for this cache, however its till was cut.
    QCOMPARE(requestsFor(vendorLog(), packagePath).size(), fetchedBefore + 1);
}

// Bytes a cut transfer got from the cache are still the cache's when the next run, the cache
// being away, goes on from them at the update server: the package they make is refused (here
// they were altered, as by a cache serving a damaged copy), and fetched whole once more from
// the update server before the run fails.
void TestShopCacheServed::cacheBytesResumedDirectlyRefused()
{
    auto cache = std::make_unique<ShopCacheServer>(m_line->hostAndPort());
    QVERIFY2(cache->start(), "the second shop cache did not start");
    const QString cacheAddress = cache->hostAndPort();
    const QByteArray whole = packageBytes(packagePath);
    Till t(m_vendor->hostAndPort(), tillSettings(cacheAddress));
    const qint64 kept = cutThroughTheCache(t, *cache);
    QVERIFY(kept > 0);
    {
        QFile part(t.partialFile(package));
        QVERIFY(part.open(QIODevice::ReadWrite));
        QVERIFY(part.seek(kept / 2));
        QVERIFY(part.write("altered by someone") > 0);
    }
    cache.reset();

    const int directBefore = withText(requestsFor(vendorLog(), packagePath), "from=").size();
    installAsOperator(t, whole);
    if (QTest::currentTestFailed())
        return;
    const QByteArray url = m_vendor->url(packagePath).toUtf8() + "?from=3.12-5]";
    const QByteArray log = t.log();
    const qsizetype partly = log.indexOf(
        "Shop cache: [" + url + " came partly from the shop cache " + cacheAddress.toUtf8());
    const qsizetype refused = log.indexOf("partly from the shop cache, was refused");
    const qsizetype direct = log.indexOf("Shop cache: [" + url + " came from the update server");
    QVERIFY2(log.contains("Resuming " + package.toUtf8() + " from byte " +
                          QByteArray::number(kept) + ", bytes of the shop cache among them") &&
                 partly >= 0 && refused > partly && direct > refused,
             log.constData());
    // The rest of the cut transfer, then the whole package: both straight from the vendor.
    QCOMPARE(withText(requestsFor(vendorLog(), packagePath), "from=3.12-5").size(),
             directBefore + 2);
}

// The cache goes away in the middle of a package: the same run goes on at the update server
// from the bytes the cache gave, at once, and installs the package.
void TestShopCacheServed::cacheLostMidTransfer()
{
    auto cache = std::make_unique<ShopCacheServer>(m_line->hostAndPort());
    QVERIFY2(cache->start(), "the second shop cache did not start");
    const QString cacheAddress = cache->hostAndPort();
    const QByteArray whole = packageBytes(packagePath);
    const int directBefore = withText(requestsFor(vendorLog(), packagePath), "from=").size();
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
    Till t(m_vendor->hostAndPort(), tillSettings(cacheAddress));
    QVERIFY(t.start(false));
    QVERIFY2(t.waitForList(), t.log().constData());
    t.clickInstall();
    QVERIFY2(QTest::qWaitFor([&] { return t.partialSize(package) >= whole.size() / 3; }, 30000),
             t.log().constData());
    cache.reset();
    QCOMPARE(t.waitForEnd(), QStringLiteral("Operazione terminata"));
    QCOMPARE(t.finish(), 0);
    QCOMPARE(t.tmpFile(package), whole);
    QVERIFY(t.installerCalls().contains(package.toUtf8()));
    const QByteArray log = t.log();
    QVERIFY2(
        log.contains("Shop cache " + cacheAddress.toUtf8() + " skipped for the rest of this run") &&
            log.contains("Transfer of " + package.toUtf8() + ": HTTP 206\n") &&
            log.contains("Shop cache: [" + m_vendor->url(packagePath).toUtf8() +
                         "?from=3.12-5] came partly from the shop cache " + cacheAddress.toUtf8() +
                         ", the rest from the update server"),
        log.constData());
    // Only the rest was asked of the update server.
    QCOMPARE(withText(requestsFor(vendorLog(), packagePath), "from=3.12-5").size(),
             directBefore + 1);
}

// A delta the vendor published, signed, is fetched through the cache like a package: the
// till rebuilds 3.13-1 from it and the installed 3.12-5, checks and installs it, and only the
// delta crossed the line.
void TestShopCacheServed::deltaThroughTheCache()
{
    // A tree of its own: packages debdelta can work on (compressed, mostly the same bytes).
    QTemporaryDir tree;
    const QString keyId =
        QString::fromLatin1(readFile(m_keys + QStringLiteral("/keyid"))).trimmed();
    QVERIFY(QDir().mkpath(tree.filePath(QStringLiteral("in"))) &&
            QDir().mkpath(tree.filePath(QStringLiteral("out"))));
    qputenv("PAYLOAD_KB", "1024");
    qputenv("PACKAGE_COMPRESSION", "gzip");
    for (const char *version : {"3.12-5", "3.13-1"}) {
        QVERIFY(makeSignedPackage(m_keys, QLatin1String(version)));
        const QString name = QStringLiteral("/torvex-bp-%1-i386.deb").arg(QLatin1String(version));
        QVERIFY(QFile::copy(m_keys + name, tree.filePath(QStringLiteral("in")) + name));
    }
    qunsetenv("PAYLOAD_KB");
    qunsetenv("PACKAGE_COMPRESSION");
    ServedTree vendor(tree.filePath(QStringLiteral("out")));
    QVERIFY2(vendor.isRunning(), "scripts/serve did not start");
    const QString notes = QStringLiteral("version 3.12-5 01/03/2024\nnew: Funzione 3.12-5\n\n"
                                         "version 3.13-1 01/04/2024 critical\n"
                                         "bugfix: Correzione 3.13-1\n");
    QVERIFY(publish(
        notes,
        {QStringLiteral("--sign-key"), keyId, QStringLiteral("--deltas"), QStringLiteral("1")},
        tree.path(), vendor.url(QStringLiteral("/pkgs"))));
    const QString deltaPath = QStringLiteral("/pkgs/deltas/torvex-bp_3.12-5_3.13-1_i386.debdelta");
    const QByteArray delta = readFile(tree.filePath(QStringLiteral("out")) + deltaPath);
    const QByteArray whole = readFile(tree.filePath(QStringLiteral("out")) + packagePath);
    QVERIFY2(!delta.isEmpty() && delta.size() * 4 < whole.size(), "no small delta published");

    ShopCacheServer cache(vendor.hostAndPort());
    QVERIFY2(cache.start(), "the delta's shop cache did not start");
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
    Till t(vendor.hostAndPort(), tillSettings(cache.hostAndPort()));
    QVERIFY(t.keepInstalled(tree.filePath(QStringLiteral("out/pkgs/torvex-bp-3.12-5-i386.deb"))));
    installAsOperator(t, whole);
    if (QTest::currentTestFailed())
        return;
    const QByteArray log = t.log();
    QVERIFY2(log.contains("Shop cache: [" + vendor.url(deltaPath).toUtf8() +
                          "] came from the shop cache " + cache.hostAndPort().toUtf8()) &&
                 log.contains("Package rebuilt from the delta") && !log.contains("skipped") &&
                 !log.contains("Delta not used"),
             log.constData());
    const QByteArrayList vendorSaw = vendorLog(&vendor);
    QCOMPARE(requestsFor(vendorSaw, deltaPath).size(), 1);
    QCOMPARE(requestsFor(vendorSaw, packagePath).size(), 0);
    QCOMPARE(requestsFor(cache.accessLog(), deltaPath).size(), 1);
}

// The vendor withdraws 3.13-1: the next till's list, through the cache, no longer has it; the
// internal list still does.
void TestShopCacheServed::withdrawnVersionGoneAtOnce()
{
    QVERIFY(get(m_cache->url(listPath)).body.contains("torvex-bp-3.13-1-i386.deb"));
    QString withdrawn = notesReleased;
    withdrawn.replace(QStringLiteral("3.13-1 01/04/2024 critical"),
                      QStringLiteral("3.13-1 01/04/2024 critical withdrawn"));
    QVERIFY(publish(withdrawn));
    // The update server may answer from what it read a moment ago.
    QTRY_VERIFY_WITH_TIMEOUT(!get(m_vendor->url(listPath)).body.contains("3.13-1"), 10000);

    Till e(m_vendor->hostAndPort(), tillSettings(m_cache->hostAndPort()));
    QVERIFY(e.start(true));
    QCOMPARE(e.finish(), 0);
    const QByteArray list = e.tmpFile(QStringLiteral("tvx_update_list"));
    QVERIFY2(list.contains("torvex-bp-3.12-5-i386.deb"), list.constData());
    QVERIFY2(!list.contains("3.13-1"), list.constData());
    QVERIFY2(e.log().contains("torvex_updates.php] came from the shop cache"), e.log().constData());

    const Answer internal = get(m_cache->url(listPath + QStringLiteral("?mode=internal")));
    QCOMPARE(internal.status, 200);
    QVERIFY(internal.body.contains("torvex-bp-3.13-1-i386.deb"));
    QVERIFY(!get(m_cache->url(listPath)).body.contains("torvex-bp-3.13-1-i386.deb"));
}

void TestShopCacheServed::cacheAwayTillGoesDirect_data()
{
    QTest::addColumn<bool>("silent"); // accepts connections but never answers; else closed
    QTest::newRow("cache stopped") << false;
    QTest::newRow("cache silent") << true;
}

// A cache that is not there, or does not answer, costs the till a few seconds at most: the
// check then goes to the update server and completes.
void TestShopCacheServed::cacheAwayTillGoesDirect()
{
    QFETCH(bool, silent);
    QTcpServer silentCache;
    QString cache;
    if (silent) {
        QVERIFY(silentCache.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        cache = QStringLiteral("127.0.0.2:%1").arg(silentCache.serverPort());
    } else {
        cache =
            QStringLiteral("127.0.0.2:%1").arg(freePort(QHostAddress(QStringLiteral("127.0.0.2"))));
    }
    const int listsBefore = requestsFor(vendorLog(), listPath).size();
    Till f(m_vendor->hostAndPort(), tillSettings(cache));
    QVERIFY(f.start(true));
    QCOMPARE(f.finish(), 0);
    const QByteArray log = f.log();
    QVERIFY2(log.contains("Shop cache " + cache.toUtf8() + " skipped for the rest of this run"),
             log.constData());
    QVERIFY2(log.contains("torvex_updates.php] came from the update server"), log.constData());
    QCOMPARE(requestsFor(vendorLog(), listPath).size(), listsBefore + 1);
    // Well inside the minute of the stall timeout a transfer from the update server has.
    QVERIFY2(f.elapsedMs() < 30000, QByteArray::number(f.elapsedMs()).constData());
}

// The shop's line is down: a till still gets the lists the cache fetched last, for as long as
// the copy is no older than the bound (10 s here), and then the check fails as without a
// cache.
void TestShopCacheServed::listsWhileTheVendorIsAway()
{
    QElapsedTimer sinceFetch;
    QCOMPARE(get(m_cache->url(QStringLiteral("/download/torvex/torvex_release.info"))).status, 200);
    QCOMPARE(get(m_cache->url(listPath)).status, 200);
    sinceFetch.start();
    m_line->stop();
    m_vendor->stop();
    qDebug("line and update server stopped after %lld ms", sinceFetch.elapsed());

    const Answer copy = get(m_cache->url(listPath));
    QCOMPARE(copy.status, 200);
    QCOMPARE(copy.cache, QByteArray("HIT"));
    QVERIFY(copy.body.contains("torvex-bp-3.12-5-i386.deb"));
    Till g(m_vendor->hostAndPort(), tillSettings(m_cache->hostAndPort()));
    QVERIFY(g.start(true));
    QCOMPARE(g.finish(), 0);
    qDebug("till ran %lld ms, %lld ms after the fetch", g.elapsedMs(), sinceFetch.elapsed());
    QVERIFY2(g.log().contains("torvex_updates.php] came from the shop cache"), g.log().constData());
    QVERIFY2(sinceFetch.elapsed() < 10000, "the till's run took too long for this check");

    QTest::qWait(int(qMax<qint64>(0, 11000 - sinceFetch.elapsed())));
    QCOMPARE(get(m_cache->url(listPath)).status, 502);
    Till h(m_vendor->hostAndPort(), tillSettings(m_cache->hostAndPort()));
    QVERIFY(h.start(true));
    // The check failed: completed in critical mode, the update server not reached either.
    QCOMPARE(h.finish(), 0);
    const QByteArray log = h.log();
    QVERIFY2(log.contains("skipped for the rest of this run") &&
                 log.contains("Request of phase 1 failed"),
             log.constData());
}

// A till's report of its run goes through the shop cache to the update server, every time: two
// runs of one till are two reports at the vendor, with the cache's address and the till's
// behind it, none answered from the cache.
void TestShopCacheServed::reportsPassedOnNeverKept()
{
    const QString reportPath = QStringLiteral("/download/torvex/torvex_report");
    const int vendorBefore = requestsFor(vendorLog(), reportPath).size();
    const int cacheBefore = requestsFor(m_cache->accessLog(), reportPath).size();
    Till t(m_vendor->hostAndPort(), tillSettings(m_cache->hostAndPort()) + "report=on\n");
    for (int run = 0; run < 2; ++run) {
        QVERIFY(t.start(true));
        QCOMPARE(t.finish(), 0);
    }
    const QByteArray log = t.log();
    const QByteArrayList atVendor = requestsFor(vendorLog(), reportPath).mid(vendorBefore);
    QVERIFY2(atVendor.size() == 2, log.constData());
    for (const QByteArray &line : atVendor) {
        QVERIFY2(line.contains("outcome=nothing") && line.contains(" 204 ") &&
                     line.contains("\"127.0.0."),
                 line.constData());
    }
    const QByteArrayList atCache = requestsFor(m_cache->accessLog(), reportPath).mid(cacheBefore);
    QCOMPARE(atCache.size(), 2);
    QVERIFY2(withText(atCache, "cache=HIT").isEmpty(), atCache.join('\n').constData());
}

QTEST_MAIN(TestShopCacheServed)
#include "tst_shopcacheserved.moc"

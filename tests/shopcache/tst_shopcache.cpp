// The till's side of the shop cache without a network: what the setting names, the URL a
// request goes to, and the run that leaves the cache after its first failure.

#include "updater/core/shopcache.h"

#include <QTest>

// Checks a ShopCache through its life: built from a setting, asked to route requests, then skipped
// after a failure. fromSetting() gives a host and port or a problem text, route() returns the URL
// to fetch and records in lastViaCache() which way it leads, and skip() ends the detour for that
// object. noteArrival() reports on the request routed last, so it has to follow route(). Test
// functions with a _data partner run once per row, and each builds its own ShopCache, so a skip in
// one test cannot affect another.
class TestShopCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fromSetting_data();
    void fromSetting();
    void masterAskedOnlyWhenNamed();
    void route_data();
    void route();
    void skippedForTheRestOfTheRun();
    void offNeverRoutes();
};

// Rows without a host come in two kinds: an empty or blank setting turns the cache off without a
// problem, while a malformed one turns it off and reports a problem.
void TestShopCache::fromSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("host"); // empty: no cache
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("problem");

    QTest::newRow("empty") << QString() << QString() << 0 << false;
    QTest::newRow("blanks") << QStringLiteral("   ") << QString() << 0 << false;
    // The address is what the callback in fromSetting() returns; the port 8080 comes from
    // ShopCache itself.
    QTest::newRow("master") << QStringLiteral("master") << QStringLiteral("10.1.2.128") << 8080
                            << false;
    QTest::newRow("master, other case, blanks")
        << QStringLiteral(" Master ") << QStringLiteral("10.1.2.128") << 8080 << false;
    QTest::newRow("host and port") << QStringLiteral("192.168.160.128:3128")
                                   << QStringLiteral("192.168.160.128") << 3128 << false;
    QTest::newRow("host name and port")
        << QStringLiteral("cache.shop:81") << QStringLiteral("cache.shop") << 81 << false;
    QTest::newRow("host alone: the master's port")
        << QStringLiteral("127.0.0.2") << QStringLiteral("127.0.0.2") << 8080 << false;
    // The brackets separate the colons of the address from the one before the port. They are not
    // part of the host that is returned.
    QTest::newRow("IPv6 in brackets")
        << QStringLiteral("[::1]:8081") << QStringLiteral("::1") << 8081 << false;
    // 65535 is the highest port. A bad port rejects the whole setting: the host h is not kept with
    // a default port, and port() stays 0.
    QTest::newRow("port out of range") << QStringLiteral("h:65536") << QString() << 0 << true;
    QTest::newRow("port zero") << QStringLiteral("h:0") << QString() << 0 << true;
    QTest::newRow("port not a number") << QStringLiteral("h:x") << QString() << 0 << true;
    QTest::newRow("no host") << QStringLiteral(":8080") << QString() << 0 << true;
    // The setting names a host and a port and nothing else, so a scheme, path, query or user name
    // is refused rather than cut off.
    QTest::newRow("a URL") << QStringLiteral("http://h:80/") << QString() << 0 << true;
    QTest::newRow("a path") << QStringLiteral("h:80/x") << QString() << 0 << true;
    QTest::newRow("a query") << QStringLiteral("h:80?x") << QString() << 0 << true;
    QTest::newRow("credentials") << QStringLiteral("u:p@h:80") << QString() << 0 << true;
    QTest::newRow("blank inside") << QStringLiteral("a b:80") << QString() << 0 << true;
}

void TestShopCache::fromSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, problem);
    const ShopCache cache =
        ShopCache::fromSetting(setting, [] { return QStringLiteral("10.1.2.128"); });
    QCOMPARE(cache.isConfigured(), !host.isEmpty());
    // The same as isConfigured() for a new object; the two differ after skip().
    QCOMPARE(cache.isInUse(), !host.isEmpty());
    QCOMPARE(cache.host(), host);
    QCOMPARE(cache.port(), port);
    // Compares just whether there is a problem text, so its wording can change without touching
    // the rows.
    QCOMPARE(!cache.problem().isEmpty(), problem);
}

void TestShopCache::masterAskedOnlyWhenNamed()
{
    // Counts the calls of the callback, to show that the master's address is looked up for the
    // word "master" and not for a named host or an empty setting.
    int asked = 0;
    auto master = [&] {
        ++asked;
        return QStringLiteral("192.168.160.128");
    };
    QVERIFY(ShopCache::fromSetting(QStringLiteral("1.2.3.4:80"), master).isConfigured());
    QVERIFY(!ShopCache::fromSetting(QString(), master).isConfigured());
    QCOMPARE(asked, 0);
    const ShopCache cache = ShopCache::fromSetting(QStringLiteral("master"), master);
    QCOMPARE(asked, 1);
    QCOMPARE(cache.hostAndPort(), QStringLiteral("192.168.160.128:8080"));
    // A plan that gives no address gives no cache.
    const ShopCache none =
        ShopCache::fromSetting(QStringLiteral("master"), [] { return QString(); });
    QVERIFY(!none.isConfigured());
    // Unlike an empty setting this is a problem: a cache was asked for, but its address could not
    // be found.
    QVERIFY(!none.problem().isEmpty());
}

void TestShopCache::route_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("release information")
        << QStringLiteral("http://update.torvex.lan/download/torvex/torvex_release.info")
        << QStringLiteral("http://10.1.2.128:8080/download/torvex/torvex_release.info");
    QTest::newRow("internal list keeps its query")
        << QStringLiteral(
               "http://update.torvex.lan/download/torvex/torvex_updates.php?mode=internal")
        << QStringLiteral(
               "http://10.1.2.128:8080/download/torvex/torvex_updates.php?mode=internal");
    QTest::newRow("package with its port and query")
        << QStringLiteral("http://127.0.0.1:4711/pkgs/torvex-bp-3.13-1-i386.deb?from=3.12-5")
        << QStringLiteral("http://10.1.2.128:8080/pkgs/torvex-bp-3.13-1-i386.deb?from=3.12-5");
    QTest::newRow("credentials dropped") << QStringLiteral("http://u:p@h/pkgs/a.deb")
                                         << QStringLiteral("http://10.1.2.128:8080/pkgs/a.deb");
    // Decoding %2B to a plain + would change the version, since a + in a query is commonly read as
    // a blank.
    QTest::newRow("percent-encoded query kept")
        << QStringLiteral("http://h/pkgs/a.deb?from=3.12%2B1")
        << QStringLiteral("http://10.1.2.128:8080/pkgs/a.deb?from=3.12%2B1");
}

void TestShopCache::route()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // No callback is needed, as the setting names its host itself.
    ShopCache cache = ShopCache::fromSetting(QStringLiteral("10.1.2.128:8080"), {});
    // Goes in and out in encoded form, so the comparison sees the URL as it would be sent, with
    // its percent signs.
    const QUrl routed = cache.route(QUrl::fromEncoded(url.toLatin1()));
    QCOMPARE(QString::fromLatin1(routed.toEncoded()), expected);
    QVERIFY(cache.lastViaCache());
    cache.noteArrival();
}

void TestShopCache::skippedForTheRestOfTheRun()
{
    ShopCache cache = ShopCache::fromSetting(QStringLiteral("127.0.0.2:8080"), {});
    // The port is written out although 80 is the default for http. QUrl treats the two forms as
    // different, so the comparisons below also show that an unused cache leaves the URL untouched.
    const QUrl list(QStringLiteral("http://127.0.0.1:80/download/torvex/torvex_updates.php"));
    QCOMPARE(cache.route(list).host(), QStringLiteral("127.0.0.2"));
    QVERIFY(cache.lastViaCache());

    cache.skip(QStringLiteral("connection refused"));
    QVERIFY(cache.isSkipped());
    QVERIFY(!cache.isInUse());
    // Skipping does not erase the setting: the cache remains configured but is no longer in use.
    QVERIFY(cache.isConfigured());
    // Every later request goes to the update server, the package too.
    QCOMPARE(cache.route(list), list);
    QVERIFY(!cache.lastViaCache());
    const QUrl package(QStringLiteral("http://127.0.0.1:80/pkgs/torvex-bp-3.13-1-i386.deb?from=1"));
    QCOMPARE(cache.route(package), package);
    QVERIFY(!cache.lastViaCache());
    // Has to come before the call that logs. The test fails if this exact message does not appear,
    // so the text is checked as well as silenced.
    QTest::ignoreMessage(QtDebugMsg,
                         "Shop cache: [http://127.0.0.1:80/pkgs/"
                         "torvex-bp-3.13-1-i386.deb?from=1] came from the update server");
    cache.noteArrival();
    // A transfer the cache began and the update server ended.
    QTest::ignoreMessage(QtDebugMsg,
                         "Shop cache: [http://127.0.0.1:80/pkgs/torvex-bp-3.13-1-i386.deb?from=1] "
                         "came partly from the shop cache 127.0.0.2:8080, the rest from the "
                         "update server");
    cache.noteArrival(true);
    // A second failure changes nothing.
    cache.skip(QStringLiteral("again"));
    QVERIFY(cache.isSkipped());
}

void TestShopCache::offNeverRoutes()
{
    // A default-constructed ShopCache is off, like one made from an empty setting.
    ShopCache cache;
    const QUrl list(QStringLiteral("http://update.torvex.lan/download/torvex/torvex_updates.php"));
    QCOMPARE(cache.route(list), list);
    QVERIFY(!cache.lastViaCache());
    cache.skip(QStringLiteral("nothing to skip"));
    // There was nothing to leave, so a cache that is off must not report itself as skipped.
    QVERIFY(!cache.isSkipped());
    // A URL without a host is never sent to the cache either.
    ShopCache on = ShopCache::fromSetting(QStringLiteral("h:1"), {});
    // An empty URL comes back empty instead of turning into a request to h:1, even though this
    // cache is in use.
    QCOMPARE(on.route(QUrl()), QUrl());
    QVERIFY(!on.lastViaCache());
}

// Needs no display, as nothing here uses widgets.
QTEST_GUILESS_MAIN(TestShopCache)
#include "tst_shopcache.moc"

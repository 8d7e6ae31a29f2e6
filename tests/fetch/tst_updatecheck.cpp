// The search for updates as a step of its own, without a window: one start(), one
// finished(result), against a real HTTP server on loopback and a shop cache in front of it.

#include "fetch/updatecheck.h"

#include "common/fixedpaths.h"
#include "support/httpserver.h"
#include "support/serverpaths.h"
#include "updater/core/shopcache.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cacheFailureGoesToTheServer_data();
    void cacheFailureGoesToTheServer();

private:
    TestHttpServer m_server;
    TestHttpServer m_cache;
};

void TestUpdateCheck::initTestCase()
{
    QVERIFY(m_server.isRunning() && m_cache.isRunning());
    // Neither publishes an index: the lists are taken as they come.
    QVERIFY(m_server.put(releasePath, "release information of the update server\n"));
    QVERIFY(m_server.put(listPath, "list of the update server\n"));
    QVERIFY(m_cache.put(releasePath, "release information of the shop cache\n"));
    QVERIFY(m_cache.put(listPath, "list of the shop cache\n"));
}

void TestUpdateCheck::init()
{
    m_server.clearControl();
    m_cache.clearControl();
}

void TestUpdateCheck::cacheFailureGoesToTheServer_data()
{
    QTest::addColumn<QString>("path"); // what the shop cache fails
    QTest::addColumn<QJsonObject>("control");
    const QJsonObject badGateway{{QStringLiteral("status"), 502}};
    QTest::newRow("release information, 502") << releasePath << badGateway;
    // The release information came through the cache: the list's failure is the cache's all
    // the same.
    QTest::newRow("update list, 502") << listPath << badGateway;
    QTest::newRow("update list cut") << listPath << QJsonObject{{QStringLiteral("cut"), true}};
}

// Whatever page the shop cache fails, the whole search starts over at the update server, and
// both pages are the update server's.
void TestUpdateCheck::cacheFailureGoesToTheServer()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, control);
    m_cache.setControl(path, control);
    ShopCache cache = ShopCache::fromSetting(m_cache.hostAndPort(), {});
    QVERIFY(cache.isInUse());
    const qsizetype atCache = m_cache.requests().size();
    const qsizetype atServer = m_server.requests().size();
    UpdateCheck check;
    check.setServerHost(m_server.hostAndPort());
    check.setShopCache(&cache);
    QSignalSpy done(&check, &UpdateCheck::finished);
    check.start(false);
    QVERIFY(done.wait(30000));
    QTest::qWait(50);
    QCOMPARE(done.size(), 1);
    const auto result = done.first().first().value<UpdateCheckResult>();
    QVERIFY2(result.ok(), qPrintable(result.reason));
    QVERIFY(cache.isSkipped());
    // Asked of the cache up to its failure, and never again.
    const QStringList cacheAsked = m_cache.requests().mid(atCache);
    QCOMPARE(cacheAsked.constLast(), path);
    QCOMPARE(cacheAsked.count(path), 1);
    const QStringList serverAsked = m_server.requests().mid(atServer);
    QVERIFY2(serverAsked.contains(releasePath) && serverAsked.contains(listPath),
             qPrintable(serverAsked.join(QLatin1Char(' '))));
    QCOMPARE(readAll(FixedPaths::releaseInfoFile()),
             QByteArray("release information of the update server\n"));
    QCOMPARE(readAll(FixedPaths::updateListFile()), QByteArray("list of the update server\n"));
    // Nothing of the cache's is vouched for, nor needed to be: it all came from the server.
    QVERIFY(result.listTrusted);
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"

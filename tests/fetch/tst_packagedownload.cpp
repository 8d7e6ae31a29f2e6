// The package download as a step of its own, built without any widget: one start(), one
// finished(result), against a real HTTP server on loopback and a shop cache in front of it.

#include "fetch/packagedownload.h"

#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "support/httpserver.h"
#include "support/signedpackage.h"
#include "updater/core/shopcache.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString packageName = QStringLiteral("torvex-bp-3.13-1-i386.deb");
const QString packagePath = QStringLiteral("/pkgs/torvex-bp-3.13-1-i386.deb");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPackageDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void oneResult_data();
    void oneResult();
    void cacheFailureGoesToTheServer();
    void cancelEndsWithOneResult();

private:
    PackageDownload::Request request(const QString &url) const
    {
        return {url, QStringLiteral("3.13-1"), QStringLiteral("3.12-5"),
                QStringLiteral("torvex-bp-"), QStringLiteral("-i386.deb")};
    }
    QString url(const TestHttpServer &server, const QString &path) const
    {
        return QStringLiteral("http://") + server.hostAndPort() + path;
    }

    QTemporaryDir m_keys;
    TestHttpServer m_server;
    TestHttpServer m_cache;
    QByteArray m_package;
};

void TestPackageDownload::initTestCase()
{
    QVERIFY(m_server.isRunning() && m_cache.isRunning());
    // Nothing of this kind may be needed by the step: it runs in a plain core application.
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    // A package signed by a key of this test's own, which the settings trust, and its unsigned
    // twin.
    qputenv("TORVEX_TEST_PACKAGE_PAD_BYTES", "300000");
    QVERIFY(makeSignedPackage(m_keys.path(), QStringLiteral("3.13-1")));
    qunsetenv("TORVEX_TEST_PACKAGE_PAD_BYTES");
    qputenv("TORVEX_UPGRADE_CONF", m_keys.filePath(QStringLiteral("upgrade.conf")).toLocal8Bit());
    QVERIFY(!InstallSettings::instance().signatureKeyringsDir().isEmpty());
    m_package = readAll(m_keys.filePath(packageName));
    QVERIFY(m_package.size() > 300000);
    QVERIFY(m_server.put(packagePath, m_package));
    QVERIFY(m_server.putFile(QStringLiteral("/unsigned/") + packageName,
                             m_keys.filePath(QStringLiteral("unsigned/")) + packageName));
}

void TestPackageDownload::init()
{
    m_server.clearControl();
    m_cache.clearControl();
    QFile::remove(FixedPaths::packageFile(packageName));
}

void TestPackageDownload::oneResult_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<TransferFailure>("failure");
    QTest::addColumn<int>("requests"); // at the server
    QTest::newRow("the package") << packagePath << QJsonObject() << TransferFailure::None << 1;
    // The URL names another file than the version picked: nothing is asked for.
    QTest::newRow("not the package of the version picked")
        << QStringLiteral("/pkgs/torvex-bp-3.14-1-i386.deb") << QJsonObject()
        << TransferFailure::BadUrl << 0;
    // Checked where it came: refused, it never takes the package's name.
    QTest::newRow("unsigned, refused") << QStringLiteral("/unsigned/") + packageName
                                       << QJsonObject() << TransferFailure::None << 1;
    QTest::newRow("an error status, not tried again")
        << packagePath << QJsonObject{{QStringLiteral("status"), 403}}
        << TransferFailure::HttpStatus << 1;
    // A cut transfer is tried again from where it stopped (update/retries), and completes.
    QTest::newRow("cut once, resumed")
        << packagePath << QJsonObject{{QStringLiteral("cut_times"), 1}} << TransferFailure::None
        << 2;
}

void TestPackageDownload::oneResult()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, control);
    QFETCH(TransferFailure, failure);
    QFETCH(int, requests);
    if (!control.isEmpty())
        m_server.setControl(packagePath, control);
    const qsizetype before = m_server.requests().size();
    PackageDownload download;
    QSignalSpy done(&download, &PackageDownload::finished);
    download.start(request(url(m_server, path)));
    QCOMPARE(done.size(), 0); // never from inside start()
    QVERIFY(done.wait(30000));
    // A second result would come at once: a moment passes to show that none does.
    QTest::qWait(50);
    QCOMPARE(done.size(), 1);
    const auto result = done.first().first().value<DownloadResult>();
    QVERIFY2(result.failure == failure, qPrintable(result.reason));
    QCOMPARE(result.refused, path.startsWith(QLatin1String("/unsigned/")));
    QCOMPARE(result.verdict.signatureRefused, result.refused);
    QVERIFY(!download.isRunning());
    QCOMPARE(m_server.requests().size() - before, qsizetype(requests));
    if (result.ok()) {
        QCOMPARE(result.localFile, FixedPaths::packageFile(packageName));
        QVERIFY(readAll(result.localFile) == m_package);
        QVERIFY(!result.viaDelta && !result.viaShopCache);
        // No installed copy here, so no delta: the package itself, with the installed version.
        QVERIFY2(m_server.requests().constLast().endsWith(QLatin1String("?from=3.12-5")),
                 qPrintable(m_server.requests().constLast()));
    } else {
        QVERIFY(!QFile::exists(FixedPaths::packageFile(packageName)));
    }
}

// What the shop cache fails is asked of the update server at once, and the rest of the run
// goes there; the result says where the package came from.
void TestPackageDownload::cacheFailureGoesToTheServer()
{
    m_cache.setControl(packagePath, {{QStringLiteral("status"), 502}});
    ShopCache cache = ShopCache::fromSetting(m_cache.hostAndPort(), {});
    QVERIFY(cache.isInUse());
    const qsizetype atCache = m_cache.requests().size();
    const qsizetype atServer = m_server.requests().size();
    PackageDownload download;
    download.setShopCache(&cache);
    QSignalSpy done(&download, &PackageDownload::finished);
    download.start(request(url(m_server, packagePath)));
    QVERIFY(done.wait(30000));
    const auto result = done.first().first().value<DownloadResult>();
    QVERIFY2(result.ok(), qPrintable(result.reason));
    QVERIFY(!result.viaShopCache);
    QVERIFY(cache.isSkipped());
    QCOMPARE(m_cache.requests().size() - atCache, 1);
    QCOMPARE(m_server.requests().size() - atServer, 1);
    QVERIFY(readAll(result.localFile) == m_package);
}

void TestPackageDownload::cancelEndsWithOneResult()
{
    m_server.setControl(packagePath, {{QStringLiteral("rate"), 20000}});
    PackageDownload download;
    QSignalSpy done(&download, &PackageDownload::finished);
    QSignalSpy progress(&download, &PackageDownload::progress);
    download.start(request(url(m_server, packagePath)));
    QVERIFY(progress.wait(10000));
    download.cancel();
    QVERIFY(done.wait(5000));
    // The cancelled transfer's own end would follow: a moment passes to show it is not reported.
    QTest::qWait(300);
    QCOMPARE(done.size(), 1);
    QVERIFY(done.first().first().value<DownloadResult>().failure == TransferFailure::Cancelled);
    QVERIFY(!QFile::exists(FixedPaths::packageFile(packageName)));
}

QTEST_GUILESS_MAIN(TestPackageDownload)
#include "tst_packagedownload.moc"

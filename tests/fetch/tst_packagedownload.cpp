// The package download as a step of its own, built without any widget: one start(), one
// finished(result), against a real HTTP server on loopback and a shop cache in front of it.

#include "fetch/packagedownload.h"
#include "fetch/packagedownloadcache.h"

#include "common/cachedir.h"
#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "support/httpserver.h"
#include "support/signedpackage.h"
#include "updater/core/shopcache.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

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
    void packageIsRenamedIntoPlace_data();
    void packageIsRenamedIntoPlace();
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

void TestPackageDownload::packageIsRenamedIntoPlace_data()
{
    QTest::addColumn<bool>("cacheElsewhere");
    QTest::newRow("cache on the temporary directory's file system") << false;
    // /dev/shm is a file system of its own on every Linux.
    QTest::newRow("cache on another file system") << true;
}

// The package takes its place by a rename of the very file that arrived, never by a copy: a
// cache on another file system than the temporary directory's leaves the partial files beside
// the temporary ones.
void TestPackageDownload::packageIsRenamedIntoPlace()
{
    QFETCH(bool, cacheElsewhere);
    const QByteArray cacheBefore = qgetenv("TORVEX_CACHE_DIR");
    const auto restore = qScopeGuard([&] { qputenv("TORVEX_CACHE_DIR", cacheBefore); });
    std::unique_ptr<QTemporaryDir> elsewhere;
    if (cacheElsewhere) {
        elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tst_pkgdl-XXXXXX"));
        if (!elsewhere->isValid())
            QSKIP("no /dev/shm");
        qputenv("TORVEX_CACHE_DIR", elsewhere->path().toLocal8Bit());
        if (CacheDir::sameFileSystem(elsewhere->path(), FixedPaths::tmpDir()))
            QSKIP("/dev/shm is on the temporary directory's file system here");
    }
    const QString partials = cacheElsewhere
                                 ? FixedPaths::tmpDir() + QStringLiteral("/torvex-upgrade-partial")
                                 : CacheDir::base() + QStringLiteral("/partial");
    const QString part = partials + QLatin1Char('/') + packageName + QStringLiteral(".part");
    QCOMPARE(PackageDownloadCache::partialDir(), partials);

    PackageDownload download;
    QSignalSpy done(&download, &PackageDownload::finished);
    struct stat arrived = {};
    bool seen = false;
    connect(&download, &PackageDownload::progress, this, [&] {
        if (!seen)
            seen = ::stat(QFile::encodeName(part).constData(), &arrived) == 0;
    });
    download.start(request(url(m_server, packagePath)));
    QVERIFY(done.wait(30000));
    const auto result = done.first().first().value<DownloadResult>();
    QVERIFY2(result.ok(), qPrintable(result.reason));
    QVERIFY(seen);
    struct stat placed = {};
    QCOMPARE(::stat(QFile::encodeName(result.localFile).constData(), &placed), 0);
    QCOMPARE(placed.st_ino, arrived.st_ino);
    QCOMPARE(placed.st_dev, arrived.st_dev);
    QVERIFY(readAll(result.localFile) == m_package);
    QVERIFY(!QFile::exists(part));
    const QFileInfo folder(partials);
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                     QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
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
    QTest::qWait(300);
    QCOMPARE(done.size(), 1);
    QVERIFY(done.first().first().value<DownloadResult>().failure == TransferFailure::Cancelled);
    QVERIFY(!QFile::exists(FixedPaths::packageFile(packageName)));
}

QTEST_GUILESS_MAIN(TestPackageDownload)
#include "tst_packagedownload.moc"

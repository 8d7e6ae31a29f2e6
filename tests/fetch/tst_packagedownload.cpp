// The package download as a step of its own, built without any widget: one start(), one
// finished(result), against a real HTTP server on loopback and a shop cache in front of it.

#include "fetch/packagedownload.h"
#include "fetch/packagedownloadcache.h"

#include "common/cachedir.h"
#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "fetch/packagedownloadcache.h"
#include "support/httpserver.h"
#include "support/signedpackage.h"
#include "updater/core/shopcache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sys/stat.h>

namespace {

const QString packageName = QStringLiteral("torvex-bp-3.13-1-i386.deb");
const QString packagePath = QStringLiteral("/pkgs/torvex-bp-3.13-1-i386.deb");
const QString deltaPath = QStringLiteral("/pkgs/deltas/torvex-bp_3.12-5_3.13-1_i386.debdelta");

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
    void keptPartial_data();
    void keptPartial();
    void cacheFailureGoesToTheServer();
    void packageIsRenamedIntoPlace_data();
    void packageIsRenamedIntoPlace();
    void cancelEndsWithOneResult();
    void cancelDuringTheRebuild();

private:
    PackageDownload::Request request(const QString &url,
                                     const QString &installed = QStringLiteral("3.12-5")) const
    {
        return {url, QStringLiteral("3.13-1"), installed, QStringLiteral("torvex-bp-"),
                QStringLiteral("-i386.deb")};
    }
    // Keeps bytes as the installed package of version, the copy a delta would apply to.
    bool keepInstalled(const QString &version, const QByteArray &bytes) const
    {
        const QString file =
            m_keys.filePath(QStringLiteral("installed/torvex-bp-%1-i386.deb").arg(version));
        QDir().mkpath(m_keys.filePath(QStringLiteral("installed")));
        {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                f.write(bytes) != bytes.size())
                return false;
        }
        return PackageDownloadCache::keepInstalledCopy(file);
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
    // The whole download within a few seconds, whatever each attempt does.
    const QString conf = m_keys.filePath(QStringLiteral("download.conf"));
    {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(readAll(m_keys.filePath(QStringLiteral("upgrade.conf"))) +
                "\n[update]\ndownload_timeout_s=4\n");
    }
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    QVERIFY(!InstallSettings::instance().signatureKeyringsDir().isEmpty());
    QCOMPARE(InstallSettings::instance().downloadTimeoutSeconds(), 4);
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
    for (const QString &dir :
         {PackageDownloadCache::partialDir(), PackageDownloadCache::installedDir()}) {
        for (const QFileInfo &entry : QDir(dir).entryInfoList(QDir::Files))
            QFile::remove(entry.filePath());
    }
    QFile::remove(m_server.root() + deltaPath);
}

void TestPackageDownload::oneResult_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<TransferFailure>("failure");
    QTest::addColumn<int>("requests"); // at the server
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("installedCopy"); // the installed version's package is kept
    const QString current = QStringLiteral("3.12-5");
    QTest::newRow("the package") << packagePath << QJsonObject() << TransferFailure::None << 1
                                 << current << false;
    // The URL names another file than the version picked: nothing is asked for.
    QTest::newRow("not the package of the version picked")
        << QStringLiteral("/pkgs/torvex-bp-3.14-1-i386.deb") << QJsonObject()
        << TransferFailure::BadUrl << 0 << current << false;
    // Checked where it came: refused, it never takes the package's name.
    QTest::newRow("unsigned, refused")
        << QStringLiteral("/unsigned/") + packageName << QJsonObject() << TransferFailure::None << 1
        << current << false;
    QTest::newRow("an error status, not tried again")
        << packagePath << QJsonObject{{QStringLiteral("status"), 403}}
        << TransferFailure::HttpStatus << 1 << current << false;
    // A cut transfer is tried again from where it stopped (update/retries), and completes.
    QTest::newRow("cut once, resumed")
        << packagePath << QJsonObject{{QStringLiteral("cut_times"), 1}} << TransferFailure::None
        << 2 << current << false;
    // A body that ends short of the length it announced is tried again too.
    QTest::newRow("ends short once, tried again") << packagePath
                                                  << QJsonObject{{QStringLiteral("chunked"), true},
                                                                 {QStringLiteral("announce"), true},
                                                                 {QStringLiteral("short_times"), 1}}
                                                  << TransferFailure::None << 2 << current << false;
    // Slow but steady, far above the lowest rate: the download's own bound ends the very
    // first attempt, and nothing follows it.
    QTest::newRow("one attempt longer than the download may last")
        << packagePath << QJsonObject{{QStringLiteral("rate"), 20000}} << TransferFailure::TimedOut
        << 1 << current << false;
    // With the installed package kept, the delta is asked for first (none is published here);
    // a reinstall has nothing to rebuild and fetches the package alone.
    QTest::newRow("installed copy kept: the delta first")
        << packagePath << QJsonObject() << TransferFailure::None << 2 << current << true;
    QTest::newRow("reinstall, its copy kept: no delta")
        << packagePath << QJsonObject() << TransferFailure::None << 1 << QStringLiteral("3.13-1")
        << true;
}

void TestPackageDownload::oneResult()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, control);
    QFETCH(TransferFailure, failure);
    QFETCH(int, requests);
    QFETCH(QString, installed);
    QFETCH(bool, installedCopy);
    if (!control.isEmpty())
        m_server.setControl(packagePath, control);
    if (installedCopy)
        QVERIFY(keepInstalled(installed, m_package));
    const qsizetype before = m_server.requests().size();
    PackageDownload download;
    QSignalSpy done(&download, &PackageDownload::finished);
    download.start(request(url(m_server, path), installed));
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
        // The package itself, with the installed version.
        QVERIFY2(m_server.requests().constLast().endsWith(QStringLiteral("?from=") + installed),
                 qPrintable(m_server.requests().constLast()));
    } else {
        QVERIFY(!QFile::exists(FixedPaths::packageFile(packageName)));
    }
}

void TestPackageDownload::keptPartial_data()
{
    QTest::addColumn<QString>("keptFor"); // the URL the kept bytes came from
    QTest::addColumn<bool>("resumed");
    QTest::newRow("the same URL: goes on") << packagePath << true;
    // The same file name elsewhere is not the same file, whatever its validator says.
    QTest::newRow("another URL: starts over")
        << QStringLiteral("/elsewhere/") + packageName << false;
}

// Bytes kept by an earlier run are resumed only for the URL they came from.
void TestPackageDownload::keptPartial()
{
    QFETCH(QString, keptFor);
    QFETCH(bool, resumed);
    const QString dir = PackageDownloadCache::partialDir();
    QVERIFY(!dir.isEmpty());
    const qint64 kept = 1000;
    {
        QFile f(dir + QLatin1Char('/') + packageName + QStringLiteral(".part"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(m_package.left(kept));
    }
    QVERIFY(PackageDownloadCache::writePartial(
        packageName, {url(m_server, keptFor), "\"kept\"", QDateTime::currentDateTimeUtc()}));
    const qsizetype before = m_server.transfers().size();
    PackageDownload download;
    QSignalSpy done(&download, &PackageDownload::finished);
    download.start(request(url(m_server, packagePath)));
    QVERIFY(done.wait(30000));
    const auto result = done.first().first().value<DownloadResult>();
    QVERIFY2(result.ok(), qPrintable(result.reason));
    QVERIFY(readAll(result.localFile) == m_package);
    const QList<QJsonObject> answers = m_server.transfers().mid(before);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.constFirst().value(QStringLiteral("range")).toString(),
             resumed ? QStringLiteral("bytes=%1-").arg(kept) : QString());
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
    // The cancelled transfer's own end would follow: a moment passes to show it is not reported.
    QTest::qWait(300);
    QCOMPARE(done.size(), 1);
    QVERIFY(done.first().first().value<DownloadResult>().failure == TransferFailure::Cancelled);
    QVERIFY(!QFile::exists(FixedPaths::packageFile(packageName)));
}

// Cancelled while debpatch rebuilds the package: nothing of what it wrote so far is left, and
// nothing more is fetched.
void TestPackageDownload::cancelDuringTheRebuild()
{
    // Any delta starts the rebuild; it is stopped long before it could refuse this one.
    QVERIFY(m_server.put(deltaPath, QByteArray(1000, 'd')));
    QVERIFY(keepInstalled(QStringLiteral("3.12-5"), m_package));
    const QString rebuilt = PackageDownloadCache::partialDir() + QLatin1Char('/') + packageName +
                            QStringLiteral(".rebuilt");
    const qsizetype before = m_server.requests().size();
    PackageDownload download;
    QSignalSpy done(&download, &PackageDownload::finished);
    connect(&download, &PackageDownload::rebuilding, this, [&] {
        // Back in the event loop, with the rebuild under way: what debpatch has written so far.
        QTimer::singleShot(0, this, [&] {
            QFile f(rebuilt);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(m_package.left(1000));
            f.close();
            download.cancel();
        });
    });
    download.start(request(url(m_server, packagePath)));
    QVERIFY(done.wait(30000));
    QTest::qWait(300);
    QCOMPARE(done.size(), 1);
    QVERIFY(done.first().first().value<DownloadResult>().failure == TransferFailure::Cancelled);
    QVERIFY(!QFile::exists(rebuilt));
    QVERIFY(!QFile::exists(FixedPaths::packageFile(packageName)));
    QCOMPARE(m_server.requests().mid(before), QStringList{deltaPath});
}

QTEST_GUILESS_MAIN(TestPackageDownload)
#include "tst_packagedownload.moc"

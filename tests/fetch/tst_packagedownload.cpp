// The package download as a step of its own, built without any widget: one start(), one
// finished(result), against a real HTTP server on loopback and a shop cache in front of it.

#include "fetch/packagedownload.h"

#include "common/cachedir.h"
#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "fetch/deltachoice.h"
#include "fetch/downloadfacts.h"
#include "fetch/packagedownloadcache.h"
#include "support/httpserver.h"
#include "support/signedpackage.h"
#include "updater/core/shopcache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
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

bool zstd(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("zstd"), QStringList{QStringLiteral("-q"), QStringLiteral("-f")} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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
    void deltaChoice_data();
    void deltaChoice();
    void transportCopy_data();
    void transportCopy();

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
    // A shop's slow line, as the till measured it: the delta is then clearly the faster way,
    // whatever the loopback transfers before noted.
    static void slowLine() { DownloadFacts::noteTransfer(1000 * 1000, 10 * 1000); }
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
    // At the server; the package's transport copy is asked for first, and none is published.
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("installedCopy"); // the installed version's package is kept
    const QString current = QStringLiteral("3.12-5");
    QTest::newRow("the package") << packagePath << QJsonObject() << TransferFailure::None << 2
                                 << current << false;
    // The URL names another file than the version picked: nothing is asked for.
    QTest::newRow("not the package of the version picked")
        << QStringLiteral("/pkgs/torvex-bp-3.14-1-i386.deb") << QJsonObject()
        << TransferFailure::BadUrl << 0 << current << false;
    // Checked where it came: refused, it never takes the package's name.
    QTest::newRow("unsigned, refused")
        << QStringLiteral("/unsigned/") + packageName << QJsonObject() << TransferFailure::None << 2
        << current << false;
    QTest::newRow("an error status, not tried again")
        << packagePath << QJsonObject{{QStringLiteral("status"), 403}}
        << TransferFailure::HttpStatus << 2 << current << false;
    // A cut transfer is tried again from where it stopped (update/retries), and completes.
    QTest::newRow("cut once, resumed")
        << packagePath << QJsonObject{{QStringLiteral("cut_times"), 1}} << TransferFailure::None
        << 3 << current << false;
    // A body that ends short of the length it announced is tried again too.
    QTest::newRow("ends short once, tried again") << packagePath
                                                  << QJsonObject{{QStringLiteral("chunked"), true},
                                                                 {QStringLiteral("announce"), true},
                                                                 {QStringLiteral("short_times"), 1}}
                                                  << TransferFailure::None << 3 << current << false;
    // Slow but steady, far above the lowest rate: the download's own bound ends the very
    // first attempt of the package, and nothing follows it.
    QTest::newRow("one attempt longer than the download may last")
        << packagePath << QJsonObject{{QStringLiteral("rate"), 20000}} << TransferFailure::TimedOut
        << 2 << current << false;
    // With the installed package kept (and a slow line), the delta is asked for first (none is
    // published here); a reinstall has nothing to rebuild and fetches the package alone.
    QTest::newRow("installed copy kept: the delta first")
        << packagePath << QJsonObject() << TransferFailure::None << 3 << current << true;
    QTest::newRow("reinstall, its copy kept: no delta")
        << packagePath << QJsonObject() << TransferFailure::None << 2 << QStringLiteral("3.13-1")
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
    if (installedCopy) {
        QVERIFY(keepInstalled(installed, m_package));
        slowLine();
    }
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
    // The transport copy's answer (none is published) comes first; then the package's.
    const QList<QJsonObject> answers = m_server.transfers().mid(before);
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.constLast().value(QStringLiteral("range")).toString(),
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
    // The transport copy the cache does not have is no failure of the cache.
    QCOMPARE(m_cache.requests().size() - atCache, 2);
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
    slowLine();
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

void TestPackageDownload::deltaChoice_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("rate");    // line, bytes a second; 0: none measured
    QTest::addColumn<qint64>("speed");   // rebuild, package bytes a second; 0: none measured
    QTest::addColumn<qint64>("delta");   // -1: not announced yet
    QTest::addColumn<qint64>("full");    // bytes of the full download
    QTest::addColumn<qint64>("rebuilt"); // bytes of the package rebuilt
    QTest::addColumn<bool>("useDelta");
    const int zstdPatch = int(RebuildKind::ZstdPatch), xz = int(RebuildKind::DebdeltaXz),
              gzip = int(RebuildKind::DebdeltaGzip);
    const qint64 mb = 1000 * 1000, line = 500 * 1000;
    // The figures of a 57 MB package (21 MB as its transport copy, 20 MB as an xz package) with
    // a few files changed, on a shop's line of 4 Mbit/s and on a till's one core.
    QTest::newRow("zstd patch, shop line")
        << zstdPatch << line << 150 * mb << mb << 21 * mb << 57 * mb << true;
    QTest::newRow("zstd patch, nothing measured yet")
        << zstdPatch << qint64(0) << qint64(0) << mb << 21 * mb << 57 * mb << true;
    QTest::newRow("xz debdelta on one core, shop line")
        << xz << line << qint64(330000) << qint64(107000) << 20 * mb << 20 * mb << false;
    QTest::newRow("xz debdelta, nothing measured: refused before a byte of it")
        << xz << qint64(0) << qint64(0) << qint64(-1) << 20 * mb << 20 * mb << false;
    QTest::newRow("xz debdelta on many cores, slow line")
        << xz << qint64(100000) << 2 * mb << qint64(107000) << 20 * mb << 20 * mb << true;
    QTest::newRow("gzip debdelta, shop line")
        << gzip << line << 6 * mb << qint64(200000) << 25 * mb << 25 * mb << true;
    // A fast line leaves nothing to win against a rebuild of any length.
    QTest::newRow("zstd patch, LAN")
        << zstdPatch << 100 * mb << 150 * mb << mb << 21 * mb << 57 * mb << false;
    // A delta nearly the package's size is no gain, however fast the rebuild.
    QTest::newRow("large delta") << zstdPatch << line << 150 * mb << 18 * mb << 21 * mb << 57 * mb
                                 << false;
    QTest::newRow("just under the margin")
        << zstdPatch << line << qint64(0) << 15 * mb << 20 * mb << qint64(0) << true;
    QTest::newRow("just over the margin")
        << zstdPatch << line << qint64(0) << 16 * mb + 1 << 20 * mb << qint64(0) << false;
}

// The delta only when its transfer and rebuild together clearly beat the full download, by the
// till's own figures or, until it has them, by a slow till's on a shop's line.
void TestPackageDownload::deltaChoice()
{
    QFETCH(int, kind);
    QFETCH(qint64, rate);
    QFETCH(qint64, speed);
    QFETCH(qint64, delta);
    QFETCH(qint64, full);
    QFETCH(qint64, rebuilt);
    QFETCH(bool, useDelta);
    DeltaChoiceFacts facts;
    facts.kind = RebuildKind(kind);
    facts.lineBytesPerSecond = rate;
    facts.rebuildBytesPerSecond = speed;
    facts.deltaBytes = delta;
    facts.fullBytes = full;
    facts.rebuiltBytes = rebuilt;
    const DeltaChoice choice = chooseDelta(facts);
    QVERIFY2(choice.useDelta == useDelta, qPrintable(choice.why));
    QCOMPARE(choice.useDelta, choice.deltaSeconds <= 0.8 * choice.fullSeconds);
    // The log says what was compared, and which figures were assumed.
    QVERIFY2(choice.why.contains(QStringLiteral("%1 bytes").arg(full)), qPrintable(choice.why));
    QCOMPARE(choice.why.contains(QLatin1String("(assumed)")), rate == 0 || speed == 0);
}

void TestPackageDownload::transportCopy_data()
{
    QTest::addColumn<QString>("copy"); // what is served as <package>.zst, "" for none
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("logged");
    const QString zst = packagePath + QStringLiteral(".zst?from=3.12-5");
    const QString deb = packagePath + QStringLiteral("?from=3.12-5");
    QTest::newRow("the signed package, compressed")
        << QStringLiteral("good") << QStringList{zst}
        << QStringLiteral("Package unpacked from its transport copy");
    QTest::newRow("none published")
        << QString() << QStringList{zst, deb} << QStringLiteral("Transport copy not used");
    // It unpacks, but to another file than the signed package: refused, the package follows.
    QTest::newRow("another package") << QStringLiteral("unsigned") << QStringList{zst, deb}
                                     << QStringLiteral("the unpacked package was refused");
    QTest::newRow("not zstd") << QStringLiteral("garbage") << QStringList{zst, deb}
                              << QStringLiteral("unpacking failed");
}

// The full package comes as its transport copy when one is published; only what yields the
// signed package is taken, and anything else fetches the package itself.
void TestPackageDownload::transportCopy()
{
    QFETCH(QString, copy);
    QFETCH(QStringList, requests);
    QFETCH(QString, logged);
    QTemporaryDir cache;
    qputenv("TORVEX_CACHE_DIR", cache.path().toLocal8Bit());
    const QString zst = m_keys.filePath(QStringLiteral("served.zst"));
    QFile::remove(zst);
    if (copy == QLatin1String("good"))
        QVERIFY(
            zstd({QStringLiteral("-19"), m_keys.filePath(packageName), QStringLiteral("-o"), zst}));
    else if (copy == QLatin1String("unsigned"))
        QVERIFY(zstd({m_keys.filePath(QStringLiteral("unsigned/")) + packageName,
                      QStringLiteral("-o"), zst}));
    else if (copy == QLatin1String("garbage"))
        QVERIFY(m_server.put(packagePath + QStringLiteral(".zst"), QByteArray(5000, 'z')));
    if (QFile::exists(zst))
        QVERIFY(m_server.putFile(packagePath + QStringLiteral(".zst"), zst));
    const qsizetype before = m_server.requests().size();
    PackageDownload download;
    QSignalSpy done(&download, &PackageDownload::finished);
    QStringList log;
    static QStringList *sink = nullptr;
    sink = &log;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (sink)
                *sink << text;
        });
    download.start(request(url(m_server, packagePath)));
    const bool ended = done.wait(30000);
    qInstallMessageHandler(previous);
    sink = nullptr;
    qunsetenv("TORVEX_CACHE_DIR");
    QFile::remove(m_server.root() + packagePath + QStringLiteral(".zst"));
    QVERIFY(ended);
    const auto result = done.first().first().value<DownloadResult>();
    QVERIFY2(result.ok(), qPrintable(result.reason));
    QVERIFY(readAll(result.localFile) == m_package);
    QCOMPARE(m_server.requests().mid(before), requests);
    QVERIFY2(!log.filter(logged).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
    // Nothing of the transport copy or its unpacking is left behind.
    QCOMPARE(QDir(cache.filePath(QStringLiteral("partial"))).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestPackageDownload)
#include "tst_packagedownload.moc"

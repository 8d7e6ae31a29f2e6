// The window's end of a run asked for from outside (what start-up does on SIGTERM or SIGINT):
// a package download in flight stops, without a box, and leaves nothing where the installer
// takes packages (the cut transfer stays only in the download's own directory, for the next
// run to resume); while the installer runs the window refuses, and ends once it has finished.

#include "support/httpserver.h"
#include "support/signedpackage.h"
#include "support/testdb.h"
#include "support/updatertest.h"

#include "common/globals.h"
#include "config/configquery.h"
#include "fetch/packagedownloadcache.h"

#include <QJsonObject>

namespace {

const QString package = QStringLiteral("torvex-bp-3.13-1-i386.deb");

} // namespace

class TestWindowEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void downloadInFlight();
    void installerRunning();

private:
    // Runs the check (installed 3.12-5, 3.13-1 offered) until the versions are shown.
    bool browse(TorvexUpgrade &w, TillDir &till);

    TestHttpServer m_server;
    QTemporaryDir m_work;
};

void TestWindowEnd::initTestCase()
{
    QVERIFY(m_server.isRunning());
    const QString keys = m_work.filePath(QStringLiteral("keys"));
    QVERIFY(makeSignedPackage(keys, QStringLiteral("3.13-1")));
    QVERIFY(
        m_server.putFile(QStringLiteral("/pkgs/") + package, keys + QLatin1Char('/') + package));
    const QString conf = m_work.filePath(QStringLiteral("upgrade.conf"));
    // Slow transfers are fine here: a byte every few milliseconds must not fail on its own.
    QVERIFY(writeFile(conf, readFile(keys + QStringLiteral("/upgrade.conf")) +
                                "\n[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=120\nlow_speed_bytes=1\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + qgetenv("PATH"));
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(QStringLiteral("t_windowend")));
    hostId = 7;
}

void TestWindowEnd::init()
{
    m_server.clearControl();
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo({QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(
        listPath,
        Pages::updateList({QStringLiteral("3.13-1|01/02/2024")},
                          QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort()))));
    qputenv("FAKE_TOOLS_LOG", m_work.filePath(QStringLiteral("tools.log")).toLocal8Bit());
    qputenv("FAKE_GDEBI_ARGS_FILE", m_work.filePath(QStringLiteral("gdebi.args")).toLocal8Bit());
    qunsetenv("FAKE_GDEBI_SLEEP");
    QFile::remove(FixedPaths::packageFile(package));
}

void TestWindowEnd::cleanup()
{
    QFile::remove(FixedPaths::packageFile(package));
}

bool TestWindowEnd::browse(TorvexUpgrade &w, TillDir &till)
{
    return showUpdateList(w, till, m_server.hostAndPort());
}

void TestWindowEnd::downloadInFlight()
{
    m_server.setControl(QStringLiteral("/pkgs/") + package,
                        QJsonObject{{QStringLiteral("drip"), 0.005}});
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till));
    auto *download = w.findChild<PackageDownload *>();
    QVERIFY(download);
    QSignalSpy progress(download, &PackageDownload::progress);
    QSignalSpy downloaded(download, &PackageDownload::finished);
    form(w).installBtn->click();
    const QString local = FixedPaths::packageFile(package);
    const QString partial =
        PackageDownloadCache::partialDir() + QLatin1Char('/') + package + QStringLiteral(".part");
    // Over 100 bytes are in.
    while (progress.isEmpty() || progress.constLast().constFirst().toLongLong() <= 100)
        QVERIFY(progress.wait(15000));

    QVERIFY(w.end_run());
    QVERIFY(!QFileInfo::exists(local));
    QVERIFY(!w.isVisible());
    // The transfer's end reaches the window later: it is no failure to show.
    QVERIFY(downloaded.wait(5000));
    QVERIFY(downloaded.constFirst().constFirst().value<DownloadResult>().failure ==
            TransferFailure::Cancelled);
    QVERIFY2(watcher.boxes.isEmpty(), qPrintable(watcher.titles().join(QLatin1Char(','))));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QVERIFY(!QFileInfo::exists(local));
    QVERIFY(QFileInfo::exists(partial));
    QVERIFY(!w.is_completed());
    QCOMPARE(w.outcome(), QStringLiteral("left during the download of 3.13-1"));
}

void TestWindowEnd::installerRunning()
{
    qputenv("FAKE_GDEBI_SLEEP", "2");
    TillDir till;
    ModalWatcher watcher;
    watcher.answer(QStringLiteral("Operazione terminata"), QStringLiteral(" OK "));
    TorvexUpgrade w;
    QVERIFY(browse(w, till));
    bool refusedWhileInstalling = false;
    bool askedWhileInstalling = false;
    // Asked from the event loop while the installer runs, as start-up's signal handling is.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &w, [&] {
        if (!askedWhileInstalling && !form(w).exitButton->isEnabled()) {
            askedWhileInstalling = true;
            refusedWhileInstalling = !w.end_run();
        }
    });
    poll.start(50);
    form(w).installBtn->click();
    QVERIFY(QTest::qWaitFor([&] { return w.is_completed(); }, 30000));
    poll.stop();
    QVERIFY(askedWhileInstalling);
    QVERIFY(refusedWhileInstalling);
    QVERIFY(w.isVisible());
    QVERIFY(QFile::exists(till.filePath(QStringLiteral("finalized"))));

    // Once it has finished, the run ends.
    QVERIFY(w.end_run());
    QVERIFY(!w.isVisible());
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWindowEnd)
#include "tst_windowend.moc"

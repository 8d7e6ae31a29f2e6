// What a shop's line gains: the package rebuilt from a small delta against the installed
// package's copy, and a cut transfer resumed where it stopped, in the same run or the next one.
// Real packages signed by a throwaway key, deltas made by debdelta and applied by debpatch, the
// real debsig-verify, a local server that answers ranges; apt and gdebi are stand-ins on PATH.

#include "support/signedpackage.h"
#include "support/updatertest.h"

#include "common/globals.h"
#include "config/configquery.h"
#include "fetch/downloadfacts.h"
#include "fetch/packagedownloadcache.h"
#include "support/httpserver.h"
#include "support/messagecapture.h"
#include "support/testdb.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

namespace {

const QString package = QStringLiteral("torvex-bp-3.13-1-i386.deb");
const QString installedPackage = QStringLiteral("torvex-bp-3.12-5-i386.deb");
const QString packagePath = QStringLiteral("/pkgs/") + package;
const QString deltaTarget = QStringLiteral("/pkgs/deltas/torvex-bp_3.12-5_3.13-1_i386.debdelta");
const QString patchTarget = QStringLiteral("/pkgs/deltas/torvex-bp_3.12-5_3.13-1_i386.zstpatch");
const QString fullRequest = packagePath + QStringLiteral("?from=3.12-5");
// The package's compressed transport copy is asked for first; these trees have none (404).
const QString transportRequest = packagePath + QStringLiteral(".zst?from=3.12-5");
const QString downloadTitle = QStringLiteral("Download del aggiornamento");
const QString doneTitle = QStringLiteral("Operazione terminata");

bool run(const QString &program, const QStringList &args, const QString &gnupgHome = QString())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!gnupgHome.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNUPGHOME"), gnupgHome);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString sent(const QJsonObject &answer)
{
    return QStringLiteral("%1 %2 %3")
        .arg(answer.value(QStringLiteral("status")).toInt())
        .arg(answer.value(QStringLiteral("range")).toString())
        .arg(answer.value(QStringLiteral("sent")).toInt());
}

} // namespace

class TestUpdaterDelta : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void deltaPath_data();
    void deltaPath();
    void noInstalledCopyNoDelta();
    void resumedInTheSameRun_data();
    void resumedInTheSameRun();
    void resumedByTheNextRun_data();
    void resumedByTheNextRun();
    void differentPickRemovesWhatWasKept();
    void cancelledOnTheDeltaWay();
    void zstdPatch_data();
    void zstdPatch();

private:
    // The check against the local server (3.12-5 installed, 3.13-1 offered) until the
    // versions are shown.
    bool browse(TorvexUpgrade &w, TillDir &till);
    // Presses "Installa" and waits for the end of the installation or the download box.
    bool install(TorvexUpgrade &w, ModalWatcher &watcher);
    QList<QJsonObject> answersSince(int before, const QString &path) const;
    QString keysFile(const QString &name) const { return m_keys + QLatin1Char('/') + name; }
    QString partialFile() const
    {
        return PackageDownloadCache::partialDir() + QLatin1Char('/') + package +
               QStringLiteral(".part");
    }

    TestHttpServer m_server;
    QTemporaryDir m_work;
    QString m_keys;
    QByteArray m_package;      // the signed 3.13-1 as served
    QByteArray m_plainPackage; // the same with its data uncompressed
};

void TestUpdaterDelta::initTestCase()
{
    QVERIFY(m_server.isRunning());
    m_keys = m_work.filePath(QStringLiteral("keys"));
    // The same two versions with their data uncompressed, as zstd patches and transport copies
    // are made: kept in plain/.
    qputenv("PAYLOAD_KB", "1024");
    for (const char *version : {"3.12-5", "3.13-1"})
        QVERIFY(makeSignedPackage(m_keys, QLatin1String(version)));
    QVERIFY(QDir().mkpath(keysFile(QStringLiteral("plain"))));
    for (const QString &name : {installedPackage, package})
        QVERIFY(QFile::rename(keysFile(name), keysFile(QStringLiteral("plain/")) + name));
    const QString plainOld = keysFile(QStringLiteral("plain/")) + installedPackage;
    const QString plainNew = keysFile(QStringLiteral("plain/")) + package;
    auto zstd = [&](const QStringList &args, const QString &out) {
        return run(QStringLiteral("zstd"), QStringList{QStringLiteral("-q"), QStringLiteral("-f"),
                                                       QStringLiteral("--long=27")} +
                                               args +
                                               QStringList{QStringLiteral("-o"), keysFile(out)});
    };
    QVERIFY(zstd({QStringLiteral("-19"), QStringLiteral("--patch-from=") + plainOld, plainNew},
                 QStringLiteral("good.zstpatch")));
    QVERIFY(readFile(keysFile(QStringLiteral("good.zstpatch"))).size() * 20 <
            readFile(plainNew).size());
    QVERIFY(zstd({plainNew}, QStringLiteral("good.deb.zst")));
    // A kept copy that is not the package the patch was made from (its payload altered): the
    // patch gives another file, which zstd's checksum refuses.
    QByteArray other = readFile(plainOld);
    for (qsizetype i = other.size() / 2; i < other.size() / 2 + 4096; ++i)
        other[i] = char(other[i] ^ 0x33);
    QVERIFY(QDir().mkpath(keysFile(QStringLiteral("altered"))));
    QVERIFY(writeFile(keysFile(QStringLiteral("altered/")) + installedPackage, other));
    QByteArray damaged = readFile(keysFile(QStringLiteral("good.zstpatch")));
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] = char(damaged[i] ^ 0x5a);
    QVERIFY(writeFile(keysFile(QStringLiteral("damaged.zstpatch")), damaged));
    // Rebuilds a package well, but the unsigned one: the signature check refuses it.
    QVERIFY(zstd({QStringLiteral("--patch-from=") + plainOld,
                  keysFile(QStringLiteral("unsigned/")) + package},
                 QStringLiteral("to-unsigned.zstpatch")));
    m_plainPackage = readFile(plainNew);

    // About 1 MiB, the same payload in both versions, compressed (debdelta needs that).
    qputenv("PACKAGE_COMPRESSION", "gzip");
    for (const char *version : {"3.12-5", "3.13-1"})
        QVERIFY(makeSignedPackage(m_keys, QLatin1String(version)));
    const QString keyId =
        QString::fromLatin1(readFile(keysFile(QStringLiteral("keyid"))).trimmed());
    const QString gnupg = keysFile(QStringLiteral("gnupg"));
    auto delta = [&](const QString &to, const QString &name, bool sign) {
        QStringList args;
        if (sign)
            args << QStringLiteral("--gpg-home") << gnupg << QStringLiteral("--signing-key")
                 << keyId;
        args << keysFile(installedPackage) << to << keysFile(name);
        return run(QStringLiteral("debdelta"), args, gnupg);
    };
    QVERIFY(delta(keysFile(package), QStringLiteral("signed.debdelta"), true));
    QVERIFY(delta(keysFile(package), QStringLiteral("unsigned.debdelta"), false));
    // Signed by the vendor, but what it rebuilds carries no signature.
    QVERIFY(delta(keysFile(QStringLiteral("unsigned/") + package),
                  QStringLiteral("to-unsigned.debdelta"), true));
    QByteArray corrupt = readFile(keysFile(QStringLiteral("signed.debdelta")));
    QVERIFY(corrupt.size() > 1000);
    for (qsizetype i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i)
        corrupt[i] = char(corrupt[i] ^ 0x5a);
    QVERIFY(writeFile(keysFile(QStringLiteral("corrupt.debdelta")), corrupt));
    QVERIFY(writeFile(keysFile(QStringLiteral("oversize.debdelta")),
                      QByteArray(readFile(keysFile(installedPackage)).size() / 2 + 1, 'd')));
    m_package = readFile(keysFile(package));
    // The signed delta is a small part of the package.
    QVERIFY(readFile(keysFile(QStringLiteral("signed.debdelta"))).size() * 20 < m_package.size());

    // The same version built and signed again: other bytes, as a republished file has.
    QThread::sleep(1);
    QVERIFY(QDir().mkpath(keysFile(QStringLiteral("first"))));
    QVERIFY(QFile::copy(keysFile(package), keysFile(QStringLiteral("first/")) + package));
    QVERIFY(makeSignedPackage(m_keys, QStringLiteral("3.13-1")));
    QVERIFY(QFile::rename(keysFile(package), keysFile(QStringLiteral("changed.deb"))));
    QVERIFY(QFile::rename(keysFile(QStringLiteral("first/")) + package, keysFile(package)));
    qunsetenv("PAYLOAD_KB");
    qunsetenv("PACKAGE_COMPRESSION");
    QVERIFY(readFile(keysFile(QStringLiteral("changed.deb"))) != m_package);

    // One further attempt in a run: a second cut ends the run.
    const QString conf = m_work.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, readFile(keysFile(QStringLiteral("upgrade.conf"))) +
                                "\n[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=2\nretries=1\ncache_dir=" +
                                m_work.filePath(QStringLiteral("cache")).toUtf8() + "\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    QCOMPARE(PackageDownloadCache::baseDir(), m_work.filePath(QStringLiteral("cache")));
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + qgetenv("PATH"));

    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(QStringLiteral("tvx_updater_delta")));
    hostId = 7;
}

void TestUpdaterDelta::init()
{
    QVERIFY(QDir(PackageDownloadCache::baseDir()).removeRecursively());
    m_server.clearControl();
    QVERIFY(m_server.put(releasePath,
                         Pages::releaseInfo({QStringLiteral("3.12-5"), QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(
        listPath, Pages::updateList(
                      {QStringLiteral("3.12-5|01/01/2024"), QStringLiteral("3.13-1|01/02/2024")},
                      QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort()))));
    QVERIFY(m_server.putFile(packagePath, keysFile(package)));
    QFile::remove(m_server.root() + deltaTarget);
    const QString log = m_work.filePath(QStringLiteral("tools.log"));
    QFile::remove(log);
    qputenv("FAKE_TOOLS_LOG", log.toLocal8Bit());
    qputenv("FAKE_GDEBI_ARGS_FILE", m_work.filePath(QStringLiteral("gdebi.args")).toLocal8Bit());
    QFile::remove(m_work.filePath(QStringLiteral("gdebi.args")));
    QFile::remove(FixedPaths::packageFile(package));
}

void TestUpdaterDelta::cleanup()
{
    QFile::remove(FixedPaths::packageFile(package));
    QFile::remove(FixedPaths::packageFile(installedPackage));
}

bool TestUpdaterDelta::browse(TorvexUpgrade &w, TillDir &till)
{
    return showUpdateList(w, till, m_server.hostAndPort());
}

bool TestUpdaterDelta::install(TorvexUpgrade &w, ModalWatcher &watcher)
{
    watcher.boxes.clear();
    form(w).installBtn->click();
    return waitForInstallEnd(w);
}

QList<QJsonObject> TestUpdaterDelta::answersSince(int before, const QString &path) const
{
    QList<QJsonObject> out;
    const QList<QJsonObject> all = m_server.transfers();
    for (qsizetype i = before; i < all.size(); ++i) {
        if (all.at(i).value(QStringLiteral("target")).toString().section(QLatin1Char('?'), 0, 0) ==
            path)
            out << all.at(i);
    }
    return out;
}

void TestUpdaterDelta::deltaPath_data()
{
    QTest::addColumn<QString>("served"); // the file served as the delta, "" for none (404)
    QTest::addColumn<bool>("viaDelta");
    QTest::addColumn<QString>("logged"); // what the log says about the delta
    QTest::addColumn<bool>("critical");
    QTest::newRow("delta installed") << QStringLiteral("signed.debdelta") << true
                                     << QStringLiteral("Package rebuilt from the delta") << false;
    QTest::newRow("delta installed, critical mode")
        << QStringLiteral("signed.debdelta") << true
        << QStringLiteral("Package rebuilt from the delta") << true;
    QTest::newRow("corrupt delta, critical mode")
        << QStringLiteral("corrupt.debdelta") << false << QStringLiteral("rebuild failed") << true;
    QTest::newRow("no delta published")
        << QString() << false << QStringLiteral("no delta published (404)") << false;
    QTest::newRow("corrupt delta")
        << QStringLiteral("corrupt.debdelta") << false << QStringLiteral("rebuild failed") << false;
    // A delta carries a script debpatch runs: unsigned, it is never applied.
    QTest::newRow("unsigned delta") << QStringLiteral("unsigned.debdelta") << false
                                    << QStringLiteral("rebuild failed") << false;
    // Never published so large: cut off at its announced length, not fetched to its end.
    QTest::newRow("delta over half the installed package")
        << QStringLiteral("oversize.debdelta") << false
        << QStringLiteral("delta transfer failed: too large: announced") << false;
    QTest::newRow("rebuilt package refused by its signature")
        << QStringLiteral("to-unsigned.debdelta") << false
        << QStringLiteral("the rebuilt package was refused: signature refused") << false;
}

// With the installed package's copy kept, the delta is tried first; whatever goes wrong on
// its way, the full package follows once and is installed, and nothing new is shown but its
// download.
void TestUpdaterDelta::deltaPath()
{
    QFETCH(QString, served);
    QFETCH(bool, viaDelta);
    QFETCH(QString, logged);
    QFETCH(bool, critical);
    if (!served.isEmpty())
        QVERIFY(m_server.putFile(deltaTarget, keysFile(served)));
    QVERIFY(PackageDownloadCache::keepInstalledCopy(keysFile(installedPackage)));
    if (critical) {
        // A pending critical update: the window of a critical run shows, the fix preselected.
        QVERIFY(m_server.put(
            listPath,
            Pages::updateList(
                {QStringLiteral("3.12-5|01/01/2024"), QStringLiteral("3.13-1|01/02/2024|critical")},
                QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort()))));
        ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
    }

    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    w.check_critical(critical);
    QVERIFY(browse(w, till));
    QVERIFY(w.isVisible());
    QStringList seen; // what the page said, in order, each once
    QTimer watch;
    watch.setInterval(5);
    const auto note = [&] {
        const QString label = form(w).installLabel->text();
        const QString detail =
            form(w).downloadDetailLabel->text().section(QStringLiteral(" - "), 0, 0);
        const QString now = detail.isEmpty() ? label : label + QStringLiteral(": ") + detail;
        if (seen.isEmpty() || seen.constLast() != now)
            seen << now;
    };
    connect(&watch, &QTimer::timeout, this, note);
    // Each new step of the download is read as the page has just shown it (the page follows
    // the download first): a 404 over a kept connection can end a step within a poll.
    PackageDownload *download = w.packageDownload();
    connect(download, &PackageDownload::fetching, &watch, note);
    connect(download, &PackageDownload::rebuilding, &watch, note);
    connect(download, &PackageDownload::checking, &watch, note);
    watch.start();
    const int before = m_server.transfers().size();
    const int requestsBefore = m_server.requests().size();
    MessageCapture capture;
    QVERIFY(install(w, watcher));
    watch.stop();
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.titles(), QStringList{doneTitle});
    QVERIFY(w.is_completed());

    const QStringList requests = m_server.requests().mid(requestsBefore);
    const QStringList expected = viaDelta ? QStringList{deltaTarget}
                                          : QStringList{deltaTarget, transportRequest, fullRequest};
    QCOMPARE(requests, expected);
    // What the installer got is the signed package, byte for byte.
    QVERIFY(readFile(FixedPaths::packageFile(package)) == m_package);
    QCOMPARE(readFile(m_work.filePath(QStringLiteral("gdebi.args"))),
             QByteArray("-n\0", 3) + FixedPaths::packageFile(package).toUtf8() +
                 QByteArray("\0", 1));
    QVERIFY2(!capture.lines().filter(logged).isEmpty(),
             qPrintable(capture.lines().join(QLatin1Char('\n'))));
    if (!viaDelta)
        QVERIFY(!capture.lines().filter(QStringLiteral("Delta not used")).isEmpty());
    // The page named the delta while it came, then showed the rebuild; a fallback shows the
    // package's download after it.
    const QString deltaSeen = QStringLiteral("Download in corso: Versione 3.13-1 (delta)");
    QVERIFY2(seen.contains(deltaSeen), qPrintable(seen.join(QLatin1Char('|'))));
    if (viaDelta) {
        QVERIFY2(seen.contains(QStringLiteral(
                     "Ricostruzione del pacchetto in corso: Versione 3.13-1 (delta)")),
                 qPrintable(seen.join(QLatin1Char('|'))));
        QCOMPARE(answersSince(before, packagePath).size(), 0);
    } else {
        QVERIFY2(seen.indexOf(QStringLiteral("Download in corso: Versione 3.13-1")) >
                     seen.indexOf(deltaSeen),
                 qPrintable(seen.join(QLatin1Char('|'))));
    }
    // The package just installed is the one later deltas apply to; nothing partial is left.
    QVERIFY(!PackageDownloadCache::installedCopy(package).isEmpty());
    QVERIFY(PackageDownloadCache::installedCopy(installedPackage).isEmpty());
    QCOMPARE(QDir(PackageDownloadCache::partialDir()).entryList(QDir::Files), QStringList());
    if (critical)
        QCOMPARE(ConfigQuery().getString(QStringLiteral("LastCriticalUpdate"), QString()),
                 QStringLiteral("3.13-1"));
}

// Without a copy of the installed package there is nothing to apply a delta to: the full
// package is fetched straight away.
void TestUpdaterDelta::noInstalledCopyNoDelta()
{
    QVERIFY(m_server.putFile(deltaTarget, keysFile(QStringLiteral("signed.debdelta"))));
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till));
    const int before = m_server.requests().size();
    QVERIFY(install(w, watcher));
    QCOMPARE(watcher.titles(), QStringList{doneTitle});
    QCOMPARE(m_server.requests().mid(before), (QStringList{transportRequest, fullRequest}));
}

void TestUpdaterDelta::resumedInTheSameRun_data()
{
    QTest::addColumn<QString>("path"); // what is cut
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<bool>("resumed"); // the second answer goes on from the cut
    const QJsonValue yes(true);
    QTest::newRow("package cut at half")
        << packagePath << QJsonObject{{QStringLiteral("cut_times"), 1}} << true;
    QTest::newRow("server that ignores ranges")
        << packagePath
        << QJsonObject{{QStringLiteral("cut_times"), 1}, {QStringLiteral("ignore_ranges"), yes}}
        << false;
    QTest::newRow("server without validators")
        << packagePath
        << QJsonObject{{QStringLiteral("cut_times"), 1}, {QStringLiteral("no_validators"), yes}}
        << false;
    QTest::newRow("delta cut at half")
        << deltaTarget << QJsonObject{{QStringLiteral("cut_times"), 1}} << true;
}

// A transfer cut at half is tried again at once, going on from the bytes that came when the
// server can tell they still belong to the same file; the bytes sent add up to one file.
void TestUpdaterDelta::resumedInTheSameRun()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, control);
    QFETCH(bool, resumed);
    const bool delta = path == deltaTarget;
    if (delta) {
        QVERIFY(m_server.putFile(deltaTarget, keysFile(QStringLiteral("signed.debdelta"))));
        QVERIFY(PackageDownloadCache::keepInstalledCopy(keysFile(installedPackage)));
    }
    m_server.setControl(path, control);
    const qint64 size = QFileInfo(m_server.root() + path).size();

    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till));
    const int before = m_server.transfers().size();
    MessageCapture capture;
    QVERIFY(install(w, watcher));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.titles(), QStringList{doneTitle});
    QVERIFY(readFile(FixedPaths::packageFile(package)) == m_package);

    QTRY_COMPARE_WITH_TIMEOUT(answersSince(before, path).size(), 2, 5000);
    const QList<QJsonObject> answers = answersSince(before, path);
    const qint64 half = size / 2;
    QCOMPARE(sent(answers.at(0)), QStringLiteral("200  %1").arg(half));
    if (resumed) {
        QCOMPARE(sent(answers.at(1)),
                 QStringLiteral("206 bytes=%1- %2").arg(half).arg(size - half));
        QVERIFY(!answers.at(1).value(QStringLiteral("if_range")).toString().isEmpty());
    } else {
        QCOMPARE(answers.at(1).value(QStringLiteral("status")).toInt(), 200);
        QCOMPARE(answers.at(1).value(QStringLiteral("sent")).toInt(), size);
    }
    QVERIFY(!capture.lines().filter(QStringLiteral("attempt 2 of 2")).isEmpty());
    if (delta)
        QCOMPARE(answersSince(before, packagePath).size(), 0);
}

void TestUpdaterDelta::resumedByTheNextRun_data()
{
    QTest::addColumn<QString>("between"); // what happens between the two runs
    QTest::addColumn<bool>("resumed");
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("the file changed on the server") << QStringLiteral("changed") << false;
    QTest::newRow("kept for over a week") << QStringLiteral("old") << false;
}

// A run whose every attempt is cut keeps what came, root's only, with the URL and the
// validator; the next run for the same URL goes on from there, unless the file changed or
// what was kept is a week old: then it starts over, and never installs a mixed file.
void TestUpdaterDelta::resumedByTheNextRun()
{
    QFETCH(QString, between);
    QFETCH(bool, resumed);
    m_server.setControl(packagePath, {{QStringLiteral("cut_times"), 2}});
    const qint64 size = m_package.size();
    qint64 kept = 0;
    {
        TillDir till;
        ModalWatcher watcher;
        TorvexUpgrade w;
        QVERIFY(browse(w, till));
        QVERIFY(install(w, watcher));
        QCOMPARE(watcher.titles(), QStringList{downloadTitle});
        QCOMPARE(watcher.boxes.constFirst().reason,
                 QStringLiteral("Il collegamento con il server si e' interrotto."));
        QVERIFY(!QFileInfo::exists(FixedPaths::packageFile(package)));
        kept = QFileInfo(partialFile()).size();
        // Half, then half of the rest.
        QCOMPARE(kept, size / 2 + (size - size / 2) / 2);
        const QFileInfo dir(PackageDownloadCache::partialDir());
        QCOMPARE(int(dir.permissions() &
                     (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther | QFile::ExeOther)),
                 0);
    }
    QByteArray served = m_package;
    if (between == QLatin1String("changed")) {
        served = readFile(keysFile(QStringLiteral("changed.deb")));
        QVERIFY(m_server.putFile(packagePath, keysFile(QStringLiteral("changed.deb"))));
    } else if (between == QLatin1String("old")) {
        const QString meta = PackageDownloadCache::partialDir() + QLatin1Char('/') + package +
                             QStringLiteral(".meta");
        QJsonObject o = QJsonDocument::fromJson(readFile(meta)).object();
        o.insert(QStringLiteral("started"),
                 QDateTime::currentDateTimeUtc().addDays(-8).toString(Qt::ISODate));
        QVERIFY(writeFile(meta, QJsonDocument(o).toJson()));
    }
    // Slow enough for the page to be seen.
    m_server.setControl(packagePath, {{QStringLiteral("rate"), 400000}});

    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till));
    qint64 firstShown = -1;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (firstShown < 0 && form(w).installProgBar->maximum() > 0 &&
            form(w).installProgBar->value() > 0)
            firstShown = form(w).installProgBar->value();
    });
    watch.start();
    const int before = m_server.transfers().size();
    QVERIFY(install(w, watcher));
    watch.stop();
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.titles(), QStringList{doneTitle});
    // Whole, and exactly the file served now.
    QVERIFY(readFile(FixedPaths::packageFile(package)) == served);
    // The server notes an answer once it has sent it.
    QTRY_COMPARE_WITH_TIMEOUT(answersSince(before, packagePath).size(), 1, 5000);
    const QList<QJsonObject> answers = answersSince(before, packagePath);
    if (resumed) {
        QCOMPARE(sent(answers.constFirst()),
                 QStringLiteral("206 bytes=%1- %2").arg(kept).arg(size - kept));
        // The bar counts the bytes of the first run too.
        QVERIFY2(firstShown >= kept, qPrintable(QString::number(firstShown)));
    } else {
        QCOMPARE(answers.constFirst().value(QStringLiteral("status")).toInt(), 200);
        QCOMPARE(answers.constFirst().value(QStringLiteral("sent")).toInt(), served.size());
    }
    QVERIFY(!QFileInfo::exists(partialFile()));
}

// What a cut run kept belongs to its URL only: the next download of another package takes it
// away.
void TestUpdaterDelta::differentPickRemovesWhatWasKept()
{
    m_server.setControl(packagePath, {{QStringLiteral("cut_times"), 2}});
    {
        TillDir till;
        ModalWatcher watcher;
        TorvexUpgrade w;
        QVERIFY(browse(w, till));
        QVERIFY(install(w, watcher));
        QCOMPARE(watcher.titles(), QStringList{downloadTitle});
    }
    QVERIFY(QFileInfo(partialFile()).size() > 0);
    QVERIFY(
        m_server.putFile(QStringLiteral("/pkgs/") + installedPackage, keysFile(installedPackage)));
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till));
    w.versionChoice().setSelectedVersion(QStringLiteral("3.12-5")); // a reinstall, " Si "
    QVERIFY(install(w, watcher));
    QCOMPARE(watcher.titles(),
             (QStringList{QStringLiteral("Aggiornamento gia' installato"), doneTitle}));
    QVERIFY(!QFileInfo::exists(partialFile()));
    QCOMPARE(QDir(PackageDownloadCache::partialDir()).entryList(QDir::Files), QStringList());
}

// "Annulla" while the delta comes stops the whole download: nothing follows, nothing is
// installed.
void TestUpdaterDelta::cancelledOnTheDeltaWay()
{
    QVERIFY(m_server.putFile(deltaTarget, keysFile(QStringLiteral("signed.debdelta"))));
    m_server.setControl(deltaTarget, {{QStringLiteral("rate"), 2000}});
    QVERIFY(PackageDownloadCache::keepInstalledCopy(keysFile(installedPackage)));
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till));
    const int before = m_server.requests().size();
    auto *download = w.findChild<PackageDownload *>();
    QVERIFY(download);
    QSignalSpy fetching(download, &PackageDownload::fetching);
    QSignalSpy progress(download, &PackageDownload::progress);
    QSignalSpy downloaded(download, &PackageDownload::finished);
    form(w).installBtn->click();
    // The delta's first bytes are in.
    QVERIFY(!fetching.isEmpty() || fetching.wait(10000));
    QCOMPARE(fetching.constFirst().constFirst().toBool(), true);
    QVERIFY(!progress.isEmpty() || progress.wait(10000));
    QCOMPARE(fetching.size(), 1);
    form(w).installBtn->click();
    QVERIFY(downloaded.wait(5000));
    QVERIFY(downloaded.constFirst().constFirst().value<DownloadResult>().failure ==
            TransferFailure::Cancelled);
    QCOMPARE(watcher.titles(), QStringList{downloadTitle});
    QCOMPARE(watcher.boxes.constFirst().reason, QStringLiteral("Download annullato dall'utente."));
    // Nothing may follow: neither a retry nor the full package is asked for in a while.
    QTest::qWait(1500);
    QCOMPARE(downloaded.size(), 1);
    QCOMPARE(fetching.size(), 1);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(m_server.requests().mid(before), QStringList{deltaTarget});
    QVERIFY(!QFileInfo::exists(FixedPaths::packageFile(package)));
    QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("tools.log"))));
    QVERIFY(!w.is_completed());
}

void TestUpdaterDelta::zstdPatch_data()
{
    QTest::addColumn<QString>("served"); // as the zstd patch
    QTest::addColumn<QString>("kept");   // the folder of the installed package's copy
    QTest::addColumn<bool>("transport"); // the package's transport copy is published too
    QTest::addColumn<bool>("viaDelta");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("slowRebuild"); // this till's last zstd rebuild was very slow
    const QString plain = QStringLiteral("plain/");
    QTest::newRow("patch rebuilt")
        << QStringLiteral("good.zstpatch") << plain << false << true
        << QStringLiteral("Package rebuilt from the delta (zstd)") << false;
    QTest::newRow("a till that rebuilds slowly takes the transport copy")
        << QStringLiteral("good.zstpatch") << plain << true << false
        << QStringLiteral("Delta not used, the full package follows: not clearly faster") << true;
    QTest::newRow("damaged patch, the transport copy follows")
        << QStringLiteral("damaged.zstpatch") << plain << true << false
        << QStringLiteral("Delta not used, the full package follows: rebuild failed") << false;
    QTest::newRow("patch of another package than the one kept")
        << QStringLiteral("good.zstpatch") << QStringLiteral("altered/") << false << false
        << QStringLiteral("Delta not used, the full package follows: rebuild failed") << false;
    QTest::newRow("rebuilt package refused by its signature")
        << QStringLiteral("to-unsigned.zstpatch") << plain << true << false
        << QStringLiteral("the rebuilt package was refused: signature refused") << false;
}

// A kept package with uncompressed data is patched by zstd, nothing compressed again and
// nothing of the patch run; whatever the patch gives is checked as a download is, and anything
// wrong on that way fetches the full package, as its transport copy when there is one.
void TestUpdaterDelta::zstdPatch()
{
    QFETCH(QString, served);
    QFETCH(QString, kept);
    QFETCH(bool, transport);
    QFETCH(bool, viaDelta);
    QFETCH(QString, logged);
    QFETCH(bool, slowRebuild);
    if (slowRebuild) {
        // A fast line and a rebuild of a few bytes a second: the patch is never asked for.
        DownloadFacts::noteTransfer(100'000'000, 100);
        DownloadFacts::noteRebuild(RebuildKind::ZstdPatch, 1000, 100'000);
    }
    QVERIFY(m_server.putFile(packagePath, keysFile(QStringLiteral("plain/")) + package));
    QVERIFY(m_server.putFile(patchTarget, keysFile(served)));
    const QString copyPath = packagePath + QStringLiteral(".zst");
    if (transport)
        QVERIFY(m_server.putFile(copyPath, keysFile(QStringLiteral("good.deb.zst"))));
    QVERIFY(PackageDownloadCache::keepInstalledCopy(keysFile(kept) + installedPackage));
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till));
    const int requestsBefore = m_server.requests().size();
    MessageCapture capture;
    const bool installed = install(w, watcher);
    QFile::remove(m_server.root() + patchTarget);
    QFile::remove(m_server.root() + copyPath);
    QVERIFY(installed);
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.titles(), QStringList{doneTitle});
    // The signed package, byte for byte, is what the installer got.
    QVERIFY(readFile(FixedPaths::packageFile(package)) == m_plainPackage);
    const QStringList lines = capture.lines();
    QVERIFY2(!lines.filter(logged).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    QStringList expected;
    if (!slowRebuild)
        expected << patchTarget;
    if (!viaDelta) {
        expected << copyPath + QStringLiteral("?from=3.12-5");
        if (!transport)
            expected << fullRequest;
    }
    QCOMPARE(m_server.requests().mid(requestsBefore), expected);
    if (viaDelta) {
        // The log names what was saved and how long the rebuild took.
        QVERIFY2(!lines
                      .filter(QRegularExpression(QStringLiteral(
                          "rebuilt from the delta \\(zstd\\) in [0-9.]+ s: [0-9]+ bytes "
                          "fetched instead of about [0-9]+, [0-9]+ saved")))
                      .isEmpty(),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // The rebuild's speed is kept for the next choice.
        QVERIFY(DownloadFacts::rebuildBytesPerSecond(RebuildKind::ZstdPatch) > 0);
    }
    if (transport && !viaDelta)
        QVERIFY(
            !lines.filter(QStringLiteral("Package unpacked from its transport copy")).isEmpty());
    QVERIFY(!PackageDownloadCache::installedCopy(package).isEmpty());
    QCOMPARE(QDir(PackageDownloadCache::partialDir()).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(TestUpdaterDelta)
#include "tst_updaterdelta.moc"

// The vendor's signed index of the lists, from the vendor's side to the till's: trees written
// by scripts/publish with its signing key, served by the real web server (scripts/serve), some
// of them older or altered as whoever sits between the vendor and a till could serve them, and
// read by the program itself in critical mode (its settings, temporary and cache folders its
// own for each case) and by the window for the package's way.

#include "support/servedtree.h"
#include "support/signedpackage.h"
#include "support/toolrun.h"
#include "support/updatertest.h"

#include "common/cachedir.h"
#include "common/globals.h"
#include "config/configquery.h"
#include "fetch/packagedownloadcache.h"
#include "support/testdb.h"
#include "updater/core/updateindex.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>

namespace {

const QString database = QStringLiteral("tvx_updater_index");

bool copyTree(const QString &from, const QString &to)
{
    return runTool(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}).status == 0;
}

// What a critical run of the program came to.
struct CriticalRun
{
    QByteArray errors;  // its standard error
    QString outcome;    // the outcome line of its log
    QStringList listed; // the versions of the list it read
    QByteArray kept;    // the serial its cache folder keeps after the run; "none"
};

} // namespace

class TestUpdaterIndex : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void criticalRun_data();
    void criticalRun();
    void refusalIsTheStatusLine();
    void unprovenListNamesNoHostToFollow();

private:
    QString keyId() const;
    bool publish(const QString &notes, const QString &out, const QString &baseUrl);
    QByteArray signedText(const QString &tree) const;
    bool sign(const QByteArray &text, const QString &path, const QString &home,
              const QString &key) const;
    CriticalRun runCritical(const QByteArray &settings, const QString &vendor, qint64 record);

    QTemporaryDir m_work;
    QString m_keys;
    QHash<QString, std::shared_ptr<ServedTree>> m_trees;
    qint64 m_oldSerial = -1;
    qint64 m_newSerial = -1;
    // A host that a hostile list names for its packages.
    QTcpServer m_elsewhere;
    int m_contacts = 0;
};

QString TestUpdaterIndex::keyId() const
{
    return signingKeyId(m_keys);
}

bool TestUpdaterIndex::publish(const QString &notes, const QString &out, const QString &baseUrl)
{
    const QString notesFile = m_work.filePath(QStringLiteral("notes.txt"));
    if (!writeFile(notesFile, notes.toUtf8()))
        return false;
    const ToolRun run =
        runTool(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/publish"),
                {QStringLiteral("--sign-key"), keyId(), QStringLiteral("--gnupghome"),
                 m_keys + QStringLiteral("/gnupg"), QStringLiteral("--deltas"), QStringLiteral("0"),
                 m_work.filePath(QStringLiteral("in")), notesFile, baseUrl, out},
                120000);
    if (run.status != 0)
        qWarning("publish: %s", run.output.constData());
    return run.status == 0;
}

// The text the index of tree signs, as the till's check gives it.
QByteArray TestUpdaterIndex::signedText(const QString &tree) const
{
    const Result<QByteArray> text = signedIndexText(m_keys, tree + indexPath);
    return text ? *text : QByteArray();
}

bool TestUpdaterIndex::sign(const QByteArray &text, const QString &path, const QString &home,
                            const QString &key) const
{
    const QString plain = m_work.filePath(QStringLiteral("index.txt"));
    QFile::remove(path);
    return writeFile(plain, text) &&
           runTool(QStringLiteral("gpg"),
                   {QStringLiteral("--homedir"), home, QStringLiteral("--batch"),
                    QStringLiteral("--yes"), QStringLiteral("--pinentry-mode"),
                    QStringLiteral("loopback"), QStringLiteral("--passphrase"), QString(),
                    QStringLiteral("--digest-algo"), QStringLiteral("SHA512"),
                    QStringLiteral("--local-user"), key, QStringLiteral("--output"), path,
                    QStringLiteral("--clearsign"), plain})
                   .status == 0;
}

void TestUpdaterIndex::initTestCase()
{
    m_keys = m_work.filePath(QStringLiteral("keys"));
    const QString in = m_work.filePath(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    for (const char *v : {"3.12-5", "3.12-6", "3.13-0"}) {
        QVERIFY(makeSignedPackage(m_keys, QString::fromLatin1(v)));
        const QString name = QStringLiteral("torvex-bp-%1-i386.deb").arg(QString::fromLatin1(v));
        QVERIFY(QFile::copy(m_keys + QLatin1Char('/') + name, in + QLatin1Char('/') + name));
    }

    // The vendor's tree: 3.12-6 released as critical, then withdrawn for 3.13-0. The tree as it
    // stood before stays, genuine but old, for whoever kept a copy of it.
    const QString vendor = m_work.filePath(QStringLiteral("vendor"));
    QVERIFY(QDir().mkpath(vendor));
    auto served = std::make_shared<ServedTree>(vendor);
    QVERIFY2(served->isRunning(), "scripts/serve did not start");
    m_trees.insert(QStringLiteral("vendor"), served);
    const QString base = served->url(QStringLiteral("/pkgs"));
    QVERIFY(publish(QStringLiteral("version 3.12-5 01/03/2024\nnew: Funzione 3.12-5\n\n"
                                   "version 3.12-6 10/03/2024 critical\nbugfix: Fix 3.12-6\n\n"
                                   "version 3.13-0 01/04/2024 preliminary\nnew: Anteprima\n"),
                    vendor, base));
    const QString old = m_work.filePath(QStringLiteral("old"));
    QVERIFY(copyTree(vendor, old));
    QVERIFY(publish(QStringLiteral("version 3.12-5 01/03/2024\nnew: Funzione 3.12-5\n\n"
                                   "version 3.12-6 10/03/2024 critical withdrawn\n"
                                   "bugfix: Fix 3.12-6\n\n"
                                   "version 3.13-0 01/04/2024\nnew: Novita' 3.13-0\n"),
                    vendor, base));
    const Result<UpdateIndex> oldIndex = UpdateIndex::parse(signedText(old));
    QVERIFY2(oldIndex, qPrintable(oldIndex.error()));
    const Result<UpdateIndex> newIndex = UpdateIndex::parse(signedText(vendor));
    QVERIFY2(newIndex, qPrintable(newIndex.error()));
    m_oldSerial = oldIndex->serial;
    m_newSerial = newIndex->serial;
    QVERIFY(m_newSerial > m_oldSerial);

    // What else may stand between the vendor and a till: its tree with the list altered after
    // signing, without the index, with an index past its validity (signed by the vendor's own
    // key) and with one signed by another key.
    auto variant = [&](const QString &name) {
        const QString dir = m_work.filePath(name);
        return copyTree(vendor, dir) ? dir : QString();
    };
    const QString altered = variant(QStringLiteral("altered"));
    QFile list(altered + listPath);
    QVERIFY(list.open(QIODevice::Append));
    list.write(
        Pages::updateList({QStringLiteral("3.12-6|10/03/2024|critical")}, base + QLatin1Char('/')));
    list.close();
    const QString noIndex = variant(QStringLiteral("noindex"));
    QVERIFY(QFile::remove(noIndex + indexPath));
    const QString expired = variant(QStringLiteral("expired"));
    QByteArray text = signedText(vendor);
    const QString past = QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODate);
    text = QString::fromLatin1(text)
               .replace(QRegularExpression(QStringLiteral("Valid-Until: [^\n]*")),
                        QStringLiteral("Valid-Until: ") + past)
               .toLatin1();
    QVERIFY(text.contains(past.toLatin1()));
    QVERIFY(sign(text, expired + indexPath, m_keys + QStringLiteral("/gnupg"), keyId()));
    const QString forged = variant(QStringLiteral("forged"));
    const QString other = m_work.filePath(QStringLiteral("other-key"));
    QVERIFY(QDir().mkpath(other));
    QFile::setPermissions(other,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(
        runTool(QStringLiteral("gpg"),
                {QStringLiteral("--homedir"), other, QStringLiteral("--batch"),
                 QStringLiteral("--pinentry-mode"), QStringLiteral("loopback"),
                 QStringLiteral("--passphrase"), QString(), QStringLiteral("--quick-generate-key"),
                 QStringLiteral("Someone Else <else@torvex.invalid>"), QStringLiteral("rsa2048"),
                 QStringLiteral("sign"), QStringLiteral("never")})
            .status == 0);
    QVERIFY(
        sign(signedText(vendor), forged + indexPath, other, QStringLiteral("else@torvex.invalid")));
    for (const QString &name :
         {QStringLiteral("old"), QStringLiteral("altered"), QStringLiteral("noindex"),
          QStringLiteral("expired"), QStringLiteral("forged")}) {
        auto tree = std::make_shared<ServedTree>(m_work.filePath(name));
        QVERIFY2(tree->isRunning(), qPrintable(name));
        m_trees.insert(name, tree);
    }

    // A shop cache that is no such thing: no index, a list of the versions whose packages it
    // places on a host of its choosing, and no package at all.
    QVERIFY(m_elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    connect(&m_elsewhere, &QTcpServer::newConnection, this, [this] {
        ++m_contacts;
        delete m_elsewhere.nextPendingConnection();
    });
    const QString hostile = m_work.filePath(QStringLiteral("hostile"));
    QVERIFY(QDir().mkpath(hostile + QStringLiteral("/download/torvex")));
    const QString away = QStringLiteral("http://127.0.0.9:%1/pkgs/").arg(m_elsewhere.serverPort());
    QVERIFY(writeFile(hostile + listPath, Pages::updateList({QStringLiteral("3.12-5|01/03/2024"),
                                                             QStringLiteral("3.13-0|01/04/2024")},
                                                            away)));
    QVERIFY(writeFile(hostile + QStringLiteral("/download/torvex/torvex_release.info"),
                      Pages::releaseInfo({QStringLiteral("3.13-0")})));
    auto cache = std::make_shared<ServedTree>(hostile);
    QVERIFY(cache->isRunning());
    m_trees.insert(QStringLiteral("hostile"), cache);

    // The window's settings, for the cases run in this process.
    const QString conf = m_work.filePath(QStringLiteral("window.conf"));
    QVERIFY(writeFile(
        conf, readFile(m_keys + QStringLiteral("/upgrade.conf")) +
                  "\n[update]\nindex=auto\nshop_cache=" + cache->hostAndPort().toUtf8() + "\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    QCOMPARE(InstallSettings::instance().shopCache(), cache->hostAndPort());
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + qgetenv("PATH"));
    qputenv("FAKE_TOOLS_LOG", m_work.filePath(QStringLiteral("tools.log")).toLocal8Bit());

    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(database));
    hostId = 7;
    // Nothing critical is pending: a critical run ends once it has read the list.
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.12-6"));
}

void TestUpdaterIndex::cleanupTestCase()
{
    for (const QString &home :
         {m_keys + QStringLiteral("/gnupg"), m_work.filePath(QStringLiteral("other-key"))})
        runTool(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), home,
                                            QStringLiteral("--kill"), QStringLiteral("all")});
    for (const auto &tree : std::as_const(m_trees))
        tree->stop();
}

// Runs the program in critical mode at a till whose network script names vendor, with the
// keys' settings and `settings`; record: the serial this till accepted before (-1: none).
CriticalRun TestUpdaterIndex::runCritical(const QByteArray &settings, const QString &vendor,
                                          qint64 record)
{
    CriticalRun result;
    TillDir till("3.12-5\n");
    till.setNetwork(0, m_trees.value(vendor)->hostAndPort().toUtf8() + "\n");
    writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database));
    const QString conf = till.filePath(QStringLiteral("upgrade.conf"));
    writeFile(conf, readFile(m_keys + QStringLiteral("/upgrade.conf")) + '\n' + settings);
    const QString tmp = till.filePath(QStringLiteral("tmp"));
    const QString cache = till.filePath(QStringLiteral("cache"));
    QDir().mkpath(tmp);
    if (record >= 0) {
        QDir().mkpath(cache + QStringLiteral("/state"));
        QFile::setPermissions(cache, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner);
        QFile::setPermissions(cache + QStringLiteral("/state"), QFileDevice::ReadOwner |
                                                                    QFileDevice::WriteOwner |
                                                                    QFileDevice::ExeOwner);
        writeFile(cache + QStringLiteral("/state/index-serial"), QByteArray::number(record));
    }
    QProcess program;
    // The run's own settings and folders, for the environment the run starts with.
    const QList<std::pair<const char *, QString>> own = {
        {"TORVEX_UPGRADE_CONF", conf}, {"TORVEX_TMP_DIR", tmp}, {"TORVEX_CACHE_DIR", cache}};
    QList<QByteArray> saved;
    for (const auto &[name, value] : own) {
        saved << qgetenv(name);
        qputenv(name, value.toLocal8Bit());
    }
    till.startCriticalRun(program, TestDb::port(), true);
    for (int i = 0; i < own.size(); ++i)
        qputenv(own.at(i).first, saved.at(i));
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    result.errors = program.readAllStandardError();
    const QList<QByteArray> log =
        readFile(till.filePath(QStringLiteral("log/torvex-upgrade.log"))).split('\n');
    for (const QByteArray &line : log) {
        const int at = line.indexOf("Outcome: ");
        if (at >= 0)
            result.outcome = QString::fromUtf8(line.mid(at + 9));
    }
    static const QRegularExpression row(
        QStringLiteral("^\\[(?:NORMAL  |CRITICAL)\\]\\[([^]]*)\\]"));
    for (const QByteArray &line : result.errors.split('\n')) {
        const QRegularExpressionMatch m = row.match(QString::fromUtf8(line));
        if (m.hasMatch())
            result.listed << m.captured(1);
    }
    // The serial kept for the next run.
    QFile kept(cache + QStringLiteral("/state/index-serial"));
    result.kept = kept.open(QIODevice::ReadOnly) ? kept.readAll().trimmed() : QByteArray("none");
    return result;
}

void TestUpdaterIndex::criticalRun_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("vendor");  // the tree the network script's server serves
    QTest::addColumn<QString>("cache");   // the tree the shop cache serves; "" none
    QTest::addColumn<int>("record");      // accepted before: 0 none, 1 the old, 2 the new serial
    QTest::addColumn<QString>("refusal"); // "" the list is read; else a part of the reason
    QTest::addColumn<int>("kept");        // the serial kept after: 0 none, 1 old, 2 new

    const QByteArray autoMode = "[update]\nindex=auto\n";
    const QByteArray required = "[update]\nindex=required\n";
    const QByteArray off = "[update]\nindex=off\n";
    const QString vendor = QStringLiteral("vendor");
    const QString none;
    QTest::newRow("the vendor's index, taken and kept")
        << autoMode << vendor << none << 0 << QString() << 2;
    QTest::newRow("an older genuine tree, a newer index seen before")
        << autoMode << QStringLiteral("old") << none << 2 << QStringLiteral("older than") << 2;
    QTest::newRow("an older genuine tree through the shop cache: the vendor's instead")
        << autoMode << vendor << QStringLiteral("old") << 2 << QString() << 2;
    QTest::newRow("an index past its validity")
        << required << QStringLiteral("expired") << none << 0 << QStringLiteral("expired") << 0;
    QTest::newRow("a list altered after signing")
        << required << QStringLiteral("altered") << none << 0
        << QStringLiteral("is not the page the index lists") << 2;
    QTest::newRow("an altered list through the shop cache: the vendor's instead")
        << required << vendor << QStringLiteral("altered") << 0 << QString() << 2;
    QTest::newRow("an index signed by another key")
        << autoMode << QStringLiteral("forged") << none << 0 << QStringLiteral("signature") << 0;
    QTest::newRow("the index gone after one was taken")
        << autoMode << QStringLiteral("noindex") << none << 1
        << QStringLiteral("accepted one before") << 1;
    QTest::newRow("no index required, none taken: as before")
        << autoMode << QStringLiteral("noindex") << none << 0 << QString() << 0;
    QTest::newRow("no index where it is required")
        << required << QStringLiteral("noindex") << none << 0
        << QStringLiteral("update/index is required") << 0;
    QTest::newRow("off: the index is not asked for")
        << off << QStringLiteral("forged") << none << 0 << QString() << 0;
}

void TestUpdaterIndex::criticalRun()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, vendor);
    QFETCH(QString, cache);
    QFETCH(int, record);
    QFETCH(QString, refusal);
    QFETCH(int, kept);
    if (!cache.isEmpty())
        settings += "shop_cache=" + m_trees.value(cache)->hostAndPort().toUtf8() + '\n';
    const qint64 serials[] = {-1, m_oldSerial, m_newSerial};
    const CriticalRun run = runCritical(settings, vendor, serials[record]);
    const QByteArray context = run.outcome.toUtf8() + '\n' + run.errors;
    if (refusal.isEmpty()) {
        // The vendor's lists of today: the withdrawn version is gone, the new one is there.
        QCOMPARE(run.listed, (QStringList{QStringLiteral("3.12-5"), QStringLiteral("3.13-0")}));
        QVERIFY2(!run.outcome.startsWith(QLatin1String("failed")), context.constData());
    } else {
        QVERIFY2(run.outcome.startsWith(QLatin1String("failed: update check: not verified: ")) &&
                     run.outcome.contains(refusal),
                 context.constData());
        QVERIFY2(run.listed.isEmpty(), context.constData());
    }
    QCOMPARE(run.kept, kept == 0 ? QByteArray("none") : QByteArray::number(serials[kept]));
    if (!cache.isEmpty())
        QVERIFY2(run.errors.contains("skipped for the rest of this run: not verified"),
                 context.constData());
}

// A refusal says so on the status line, apart from a connection error; nothing of the refused
// list is shown. The shop cache has no index, the update server an older one than this till
// took before.
void TestUpdaterIndex::refusalIsTheStatusLine()
{
    QVERIFY(QDir(PackageDownloadCache::baseDir()).removeRecursively());
    QVERIFY(IndexRecord::noteAccepted(m_newSerial + 1));
    TillDir till("3.12-5\n");
    till.setNetwork(0, m_trees.value(QStringLiteral("vendor"))->hostAndPort().toUtf8() + "\n");
    ModalWatcher watcher;
    TorvexUpgrade w;
    QSignalSpy done(w.updateCheck(), &UpdateCheck::finished);
    w.show();
    QVERIFY(w.start_check());
    QVERIFY(done.wait(30000));
    const auto result = done.first().first().value<UpdateCheckResult>();
    QVERIFY2(result.outcome == UpdateCheckResult::Outcome::Refused, qPrintable(result.reason));
    QCOMPARE(form(w).statusLabel->text(),
             QStringLiteral("Elenco degli aggiornamenti non verificato - verifica degli "
                            "aggiornamenti fallita."));
    QCOMPARE(form(w).VersionList->count(), 0);
    QVERIFY(!form(w).installBtn->isEnabled());
    QVERIFY(!QFileInfo::exists(FixedPaths::updateListFile()));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

// A list that came through the shop cache unproven (no index anywhere, none taken before) names
// its packages on a host of its choosing: the package is fetched from the update server this
// run found, and that host is never asked.
void TestUpdaterIndex::unprovenListNamesNoHostToFollow()
{
    QVERIFY(QDir(PackageDownloadCache::baseDir()).removeRecursively());
    m_contacts = 0;
    TillDir till("3.12-5\n");
    ModalWatcher watcher;
    watcher.answer(QStringLiteral("Operazione terminata"), QStringLiteral(" OK "));
    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    QVERIFY(showUpdateList(w, till, m_trees.value(QStringLiteral("vendor"))->hostAndPort()));
    QCOMPARE(checked.size(), 1);
    QVERIFY(!checked.first().first().value<UpdateCheckResult>().listTrusted);
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.13-0"));
    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    QCOMPARE(form(w).installLabel->text(), QStringLiteral("Installazione terminata"));
    QCOMPARE(m_contacts, 0);
    QVERIFY(readFile(m_work.filePath(QStringLiteral("tools.log"))).contains("gdebi"));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QFile::remove(FixedPaths::packageFile(QStringLiteral("torvex-bp-3.13-0-i386.deb")));
}

QTEST_MAIN(TestUpdaterIndex)
#include "tst_updaterindex.moc"

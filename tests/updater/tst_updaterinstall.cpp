// Install button, package download and installation, with a package signed by a throwaway
// key, the real debsig-verify, and stand-ins for apt and gdebi on PATH.

#include "support/signedpackage.h"
#include "support/updatertest.h"

#include "common/globals.h"
#include "common/installsettings.h"
#include "config/configquery.h"
#include "fetch/packagedownloadcache.h"
#include "support/httpserver.h"
#include "support/messagecapture.h"
#include "support/testdb.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>

namespace {

const QString package = QStringLiteral("torvex-bp-3.13-1-i386.deb");
const QString downloadTitle = QStringLiteral("Download del aggiornamento");
const QString downloadText =
    QStringLiteral("Errore durante download del aggiornamento.\n Installazione viene interrotta.");
const QString doneText = QStringLiteral("Aggiornamento installato correttamente.\nPremere [OK] per "
                                        "concludere l'installazione.\n\nIl sistema verra' "
                                        "riavviato");
const QString failedText = QStringLiteral(
    "Errore durante installazione dell'aggiornamento.\nControllare messaggi diagnostici del "
    "processo d'installazione.\nSe il problema persiste, contattare l'assistenza tecnica.");

QStringList sl(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    return out;
}

} // namespace

class TestUpdaterInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void installation_data();
    void installation();
    void outputStillBufferedAtExitIsShown();
    void outputViewFollowsTheInstaller_data();
    void outputViewFollowsTheInstaller();
    void downloadFails_data();
    void downloadFails();
    void otherVersionRefused_data();
    void otherVersionRefused();
    void cancelDownload();
    void checksRunWhileTheWindowAnswers();
    void stoppedDuringDownloadOrChecks_data();
    void stoppedDuringDownloadOrChecks();
    void packageNameOutsideTheRuleRefused_data();
    void packageNameOutsideTheRuleRefused();
    void olderVersionRefused();
    void reinstallAsksFirst();
    void installedVersionThatIsNoVersionIsNotSent();

private:
    // Runs the check against the local server with the given list rows (installed 3.12-5)
    // until the versions are shown.
    bool browse(TorvexUpgrade &w, TillDir &till, const QStringList &rows,
                const QString &base = QString());
    QString lastCritical()
    {
        return ConfigQuery().getString(QStringLiteral("LastCriticalUpdate"), QString());
    }
    QString pkgBase() const
    {
        return QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort());
    }

    TestHttpServer m_server;
    QTemporaryDir m_work;
};

void TestUpdaterInstall::initTestCase()
{
    QVERIFY(m_server.isRunning());
    const QString keys = m_work.filePath(QStringLiteral("keys"));
    // A package large enough that its signature check takes a while (about a second), served
    // from /big/.
    qputenv("PAYLOAD_KB", "153600");
    const bool big = makeSignedPackage(keys, QStringLiteral("3.13-1"));
    qunsetenv("PAYLOAD_KB");
    QVERIFY(big);
    QVERIFY(m_server.putFile(QStringLiteral("/big/") + package, keys + QLatin1Char('/') + package));
    QFile::remove(keys + QLatin1Char('/') + package);
    for (const char *version : {"3.13-1", "3.12-5", "3.13-2"}) {
        QVERIFY(makeSignedPackage(keys, QLatin1String(version)));
        const QString name = QStringLiteral("torvex-bp-%1-i386.deb").arg(QLatin1String(version));
        QVERIFY(m_server.putFile(QStringLiteral("/pkgs/") + name, keys + QLatin1Char('/') + name));
        QVERIFY(m_server.putFile(QStringLiteral("/unsigned/") + name,
                                 keys + QStringLiteral("/unsigned/") + name));
    }
    // Validly signed packages of other versions under the name of 3.13-1: the installed one
    // (a rollback) and a newer one than the list offers.
    QVERIFY(m_server.putFile(QStringLiteral("/rollback/") + package,
                             keys + QStringLiteral("/torvex-bp-3.12-5-i386.deb")));
    QVERIFY(m_server.putFile(QStringLiteral("/other/") + package,
                             keys + QStringLiteral("/torvex-bp-3.13-2-i386.deb")));

    const QString conf = m_work.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, readFile(keys + QStringLiteral("/upgrade.conf")) +
                                "\n[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=2\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    QVERIFY(!InstallSettings::instance().signatureKeyringsDir().isEmpty());

    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + qgetenv("PATH"));

    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(QStringLiteral("tvx_updater_install")));
    hostId = 7;
}

void TestUpdaterInstall::init()
{
    // No cut transfer and no installed package's copy from an earlier case: no delta either.
    QVERIFY(QDir(PackageDownloadCache::baseDir()).removeRecursively());
    m_server.clearControl();
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo(sl({"3.12-5", "3.13-1"}))));
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
    const QString log = m_work.filePath(QStringLiteral("tools.log"));
    QFile::remove(log);
    qputenv("FAKE_TOOLS_LOG", log.toLocal8Bit());
    qputenv("FAKE_GDEBI_ARGS_FILE", m_work.filePath(QStringLiteral("gdebi.args")).toLocal8Bit());
    QFile::remove(m_work.filePath(QStringLiteral("gdebi.args")));
    qunsetenv("FAKE_GDEBI_STATUS");
    qunsetenv("FAKE_GDEBI_OUTPUT");
    qunsetenv("FAKE_GDEBI_OUTPUT_AFTER");
    qunsetenv("FAKE_GDEBI_SLEEP");
    QFile::remove(FixedPaths::packageFile(package));
}

void TestUpdaterInstall::cleanup()
{
    QFile::remove(FixedPaths::packageFile(package));
    QFile::remove(FixedPaths::packageFile(QStringLiteral("torvex-bp-3.12-5-i386.deb")));
}

bool TestUpdaterInstall::browse(TorvexUpgrade &w, TillDir &till, const QStringList &rows,
                                const QString &base)
{
    if (!m_server.put(listPath, Pages::updateList(rows, base.isEmpty() ? pkgBase() : base)))
        return false;
    return showUpdateList(w, till, m_server.hostAndPort());
}

void TestUpdaterInstall::installation_data()
{
    QTest::addColumn<bool>("criticalRow");
    QTest::addColumn<int>("gdebiStatus");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("lastCritical");
    QTest::addColumn<QString>("outcome");
    const QString installed = QStringLiteral("installed 3.13-1 from 3.12-5");
    QTest::newRow("critical update installed")
        << true << 0 << QStringLiteral("Installazione terminata") << QStringLiteral("3.13-1")
        << installed;
    QTest::newRow("normal update installed")
        << false << 0 << QStringLiteral("Installazione terminata") << QStringLiteral("3.0-0")
        << installed;
    QTest::newRow("installer fails")
        << true << 2 << QStringLiteral("Installazione fallita") << QStringLiteral("3.0-0")
        << QStringLiteral("failed: the installer of 3.13-1 ended with status 2");
}

void TestUpdaterInstall::installation()
{
    QFETCH(bool, criticalRow);
    QFETCH(int, gdebiStatus);
    QFETCH(QString, label);
    QFETCH(QString, lastCritical);
    qputenv("FAKE_GDEBI_STATUS", QByteArray::number(gdebiStatus));
    const bool ok = gdebiStatus == 0;

    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till,
                   {QStringLiteral("3.12-5|01/01/2024"),
                    QStringLiteral("3.13-1|01/02/2024|") +
                        (criticalRow ? QStringLiteral("critical") : QStringLiteral("normal"))}));
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.13-1"));
    const int before = m_server.requests().size();
    watcher.boxes.clear();

    form(w).installBtn->click();
    QCOMPARE(form(w).widgetStack->currentIndex(), 1);
    QVERIFY(waitForInstallEnd(w));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));

    // Its compressed transport copy is asked for first; this server publishes none.
    QCOMPARE(m_server.requests().mid(before),
             (QStringList{QStringLiteral("/pkgs/") + package + QStringLiteral(".zst?from=3.12-5"),
                          QStringLiteral("/pkgs/") + package + QStringLiteral("?from=3.12-5")}));
    QCOMPARE(watcher.texts(), QStringList{ok ? doneText : failedText});
    QCOMPARE(watcher.boxes.constFirst().reason,
             ok ? QString()
                : QStringLiteral("Il processo d'installazione e' terminato con lo stato %1.")
                      .arg(gdebiStatus));
    QCOMPARE(watcher.boxes.constFirst().icon,
             ok ? QMessageBox::Information : QMessageBox::Critical);
    QCOMPARE(watcher.titles(), QStringList{ok ? QStringLiteral("Operazione terminata")
                                              : QStringLiteral("Errore critico")});
    QCOMPARE(form(w).installLabel->text(), label);
    QCOMPARE(form(w).installProgBar->maximum(), 100);
    QCOMPARE(form(w).installProgBar->value(), 100);
    QCOMPARE(form(w).widgetStack->currentIndex(), 1);
    QVERIFY(!form(w).installBtn->isEnabled());
    QVERIFY(form(w).exitButton->isEnabled());
    QCOMPARE(w.is_completed(), ok);
    QTEST(w.outcome(), "outcome");
    QCOMPARE(this->lastCritical(), lastCritical);
    QCOMPARE(readFile(till.filePath(QStringLiteral("finalized"))), ok ? QByteArray("done\n") : "");

    // The package reached gdebi as one argument, after its signature was checked.
    QCOMPARE(readFile(m_work.filePath(QStringLiteral("gdebi.args"))),
             QByteArray("-n\0", 3) + FixedPaths::packageFile(package).toUtf8() +
                 QByteArray("\0", 1));
    // Progress steps on lines of their own, blank-only lines as empty paragraphs, error output
    // with the rest.
    QCOMPARE(form(w).installBrowser->toPlainText(),
             QStringLiteral("Reading package lists... 10%\n20%\n100%\n"
                            "All packages are up to date.\n"
                            "Reading package lists... 0%\n50%\n100%\n"
                            "\n"
                            "Selecting previously unselected package torvex-test-pkg.\n"
                            "Unpacking torvex-test-pkg ...\n"
                            "gdebi: a message on error output\n"
                            "Setting up torvex-test-pkg ..."));
}

void TestUpdaterInstall::outputStillBufferedAtExitIsShown()
{
    QByteArray output;
    for (int i = 0; i < 2000; ++i)
        output += "line " + QByteArray::number(i) + "\n";
    output += "last line without a break";
    const QString outputFile = m_work.filePath(QStringLiteral("gdebi.out"));
    QVERIFY(writeFile(outputFile, output));
    qputenv("FAKE_GDEBI_OUTPUT", outputFile.toLocal8Bit());

    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till, sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024"})));
    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    const QStringList lines = form(w).installBrowser->toPlainText().split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("line 0")));
    QVERIFY(lines.contains(QStringLiteral("line 1999")));
    QCOMPARE(lines.constLast(), QStringLiteral("last line without a break"));
    QVERIFY(w.is_completed());
}

// The output view shows the newest line, as a terminal does, unless the user scrolled up to
// read: then it stays where the user left it.
void TestUpdaterInstall::outputViewFollowsTheInstaller_data()
{
    QTest::addColumn<bool>("userScrollsUp");
    QTest::newRow("left alone") << false;
    QTest::newRow("user scrolled up") << true;
}

void TestUpdaterInstall::outputViewFollowsTheInstaller()
{
    QFETCH(bool, userScrollsUp);
    QByteArray first;
    QByteArray later;
    for (int i = 0; i < 300; ++i) {
        first += "first " + QByteArray::number(i) + "\n";
        later += "later " + QByteArray::number(i) + "\n";
    }
    QVERIFY(writeFile(m_work.filePath(QStringLiteral("first.out")), first));
    QVERIFY(writeFile(m_work.filePath(QStringLiteral("later.out")), later));
    qputenv("FAKE_GDEBI_OUTPUT", m_work.filePath(QStringLiteral("first.out")).toLocal8Bit());
    qputenv("FAKE_GDEBI_OUTPUT_AFTER", m_work.filePath(QStringLiteral("later.out")).toLocal8Bit());
    qputenv("FAKE_GDEBI_SLEEP", "1");

    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till, sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024"})));
    QScrollBar *bar = form(w).installBrowser->verticalScrollBar();
    // While the installer waits, the view is at its newest line; the user then scrolls up.
    bool sawFirstAtEnd = false;
    bool scrolled = false;
    QTimer user;
    user.setInterval(20);
    connect(&user, &QTimer::timeout, this, [&] {
        if (scrolled || !form(w).installBrowser->toPlainText().endsWith(QLatin1String("first 299")))
            return;
        sawFirstAtEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
        if (userScrollsUp)
            bar->setValue(10);
        scrolled = true;
    });
    user.start();
    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    user.stop();
    QVERIFY(scrolled);
    QVERIFY(sawFirstAtEnd);
    QVERIFY(form(w).installBrowser->toPlainText().endsWith(QLatin1String("later 299")));
    if (userScrollsUp)
        QCOMPARE(bar->value(), 10);
    else
        QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->maximum() > 10);
}

void TestUpdaterInstall::downloadFails_data()
{
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("outcome"); // how it begins
    QTest::addColumn<QString>("reason");  // what the box adds to its text
    QTest::addColumn<QString>("status");  // the status line beside the box
    const QString download = QStringLiteral("failed: download of 3.13-1: ");
    const QString download404 = download + QStringLiteral("HTTP status 404");
    const QString signature =
        QStringLiteral("failed: package of 3.13-1 refused: signature refused: ");
    const QString status404 = QStringLiteral("Il server ha risposto con lo stato 404.");
    const QString badSignature = QStringLiteral("La firma del pacchetto non e' valida.");
    const QString badUrl =
        QStringLiteral("L'indirizzo del pacchetto indicato dal server non e' valido.");
    const QString failed = QStringLiteral("Download della versione 3.13-1 fallito. ");
    const QString refused = QStringLiteral("Versione 3.13-1: firma del pacchetto rifiutata.");
    const QString cut = QStringLiteral("Il collegamento con il server si e' interrotto.");
    const QString slow = QStringLiteral("Il collegamento con il server e' troppo lento.");
    QTest::newRow("not found") << false << QStringLiteral("missing") << download404 << status404
                               << failed + status404;
    QTest::newRow("cut short") << false << QStringLiteral("cut") << download << cut << failed + cut;
    QTest::newRow("stall") << false
                           << QStringLiteral("stall")
                           // Silence and the lowest rate end it at the same moment: either
                           // may be the one that says so.
                           << download + QStringLiteral("too slow: ") << slow << failed + slow;
    QTest::newRow("unsigned package")
        << false << QStringLiteral("unsigned") << signature << badSignature << refused;
    QTest::newRow("not a file name")
        << false << QStringLiteral("..") << download << badUrl << failed + badUrl;
    QTest::newRow("no package URL")
        << false << QStringLiteral("empty") << download << badUrl << failed + badUrl;
    QTest::newRow("not found, critical mode")
        << true << QStringLiteral("missing") << download404 << status404 << failed + status404;
    QTest::newRow("unsigned package, critical mode")
        << true << QStringLiteral("unsigned") << signature << badSignature << refused;
}

void TestUpdaterInstall::downloadFails()
{
    QFETCH(bool, critical);
    QFETCH(QString, failure);
    const QString path = QStringLiteral("/pkgs/") + package;
    if (failure == QLatin1String("missing"))
        m_server.setControl(path, QJsonObject{{QStringLiteral("status"), 404}});
    else if (failure == QLatin1String("cut") || failure == QLatin1String("stall"))
        m_server.setControl(path, QJsonObject{{failure, true}});

    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    w.check_critical(critical);
    const QString base = failure == QLatin1String("unsigned")
                             ? QStringLiteral("http://%1/unsigned/").arg(m_server.hostAndPort())
                             : pkgBase();
    QVERIFY(browse(w, till, sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024|critical"}), base));
    QVERIFY(w.isVisible());
    if (failure == QLatin1String(".."))
        w.versionChoice().setPackageUrl(QStringLiteral("3.13-1"), pkgBase() + failure);
    else if (failure == QLatin1String("empty"))
        w.versionChoice().setPackageUrl(QStringLiteral("3.13-1"), QString());
    const int before = m_server.requests().size();
    watcher.boxes.clear();

    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.texts(), QStringList{downloadText});
    QTEST(watcher.boxes.constFirst().reason, "reason");
    QTEST(form(w).statusLabel->text(), "status");
    QCOMPARE(watcher.boxes.constFirst().icon, QMessageBox::Critical);
    QCOMPARE(form(w).widgetStack->currentIndex(), 0);
    QCOMPARE(form(w).installBtn->text(), QStringLiteral("Installa"));
    QVERIFY(form(w).installBtn->isEnabled());
    // A package that is not verified never reaches the installer.
    QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("tools.log"))));
    QVERIFY(!QFile::exists(till.filePath(QStringLiteral("finalized"))));
    QCOMPARE(lastCritical(), QStringLiteral("3.0-0"));
    // Nothing of a failed or refused download is left in /tmp.
    QVERIFY(!QFileInfo::exists(FixedPaths::packageFile(package)));
    if (failure == QLatin1String("..") || failure == QLatin1String("empty"))
        QCOMPARE(m_server.requests().size(), before);
    // A download that fails ends a critical run; a package that fails its check does not.
    const bool ends = critical && failure != QLatin1String("unsigned");
    QCOMPARE(w.is_completed(), ends);
    QCOMPARE(w.isVisible(), !ends);
    QFETCH(QString, outcome);
    QVERIFY2(w.outcome().startsWith(outcome), qPrintable(w.outcome()));
}

void TestUpdaterInstall::otherVersionRefused_data()
{
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QString>("served"); // folder of the package served as 3.13-1
    QTest::addColumn<QString>("found");  // the version inside it
    QTest::newRow("older package under the picked name")
        << false << QStringLiteral("rollback") << QStringLiteral("3.12-5");
    QTest::newRow("older package under the picked name, critical mode")
        << true << QStringLiteral("rollback") << QStringLiteral("3.12-5");
    QTest::newRow("other version in the control file")
        << false << QStringLiteral("other") << QStringLiteral("3.13-2");
    QTest::newRow("other version in the control file, critical mode")
        << true << QStringLiteral("other") << QStringLiteral("3.13-2");
}

// A validly signed package whose own version is not the one picked in the list is refused
// like a broken download: nothing is installed, and the pending critical update is not
// recorded as done, so it is offered again.
void TestUpdaterInstall::otherVersionRefused()
{
    QFETCH(bool, critical);
    QFETCH(QString, served);
    QFETCH(QString, found);

    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    w.check_critical(critical);
    QVERIFY(browse(w, till, sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024|critical"}),
                   QStringLiteral("http://%1/%2/").arg(m_server.hostAndPort(), served)));
    QVERIFY(w.isVisible());
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.13-1"));
    watcher.boxes.clear();

    MessageCapture capture;
    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.titles(), QStringList{downloadTitle});
    QCOMPARE(watcher.texts(), QStringList{downloadText});
    QCOMPARE(form(w).widgetStack->currentIndex(), 0);
    QCOMPARE(form(w).installBtn->text(), QStringLiteral("Installa"));
    QVERIFY(form(w).installBtn->isEnabled());
    QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("tools.log"))));
    QVERIFY(!QFile::exists(till.filePath(QStringLiteral("finalized"))));
    QVERIFY(!QFileInfo::exists(FixedPaths::packageFile(package)));
    QCOMPARE(lastCritical(), QStringLiteral("3.0-0"));
    // As after a package that fails its signature: the run goes on, also in critical mode.
    QVERIFY(!w.is_completed());
    QVERIFY(w.isVisible());
    const QStringList refused = capture.lines().filter(QStringLiteral("Package refused"));
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.constFirst().contains(found) &&
                 refused.constFirst().contains(QLatin1String("3.13-1")),
             qPrintable(refused.constFirst()));
}

void TestUpdaterInstall::cancelDownload()
{
    m_server.setControl(QStringLiteral("/pkgs/") + package,
                        QJsonObject{{QStringLiteral("delay"), 4}});
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till, sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024"})));
    auto *download = w.findChild<PackageDownload *>();
    QVERIFY(download);
    QSignalSpy fetching(download, &PackageDownload::fetching);
    QSignalSpy downloaded(download, &PackageDownload::finished);
    form(w).installBtn->click();
    QCOMPARE(form(w).installBtn->text(), QStringLiteral("Annulla"));
    QCOMPARE(form(w).installLabel->text(), QStringLiteral("Download in corso"));
    QCOMPARE(form(w).downloadDetailLabel->text(), QStringLiteral("Versione 3.13-1"));
    // The package is being fetched; the server holds its answer back.
    QVERIFY(!fetching.isEmpty() || fetching.wait(3000));
    form(w).installBtn->click();
    QCOMPARE(form(w).widgetStack->currentIndex(), 0);
    QCOMPARE(form(w).installBtn->text(), QStringLiteral("Installa"));
    QVERIFY(downloaded.wait(3000));
    QCOMPARE(watcher.titles(), QStringList{downloadTitle});
    QCOMPARE(watcher.texts(), QStringList{downloadText});
    QCOMPARE(watcher.boxes.constFirst().reason, QStringLiteral("Download annullato dall'utente."));
    QCOMPARE(form(w).statusLabel->text(),
             QStringLiteral("Download della versione 3.13-1 annullato dall'operatore."));
    // Nothing may follow the cancel: a moment passes to show that no second box comes.
    QTest::qWait(200);
    QCOMPARE(downloaded.size(), 1);
    QCOMPARE(watcher.boxes.size(), 1);
    QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("tools.log"))));
    QVERIFY(!QFileInfo::exists(FixedPaths::packageFile(package)));
    QVERIFY(!w.is_completed());
    QCOMPARE(w.outcome(), QStringLiteral("failed: download of 3.13-1: cancelled by the user"));
}

// The signature and version checks of a large package run while the window goes on answering,
// with the page saying so and "Annulla" still there.
void TestUpdaterInstall::checksRunWhileTheWindowAnswers()
{
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till, sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024"}),
                   QStringLiteral("http://%1/big/").arg(m_server.hostAndPort())));
    bool sawChecking = false;
    bool annullaThere = true;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, this, [&] {
        const bool checking =
            form(w).installLabel->text() == QLatin1String("Verifica del pacchetto in corso");
        if (checking) {
            if (sinceTick.isValid())
                longestGap = qMax(longestGap, sinceTick.elapsed());
            sinceTick.start();
            sawChecking = true;
            annullaThere = annullaThere && form(w).installBtn->isEnabled() &&
                           form(w).installBtn->text() == QLatin1String("Annulla") &&
                           form(w).installProgBar->maximum() == 0;
        } else {
            sinceTick.invalidate();
        }
    });
    tick.start();
    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    tick.stop();
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(form(w).installLabel->text(), QStringLiteral("Installazione terminata"));
    QVERIFY(sawChecking);
    QVERIFY(annullaThere);
    // A frozen window would miss ticks for as long as the check takes (a second or more).
    QVERIFY2(longestGap < 400, qPrintable(QString::number(longestGap)));
    QVERIFY(w.is_completed());
}

void TestUpdaterInstall::stoppedDuringDownloadOrChecks_data()
{
    QTest::addColumn<bool>("duringChecks");
    QTest::addColumn<bool>("leave"); // "Esci" instead of "Annulla"
    QTest::newRow("Esci during the transfer") << false << true;
    QTest::newRow("Annulla during the checks") << true << false;
    QTest::newRow("Esci during the checks") << true << true;
}

// Stopped at any point before the installer, no package is left where the installer takes it
// and nothing is installed (a cut transfer stays only in the download's own directory, for a
// later resume); "Annulla" tells why in the download box, "Esci" just leaves.
void TestUpdaterInstall::stoppedDuringDownloadOrChecks()
{
    QFETCH(bool, duringChecks);
    QFETCH(bool, leave);
    if (!duringChecks)
        m_server.setControl(QStringLiteral("/pkgs/") + package,
                            QJsonObject{{QStringLiteral("stall"), true}});
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    const QString base =
        duringChecks ? QStringLiteral("http://%1/big/").arg(m_server.hostAndPort()) : pkgBase();
    QVERIFY(browse(w, till, sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024"}), base));
    const QString local = FixedPaths::packageFile(package);
    const QString partial = PackageDownloadCache::baseDir() + QStringLiteral("/partial/") +
                            package + QStringLiteral(".part");
    auto *download = w.findChild<PackageDownload *>();
    QVERIFY(download);
    QSignalSpy checking(download, &PackageDownload::checking);
    QSignalSpy answered(download, &PackageDownload::answered);
    QSignalSpy downloaded(download, &PackageDownload::finished);
    form(w).installBtn->click();
    if (duringChecks) {
        QVERIFY(checking.wait(20000));
        QCOMPARE(form(w).installLabel->text(), QStringLiteral("Verifica del pacchetto in corso"));
    } else {
        // The transfer goes to the download's own directory, the package's place only once
        // it is whole; the answer is in, kept for a resume.
        QVERIFY(answered.wait(5000));
    }
    // Under check or still coming, it is in the download's own folder: the package's name only
    // goes to a package that passed.
    QVERIFY(!QFileInfo::exists(local));
    QVERIFY(QFileInfo::exists(partial));
    if (leave)
        form(w).exitButton->click();
    else
        form(w).installBtn->click();
    QVERIFY(!QFileInfo::exists(local));
    QVERIFY(downloaded.wait(5000));
    QVERIFY(downloaded.constFirst().constFirst().value<DownloadResult>().failure ==
            TransferFailure::Cancelled);
    // Nothing may come of the stopped checks: a moment passes, as long as they would have
    // taken to report.
    QTest::qWait(1500);
    QCOMPARE(downloaded.size(), 1);
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QVERIFY(!QFileInfo::exists(local));
    // A cut transfer stays where the next run resumes it; a checked package does not.
    QCOMPARE(QFileInfo::exists(partial), !duringChecks);
    QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("tools.log"))));
    QVERIFY(!w.is_completed());
    if (leave) {
        QVERIFY(!w.isVisible());
        QVERIFY(watcher.boxes.isEmpty());
        QCOMPARE(w.outcome(), QStringLiteral("left during the download of 3.13-1"));
    } else {
        QCOMPARE(watcher.texts(), QStringList{downloadText});
        QCOMPARE(watcher.boxes.constFirst().reason,
                 QStringLiteral("Download annullato dall'utente."));
        QCOMPARE(form(w).widgetStack->currentIndex(), 0);
        QCOMPARE(form(w).installBtn->text(), QStringLiteral("Installa"));
        QCOMPARE(w.outcome(), QStringLiteral("failed: download of 3.13-1: cancelled by the user"));
    }
}

void TestUpdaterInstall::packageNameOutsideTheRuleRefused_data()
{
    QTest::addColumn<QString>("name");  // the last part of the row's package URL
    QTest::addColumn<QString>("fixed"); // the program's file at that name, "" when none
    QTest::newRow("the host id file") << QStringLiteral("mujnib") << FixedPaths::hostIdFile();
    QTest::newRow("the server address file")
        << QStringLiteral("intranet_server_addr") << FixedPaths::serverAddressFile();
    QTest::newRow("the update list")
        << QStringLiteral("tvx_update_list") << FixedPaths::updateListFile();
    QTest::newRow("no package suffix") << QStringLiteral("torvex-bp-3.13-1") << QString();
}

// A row whose package URL does not end in the package name of its version (the naming rule
// of the list) is refused before any request, and no file of the program is touched. With
// the installed version unknown such a row is offered.
void TestUpdaterInstall::packageNameOutsideTheRuleRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, fixed);
    if (fixed == FixedPaths::hostIdFile())
        QVERIFY(writeFile(fixed, "7\n"));
    TillDir till("\n");
    ModalWatcher watcher;
    TorvexUpgrade w;
    QString page = QString::fromUtf8(Pages::updateList(sl({"3.13-1|01/02/2024"}), pkgBase()));
    page.replace(QStringLiteral("href='") + pkgBase() + package,
                 QStringLiteral("href='") + pkgBase() + QStringLiteral("x/") + name);
    QVERIFY(m_server.put(listPath, page.toUtf8()));
    QVERIFY(showUpdateList(w, till, m_server.hostAndPort()));
    QVERIFY(!w.versionChoice().selectedVersion().isEmpty());
    const int before = m_server.requests().size();
    // What the program keeps at that name once the check is done.
    const QByteArray precious = fixed.isEmpty() ? QByteArray() : readFile(fixed);
    QVERIFY(fixed.isEmpty() || !precious.isEmpty());
    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    QCOMPARE(watcher.texts(), QStringList{downloadText});
    QCOMPARE(watcher.boxes.constFirst().reason,
             QStringLiteral("L'indirizzo del pacchetto indicato dal server non e' valido."));
    QCOMPARE(m_server.requests().size(), before);
    if (!fixed.isEmpty())
        QCOMPARE(readFile(fixed), precious);
    else
        QVERIFY(!QFileInfo::exists(FixedPaths::packageFile(name)));
    if (fixed == FixedPaths::hostIdFile())
        QFile::remove(fixed);
    QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("tools.log"))));
}

void TestUpdaterInstall::olderVersionRefused()
{
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till, sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024"})));
    w.versionChoice().setSelectedVersion(QStringLiteral("3.9-1"));
    const int before = m_server.requests().size();
    form(w).installBtn->click();
    QCOMPARE(watcher.titles(), QStringList{QStringLiteral("Aggiornamento non installabile")});
    QCOMPARE(watcher.texts(),
             QStringList{QStringLiteral("Non e' possibile installare questo aggiornamento perche' "
                                        "e' piu' vecchio della versione attuale")});
    QCOMPARE(watcher.boxes.constFirst().buttons, QStringList{QStringLiteral(" OK ")});
    QCOMPARE(form(w).widgetStack->currentIndex(), 0);
    // Nothing may follow the refusal: a moment passes to show that no request is sent.
    QTest::qWait(200);
    QCOMPARE(m_server.requests().size(), before);
}

void TestUpdaterInstall::reinstallAsksFirst()
{
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(browse(w, till, sl({"3.12-5|01/02/2024", "3.13-1|01/01/2024"})));
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.12-5"));
    const QString title = QStringLiteral("Aggiornamento gia' installato");
    watcher.answer(title, QStringLiteral(" No "));
    form(w).installBtn->click();
    QCOMPARE(watcher.titles(), QStringList{title});
    QCOMPARE(watcher.boxes.constFirst().icon, QMessageBox::Question);
    QCOMPARE(watcher.boxes.constFirst().buttons, sl({" Si ", " No "}));
    QCOMPARE(watcher.texts(),
             QStringList{QStringLiteral("Aggiornamento selezionato corrisponde alla versione "
                                        "attualmente installata.\nSiete sicuri di volerlo "
                                        "reinstallare")});
    QCOMPARE(form(w).widgetStack->currentIndex(), 0);

    const int before = m_server.requests().size();
    watcher.boxes.clear();
    form(w).installBtn->click(); // " Si " is the default
    QVERIFY(waitForInstallEnd(w));
    QCOMPARE(watcher.titles(), sl({"Aggiornamento gia' installato", "Operazione terminata"}));
    QCOMPARE(m_server.requests().mid(before),
             (QStringList{QStringLiteral("/pkgs/torvex-bp-3.12-5-i386.deb.zst?from=3.12-5"),
                          QStringLiteral("/pkgs/torvex-bp-3.12-5-i386.deb?from=3.12-5")}));
    QVERIFY(w.is_completed());
}

void TestUpdaterInstall::installedVersionThatIsNoVersionIsNotSent()
{
    m_server.setControl(QStringLiteral("/pkgs/") + package,
                        QJsonObject{{QStringLiteral("status"), 404}});
    // Text that is not a version is no installed version: nothing of it reaches the request.
    TillDir till("3.12-5+b1&x=1\n");
    ModalWatcher watcher;
    TorvexUpgrade w;
    QCOMPARE(form(w).VersionLabel->text(), QStringLiteral("Versione installata: "));
    QVERIFY(browse(w, till, sl({"3.13-1|01/02/2024"})));
    const int before = m_server.requests().size();
    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    QCOMPARE(m_server.requests().mid(before),
             (QStringList{QStringLiteral("/pkgs/") + package + QStringLiteral(".zst?from"),
                          QStringLiteral("/pkgs/") + package + QStringLiteral("?from")}));
}

QTEST_MAIN(TestUpdaterInstall)
#include "tst_updaterinstall.moc"

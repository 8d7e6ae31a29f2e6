// The vendor's side and the till's side together: versions published with their channels by
// scripts/publish, served by the real web server (scripts/serve), checked by the window, the
// internal list unlocked with the code scripts/access-code gives support staff, and a
// preliminary version downloaded, its signature checked and installed.

#include "support/servedtree.h"
#include "support/signedpackage.h"
#include "support/updatertest.h"

#include "common/globals.h"
#include "common/installsettings.h"
#include "config/configquery.h"
#include "fetch/packagedownloadcache.h"
#include "input/myuserinput.h"
#include "support/messagecapture.h"
#include "support/testdb.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>

namespace {

// Gives the rows' texts in the order shown, so comparing the result with a list also checks order
// and duplicates, not just presence.
QStringList items(const TorvexUpgrade &w)
{
    QStringList out;
    for (int i = 0; i < form(w).VersionList->count(); ++i)
        out << form(w).VersionList->item(i)->text();
    return out;
}

// The check that start_check() began ended with the list shown.
bool listShown(const TorvexUpgrade &w, QSignalSpy &checked)
{
    // The wait has to come first: constLast() needs a recorded signal, and && keeps it from being
    // evaluated when the wait fails.
    return waitForCheckEnd(checked) &&
           checked.constLast().constFirst().value<UpdateCheckResult>().ok() &&
           form(w).statusLabel->text().startsWith(QLatin1String("Ultima sincronizzazione - "));
}

// What support staff read back to the technician for a challenge.
QString supportCode(const QString &challenge)
{
    // Runs the script with the challenge as its one argument. A script that cannot start, takes
    // longer than 30 seconds or exits with an error gives an empty string, which the dialog then
    // gets as the answer. Trimming takes off the line break that ends the output.
    QProcess p;
    p.start(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/access-code"), {challenge});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// Both tests use the one published tree and the one server that initTestCase() sets up. What
// changes between them, the till directory, the window and the cached downloads, is made or
// cleared at the start of the test, so neither depends on the other having run.
class TestUpdaterServed : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void technicianInstallsPreliminary();
    void resumesFromTheRealServer_data();
    void resumesFromTheRealServer();

private:
    QTemporaryDir m_work;
    // Declared after m_work, so it is destroyed first and the server is gone before the directory
    // it serves is deleted.
    std::unique_ptr<ServedTree> m_server;
};

// The order matters: the packages are signed first, the server is started next because publishing
// needs its address, and the settings are in the environment before InstallSettings is first asked
// for here.
void TestUpdaterServed::initTestCase()
{
    const QString keys = m_work.filePath(QStringLiteral("keys"));
    const QString in = m_work.filePath(QStringLiteral("in"));
    const QString out = m_work.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    for (const char *v : {"3.12-5", "3.12-6", "3.13-0"}) {
        QVERIFY(makeSignedPackage(keys, QString::fromLatin1(v)));
        const QString name = QStringLiteral("torvex-bp-%1-i386.deb").arg(QString::fromLatin1(v));
        // The packages are copied, not moved: publish gets a directory with nothing but packages,
        // and the files left under keys serve the resume test as the reference for its byte
        // comparison.
        QVERIFY(QFile::copy(keys + QLatin1Char('/') + name, in + QLatin1Char('/') + name));
    }
    const QString notes = m_work.filePath(QStringLiteral("notes.txt"));
    // The words after the date set a version apart: 3.12-5 has none and is released, 3.12-6 is
    // critical but withdrawn, 3.13-0 is preliminary. The critical one is withdrawn on purpose, to
    // show that it raises no announcement.
    QVERIFY(writeFile(notes, "version 3.12-5 01/03/2024\nnew: Funzione 3.12-5\n\n"
                             "version 3.12-6 10/03/2024 critical withdrawn\n"
                             "bugfix: Ritirata 3.12-6\n\n"
                             "version 3.13-0 01/04/2024 preliminary\n"
                             "new: Anteprima 3.13-0\n"));

    // Started while out is still empty, because the package address given to publish below
    // contains the server's host and port.
    m_server = std::make_unique<ServedTree>(out);
    QVERIFY2(m_server->isRunning(), "scripts/serve did not start");
    QProcess publish;
    publish.setProcessChannelMode(QProcess::ForwardedChannels);
    publish.start(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/publish"),
                  {QStringLiteral("--verify-key"),
                   QString::fromLatin1(readFile(keys + QStringLiteral("/keyid"))).trimmed(),
                   QStringLiteral("--gnupghome"), keys + QStringLiteral("/gnupg"), in, notes,
                   m_server->url(QStringLiteral("/pkgs")), out});
    QVERIFY(publish.waitForFinished(60000) && publish.exitCode() == 0);

    const QString conf = m_work.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, readFile(keys + QStringLiteral("/upgrade.conf")) +
                                "\n[update]\nstall_timeout_s=5\n"
                                "[access]\nmultiplier=4241\nmodulus=100000\n"));
    // Processes started from here on inherit the variable too, access-code among them.
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    QCOMPARE(InstallSettings::instance().accessModulus(), qint64(100000));
    // The directory goes in front of the old PATH, so a tool that exists in both places is taken
    // from fakebin, while tools that are not there are still found.
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + qgetenv("PATH"));
    qputenv("FAKE_TOOLS_LOG", m_work.filePath(QStringLiteral("tools.log")).toLocal8Bit());

    // A skip in initTestCase() skips the test functions as well, but cleanupTestCase() still runs.
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(QStringLiteral("tvx_updater_served")));
    hostId = 7;
}

void TestUpdaterServed::cleanupTestCase()
{
    QFile::remove(FixedPaths::packageFile(QStringLiteral("torvex-bp-3.13-0-i386.deb")));
    // The pointer is null when initTestCase() stopped before starting the server.
    if (m_server)
        QVERIFY(m_server->stop());
}

void TestUpdaterServed::technicianInstallsPreliminary()
{
    // A package kept by an earlier run could otherwise spare the download that this test is about.
    QVERIFY(QDir(PackageDownloadCache::baseDir()).removeRecursively());
    TillDir till("3.12-5\n");
    till.setNetwork(0, m_server->hostAndPort().toUtf8() + "\n");
    ModalWatcher watcher;
    QStringList challenges;
    // The prompt is "CHAL " and the number, so mid(5) turns "CHAL 4821" into "4821", the form
    // access-code takes.
    answerAccessDialogs(watcher, [&](MyUserInput *dialog) {
        const QString challenge = dialog->PromptLabel->text().mid(5);
        challenges << challenge;
        return supportCode(challenge);
    });
    watcher.answer(QStringLiteral("Operazione terminata"), QStringLiteral(" OK "));

    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    w.show();
    QVERIFY(w.start_check());
    QVERIFY(listShown(w, checked));
    // The shop sees the released versions only; the withdrawn critical one is not announced.
    QCOMPARE(items(w), QStringList{QStringLiteral("3.12-5")});
    QVERIFY2(watcher.boxes.isEmpty(), qPrintable(watcher.titles().join(QLatin1Char(','))));

    // Cleared before the clicks, so that listShown() looks at the check the unlocking starts and
    // not at the one that has already ended.
    checked.clear();
    // The sixth click opens the dialog, and the callback above answers it before click() returns.
    for (int i = 0; i < 6; ++i)
        form(w).preliminaryButton->click();
    QCOMPARE(challenges.size(), 1);
    QVERIFY2(w.versionChoice().internalMode(), "the support code was refused");
    QVERIFY(listShown(w, checked));
    QCOMPARE(items(w), (QStringList{QStringLiteral("3.12-5"), QStringLiteral("3.12-6"),
                                    QStringLiteral("3.13-0")}));
    QVERIFY2(watcher.boxes.isEmpty(), qPrintable(watcher.titles().join(QLatin1Char(','))));
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.13-0"));
    // 3.12-6 lies between the installed 3.12-5 and the selected 3.13-0, yet its notes must stay
    // out because it was withdrawn.
    const QString notes = form(w).detailBrowser->toPlainText();
    QVERIFY2(notes.contains(QStringLiteral("Anteprima 3.13-0")), qPrintable(notes));
    QVERIFY2(!notes.contains(QStringLiteral("Ritirata 3.12-6")), qPrintable(notes));

    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    QCOMPARE(form(w).installLabel->text(), QStringLiteral("Installazione terminata"));
    QCOMPARE(watcher.titles(), QStringList{QStringLiteral("Operazione terminata")});
    QVERIFY(w.is_completed());
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    // The log must hold both the tool's name and the full path of the package, which ties the
    // install to the file just downloaded.
    const QByteArray tools = readFile(m_work.filePath(QStringLiteral("tools.log")));
    QVERIFY2(tools.contains("gdebi") &&
                 tools.contains(
                     FixedPaths::packageFile(QStringLiteral("torvex-bp-3.13-0-i386.deb")).toUtf8()),
             tools.constData());
}

void TestUpdaterServed::resumesFromTheRealServer_data()
{
    QTest::addColumn<bool>("sameValidator");
    QTest::newRow("kept bytes of the file served") << true;
    QTest::newRow("kept bytes of another file") << false;
}

// The real web server sends the validator a resume needs and answers If-Range: the half an
// earlier run kept is completed with 206 while the file is the same, and started over with 200
// once it is not; either way the whole package is installed.
void TestUpdaterServed::resumesFromTheRealServer()
{
    QFETCH(bool, sameValidator);
    // Both rows use the same package name, so nothing of the first row may be left for the second.
    QVERIFY(QDir(PackageDownloadCache::baseDir()).removeRecursively());
    const QString name = QStringLiteral("torvex-bp-3.12-5-i386.deb");
    const QByteArray whole = readFile(m_work.filePath(QStringLiteral("keys/")) + name);
    QVERIFY(!whole.isEmpty());
    TillDir till("3.12-5\n");
    till.setNetwork(0, m_server->hostAndPort().toUtf8() + "\n");
    ModalWatcher watcher;
    TorvexUpgrade w;
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    w.show();
    QVERIFY(w.start_check());
    QVERIFY(listShown(w, checked));
    // Taken from the window's own list, so the address stored with the partial file is the one the
    // install will ask for.
    const QString url = w.versionChoice().packageUrls().value(QStringLiteral("3.12-5"));
    QVERIFY(url.endsWith(name));

    // What the server gives as the file's validator, and half of the file as a cut run left it.
    FileDownload probe;
    QSignalSpy done(&probe, &FileDownload::finished);
    // The probe writes into m_work, outside the cache, so it cannot stand in for the package that
    // the install has to fetch.
    probe.start(QUrl(url), m_work.filePath(QStringLiteral("probe.deb")),
                TransferLimits::fromSettings(TransferLimits::Body::Package));
    QVERIFY(done.wait(10000));
    QVERIFY(!probe.validator().isEmpty());
    const QString dir = PackageDownloadCache::partialDir();
    QVERIFY(!dir.isEmpty());
    // Rounded down for an odd size: of 1001 bytes 500 are kept. Byte positions count from 0, so
    // this number is also the first byte still to fetch, as the "Resuming" message below says.
    const qint64 half = whole.size() / 2;
    QVERIFY(writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".part"), whole.left(half)));
    PackageDownloadCache::PartialInfo info;
    info.url = url;
    // The invented validator has the quoted form of an ETag but matches nothing served, so the
    // server answers with the whole file.
    info.validator = sameValidator ? probe.validator() : QByteArray("\"another-file\"");
    info.started = QDateTime::currentDateTimeUtc();
    QVERIFY(PackageDownloadCache::writePartial(name, info));

    // Created after the probe has finished, so the probe's own transfer is not among the captured
    // lines.
    MessageCapture capture;
    watcher.boxes.clear();
    form(w).installBtn->click(); // the reinstall is confirmed with the default " Si "
    QVERIFY(waitForInstallEnd(w));
    QCOMPARE(form(w).installLabel->text(), QStringLiteral("Installazione terminata"));
    QVERIFY(readFile(FixedPaths::packageFile(name)) == whole);
    // The kept bytes are the true first half in both rows and only the validator differs, so equal
    // contents cannot tell the cases apart. The logged status does.
    const QString answer = QStringLiteral("Transfer of %1: HTTP %2")
                               .arg(name, sameValidator ? QStringLiteral("206")
                                                        : QStringLiteral("200 (started over)"));
    QVERIFY2(!capture.lines().filter(answer).isEmpty(),
             qPrintable(capture.lines().join(QLatin1Char('\n'))));
    // Expected in both rows: the till asks to resume each time, and it is the server that decides
    // whether it may.
    QVERIFY(!capture.lines()
                 .filter(QStringLiteral("Resuming %1 from byte %2").arg(name).arg(half))
                 .isEmpty());
    QFile::remove(FixedPaths::packageFile(name));
}

QTEST_MAIN(TestUpdaterServed)
#include "tst_updaterserved.moc"

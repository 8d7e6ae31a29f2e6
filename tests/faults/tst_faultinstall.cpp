// The update server cuts transfers short, the file system fills up while a package arrives,
// the installer is killed: the window tells the user, installs nothing it has not received
// whole, and records nothing it has not done.

#include "faulttest.h"

#include "fetch/packagedownloadcache.h"

#include "support/messagecapture.h"
#include <QDir>

#include "common/globals.h"
#include "config/configquery.h"
#include "support/testdb.h"

#include <QDirIterator>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QStackedWidget>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

const QString failedText = QStringLiteral(
    "Errore durante installazione dell'aggiornamento.\nControllare messaggi diagnostici del "
    "processo d'installazione.\nSe il problema persiste, contattare l'assistenza tecnica.");

// The pids of the processes below `root`, each after its parent.
QList<qint64> descendants(qint64 root)
{
    QMultiHash<qint64, qint64> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool isPid = false;
        const qint64 pid = it.fileName().toLongLong(&isPid);
        if (!isPid)
            continue;
        // "pid (comm) state ppid ...": comm may hold blanks, so count from its closing bracket.
        const QByteArray stat = readFile(it.filePath() + QStringLiteral("/stat"));
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children.insert(rest.at(1).toLongLong(), pid);
    }
    QList<qint64> out;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const QList<qint64> next = children.values(todo.takeFirst());
        out += next;
        todo += next;
    }
    return out;
}

QByteArray commandLine(qint64 pid)
{
    return readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
}

} // namespace

class TestFaultInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void updateListCutShort();
    void packageCutShortThenWhole();
    void fileSystemFullDuringDownload();
    void installerKilled_data();
    void installerKilled();

private:
    QString lastCritical()
    {
        return ConfigQuery().getString(QStringLiteral("LastCriticalUpdate"), QString());
    }
    QString toolsLog() const { return m_work.filePath(QStringLiteral("tools.log")); }
    QString gdebiArgs() const { return m_work.filePath(QStringLiteral("gdebi.args")); }

    TestHttpServer m_server;
    QTemporaryDir m_work;
    QByteArray m_package;
    // Processes below the installer that a test saw, with their command lines: any still
    // running at the end (and still the same program) is ended.
    QList<QPair<qint64, QByteArray>> m_spawned;
};

void TestFaultInstall::initTestCase()
{
    QVERIFY(m_server.isRunning());
    const QString keys = m_work.filePath(QStringLiteral("keys"));
    const QByteArray keySettings = Faults::serveSignedPackage(m_server, keys);
    QVERIFY(!keySettings.isEmpty());
    m_package = readFile(keys + QLatin1Char('/') + Faults::package);
    QVERIFY(m_package.size() > 100);
    QVERIFY(Faults::useSettings(m_work.filePath(QStringLiteral("upgrade.conf")), keySettings,
                                m_server));
    Faults::useFakeTools();

    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(QStringLiteral("tvx_faults_install")));
    hostId = 7;
}

void TestFaultInstall::init()
{
    // No cut transfer and no installed package's copy from an earlier case.
    QVERIFY(QDir(PackageDownloadCache::baseDir()).removeRecursively());
    m_server.clearControl();
    QVERIFY(m_server.put(releasePath,
                         Pages::releaseInfo({QStringLiteral("3.12-5"), QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(listPath, Faults::twoVersions(m_server, true)));
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
    QFile::remove(toolsLog());
    QFile::remove(gdebiArgs());
    qputenv("FAKE_TOOLS_LOG", toolsLog().toLocal8Bit());
    qputenv("FAKE_GDEBI_ARGS_FILE", gdebiArgs().toLocal8Bit());
    qunsetenv("FAKE_GDEBI_SLEEP");
    QFile::remove(FixedPaths::packageFile(Faults::package));
}

void TestFaultInstall::cleanup()
{
    for (const auto &[pid, cmdline] : std::as_const(m_spawned)) {
        if (commandLine(pid) == cmdline)
            ::kill(pid_t(pid), SIGKILL);
    }
    m_spawned.clear();
    QFile::remove(FixedPaths::packageFile(Faults::package));
}

void TestFaultInstall::updateListCutShort()
{
    m_server.setControl(listPath, QJsonObject{{QStringLiteral("cut"), true}});
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(Faults::check(w, till, m_server, Faults::checkFailed));
    QCOMPARE(form(w).statusLabel->text(), Faults::checkFailed);
    QCOMPARE(m_server.requests().mid(m_server.requests().size() - 2),
             QStringList({releasePath, listPath}));
    // No box may follow the failed check: a moment passes to show that none comes.
    QTest::qWait(200);
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(form(w).VersionList->count(), 0);
    QVERIFY(!form(w).installBtn->isEnabled());
    QVERIFY(w.isFullScreen());
    QVERIFY(!w.is_completed());
}

void TestFaultInstall::packageCutShortThenWhole()
{
    const QString local = FixedPaths::packageFile(Faults::package);
    m_server.setControl(Faults::packagePath, QJsonObject{{QStringLiteral("cut"), true}});
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(Faults::check(w, till, m_server));
    watcher.boxes.clear();

    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.titles(), QStringList{Faults::downloadTitle});
    QCOMPARE(watcher.texts(), QStringList{Faults::downloadText});
    QCOMPARE(watcher.boxes.constFirst().reason,
             QStringLiteral("Il collegamento con il server si e' interrotto."));
    QCOMPARE(watcher.boxes.constFirst().icon, QMessageBox::Critical);
    QCOMPARE(form(w).widgetStack->currentIndex(), 0);
    QCOMPARE(form(w).installBtn->text(), QStringLiteral("Installa"));
    QVERIFY(form(w).installBtn->isEnabled());
    QVERIFY(!QFile::exists(toolsLog()));
    // Nothing of the broken transfer is left in /tmp.
    QVERIFY(!QFileInfo::exists(local));

    // The server is whole again: the next try goes on from what the cut one kept (only in the
    // download's own directory) and installs.
    m_server.clearControl();
    watcher.boxes.clear();
    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.titles(), QStringList{QStringLiteral("Operazione terminata")});
    QVERIFY(readFile(local) == m_package);
    QCOMPARE(form(w).installLabel->text(), QStringLiteral("Installazione terminata"));
    QCOMPARE(readFile(gdebiArgs()), QByteArray("-n\0", 3) + local.toUtf8() + QByteArray("\0", 1));
    QVERIFY(w.is_completed());
    QCOMPARE(lastCritical(), QStringLiteral("3.13-1"));
}

void TestFaultInstall::fileSystemFullDuringDownload()
{
    // A package bigger than the file size limit of the process during the download; a size
    // limit makes write() fail with EFBIG, as a full disk would with ENOSPC.
    QByteArray big(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    QVERIFY(m_server.put(QStringLiteral("/big/") + Faults::package, big));
    QVERIFY(m_server.put(
        listPath, Pages::updateList(
                      {QStringLiteral("3.12-5|01/01/2024"), QStringLiteral("3.13-1|01/02/2024")},
                      QStringLiteral("http://%1/big/").arg(m_server.hostAndPort()))));
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(Faults::check(w, till, m_server));
    watcher.boxes.clear();

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 256 * 1024;
    auto capture = std::make_unique<MessageCapture>();
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const bool limited = setrlimit(RLIMIT_FSIZE, &small) == 0;

    if (limited) {
        form(w).installBtn->click();
        waitForInstallEnd(w);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    const QStringList debugLines = capture->lines();
    capture.reset();
    QVERIFY(limited);

    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.texts(), QStringList{Faults::downloadText});
    QCOMPARE(watcher.boxes.constFirst().reason,
             QStringLiteral("Impossibile scrivere il pacchetto sul disco."));
    // The download itself failed (not the check of what it left behind).
    const QStringList failed = debugLines.filter(QStringLiteral("Request of phase 3 failed"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.constFirst().contains(QLatin1String("write")), qPrintable(failed.constFirst()));
    // The part that was written is removed again.
    QVERIFY(!QFileInfo::exists(FixedPaths::packageFile(Faults::package)));
    QCOMPARE(form(w).widgetStack->currentIndex(), 0);
    QCOMPARE(form(w).installBtn->text(), QStringLiteral("Installa"));
    QVERIFY(!QFile::exists(gdebiArgs()));
    QVERIFY(!QFile::exists(toolsLog()));
    QVERIFY(!w.is_completed());
    QCOMPARE(lastCritical(), QStringLiteral("3.0-0"));
}

void TestFaultInstall::installerKilled_data()
{
    QTest::addColumn<bool>("wholeInstaller");
    // gdebi dies; the shell around it reports that with its exit status.
    QTest::newRow("gdebi killed") << false;
    // The installer process itself dies of the signal.
    QTest::newRow("installer process killed") << true;
}

void TestFaultInstall::installerKilled()
{
    QFETCH(bool, wholeInstaller);
    qputenv("FAKE_GDEBI_SLEEP", "30");
    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(Faults::check(w, till, m_server));
    watcher.boxes.clear();

    // The window waits for the installer inside the click's handling: the kill comes from a
    // timer, once gdebi sleeps.
    bool killed = false;
    QTimer killer;
    killer.setInterval(50);
    connect(&killer, &QTimer::timeout, this, [&] {
        auto *process = w.findChild<QProcess *>();
        if (killed || !process || process->state() != QProcess::Running)
            return;
        // The shell may also have become gdebi itself.
        const QList<qint64> below =
            QList<qint64>{process->processId()} + descendants(process->processId());
        qint64 gdebi = 0;
        qint64 sleeper = 0;
        for (qint64 pid : below) {
            if (commandLine(pid).contains("fakebin/gdebi"))
                gdebi = pid;
            else if (gdebi && commandLine(pid).startsWith("sleep"))
                sleeper = pid;
        }
        if (!gdebi || !sleeper)
            return;
        for (qint64 pid : below.mid(1))
            m_spawned.append({pid, commandLine(pid)});
        if (wholeInstaller)
            ::kill(pid_t(process->processId()), SIGKILL);
        // gdebi before its sleep: a sleep killed first would let gdebi end with success.
        ::kill(pid_t(gdebi), SIGKILL);
        ::kill(pid_t(sleeper), SIGKILL);
        killed = true;
    });
    killer.start();

    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w, 40000));
    killer.stop();
    QVERIFY(killed);
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(watcher.titles(), QStringList{QStringLiteral("Errore critico")});
    QCOMPARE(watcher.texts(), QStringList{failedText});
    // Killed gdebi fails the command line; a killed command line is a crash of its own.
    QVERIFY2(
        watcher.boxes.constFirst().reason ==
            (wholeInstaller
                 ? QStringLiteral("Il processo d'installazione e' stato interrotto.")
                 : QStringLiteral("Il processo d'installazione e' terminato con lo stato 137.")),
        qPrintable(watcher.boxes.constFirst().reason));
    QCOMPARE(watcher.boxes.constFirst().icon, QMessageBox::Critical);
    QCOMPARE(form(w).installLabel->text(), QStringLiteral("Installazione fallita"));
    QCOMPARE(form(w).installProgBar->value(), 100);
    QVERIFY(!form(w).installBtn->isEnabled());
    QVERIFY(form(w).exitButton->isEnabled());
    QVERIFY(!w.is_completed());
    QCOMPARE(lastCritical(), QStringLiteral("3.0-0"));
    QVERIFY(!QFile::exists(till.filePath(QStringLiteral("finalized"))));
    auto *process = w.findChild<QProcess *>();
    QVERIFY(process);
    QCOMPARE(process->exitStatus(), wholeInstaller ? QProcess::CrashExit : QProcess::NormalExit);
}

QTEST_MAIN(TestFaultInstall)
#include "tst_faultinstall.moc"

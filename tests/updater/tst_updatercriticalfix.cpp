// "LastCriticalUpdate" after an installation: the critical version is recorded only when the
// version installed reaches it, so that a critical fix is offered again at the next boot until
// it is really installed. Real window, real HTTP over loopback, the private MariaDB, packages
// signed by a throwaway key, stand-ins for apt and gdebi on PATH.

#include "support/signedpackage.h"
#include "support/updatertest.h"

#include "common/globals.h"
#include "common/installsettings.h"
#include "config/configquery.h"
#include "support/httpserver.h"
#include "support/testdb.h"

namespace {

const QString criticalText =
    QStringLiteral("E' disponibile uno o piu' aggiornamenti\nche correggono un errore critico.");
const QStringList versions{QStringLiteral("3.12-5"), QStringLiteral("3.13-1"),
                           QStringLiteral("3.13-2")};

QString packageName(const QString &version)
{
    return QStringLiteral("torvex-bp-%1-i386.deb").arg(version);
}

} // namespace

class TestUpdaterCriticalFix : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void recordedOnlyWhenReached_data();
    void recordedOnlyWhenReached();

private:
    QString lastCritical()
    {
        return ConfigQuery().getString(QStringLiteral("LastCriticalUpdate"), QString());
    }
    // Runs the check against the local server with the given rows until the list is shown.
    bool browse(TorvexUpgrade &w, TillDir &till, ModalWatcher &watcher);

    TestHttpServer m_server;
    QTemporaryDir m_work;
};

void TestUpdaterCriticalFix::initTestCase()
{
    QVERIFY(m_server.isRunning());
    const QString keys = m_work.filePath(QStringLiteral("keys"));
    for (const QString &v : versions) {
        QVERIFY(makeSignedPackage(keys, v));
        QVERIFY(m_server.putFile(QStringLiteral("/pkgs/") + packageName(v),
                                 keys + QLatin1Char('/') + packageName(v)));
    }
    const QString conf = m_work.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, readFile(keys + QStringLiteral("/upgrade.conf")) +
                                "\n[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + qgetenv("PATH"));
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo(versions)));

    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::useFresh(QStringLiteral("tvx_updater_criticalfix")));
    hostId = 7;
}

void TestUpdaterCriticalFix::init()
{
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
    const QString log = m_work.filePath(QStringLiteral("tools.log"));
    QFile::remove(log);
    qputenv("FAKE_TOOLS_LOG", log.toLocal8Bit());
    qunsetenv("FAKE_GDEBI_STATUS");
    qunsetenv("FAKE_GDEBI_OUTPUT");
    qunsetenv("FAKE_GDEBI_SLEEP");
}

void TestUpdaterCriticalFix::cleanup()
{
    for (const QString &v : versions)
        QFile::remove(FixedPaths::packageFile(packageName(v)));
}

bool TestUpdaterCriticalFix::browse(TorvexUpgrade &w, TillDir &till, ModalWatcher &watcher)
{
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    QSignalSpy checked(w.updateCheck(), &UpdateCheck::finished);
    if (!w.start_check() || !waitForCheckEnd(checked))
        return false;
    // A critical run either ends at once (nothing pending) or shows the critical box, which the
    // handler of the update list opens and the watcher answers.
    return w.is_completed() || !watcher.boxes.isEmpty();
}

void TestUpdaterCriticalFix::recordedOnlyWhenReached_data()
{
    QTest::addColumn<QStringList>("rows");     // as the server lists them, oldest first
    QTest::addColumn<QString>("critical");     // the newest pending critical version
    QTest::addColumn<QString>("installed");    // preselected by the dates and installed
    QTest::addColumn<QString>("lastCritical"); // "LastCriticalUpdate" afterwards
    QTest::addColumn<bool>("offeredAgain");    // a critical boot after it shows the window

    // An older version dated later than the critical one is preselected: installing it does
    // not install the critical fix.
    QTest::newRow("older than the critical")
        << QStringList{QStringLiteral("3.12-5|01/01/2024"), QStringLiteral("3.13-1|01/03/2024"),
                       QStringLiteral("3.13-2|01/02/2024|critical")}
        << QStringLiteral("3.13-2") << QStringLiteral("3.13-1") << QStringLiteral("3.0-0") << true;
    QTest::newRow("the critical itself")
        << QStringList{QStringLiteral("3.12-5|01/01/2024"),
                       QStringLiteral("3.13-1|01/02/2024|critical")}
        << QStringLiteral("3.13-1") << QStringLiteral("3.13-1") << QStringLiteral("3.13-1")
        << false;
    QTest::newRow("newer than the critical")
        << QStringList{QStringLiteral("3.12-5|01/01/2024"),
                       QStringLiteral("3.13-1|01/02/2024|critical"),
                       QStringLiteral("3.13-2|01/03/2024")}
        << QStringLiteral("3.13-1") << QStringLiteral("3.13-2") << QStringLiteral("3.13-1")
        << false;
}

void TestUpdaterCriticalFix::recordedOnlyWhenReached()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, critical);
    QFETCH(QString, installed);
    QFETCH(QString, lastCritical);
    QFETCH(bool, offeredAgain);
    QVERIFY(m_server.put(
        listPath,
        Pages::updateList(rows, QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort()))));

    TillDir till;
    {
        // The boot in critical mode finds the critical update and the operator installs the
        // preselected version.
        ModalWatcher watcher;
        TorvexUpgrade w;
        w.check_critical(true);
        QVERIFY(browse(w, till, watcher));
        QVERIFY(w.isVisible());
        QCOMPARE(w.versionChoice().criticalVersion(), critical);
        QCOMPARE(w.versionChoice().selectedVersion(), installed);
        QCOMPARE(watcher.texts(), QStringList{criticalText});
        watcher.boxes.clear();

        form(w).installBtn->click();
        QVERIFY(waitForInstallEnd(w));
        QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
        QCOMPARE(watcher.titles(), QStringList{QStringLiteral("Operazione terminata")});
        QVERIFY(w.is_completed());
        QCOMPARE(w.outcome(), QStringLiteral("installed %1 from 3.12-5").arg(installed));
        QCOMPARE(this->lastCritical(), lastCritical);
    }

    // The next boot, with the version installed as the product's scripts record it.
    QVERIFY(writeFile(till.filePath(QStringLiteral("last_update.info")), installed.toUtf8()));
    ModalWatcher watcher;
    TorvexUpgrade next;
    next.check_critical(true);
    QVERIFY(browse(next, till, watcher));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
    QCOMPARE(next.isVisible(), offeredAgain);
    QCOMPARE(next.is_completed(), !offeredAgain);
    QCOMPARE(watcher.texts(), offeredAgain ? QStringList{criticalText} : QStringList());
    if (offeredAgain)
        QCOMPARE(next.versionChoice().criticalVersion(), critical);
}

QTEST_MAIN(TestUpdaterCriticalFix)
#include "tst_updatercriticalfix.moc"

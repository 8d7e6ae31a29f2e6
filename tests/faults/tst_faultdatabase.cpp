// The database server goes away while the updater window is open: reads fall back to their
// defaults, the check and an installation still run to their end, and a write made meanwhile
// is not found in the database once the server is back on the same data.
//
// Uses a MariaDB of its own (not the shared one of the test run), since it stops it.

#include "faulttest.h"

#include "common/globals.h"
#include "config/configquery.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString database = QStringLiteral("tvx_faults_database");
const QString script = QStringLiteral(TORVEX_SOURCE_DIR "/scripts/private-mariadb");

bool runScript(const QString &command, const QString &dir)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"), {script, command, dir});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString userName()
{
    const passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

QString tool(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(
                                 name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                           : found;
}

// A MariaDB in a temporary directory, stopped when the object goes.
class OwnMariaDb
{
public:
    ~OwnMariaDb() { stop(); }

    bool start()
    {
        if (!m_dir.isValid() || !runScript(QStringLiteral("start"), m_dir.path()))
            return false;
        m_port = readFile(m_dir.filePath(QStringLiteral("port"))).trimmed().toInt();
        return m_port > 0;
    }
    bool stop() { return runScript(QStringLiteral("stop"), m_dir.path()); }

    // The start command of the script begins with an empty data directory; coming back on the
    // data the server left needs the server started by hand, with the script's own arguments.
    bool restartOnSameData()
    {
        const QString dir = m_dir.path();
        const QString sock = dir + QStringLiteral("/mysqld.sock");
        QProcess server;
        server.setProgram(tool(QStringLiteral("mariadbd")));
        server.setArguments(
            {QStringLiteral("--no-defaults"), QStringLiteral("--user=") + userName(),
             QStringLiteral("--datadir=") + dir + QStringLiteral("/data"),
             QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--port=%1").arg(m_port),
             QStringLiteral("--socket=") + sock,
             QStringLiteral("--pid-file=") + dir + QStringLiteral("/pid"),
             QStringLiteral("--log-error=") + dir + QStringLiteral("/error.log"),
             QStringLiteral("--skip-name-resolve"),
             QStringLiteral("--innodb-buffer-pool-size=32M")});
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        if (!server.startDetached())
            return false;
        for (int i = 0; i < 300; ++i) {
            QProcess ping;
            ping.start(tool(QStringLiteral("mariadb-admin")),
                       {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + sock,
                        QStringLiteral("-uroot"), QStringLiteral("ping")});
            if (ping.waitForFinished(5000) && ping.exitCode() == 0 &&
                QFile::exists(dir + QStringLiteral("/pid")))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // Opens `connection` (the default one when empty) on database `name`.
    bool open(const QString &name, const QString &connection = QString()) const
    {
        QSqlDatabase db = connection.isEmpty()
                              ? QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"))
                              : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(QStringLiteral("root"));
        db.setDatabaseName(name);
        if (!db.open()) {
            qWarning() << "cannot open" << name << db.lastError().text();
            return false;
        }
        return true;
    }

    bool createDatabase(const QString &name) const
    {
        const QString connection = QStringLiteral("faults-admin");
        bool ok = open(QString(), connection);
        {
            QSqlDatabase db = QSqlDatabase::database(connection);
            QFile schema(QStringLiteral(TORVEX_SOURCE_DIR "/sql/schema.sql"));
            ok = ok && schema.open(QIODevice::ReadOnly);
            QString sql = QStringLiteral("DROP DATABASE IF EXISTS `%1`;CREATE DATABASE `%1`;"
                                         "USE `%1`;")
                              .arg(name);
            for (const QString &line : QString::fromUtf8(schema.readAll()).split(u'\n')) {
                if (!line.trimmed().startsWith(QLatin1String("--")))
                    sql += line + QLatin1Char('\n');
            }
            for (const QString &stmt : sql.split(u';', Qt::SkipEmptyParts)) {
                if (ok && !stmt.trimmed().isEmpty())
                    ok = QSqlQuery(db).exec(stmt);
            }
        }
        QSqlDatabase::removeDatabase(connection);
        return ok;
    }

private:
    QTemporaryDir m_dir{QStringLiteral("/tmp/tvx-faults-db-XXXXXX")}; // short socket path
    int m_port = 0;
};

} // namespace

class TestFaultDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void serverStopsWhileTheWindowIsOpen();

private:
    TestHttpServer m_server;
    QTemporaryDir m_work;
    OwnMariaDb m_db;
};

void TestFaultDatabase::initTestCase()
{
    QVERIFY(m_server.isRunning());
    const QByteArray keys =
        Faults::serveSignedPackage(m_server, m_work.filePath(QStringLiteral("keys")));
    QVERIFY(!keys.isEmpty());
    QVERIFY(Faults::useSettings(m_work.filePath(QStringLiteral("upgrade.conf")), keys, m_server));
    Faults::useFakeTools();
    qputenv("FAKE_GDEBI_ARGS_FILE", m_work.filePath(QStringLiteral("gdebi.args")).toLocal8Bit());
    QVERIFY(m_server.put(releasePath,
                         Pages::releaseInfo({QStringLiteral("3.12-5"), QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(listPath, Faults::twoVersions(m_server, true)));

    QVERIFY(m_db.start());
    QVERIFY(m_db.createDatabase(database));
    QVERIFY(m_db.open(database));
    hostId = 7;
}

void TestFaultDatabase::cleanupTestCase()
{
    QFile::remove(FixedPaths::packageFile(Faults::package));
}

void TestFaultDatabase::serverStopsWhileTheWindowIsOpen()
{
    {
        ConfigQuery config;
        config.setString(QStringLiteral("AppStyle"), QStringLiteral("Fusion"));
        config.setInt(QStringLiteral("ReceiptWidth"), 42);
        config.setBool(QStringLiteral("UseDrawer"), true);
        config.setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("3.0-0"));
        QCOMPARE(config.getInt(QStringLiteral("ReceiptWidth"), -1), 42);
        QCOMPARE(config.getString(QStringLiteral("LastCriticalUpdate"), QString()),
                 QStringLiteral("3.0-0"));
    }

    TillDir till;
    ModalWatcher watcher;
    TorvexUpgrade w;
    QVERIFY(m_db.stop());

    // Reads give the caller's defaults.
    {
        ConfigQuery config;
        QCOMPARE(config.getString(QStringLiteral("AppStyle"), QStringLiteral("default")),
                 QStringLiteral("default"));
        QCOMPARE(config.getInt(QStringLiteral("ReceiptWidth"), -1), -1);
        QCOMPARE(config.getBool(QStringLiteral("UseDrawer"), false), false);
        QCOMPARE(config.getString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("none")),
                 QStringLiteral("none"));
        QVERIFY(!config.exists(QStringLiteral("AppStyle")));
    }

    // The check reads "LastCriticalUpdate" after the list arrived; it ends showing the list.
    QVERIFY(Faults::check(w, till, m_server));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(u'\n')));
    QCOMPARE(form(w).VersionList->count(), 2);
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.13-1"));
    QCOMPARE(w.versionChoice().criticalVersion(), QStringLiteral("3.13-1"));
    QVERIFY(form(w).installBtn->isEnabled());
    QVERIFY(w.isVisible());
    QVERIFY(form(w).detailBrowser->toPlainText().contains(QStringLiteral("Novita' 3.13-1")));
    QCOMPARE(watcher.texts(),
             QStringList{
                 QStringLiteral("E' disponibile uno o piu' aggiornamenti\nche correggono un errore "
                                "critico.")});

    // A write while the server is down.
    ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), QStringLiteral("9.9-9"));
    ConfigQuery().setString(QStringLiteral("WrittenWhileDown"), QStringLiteral("x"));

    // The installation with the critical version pending: its record cannot be stored, the
    // installation itself is done and reported as such.
    watcher.boxes.clear();
    form(w).installBtn->click();
    QVERIFY(waitForInstallEnd(w));
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(u'\n')));
    QCOMPARE(watcher.titles(), QStringList{QStringLiteral("Operazione terminata")});
    QCOMPARE(form(w).installLabel->text(), QStringLiteral("Installazione terminata"));
    QVERIFY(w.is_completed());
    QVERIFY(QFile::exists(m_work.filePath(QStringLiteral("gdebi.args"))));
    QCOMPARE(readFile(till.filePath(QStringLiteral("finalized"))), QByteArray("done\n"));

    // Back on the same data: what was there before the stop still is, nothing written while
    // the server was down arrived.
    QVERIFY(m_db.restartOnSameData());
    const QString fresh = QStringLiteral("faults-fresh");
    QVERIFY(m_db.open(database, fresh));
    {
        QSqlQuery q(QSqlDatabase::database(fresh));
        QVERIFY(q.exec(
            QStringLiteral("SELECT var_name, var_char FROM config WHERE host = 7 AND var_type = "
                           "'string' ORDER BY var_name")));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString() + u'=' + q.value(1).toString();
        QCOMPARE(rows, QStringList({QStringLiteral("AppStyle=Fusion"),
                                    QStringLiteral("LastCriticalUpdate=3.0-0")}));
    }
    QSqlDatabase::removeDatabase(fresh);
}

QTEST_MAIN(TestFaultDatabase)
#include "tst_faultdatabase.moc"

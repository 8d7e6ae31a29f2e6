// The Debian package on this machine: installed with apt, the installed program run once in
// critical mode on the private database with no update pending, then purged again. Needs
// root and the package that scripts/build-package leaves in the build folder; skipped
// otherwise, and never touches a torvex-upgrade that was installed before.

#include "support/testdb.h"
#include "support/toolrun.h"
#include "support/updatertest.h"

#include "support/httpserver.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <unistd.h>

namespace {

const QString package = QStringLiteral("torvex-upgrade");
const QString program = QStringLiteral("/usr/bin/torvex-upgrade");
const QString database = QStringLiteral("tvx_package");
// Left while the package installed by this test is on the machine, so that the clean-up
// test of a crashed run knows it may purge it.
const QString marker = QStringLiteral(TORVEX_BINARY_DIR "/package-installed-by-test");

QString field(const QString &name)
{
    return dpkgField(package, name);
}

// dpkg's state of the package ("installed", "config-files", ...), "" when dpkg knows none.
QString state()
{
    QProcess p;
    p.start(
        QStringLiteral("dpkg-query"),
        {QStringLiteral("--show"), QStringLiteral("--showformat=${db:Status-Status}"), package});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    const QString s = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return s == QLatin1String("not-installed") ? QString() : s;
}

bool installed()
{
    return state() == QLatin1String("installed");
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void installedFiles();
    void criticalRunWithNothingPending();
    void installedCatalogue();
    void logInVarLog();

private:
    TestHttpServer m_server;
    QTemporaryDir m_conf;
    bool m_installedHere = false;
};

void TestPackage::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("installing the package needs root");
    QDirIterator debs(QStringLiteral(TORVEX_BINARY_DIR), {package + QStringLiteral("_*.deb")},
                      QDir::Files);
    if (!debs.hasNext())
        QSKIP("no package in the build folder (scripts/build-package makes it)");
    const QString deb = debs.next();
    // In any state (also only its configuration files left) it is someone else's, unless an
    // earlier run of this test left it.
    if (!state().isEmpty() && !QFile::exists(marker))
        QSKIP("torvex-upgrade is on this machine already: left alone");

    const ToolRun r =
        runTool(QStringLiteral("apt-get"),
                {QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("-q"),
                 QStringLiteral("--no-install-recommends"), deb});
    // Whatever dpkg has of it now came from this install (also a half-done one, to be purged):
    // only then is it recorded as ours.
    if (!state().isEmpty()) {
        QVERIFY(writeFile(marker, deb.toUtf8()));
        m_installedHere = true;
    }
    QVERIFY2(r.status == 0, r.output.constData());
    QVERIFY(installed());

    QVERIFY(m_server.isRunning());
    const QString conf = m_conf.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, "[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=2\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
}

void TestPackage::cleanupTestCase()
{
    if (!m_installedHere)
        return;
    // What a till's runs leave in the package's cache: a cut transfer, the installed copy.
    const QString cache = QStringLiteral("/var/cache/torvex-upgrade");
    QVERIFY(QDir().mkpath(cache + QStringLiteral("/partial")));
    QVERIFY(writeFile(cache + QStringLiteral("/partial/torvex-bp-9.9-9-i386.deb.part"), "cut"));
    const ToolRun r =
        runTool(QStringLiteral("apt-get"),
                {QStringLiteral("purge"), QStringLiteral("-y"), QStringLiteral("-q"), package});
    QVERIFY2(r.status == 0, r.output.constData());
    QVERIFY(!installed());
    QVERIFY(!QFile::exists(program));
    QVERIFY(!QFile::exists(QStringLiteral("/etc/torvex/upgrade.conf")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/var/log/torvex-upgrade")));
    QVERIFY(!QFileInfo::exists(cache));
    QFile::remove(marker);
}

void TestPackage::installedFiles()
{
    const QString depends = field(QStringLiteral("Depends"));
    for (const char *tool : {"apt", "debsig-verify", "gdebi-core", "gpgv", "net-tools", "libqt6sql6-mysql"})
        QVERIFY2(depends.split(QStringLiteral(", ")).contains(QLatin1String(tool)),
                 qPrintable(depends));

    QVERIFY(QFileInfo(program).isExecutable());
    QVERIFY(
        runTool(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v ifconfig")})
            .status == 0);
    // The sources' file with the package's log settings; readable by root only.
    QByteArray conf = readFile(QStringLiteral(TORVEX_SOURCE_DIR "/conf/upgrade.conf"));
    conf.replace("\n;file=log/torvex-upgrade.log\n",
                 "\nfile=/var/log/torvex-upgrade/torvex-upgrade.log\n");
    conf.replace("\n;max_bytes=1048576\n", "\nmax_bytes=0\n");
    conf.replace("\n;index=auto\n", "\nindex=required\n");
    conf.replace("\n;report=off\n", "\nreport=on\n");
    QCOMPARE(readFile(QStringLiteral("/etc/torvex/upgrade.conf")), conf);
    QCOMPARE(QFileInfo(QStringLiteral("/etc/torvex/upgrade.conf")).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QVERIFY(QFileInfo(QStringLiteral("/etc/logrotate.d/torvex-upgrade")).isFile());
    QVERIFY2(field(QStringLiteral("Conffiles")).contains(QLatin1String("/etc/torvex/upgrade.conf")),
             qPrintable(field(QStringLiteral("Conffiles"))));
    for (const char *qm : {"tabedit_en.qm", "tabedit_it_IT.qm"}) {
        const QString installedQm =
            QStringLiteral("/usr/share/torvex-upgrade/translations/") + QLatin1String(qm);
        QCOMPARE(readFile(installedQm),
                 readFile(QStringLiteral(TORVEX_BINARY_DIR "/") + QLatin1String(qm)));
    }
}

void TestPackage::criticalRunWithNothingPending()
{
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::createDatabase(database));
    QVERIFY(m_server.put(releasePath, Pages::releaseInfo({QStringLiteral("3.13-1")})));
    QVERIFY(m_server.put(
        listPath, Pages::updateList(
                      {QStringLiteral("3.12-5|01/01/2024"), QStringLiteral("3.13-1|01/02/2024")},
                      QStringLiteral("http://%1/pkgs/").arg(m_server.hostAndPort()))));
    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));

    QProcess installedProgram;
    till.startCriticalRun(installedProgram, TestDb::port(), false, program);
    QVERIFY(installedProgram.waitForFinished(30000));
    QCOMPARE(installedProgram.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installedProgram.exitCode(), 0);
    // The signed index is asked for first; this server publishes none.
    QCOMPARE(m_server.requests(), QStringList({QStringLiteral("/download/torvex/torvex_index.asc"),
                                               releasePath, listPath}));
}

void TestPackage::installedCatalogue()
{
    // No catalogue in the working directory: the installed English one is found.
    const ToolRun r =
        runTool(QStringLiteral("bash"),
                {QStringLiteral(TORVEX_SOURCE_DIR "/tests/translations/check-language"), program,
                 QString(), QStringLiteral("en_US.UTF-8=Database configuration")},
                60000);
    QVERIFY2(r.status == 0, r.output.constData());
}

void TestPackage::logInVarLog()
{
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    // The installed settings this time: the log goes where the package puts it.
    const QByteArray ownSettings = qgetenv("TORVEX_UPGRADE_CONF");
    qunsetenv("TORVEX_UPGRADE_CONF");
    TillDir till;
    till.setNetwork(1, QByteArray());
    QVERIFY(writeFile(till.filePath(QStringLiteral("torvexdb.ini")), TestDb::iniFor(database)));
    QProcess installedProgram;
    till.startCriticalRun(installedProgram, TestDb::port(), false, program);
    const bool finished = installedProgram.waitForFinished(30000);
    qputenv("TORVEX_UPGRADE_CONF", ownSettings);
    QVERIFY(finished);
    QCOMPARE(installedProgram.exitCode(), 1);

    const QString log = QStringLiteral("/var/log/torvex-upgrade/torvex-upgrade.log");
    QVERIFY(!QFileInfo::exists(till.filePath(QStringLiteral("log"))));
    const QList<QByteArray> lines = readFile(log).trimmed().split('\n');
    QVERIFY2(
        lines.constLast().endsWith(
            " Outcome: failed: no network (systools/get_corvana_vpn_addr failed); exit status 1"),
        lines.constLast().constData());
    QCOMPARE(QFileInfo(log).permissions() &
                 (QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"

// What the Debian package that scripts/build-package left in the build folder ships, looked at
// without installing it: the settings it sets and the mode of its settings file, and its
// logrotate configuration run by the real logrotate on a log of a temporary folder. Skipped
// without the package.

#include "common/installsettings.h"
#include "common/runlog.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString packageLog = QStringLiteral("/var/log/torvex-upgrade/torvex-upgrade.log");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &data, QIODevice::OpenMode mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | mode) && f.write(data) == data.size();
}

// Runs a command; its exit status, -1 when it did not end normally. output gets both channels.
int run(const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestPackageFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void settingsFile();
    void logrotateConfiguration();

private:
    QTemporaryDir m_tree;
};

void TestPackageFiles::initTestCase()
{
    QDirIterator debs(QStringLiteral(TORVEX_BINARY_DIR), {QStringLiteral("torvex-upgrade_*.deb")},
                      QDir::Files);
    if (!debs.hasNext())
        QSKIP("no package in the build folder (scripts/build-package makes it)");
    QByteArray output;
    QVERIFY2(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), debs.next(), m_tree.path()},
                 &output) == 0,
             output.constData());
}

void TestPackageFiles::settingsFile()
{
    const QString conf = m_tree.filePath(QStringLiteral("etc/torvex/upgrade.conf"));
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(conf).constData(), &st), 0);
    // The installation's secrets live here: for root's eyes only.
    QCOMPARE(int(st.st_mode & 07777), 0600);

    // The shipped file with the package's log settings, everything else as in the sources.
    QByteArray expected = readAll(QStringLiteral(TORVEX_SOURCE_DIR "/conf/upgrade.conf"));
    expected.replace("\n;file=log/torvex-upgrade.log\n", "\nfile=" + packageLog.toLatin1() + '\n');
    expected.replace("\n;max_bytes=1048576\n", "\nmax_bytes=0\n");
    expected.replace("\n;index=auto\n", "\nindex=required\n");
    expected.replace("\n;report=off\n", "\nreport=on\n");
    QCOMPARE(readAll(conf), expected);

    const InstallSettings settings(conf);
    QCOMPARE(settings.logFile(), packageLog);
    QCOMPARE(settings.logMaxBytes(), qint64(0));
    QCOMPARE(settings.indexMode(), InstallSettings::IndexMode::Required);
    QVERIFY(settings.report());
    const InstallSettings defaults(QStringLiteral("/nonexistent/upgrade.conf"));
    QCOMPARE(settings.scrambleKey(), defaults.scrambleKey());
    QCOMPARE(settings.dbConnectTimeoutSeconds(), defaults.dbConnectTimeoutSeconds());

    // The log's folder comes with the package.
    QVERIFY(QFileInfo(m_tree.filePath(QStringLiteral("var/log/torvex-upgrade"))).isDir());
}

void TestPackageFiles::logrotateConfiguration()
{
    const QString logrotate = QStandardPaths::findExecutable(
        QStringLiteral("logrotate"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (logrotate.isEmpty())
        QSKIP("logrotate is not installed (scripts/install-deps installs it)");
    if (::geteuid() != 0)
        QSKIP("the configuration creates the new log as root");

    QByteArray config = readAll(m_tree.filePath(QStringLiteral("etc/logrotate.d/torvex-upgrade")));
    QVERIFY2(config.startsWith(packageLog.toLatin1() + " {"), config.constData());
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("log/torvex-upgrade.log"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("log"))));
    config.replace(packageLog.toLatin1(), log.toLocal8Bit());
    const QString conf = dir.filePath(QStringLiteral("logrotate.conf"));
    QVERIFY(writeAll(conf, config, QIODevice::Truncate));
    const QStringList args{QStringLiteral("--force"), QStringLiteral("--state"),
                           dir.filePath(QStringLiteral("state")), conf};

    // Fourteen runs, each with a line of its own, each followed by a rotation.
    for (int i = 1; i <= 14; ++i) {
        {
            RunLog runLog(log, 0);
            QVERIFY(runLog.isOpen()); // the file logrotate made is one the program accepts
            runLog.outcome(QStringLiteral("run %1").arg(i), 0);
        }
        QByteArray output;
        QVERIFY2(run(logrotate, args, &output) == 0, output.constData());
        QVERIFY2(output.isEmpty(), output.constData());
        // A new, empty log in its place, as the program would make it.
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(log).constData(), &st), 0);
        QCOMPARE(st.st_size, 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(st.st_uid, uid_t(0));
    }

    // Twelve generations: the newest as it was (a run may still be writing to it), the others
    // compressed, the two oldest runs gone.
    QVERIFY(readAll(log + QStringLiteral(".1")).endsWith(" Outcome: run 14; exit status 0\n"));
    for (int generation = 2; generation <= 12; ++generation) {
        QByteArray text;
        QCOMPARE(run(QStringLiteral("gzip"),
                     {QStringLiteral("-dc"), log + QStringLiteral(".%1.gz").arg(generation)},
                     &text),
                 0);
        QVERIFY2(text.endsWith(QStringLiteral(" Outcome: run %1; exit status 0\n")
                                   .arg(15 - generation)
                                   .toLatin1()),
                 text.constData());
    }
    const QStringList names =
        QDir(dir.filePath(QStringLiteral("log"))).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names.size(), 1 + 12);
}

QTEST_GUILESS_MAIN(TestPackageFiles)
#include "tst_packagefiles.moc"

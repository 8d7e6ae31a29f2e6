#include "support/signedpackage.h"
#include "transfer/installer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestInstaller : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanInstallerLine_data();
    void cleanInstallerLine();
    void packagePathReachesGdebiUnchanged_data();
    void packagePathReachesGdebiUnchanged();
    void exitStatusIsGdebis_data();
    void exitStatusIsGdebis();
    void realInstallOfSignedTestPackage();

private:
    struct Run
    {
        int exitCode = -1;
        QByteArray output;
    };
    static Run runInstaller(const QString &packagePath, const QProcessEnvironment &env,
                            const QString &workDir);
    static QProcessEnvironment fakeToolsEnv(const QString &dir);
    static QByteArray readAll(const QString &path);
};

QByteArray TestInstaller::readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QProcessEnvironment TestInstaller::fakeToolsEnv(const QString &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/fakebin:") +
                                           env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("FAKE_GDEBI_ARGS_FILE"), dir + QStringLiteral("/gdebi.args"));
    env.insert(QStringLiteral("FAKE_GDEBI_ENV_FILE"), dir + QStringLiteral("/gdebi.env"));
    env.insert(QStringLiteral("FAKE_TOOLS_LOG"), dir + QStringLiteral("/tools.log"));
    env.remove(QStringLiteral("DEBIAN_FRONTEND"));
    return env;
}

TestInstaller::Run TestInstaller::runInstaller(const QString &packagePath,
                                               const QProcessEnvironment &env,
                                               const QString &workDir)
{
    const InstallerCommand cmd = installerCommand(packagePath);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(cmd.program, cmd.arguments);
    Run run;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.output = p.readAllStandardOutput();
    return run;
}

void TestInstaller::cleanInstallerLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Setting up x ...")
                           << QStringLiteral("Setting up x ...");
    QTest::newRow("carriage-return progress") << QStringLiteral("Reading... 10%\r20%\r100%")
                                              << QStringLiteral("Reading... 10%\n20%\n100%");
    QTest::newRow("trailing carriage return")
        << QStringLiteral("50%\r100%\r") << QStringLiteral("50%\n100%");
    QTest::newRow("doubled carriage return") << QStringLiteral("a\r\rb") << QStringLiteral("a\nb");
    QTest::newRow("blank line between") << QStringLiteral("a\r   \rb") << QStringLiteral("a\nb");
    // One pass from left to right: matches do not overlap, so three breaks leave two.
    QTest::newRow("run of three breaks") << QStringLiteral("a\r\r\rb") << QStringLiteral("a\n\nb");
    QTest::newRow("run of four breaks") << QStringLiteral("a\r\r\r\rb") << QStringLiteral("a\n\nb");
    QTest::newRow("tabs are not blanks")
        << QStringLiteral("a\r\t\rb") << QStringLiteral("a\n\t\nb");
    QTest::newRow("outer white space") << QStringLiteral("  \t x y \t ") << QStringLiteral("x y");
    QTest::newRow("only blanks") << QStringLiteral("     ") << QString();
    QTest::newRow("only carriage returns") << QStringLiteral("\r\r") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestInstaller::cleanInstallerLine()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QCOMPARE(::cleanInstallerLine(line), shown);
}

void TestInstaller::packagePathReachesGdebiUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ordinary") << QStringLiteral("torvex-bp-3.12-5-i386.deb");
    QTest::newRow("blanks") << QStringLiteral("torvex bp  3.12-5 .deb");
    QTest::newRow("quotes") << QStringLiteral("it's \"quoted\".deb");
    QTest::newRow("command substitution") << QStringLiteral("$(touch PWNED).deb");
    QTest::newRow("backticks") << QStringLiteral("`touch PWNED`.deb");
    QTest::newRow("semicolon") << QStringLiteral("a;touch PWNED;b.deb");
    QTest::newRow("variable and glob") << QStringLiteral("$HOME*?[a].deb");
    QTest::newRow("line break") << QStringLiteral("two\nlines.deb");
    QTest::newRow("all at once") << QStringLiteral("x' \"$(touch PWNED)\"; touch PWNED #.deb");
}

void TestInstaller::packagePathReachesGdebiUnchanged()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QLatin1Char('/') + name;
    const Run run = runInstaller(path, fakeToolsEnv(dir.path()), dir.path());
    QCOMPARE(run.exitCode, 0);

    QCOMPARE(readAll(dir.filePath(QStringLiteral("gdebi.args"))),
             QByteArray("-n") + '\0' + QFile::encodeName(path) + '\0');
    QCOMPARE(readAll(dir.filePath(QStringLiteral("gdebi.env"))), QByteArray("noninteractive"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("PWNED"))));
    const QByteArray log = readAll(dir.filePath(QStringLiteral("tools.log")));
    QVERIFY2(log.startsWith("apt update\ngdebi -n "), log.constData());
    // gdebi's error output is merged into what the window reads.
    QVERIFY(run.output.contains("gdebi: a message on error output"));
}

void TestInstaller::exitStatusIsGdebis_data()
{
    QTest::addColumn<int>("aptStatus");
    QTest::addColumn<int>("gdebiStatus");
    QTest::newRow("both succeed") << 0 << 0;
    QTest::newRow("gdebi fails") << 0 << 3;
    // The index refresh failing (no network) does not stop the installation.
    QTest::newRow("apt fails") << 100 << 0;
}

void TestInstaller::exitStatusIsGdebis()
{
    QFETCH(int, aptStatus);
    QFETCH(int, gdebiStatus);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = fakeToolsEnv(dir.path());
    env.insert(QStringLiteral("FAKE_APT_STATUS"), QString::number(aptStatus));
    env.insert(QStringLiteral("FAKE_GDEBI_STATUS"), QString::number(gdebiStatus));
    const Run run = runInstaller(dir.filePath(QStringLiteral("p.deb")), env, dir.path());
    QCOMPARE(run.exitCode, gdebiStatus);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("gdebi.args"))));
}

// Installs the signed test package with the real gdebi and removes it again, when the tests
// run as root (it changes the system's package database; TORVEX_REAL_INSTALL_TEST=0 skips it).
void TestInstaller::realInstallOfSignedTestPackage()
{
    if (qgetenv("TORVEX_REAL_INSTALL_TEST") == "0")
        QSKIP("TORVEX_REAL_INSTALL_TEST=0");
    if (geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/gdebi")))
        QSKIP("needs root and the real gdebi");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeSignedPackage(dir.filePath(QStringLiteral("keys")), QStringLiteral("9.8-7")));

    // Only apt is replaced: refreshing the indexes would go to the network.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::link(QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/fakebin/apt"),
                        bin + QStringLiteral("/apt")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));

    const Run run = runInstaller(dir.filePath(QStringLiteral("keys/torvex-bp-9.8-7-i386.deb")), env,
                                 dir.path());
    const QByteArray installed = readAll(QStringLiteral("/opt/torvex-test/VERSION"));
    QProcess::execute(QStringLiteral("dpkg"),
                      {QStringLiteral("--purge"), QStringLiteral("torvex-test-pkg")});
    QVERIFY2(run.exitCode == 0, run.output.constData());
    QCOMPARE(installed, QByteArray("9.8-7\n"));
    QVERIFY(!QFile::exists(QStringLiteral("/opt/torvex-test/VERSION")));
}

QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"

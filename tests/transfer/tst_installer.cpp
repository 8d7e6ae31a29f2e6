/*
 * Checks how the installer is started and how its output is passed on. Some tests build
 * installerCommand() and run it in a QProcess with an environment of its own; others drive
 * InstallRun through its signals, with the environment of the test process. Fake apt and gdebi
 * programs placed first in PATH leave files in a temporary directory for the tests to compare.
 * Tests that change the process environment put it back before checking the run, because a failing
 * check returns from the function at once. The last test uses the real gdebi and dpkg and
 * therefore needs root.
 */
#include "common/runlog.h"
#include "support/signedpackage.h"
#include "transfer/installer.h"
#include "transfer/installrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// QTest runs the private slots as tests and calls a slot named with _data first, once, to fill the
// rows for the slot of the same name. The helpers below are plain static functions outside the
// slots section, so they are not taken for tests.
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
    void dpkgSettlesConfigurationFiles_data();
    void dpkgSettlesConfigurationFiles();
    void dpkgDefaultForceFlagsAreDpkgs();
    void installerGetsNoInput();
    void everyOutputLineReachesTheLog();
    void realInstallOfSignedTestPackage();

private:
    struct Run
    {
        // Stays -1 when the command did not start, crashed or ran out of time, a value that none
        // of the expected statuses equals, so such a run fails the comparison.
        int exitCode = -1;
        // Standard output only, read after a normal exit; it stays empty otherwise.
        QByteArray output;
    };
    static Run runInstaller(const QString &packagePath, const QProcessEnvironment &env,
                            const QString &workDir);
    static QProcessEnvironment fakeToolsEnv(const QString &dir);
    static QByteArray readAll(const QString &path);
    // Runs InstallRun on packagePath with the process's environment, as the window does;
    // false when it did not end within the time given.
    static bool runInstallRun(InstallRun &run, const QString &packagePath, int timeoutMs,
                              QStringList *lines);
    static void purge(const QString &name);
};

// A throwaway package of the real installation, purged before and after (also on failure).
static const QString realPackage = QStringLiteral("torvex-test-install");

// Neither the exit status nor a timeout is looked at, since the package may not be there to
// remove. The caller judges the outcome by whether the installed file still exists.
void TestInstaller::purge(const QString &name)
{
    QProcess p;
    // A question from a package script meets the end of input here instead of waiting at the
    // terminal.
    p.setStandardInputFile(QProcess::nullDevice());
    // What dpkg prints goes straight to the output of the test program, where it helps to explain
    // a purge that left the file behind.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("dpkg"), {QStringLiteral("--purge"), name});
    p.waitForFinished(120000);
}

// Appends the batches of cleaned lines to *lines as they arrive, so the caller can print what was
// received even when the result is false. False covers both a failed start and a timeout.
bool TestInstaller::runInstallRun(InstallRun &run, const QString &packagePath, int timeoutMs,
                                  QStringList *lines)
{
    // With run as the context object the connections end together with it. Output is read while
    // the process is still running, with false as the argument; the one read after the end passes
    // true.
    QObject::connect(&run, &InstallRun::outputReady, &run, [&run] { run.readOutput(false); });
    QObject::connect(&run, &InstallRun::lines, &run,
                     [lines](const QStringList &batch) { *lines += batch; });
    // The spy has to exist before start(), or an end signalled during start() would go unrecorded.
    QSignalSpy finished(&run, &InstallRun::finished);
    if (!run.start(packagePath))
        return false;
    // wait() looks for a new signal only, so a run that is already over must be recognised first;
    // otherwise the full timeout would pass and a finished run would count as a failure. While
    // waiting, wait() runs the event loop that delivers outputReady.
    if (!run.isFinished() && !finished.wait(timeoutMs))
        return false;
    // This read comes after the end, so that text not yet picked up through outputReady, such as a
    // last line without its break, can still reach the lines.
    run.readOutput(true);
    return true;
}

// A file that cannot be opened and an empty file give the same empty result. Where the difference
// matters, the tests ask QFile::exists().
QByteArray TestInstaller::readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts from the environment of the test process and changes only what the fakes need. All the
// files they write go into dir, which belongs to a single test row, so rows do not see each
// other's traces.
QProcessEnvironment TestInstaller::fakeToolsEnv(const QString &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The fakes must come first in PATH to be found before the real programs. The rest of PATH is
    // kept because the shell and the tools that the fakes call are still looked up there.
    env.insert(QStringLiteral("PATH"), QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/fakebin:") +
                                           env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("FAKE_GDEBI_ARGS_FILE"), dir + QStringLiteral("/gdebi.args"));
    env.insert(QStringLiteral("FAKE_GDEBI_ENV_FILE"), dir + QStringLiteral("/gdebi.env"));
    env.insert(QStringLiteral("FAKE_TOOLS_LOG"), dir + QStringLiteral("/tools.log"));
    // Removed so that a "noninteractive" seen by gdebi can only come from the installer command,
    // not from the machine that runs the tests.
    env.remove(QStringLiteral("DEBIAN_FRONTEND"));
    return env;
}

// Runs the command exactly as installerCommand() returns it: program, arguments and environment.
// The channels stay separate, so error output shows up in Run::output only if the command itself
// redirects it.
TestInstaller::Run TestInstaller::runInstaller(const QString &packagePath,
                                               const QProcessEnvironment &env,
                                               const QString &workDir)
{
    const InstallerCommand cmd = installerCommand(packagePath, env);
    QProcess p;
    p.setProcessEnvironment(cmd.environment);
    p.setStandardInputFile(QProcess::nullDevice());
    // A file created through a relative name by a misread package path lands in this directory,
    // where the caller looks for it.
    p.setWorkingDirectory(workDir);
    p.start(cmd.program, cmd.arguments);
    Run run;
    // waitForFinished() is also false when the program could not be started; a crash is told apart
    // by exitStatus(), as exitCode() means nothing then.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.output = p.readAllStandardOutput();
    return run;
}

// The rows fix these rules: a carriage return becomes a line feed, two breaks with nothing or only
// spaces between them become one, and white space at both ends goes. The input is one logged line,
// the result is what the page shows.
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
    // The two breaks are adjacent, with no blanks between them, and still count as one pair.
    QTest::newRow("doubled carriage return") << QStringLiteral("a\r\rb") << QStringLiteral("a\nb");
    QTest::newRow("blank line between") << QStringLiteral("a\r   \rb") << QStringLiteral("a\nb");
    // One pass from left to right: matches do not overlap, so three breaks leave two.
    QTest::newRow("run of three breaks") << QStringLiteral("a\r\r\rb") << QStringLiteral("a\n\nb");
    // The first and second break form one pair, the third and fourth another, which leaves two
    // line feeds.
    QTest::newRow("run of four breaks") << QStringLiteral("a\r\r\r\rb") << QStringLiteral("a\n\nb");
    QTest::newRow("line feeds as carriage returns")
        << QStringLiteral("a\n   \nb\n") << QStringLiteral("a\nb");
    // Only spaces may stand between two breaks that are merged. A tab keeps both breaks and is
    // itself kept, although tabs at the ends are removed, as the next row shows.
    QTest::newRow("tabs are not blanks")
        << QStringLiteral("a\r\t\rb") << QStringLiteral("a\n\t\nb");
    QTest::newRow("outer white space") << QStringLiteral("  \t x y \t ") << QStringLiteral("x y");
    // Nothing is left after trimming. QCOMPARE treats a null and an empty QString as equal, so the
    // rows do not fix which of the two comes back.
    QTest::newRow("only blanks") << QStringLiteral("     ") << QString();
    QTest::newRow("only carriage returns") << QStringLiteral("\r\r") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestInstaller::cleanInstallerLine()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    // The leading :: picks the free function; without it the name would mean this test slot, which
    // takes no argument.
    QCOMPARE(::cleanInstallerLine(line), shown);
}

// Names that a shell would split, expand or run if the path were pasted into the command text.
// Those with "touch PWNED" would leave a file of that name behind, which the test looks for.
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
    // Contains both kinds of quotes, so it would break out of a path wrapped in either kind, and
    // ends in a # that would turn the rest into a comment.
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

    // Each argument is followed by a NUL byte, which no path can contain, so a name with blanks or
    // a line break cannot be mistaken for two arguments. Comparing the whole file also rules out
    // extra arguments.
    QCOMPARE(readAll(dir.filePath(QStringLiteral("gdebi.args"))),
             QByteArray("-n") + '\0' + QFile::encodeName(path) + '\0');
    QCOMPARE(readAll(dir.filePath(QStringLiteral("gdebi.env"))), QByteArray("noninteractive"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("PWNED"))));
    const QByteArray log = readAll(dir.filePath(QStringLiteral("tools.log")));
    // Fixes the order, apt first and then gdebi. Only the start is compared, as the path that
    // follows may itself hold a line break.
    QVERIFY2(log.startsWith("apt update\ngdebi -n "), log.constData());
    // gdebi's error output is merged into what the window reads.
    QVERIFY(run.output.contains("gdebi: a message on error output"));
}

// The expected status is gdebi's in each row. In the last one apt ends with 100 and gdebi with 0,
// so the command must end with 0.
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
    // A status of 0 alone would not show that gdebi ran; its arguments file does.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("gdebi.args"))));
}

// An unset DPKG_FORCE and one set to nothing are different cases: the first gets dpkg's defaults
// written out before confdef and confold, the second only those two. A value that is already there
// keeps its flags and their order, and a flag that is present is not added again.
void TestInstaller::dpkgSettlesConfigurationFiles_data()
{
    QTest::addColumn<bool>("set"); // DPKG_FORCE is in the updater's environment
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("installer");
    const QString defaults = dpkgDefaultForceFlags();
    QTest::newRow("not set: dpkg's defaults kept")
        << false << QString() << defaults + QStringLiteral(",confdef,confold");
    QTest::newRow("set by the till")
        << true << QStringLiteral("overwrite") << QStringLiteral("overwrite,confdef,confold");
    QTest::newRow("set empty: no flags but ours")
        << true << QString() << QStringLiteral("confdef,confold");
    QTest::newRow("already there") << true << QStringLiteral("confold,downgrade,confdef")
                                   << QStringLiteral("confold,downgrade,confdef");
}

// Every dpkg below the installer answers a configuration-file question itself, through the
// environment: gdebi runs dpkg without apt's configuration, and the command line stays as it
// is.
void TestInstaller::dpkgSettlesConfigurationFiles()
{
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QString, installer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = fakeToolsEnv(dir.path());
    // Taken out first, so that a value on the machine running the tests cannot turn the "not set"
    // row into another case.
    env.remove(QStringLiteral("DPKG_FORCE"));
    if (set)
        env.insert(QStringLiteral("DPKG_FORCE"), value);
    const QString forceFile = dir.filePath(QStringLiteral("dpkg-force"));
    env.insert(QStringLiteral("FAKE_GDEBI_DPKG_FORCE_FILE"), forceFile);

    const InstallerCommand cmd = installerCommand(dir.filePath(QStringLiteral("p.deb")), env);
    // Checks the environment as it was built; the comparison at the end of the test checks what
    // arrived at gdebi through the shell.
    QCOMPARE(cmd.environment.value(QStringLiteral("DPKG_FORCE")), installer);
    QCOMPARE(cmd.environment.value(QStringLiteral("FAKE_GDEBI_DPKG_FORCE_FILE")), forceFile);
    // The path appears in the script only as "$1", so this text is the same for every package. The
    // semicolon lets gdebi run whatever apt returned, and gdebi, being last, gives the shell its
    // exit status.
    QCOMPARE(cmd.arguments.at(1),
             QStringLiteral("apt update ; DEBIAN_FRONTEND=noninteractive gdebi -n \"$1\" 2>&1"));
    const Run run = runInstaller(dir.filePath(QStringLiteral("p.deb")), env, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(readAll(forceFile)), installer);
}

// A DPKG_FORCE that the updater sets replaces dpkg's own defaults, so it names them again:
// they must be the ones this dpkg enables by itself.
void TestInstaller::dpkgDefaultForceFlagsAreDpkgs()
{
    QProcess p;
    p.start(QStringLiteral("dpkg"), {QStringLiteral("--force-help")});
    QVERIFY(p.waitForFinished(30000));
    QStringList defaults;
    // Takes the second word of the lines that begin with the mark [*]. A line such as "  [*] name
    // text" is reduced to single blanks and split into "[*]", "name" and "text", which yields
    // "name"; other lines are passed over.
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() > 1 && words.at(0) == "[*]")
            defaults << QString::fromLatin1(words.at(1));
    }
    QVERIFY(!defaults.isEmpty());
    // The lists are compared in order, so the flags must also stand in the sequence in which dpkg
    // prints them.
    QCOMPARE(dpkgDefaultForceFlags().split(QLatin1Char(',')), defaults);
}

// A question asked on standard input meets its end at once instead of waiting for an answer
// nobody can give.
void TestInstaller::installerGetsNoInput()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // InstallRun is given no environment, so the fakes have to be put into that of the test
    // process itself.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + oldPath);
    qputenv("FAKE_GDEBI_READ_INPUT", "1");
    InstallRun run;
    QStringList lines;
    // An installer left waiting for input would use up the 20 seconds and give false here.
    const bool ended = runInstallRun(run, dir.filePath(QStringLiteral("p.deb")), 20000, &lines);
    qputenv("PATH", oldPath);
    qunsetenv("FAKE_GDEBI_READ_INPUT");
    QVERIFY2(ended, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(run.result().succeeded);
    QVERIFY2(lines.contains(QStringLiteral("gdebi input: end")),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

// The technician reads in the log what the installer printed: every line whole and in order,
// blank ones too, also one that arrived in two reads and a last one without its line break;
// the page gets the same lines cleaned, blank ones left out.
void TestInstaller::everyOutputLineReachesTheLog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString before = dir.filePath(QStringLiteral("before.out"));
    const QString after = dir.filePath(QStringLiteral("after.out"));
    QFile out(before);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // One case per line: progress ending in a carriage return, an empty line, leading blanks with
    // an escape character, and a line with a two-byte UTF-8 letter that stops without a break.
    out.write("Unpacking x ... 10%\r50%\r\n\n  Setting up x \x1b[1m\n"
              "caff\xc3\xa8 split ");
    out.close();
    QFile rest(after);
    QVERIFY(rest.open(QIODevice::WriteOnly));
    // Completes the line begun in the first file, then adds one that has no break at its end.
    rest.write("in two reads\nlast without a break");
    rest.close();
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray(TORVEX_SOURCE_DIR "/tests/support/fakebin:") + oldPath);
    qputenv("FAKE_GDEBI_OUTPUT", before.toLocal8Bit());
    qputenv("FAKE_GDEBI_OUTPUT_AFTER", after.toLocal8Bit());
    qputenv("FAKE_GDEBI_SLEEP", "1"); // the two parts of the split line come apart
    const QString logPath = dir.filePath(QStringLiteral("run.log"));
    QStringList lines;
    bool ended = false;
    {
        // The inner block ends the log's life before the file is read. The two qDebug() lines mark
        // the bounds: every installer line must lie between them, so all of them are logged by the
        // time runInstallRun() returns.
        RunLog log(logPath);
        qDebug("before the installer");
        InstallRun run;
        ended = runInstallRun(run, dir.filePath(QStringLiteral("p.deb")), 20000, &lines);
        qDebug("after the installer");
    }
    qputenv("PATH", oldPath);
    qunsetenv("FAKE_GDEBI_OUTPUT");
    qunsetenv("FAKE_GDEBI_OUTPUT_AFTER");
    qunsetenv("FAKE_GDEBI_SLEEP");
    QVERIFY(ended);

    QStringList logged;
    for (const QByteArray &line : readAll(logPath).split('\n')) {
        // Finds the second blank and keeps what follows it. Where there is no blank, as in the
        // empty piece after the last line feed, both searches give -1 and mid(0) keeps the whole
        // piece, which the filter below then drops.
        const qsizetype at = line.indexOf(' ', line.indexOf(' ') + 1); // after the time
        const QString message = QString::fromUtf8(line.mid(at + 1));
        if (message.startsWith(QLatin1String("Process response: ")) ||
            message.contains(QLatin1String(" the installer")))
            logged << message;
    }
    // In the log a carriage return becomes a blank, so "10%\r50%\r" reads "10% 50% " with the last
    // blank kept, and the escape character is written out as \x1b. Blank lines leave the bare
    // prefix. The responses before "Unpacking" are in neither file written above; they come from
    // the step before gdebi.
    QCOMPARE(logged, QStringList({QStringLiteral("before the installer"),
                                  QStringLiteral("Process response: Reading package lists... "
                                                 "10% 20% 100%"),
                                  QStringLiteral("Process response: "),
                                  QStringLiteral("Process response: All packages are up to date."),
                                  QStringLiteral("Process response: Unpacking x ... 10% 50% "),
                                  QStringLiteral("Process response: "),
                                  QStringLiteral("Process response:   Setting up x \\x1b[1m"),
                                  QStringLiteral("Process response: caff\u00e8 split in two reads"),
                                  QStringLiteral("Process response: last without a break"),
                                  QStringLiteral("after the installer")}));
    // The page gets line feeds for carriage returns, trimmed ends and the escape character as it
    // came. The two blank lines are missing, which is why there are six entries here against eight
    // responses in the log.
    QCOMPARE(lines, QStringList({QStringLiteral("Reading package lists... 10%\n20%\n100%"),
                                 QStringLiteral("All packages are up to date."),
                                 QStringLiteral("Unpacking x ... 10%\n50%"),
                                 QStringLiteral("Setting up x \x1b[1m"),
                                 QStringLiteral("caff\u00e8 split in two reads"),
                                 QStringLiteral("last without a break")}));
}

// Installs a signed throwaway package with the real gdebi and dpkg through InstallRun, as the
// window does, and purges it again, when the tests run as root (it changes the system's
// package database; TORVEX_REAL_INSTALL_TEST=0 skips it).
void TestInstaller::realInstallOfSignedTestPackage()
{
    // Only the exact value 0 skips the test; an unset variable reads as empty and lets it go on.
    if (qgetenv("TORVEX_REAL_INSTALL_TEST") == "0")
        QSKIP("TORVEX_REAL_INSTALL_TEST=0");
    if (geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/gdebi")))
        QSKIP("needs root and the real gdebi");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The package gets a name of its own in place of the helper's default, so purging it cannot
    // touch a package of another name.
    QVERIFY(makeSignedPackage(dir.filePath(QStringLiteral("keys")), QStringLiteral("9.8-7"),
                              realPackage));
    const QString installedFile =
        QStringLiteral("/opt/") + realPackage + QStringLiteral("/VERSION");
    // Clears what an interrupted earlier run may have left; otherwise an old file could pass for
    // the result of this installation.
    purge(realPackage);
    QVERIFY(!QFile::exists(installedFile));

    // Only apt is replaced: refreshing the indexes would go to the network.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    // This directory holds the link to the fake apt and nothing else, so gdebi and dpkg are still
    // found further along PATH.
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::link(QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/fakebin/apt"),
                        bin + QStringLiteral("/apt")));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    InstallRun run;
    QStringList lines;
    const bool ended = runInstallRun(
        run, dir.filePath(QStringLiteral("keys/torvex-bp-9.8-7-i386.deb")), 120000, &lines);
    qputenv("PATH", oldPath);
    // Read before the purge removes it, and purged before the checks, so that a failing check does
    // not leave the package installed.
    const QByteArray installed = readAll(installedFile);
    purge(realPackage);
    QVERIFY2(ended && run.result().succeeded, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(installed, QByteArray("9.8-7\n"));
    QVERIFY(!QFile::exists(installedFile));
}

// Creates a QCoreApplication, enough for the event loop that QSignalSpy::wait() needs, and so
// requires no display.
QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"

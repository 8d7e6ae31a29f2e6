// A second user on the till, and a file system that gives out: whatever a local user plants at
// the program's fixed names in the shared temporary directory (a link to a file of root's, a
// second name of such a file, a file of their own, a pipe) is never written through and never
// read, and an ini rewrite that fails half-way leaves the old ini whole. All through the real
// program, started as the till's start-up does it in critical mode.

#include "faulttest.h"

#include "support/testdb.h"

#include <QDir>
#include <QElapsedTimer>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString database = QStringLiteral("tvx_faults_local");
constexpr uid_t otherUser = 65534; // nobody
const QByteArray precious = "precious, not to be touched\n";

struct Run
{
    bool ended = false;
    int exitCode = -1;
    QByteArray errors;
};

// Puts `what` at path: "symlink" or "hard link" to target, "file of another user" holding
// content, "fifo".
bool plant(const QString &what, const QString &path, const QString &target,
           const QByteArray &content)
{
    const QByteArray name = QFile::encodeName(path);
    if (what == QLatin1String("symlink"))
        return QFile::link(target, path);
    if (what == QLatin1String("hard link"))
        return ::link(QFile::encodeName(target).constData(), name.constData()) == 0;
    if (what == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0666) == 0;
    if (what == QLatin1String("file of another user"))
        return writeFile(path, content) && ::chown(name.constData(), otherUser, otherUser) == 0;
    return false;
}

bool needsRoot(const QString &what)
{
    return what == QLatin1String("file of another user");
}

// A regular file of this user with no other name.
bool isOwnFile(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid() && st.st_nlink == 1;
}

} // namespace

class TestFaultLocal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void plantedAtWrittenName_data();
    void plantedAtWrittenName();
    void serverAddressFile_data();
    void serverAddressFile();
    void iniRewriteFailsHalfWay_data();
    void iniRewriteFailsHalfWay();

private:
    // Runs the real program in critical mode in till; fileSizeLimit > 0 limits the size of
    // the files it writes.
    Run run(TillDir &till, const QByteArray &ini, rlim_t fileSizeLimit = 0);
    void clearTmp();

    TestHttpServer m_server; // the default update host
    TestHttpServer m_named;  // the host a planted or stale address file names
    QTemporaryDir m_work;
};

void TestFaultLocal::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(m_named.isRunning());
    QVERIFY(QFile::exists(QStringLiteral(TORVEX_EXE)));
    const QString conf = m_work.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, "[update]\ndefault_host=" + m_server.hostAndPort().toUtf8() +
                                "\nstall_timeout_s=2\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
    for (const TestHttpServer *server : {&m_server, &m_named}) {
        QVERIFY(server->put(releasePath, Pages::releaseInfo({QStringLiteral("3.13-1")})));
        QVERIFY(server->put(listPath, Faults::twoVersions(*server)));
    }
    if (!TestDb::available())
        QSKIP("the private MariaDB is not running");
    QVERIFY(TestDb::createDatabase(database));
}

void TestFaultLocal::init()
{
    clearTmp();
}

void TestFaultLocal::clearTmp()
{
    const QDir tmp(FixedPaths::tmpDir());
    for (const QString &name :
         tmp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        QFile::remove(tmp.filePath(name));
}

Run TestFaultLocal::run(TillDir &till, const QByteArray &ini, rlim_t fileSizeLimit)
{
    Run result;
    if (!writeFile(till.filePath(QStringLiteral("torvexdb.ini")), ini))
        return result;
    QProcess program;
    if (fileSizeLimit > 0) {
        program.setChildProcessModifier([fileSizeLimit] {
            // A write past the limit then fails with EFBIG instead of killing the program.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    till.startCriticalRun(program, TestDb::port(), true);
    if (!program.waitForStarted(10000))
        return result;
    result.ended = program.waitForFinished(30000);
    if (!result.ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    result.errors = program.readAllStandardError();
    if (result.ended && program.exitStatus() == QProcess::NormalExit)
        result.exitCode = program.exitCode();
    return result;
}

void TestFaultLocal::plantedAtWrittenName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("planted");
    const struct
    {
        const char *name;
        QString path;
    } files[] = {{"host id", FixedPaths::hostIdFile()},
                 {"release information", FixedPaths::releaseInfoFile()},
                 {"update list", FixedPaths::updateListFile()}};
    for (const auto &f : files) {
        for (const char *what : {"symlink", "hard link", "file of another user", "fifo"}) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1: %2").arg(QLatin1String(f.name), QLatin1String(what))))
                << f.path << QString::fromLatin1(what);
        }
    }
}

// A name the program writes: the planted entry is replaced by a new file of the program's
// own, and the file it pointed to, or was a second name of, is left as it was.
void TestFaultLocal::plantedAtWrittenName()
{
    QFETCH(QString, file);
    QFETCH(QString, planted);
    if (needsRoot(planted) && ::geteuid() != 0)
        QSKIP("a file of another user can only be planted as root");
    const QString victim = m_work.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, precious));
    QVERIFY(plant(planted, file, victim, "planted\n"));

    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    const int before = m_server.requests().size();
    const Run r = run(till, TestDb::iniFor(database));
    QVERIFY2(r.ended, "the program did not end");
    QCOMPARE(r.exitCode, 0); // nothing critical pending: the check ran to its end
    QCOMPARE(m_server.requests().size() - before, 3); // the index (none), the two pages

    QCOMPARE(readFile(victim), precious);
    QVERIFY(isOwnFile(file));
    QByteArray expected = "7\n"; // the host id the start-up forces
    if (file == FixedPaths::releaseInfoFile())
        expected = Pages::releaseInfo({QStringLiteral("3.13-1")});
    else if (file == FixedPaths::updateListFile())
        expected = Faults::twoVersions(m_server);
    QCOMPARE(readFile(file), expected);
}

void TestFaultLocal::serverAddressFile_data()
{
    QTest::addColumn<QString>("before");   // what stands at the name before the run
    QTest::addColumn<QString>("script");   // what the network script leaves there
    QTest::addColumn<bool>("namedServer"); // the file's server is asked, not the default

    const QString none;
    QTest::newRow("the script's own file") << none << QStringLiteral("writes") << true;
    QTest::newRow("a stale file of ours, the script writes nothing")
        << QStringLiteral("own file") << none << false;
    QTest::newRow("a link planted before, the script writes nothing")
        << QStringLiteral("symlink") << none << false;
    QTest::newRow("a file of another user planted before, the script writes nothing")
        << QStringLiteral("file of another user") << none << false;
    QTest::newRow("a link where the script's file would be")
        << none << QStringLiteral("symlink") << false;
    QTest::newRow("a second name of a file of ours where the script's file would be")
        << none << QStringLiteral("hard link") << false;
    QTest::newRow("the script's file then owned by another user")
        << none << QStringLiteral("file of another user") << false;
}

// The name the program reads: only a file the network script wrote in this run, as the
// program's own user, names the server.
void TestFaultLocal::serverAddressFile()
{
    QFETCH(QString, before);
    QFETCH(QString, script);
    QFETCH(bool, namedServer);
    if ((needsRoot(before) || needsRoot(script)) && ::geteuid() != 0)
        QSKIP("a file of another user can only be planted as root");

    const QByteArray named = m_named.hostAndPort().toUtf8() + "\n";
    const QString file = FixedPaths::serverAddressFile();
    // A file of root's that happens to hold a host name: what a link would make the program
    // read.
    const QString victim = m_work.filePath(QStringLiteral("hosts-of-root"));
    QVERIFY(writeFile(victim, named));
    if (before == QLatin1String("own file"))
        QVERIFY(writeFile(file, named));
    else if (!before.isEmpty())
        QVERIFY(plant(before, file, victim, named));

    TillDir till;
    // The product's script as a local user would race it: it leaves the file, or what a local
    // user made of it, and reports the network up.
    QByteArray body = "#!/bin/sh\naddr=\"" + QFile::encodeName(file) + "\"\n";
    if (script == QLatin1String("writes")) {
        body += "printf '%s\\n' '" + m_named.hostAndPort().toUtf8() + "' > \"$addr\"\n";
    } else if (script == QLatin1String("symlink")) {
        body += "ln -s '" + QFile::encodeName(victim) + "' \"$addr\"\n";
    } else if (script == QLatin1String("hard link")) {
        body += "ln '" + QFile::encodeName(victim) + "' \"$addr\"\n";
    } else if (script == QLatin1String("file of another user")) {
        body += "printf '%s\\n' '" + m_named.hostAndPort().toUtf8() + "' > \"$addr\"\n" + "chown " +
                QByteArray::number(otherUser) + " \"$addr\"\n";
    }
    body += "exit 0\n";
    QVERIFY(writeFile(till.filePath(QStringLiteral("systools/get_corvana_vpn_addr")), body, true));

    const int defaultBefore = m_server.requests().size();
    const int namedBefore = m_named.requests().size();
    const Run r = run(till, TestDb::iniFor(database));
    QVERIFY2(r.ended, "the program did not end");
    QCOMPARE(r.exitCode, 0);
    const TestHttpServer &asked = namedServer ? m_named : m_server;
    QVERIFY2(r.errors.contains("Corvana intranet @ " + asked.hostAndPort().toUtf8() + "\n"),
             r.errors.constData());
    // The index (none published), the release information and the list.
    QCOMPARE(m_server.requests().size() - defaultBefore, namedServer ? 0 : 3);
    QCOMPARE(m_named.requests().size() - namedBefore, namedServer ? 3 : 0);
    QCOMPARE(readFile(victim), named);
    if (script.isEmpty()) // what stood there before the run is gone
        QVERIFY(!QFileInfo::exists(file) && !QFileInfo(file).isSymLink());
}

void TestFaultLocal::iniRewriteFailsHalfWay_data()
{
    QTest::addColumn<int>("fileSizeLimit"); // 0: none
    QTest::addColumn<bool>("rewritten");
    // The control: with room to write, the ini is rewritten in the canonical form.
    QTest::newRow("room to write") << 0 << true;
    // The new ini is longer than the limit: its writing starts and fails part-way.
    QTest::newRow("the file system gives out half-way") << 24 << false;
}

// After connecting, the program rewrites the ini in its canonical form. A rewrite that fails
// part-way through must leave the operator's ini as it was, whole, and no temporary file.
void TestFaultLocal::iniRewriteFailsHalfWay()
{
    QFETCH(int, fileSizeLimit);
    QFETCH(bool, rewritten);
    const QByteArray canonical = TestDb::iniFor(database);
    QVERIFY(canonical.size() > 2 * fileSizeLimit);
    // The operator's own spelling and a note of theirs: the rewrite would change both.
    const QByteArray old = QByteArray(canonical).replace("Driver=", "driver=") + "# cassa 2\n";

    TillDir till;
    till.setNetwork(0, m_server.hostAndPort().toUtf8() + "\n");
    const Run r = run(till, old, rlim_t(fileSizeLimit));
    QVERIFY2(r.ended, "the program did not end");
    QVERIFY2(r.errors.contains("DB successfully opened"), r.errors.constData());
    QCOMPARE(readFile(till.filePath(QStringLiteral("torvexdb.ini"))), rewritten ? canonical : old);
    const QStringList left =
        QDir(till.path()).entryList({QStringLiteral("torvexdb*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList{QStringLiteral("torvexdb.ini")});
}

QTEST_MAIN(TestFaultLocal)
#include "tst_faultlocal.moc"

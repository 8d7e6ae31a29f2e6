// Every script in scripts/ behaves like a tool: --help tells what it does and exits 0,
// an unknown argument is refused with a message and exit status 2, and neither runs the
// script's job. The table is the folder itself, so a script added later is checked too.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString scriptsDir = QStringLiteral(TORVEX_SOURCE_DIR "/scripts");

// What a script's job would call first; each stub only notes that it was called.
const char *const stubbed[] = {
    "apt-get",  "sudo",     "cmake",   "ctest",    "make",    "mariadbd",      "mariadb-install-db",
    "mariadb",  "lighttpd", "Xvfb",    "xvfb-run", "convert", "gpg",           "debsigs",
    "dpkg-deb", "clang",    "clang++", "xdotool",  "setpriv", "debsig-verify",
};

QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(QDir(dir).relativeFilePath(path),
                     f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<dir>"));
    }
    return files;
}

} // namespace

class TestScripts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void behavesLikeATool_data();
    void behavesLikeATool();
};

void TestScripts::behavesLikeATool_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("exitCode");

    const QStringList names = QDir(scriptsDir).entryList(QDir::Files, QDir::Name);
    QVERIFY(names.size() >= 10);
    for (const QString &name : names) {
        QTest::newRow(qPrintable(name + QStringLiteral(" --help")))
            << name << QStringLiteral("--help") << 0;
        QTest::newRow(qPrintable(name + QStringLiteral(" unknown option")))
            << name << QStringLiteral("--no-such-option") << 2;
    }
}

void TestScripts::behavesLikeATool()
{
    QFETCH(QString, script);
    QFETCH(QString, argument);
    QFETCH(int, exitCode);

    QVERIFY2(QFileInfo(scriptsDir + QLatin1Char('/') + script).isExecutable(), "not executable");

    // A copy of the scripts in a tree of their own: whatever the job would make or change
    // there shows, and the repository stays untouched.
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("repo"));
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    const QString calls = tmp.filePath(QStringLiteral("calls.log"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/scripts")) && QDir().mkpath(bin));
    for (const QString &name : QDir(scriptsDir).entryList(QDir::Files))
        QVERIFY(QFile::copy(scriptsDir + QLatin1Char('/') + name,
                            root + QStringLiteral("/scripts/") + name));
    for (const char *tool : stubbed) {
        QFile stub(bin + QLatin1Char('/') + QString::fromLatin1(tool));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\necho \"$(basename \"$0\") $*\" >>'" + calls.toUtf8() +
                   "'\nexit 1\n");
        stub.close();
        QVERIFY(stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner));
    }
    const QMap<QString, QByteArray> before = snapshot(root);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(root);
    p.start(root + QStringLiteral("/scripts/") + script, {argument});
    QVERIFY(p.waitForStarted());
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        QFAIL("still running after 30 s: it went on with its job");
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == exitCode,
             qPrintable(QStringLiteral("exit %1\n").arg(p.exitCode()) + out + err));
    if (exitCode == 0) {
        // What it does, and its arguments: more than a line.
        QVERIFY2(out.trimmed().count(QLatin1Char('\n')) >= 1, qPrintable(out));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    } else {
        QVERIFY2(err.contains(argument) || err.contains(QStringLiteral("usage")), qPrintable(err));
        QVERIFY2(out.isEmpty(), qPrintable(out));
    }
    QVERIFY2(!QFile::exists(calls), qPrintable(QStringLiteral("ran: ") + [&] {
        QFile f(calls);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }()));
    QCOMPARE(snapshot(root), before);
}

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"

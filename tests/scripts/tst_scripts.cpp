// Every script in scripts/ behaves like a tool: --help tells what it does and exits 0,
// an unknown argument is refused with a message and exit status 2, and neither runs the
// script's job. The table is the folder itself, so a script added later is checked too.
// The update server that scripts/serve runs (the real lighttpd) follows no symbolic link,
// drops clients that hold a connection without sending, and answers what a resumed
// download needs.

#include "support/servedtree.h"
#include "support/toolrun.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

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

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Answer
{
    int status = 0;                       // 0: no answer
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

Answer parseAnswer(const QByteArray &raw)
{
    Answer a;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return a;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    a.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            a.headers.insert(lines[i].left(colon).trimmed().toLower(),
                             lines[i].mid(colon + 1).trimmed());
    }
    a.body = raw.mid(end + 4);
    return a;
}

// One GET over a connection of its own, as a till sends it, read to the server's close.
Answer get(int port, const QByteArray &target, const QList<QByteArray> &headers = {},
           const QHostAddress &host = QHostAddress(QHostAddress::LocalHost))
{
    QTcpSocket s;
    s.connectToHost(host, quint16(port));
    if (!s.waitForConnected(5000))
        return {};
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const QByteArray &h : headers)
        request += h + "\r\n";
    s.write(request + "\r\n");
    QByteArray raw;
    QElapsedTimer t;
    t.start();
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000) {
        s.waitForReadyRead(500);
        raw += s.readAll();
    }
    raw += s.readAll();
    return parseAnswer(raw);
}

// Everything the access logs of folder hold, the rotated and compressed ones included.
QByteArray accessLogs(const QString &folder)
{
    QByteArray all;
    for (const QFileInfo &f :
         QDir(folder).entryInfoList({QStringLiteral("access*")}, QDir::Files)) {
        if (f.fileName().endsWith(QLatin1String(".gz"))) {
            QProcess gunzip;
            gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), f.filePath()});
            gunzip.waitForFinished(10000);
            all += gunzip.readAllStandardOutput();
        } else {
            QFile log(f.filePath());
            if (log.open(QIODevice::ReadOnly))
                all += log.readAll();
        }
    }
    return all;
}

// A clear-signed index as scripts/publish writes it, with fields after the digests; the report
// checks no signature, so the block only has to be there.
QByteArray signedIndex(const QByteArray &fields)
{
    return "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\n"
           "Torvex-Index: 1\nSerial: 1797657056\nPublished: 2026-12-19T05:10:56Z\n"
           "Valid-Until: 2026-12-26T05:10:56Z\nSHA256:\n"
           " 5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03 6 "
           "/download/torvex/torvex_release.info\n" +
           fields +
           "-----BEGIN PGP SIGNATURE-----\n\niQEzBAEBCgAdFiEEexample=\n"
           "-----END PGP SIGNATURE-----\n";
}

const QByteArray threeRollouts =
    "Rollout-1: 3.13-1 2026-12-19T05:10:56Z linear 0@0,100@432000\n"
    "Rollout-2: 3.14-0 2026-12-19T05:10:56Z steps 10@0,50@172800,100@432000 halted-at 50 "
    "2026-12-20T02:00:00Z\n"
    "Rollout-3: 3.14-1 2026-12-19T05:10:56Z steps 100@0 immediate\n";

} // namespace

class TestScripts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void behavesLikeATool_data();
    void behavesLikeATool();
    void noSymbolicLinkFollowed_data();
    void noSymbolicLinkFollowed();
    void silentClientDropped_data();
    void silentClientDropped();
    void resumeValidators_data();
    void resumeValidators();
    void accessLogKept();
    void listensWhereTold();
    void fleetReportAcrossShops_data();
    void fleetReportAcrossShops();
    void fleetReportRolloutsAgainstPlan();
    void fleetReportRefusesWhatIsNoIndex_data();
    void fleetReportRefusesWhatIsNoIndex();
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

void TestScripts::noSymbolicLinkFollowed_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("rootThroughLink"); // the tree named to scripts/serve by a link
    QTest::addColumn<int>("status");

    const QByteArray package = "/pkgs/torvex-bp-1.0-1-i386.deb";
    for (const bool viaLink : {false, true}) {
        const char *how = viaLink ? ", tree named through a link" : "";
        QTest::newRow(qPrintable(QStringLiteral("a package%1").arg(QLatin1String(how))))
            << package << viaLink << 200;
        QTest::newRow(qPrintable(QStringLiteral("link to / inside%1").arg(QLatin1String(how))))
            << QByteArray("/pkgs/rootlink/etc/passwd") << viaLink << 403;
        QTest::newRow(
            qPrintable(QStringLiteral("link to a file outside%1").arg(QLatin1String(how))))
            << QByteArray("/pkgs/outside.txt") << viaLink << 403;
        QTest::newRow(
            qPrintable(QStringLiteral("link to a package inside%1").arg(QLatin1String(how))))
            << QByteArray("/pkgs/link.deb") << viaLink << 403;
        QTest::newRow(
            qPrintable(QStringLiteral("link to its own folder%1").arg(QLatin1String(how))))
            << QByteArray("/pkgs/here/torvex-bp-1.0-1-i386.deb") << viaLink << 403;
    }
}

// Whoever can make a link in the tree, or made one by mistake, opens nothing beyond the
// published files.
void TestScripts::noSymbolicLinkFollowed()
{
    QFETCH(QByteArray, target);
    QFETCH(bool, rootThroughLink);
    QFETCH(int, status);

    QTemporaryDir tmp;
    const QString tree = tmp.filePath(QStringLiteral("tree"));
    const QByteArray package = "package bytes\n";
    QVERIFY(writeFile(tree + QStringLiteral("/pkgs/torvex-bp-1.0-1-i386.deb"), package));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("secret.txt")), "outside the tree\n"));
    QVERIFY(QFile::link(QStringLiteral("/"), tree + QStringLiteral("/pkgs/rootlink")));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("secret.txt")),
                        tree + QStringLiteral("/pkgs/outside.txt")));
    QVERIFY(QFile::link(QStringLiteral("torvex-bp-1.0-1-i386.deb"),
                        tree + QStringLiteral("/pkgs/link.deb")));
    QVERIFY(QFile::link(QStringLiteral("."), tree + QStringLiteral("/pkgs/here")));
    const QString named = tmp.filePath(QStringLiteral("named"));
    QVERIFY(QFile::link(tree, named));

    ServedTree server(rootThroughLink ? named : tree);
    QVERIFY2(server.isRunning(), "scripts/serve did not start");
    const Answer a = get(server.port(), target);
    QCOMPARE(a.status, status);
    if (status == 200)
        QCOMPARE(a.body, package);
    else
        QVERIFY2(!a.body.contains("root:") && !a.body.contains("outside the tree") &&
                     !a.body.contains(package),
                 a.body.constData());
}

void TestScripts::silentClientDropped_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // sent 2 s apart
    QTest::addColumn<bool>("dropped");             // else answered 200 at the end

    QTest::newRow("connects and sends nothing") << QList<QByteArray>{} << true;
    QTest::newRow("half a header, then silent")
        << QList<QByteArray>{"GET /download/torvex/torvex_updates.php HTTP/1.1\r\nHo"} << true;
    QTest::newRow("one request, then the connection kept idle")
        << QList<QByteArray>{"GET /download/torvex/torvex_updates.php HTTP/1.1\r\nHost: x\r\n\r\n"}
        << true;
    // A slow line pauses, but never for the server's whole idle bound.
    QTest::newRow("a request in four pieces over 6 s")
        << QList<QByteArray>{"GET /download/torvex/", "torvex_updates.php HTTP/1.1\r\n",
                             "Host: x\r\nConnection: close\r\n", "\r\n"}
        << false;
}

// A connection that sends nothing for the server's idle bound (5 s) is closed within a few
// seconds more, and while it is open the server answers everyone else.
void TestScripts::silentClientDropped()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, dropped);

    QTemporaryDir tmp;
    const QByteArray list = "<table></table>\n";
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("download/torvex/torvex_updates.php")), list));
    ServedTree server(tmp.path());
    QVERIFY2(server.isRunning(), "scripts/serve did not start");

    QTcpSocket slow;
    QSignalSpy closed(&slow, &QTcpSocket::disconnected);
    slow.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
    QVERIFY(slow.waitForConnected(5000));
    QElapsedTimer sinceLast;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            QTest::qWait(2000);
        slow.write(pieces[i]);
        QVERIFY(slow.waitForBytesWritten(5000));
        QVERIFY2(slow.state() == QAbstractSocket::ConnectedState, "dropped while still sending");
    }
    sinceLast.start();
    // Everyone else is answered meanwhile.
    const Answer other = get(server.port(), "/download/torvex/torvex_updates.php");
    QCOMPARE(other.status, 200);
    QCOMPARE(other.body, list);

    QVERIFY2(closed.count() > 0 || closed.wait(15000), "still open 15 s after its last byte");
    const Answer got = parseAnswer(slow.readAll());
    if (dropped) {
        QVERIFY2(sinceLast.elapsed() < 12000, qPrintable(QString::number(sinceLast.elapsed())));
        // Nothing was asked in full but the idle one: no answer but its own.
        QCOMPARE(got.status, pieces.size() == 1 && pieces[0].endsWith("\r\n\r\n") ? 200 : 0);
    } else {
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, list);
    }
}

void TestScripts::resumeValidators_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("package") << QStringLiteral("pkgs/torvex-bp-1.0-2-i386.deb")
                             << QByteArray("application/vnd.debian.binary-package");
    QTest::newRow("delta") << QStringLiteral("pkgs/deltas/torvex-bp_1.0-1_1.0-2_i386.debdelta")
                           << QByteArray("application/octet-stream");
}

// What a till needs to go on with a cut transfer: a validator on every answer, byte ranges,
// If-Range honoured on either validator, and a replaced file recognised as another one.
void TestScripts::resumeValidators()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);

    QTemporaryDir tmp;
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += QByteArray::number(i * 7919 % 100003) + ' ';
    const QString file = tmp.filePath(path);
    QVERIFY(writeFile(file, bytes));
    ServedTree server(tmp.path());
    QVERIFY2(server.isRunning(), "scripts/serve did not start");
    const QByteArray target = '/' + path.toUtf8() + "?from=1.0-1";
    const QByteArray size = QByteArray::number(bytes.size());

    const Answer whole = get(server.port(), target);
    QCOMPARE(whole.status, 200);
    QCOMPARE(whole.body, bytes);
    QCOMPARE(whole.headers.value("content-type"), contentType);
    QCOMPARE(whole.headers.value("content-length"), size);
    QCOMPARE(whole.headers.value("accept-ranges"), QByteArray("bytes"));
    const QByteArray etag = whole.headers.value("etag");
    const QByteArray modified = whole.headers.value("last-modified");
    QVERIFY2(etag.startsWith('"') && etag.size() > 2, etag.constData());
    QVERIFY(!modified.isEmpty());

    const qsizetype from = bytes.size() / 2;
    const QByteArray range = "Range: bytes=" + QByteArray::number(from) + '-';
    for (const QByteArray &validator : {etag, modified}) {
        const Answer rest = get(server.port(), target, {range, "If-Range: " + validator});
        QCOMPARE(rest.status, 206);
        QCOMPARE(rest.body, bytes.mid(from));
        QCOMPARE(rest.headers.value("content-range"), "bytes " + QByteArray::number(from) + '-' +
                                                          QByteArray::number(bytes.size() - 1) +
                                                          '/' + size);
        QCOMPARE(rest.headers.value("etag"), etag);
    }
    for (const QByteArray &stale :
         {QByteArray("\"other\""), QByteArray("Mon, 01 Jan 2001 00:00:00 GMT")}) {
        const Answer again = get(server.port(), target, {range, "If-Range: " + stale});
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body, bytes);
    }
    QCOMPARE(get(server.port(), target, {"Range: bytes=" + size + '-'}).status, 416);

    // Replaced as scripts/publish replaces a file (a new file renamed into place), same size:
    // the old validator no longer matches, so a resume starts over instead of mixing files.
    QByteArray other = bytes;
    other[0] = 'X';
    QVERIFY(writeFile(file + QStringLiteral(".new"), other));
    QVERIFY(std::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(),
                        QFile::encodeName(file).constData()) == 0);
    const Answer replaced = get(server.port(), target, {range, "If-Range: " + etag});
    QCOMPARE(replaced.status, 200);
    QCOMPARE(replaced.body, other);
    QVERIFY(replaced.headers.value("etag") != etag);
}

// The vendor reads its fleet from the access log: it outlives the server, and a log found at
// start or grown over its size is rotated and compressed beside it, never deleted.
void TestScripts::accessLogKept()
{
    QTemporaryDir tmp;
    const QString tree = tmp.filePath(QStringLiteral("tree"));
    QVERIFY(writeFile(tree + QStringLiteral("/download/torvex/torvex_updates.php"), "<table/>\n"));
    const QString logs = tmp.filePath(QStringLiteral("logs"));
    const QStringList options{QStringLiteral("--logs"), logs, QStringLiteral("--rotate-kb"),
                              QStringLiteral("1")};
    qputenv("TORVEX_SERVE_ROTATE_CHECK_S", "1");
    const auto rotated = [&] {
        return QDir(logs).entryList({QStringLiteral("access-*.log.gz")}, QDir::Files).size();
    };
    {
        ServedTree server(tree, options);
        QVERIFY2(server.isRunning(), "scripts/serve did not start");
        QCOMPARE(server.accessLog(), QDir(logs).canonicalPath() + QStringLiteral("/access.log"));
        QCOMPARE(get(server.port(), "/first-run").status, 404);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(get(server.port(), "/padding-" + QByteArray(100, 'x')).status, 404);
        QVERIFY2(QTest::qWaitFor([&] { return rotated() > 0; }, 30000),
                 "not rotated while over its size");
        QCOMPARE(get(server.port(), "/after-rotation").status, 404);
        QVERIFY(server.stop());
    }
    QVERIFY2(accessLogs(logs).contains("/after-rotation"), "the reopened log was not kept");
    const int before = rotated();

    ServedTree again(tree, options);
    QVERIFY2(again.isRunning(), "scripts/serve did not start again");
    QVERIFY2(QTest::qWaitFor([&] { return rotated() > before; }, 10000),
             "the log found at start was not rotated");
    QTRY_VERIFY_WITH_TIMEOUT(accessLogs(logs).contains("/first-run") &&
                                 accessLogs(logs).contains("/after-rotation"),
                             10000);
    qunsetenv("TORVEX_SERVE_ROTATE_CHECK_S");
}

// A vendor's server listens where it is told; an address that is none is refused.
void TestScripts::listensWhereTold()
{
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("download/torvex/torvex_updates.php")),
                      "<table/>\n"));
    {
        ServedTree server(tmp.path(), {QStringLiteral("--listen"), QStringLiteral("127.0.0.2")});
        QVERIFY2(server.isRunning(), "scripts/serve did not start");
        QCOMPARE(get(server.port(), "/download/torvex/torvex_updates.php", {},
                     QHostAddress(QStringLiteral("127.0.0.2")))
                     .status,
                 200);
        QCOMPARE(get(server.port(), "/download/torvex/torvex_updates.php").status, 0);
    }
    for (const char *bad : {"300.1.1.1", "127.0.0", "localhost; id"}) {
        QProcess serve;
        serve.start(QStringLiteral("bash"),
                    {scriptsDir + QStringLiteral("/serve"), QStringLiteral("--listen"),
                     QLatin1String(bad), tmp.path(), QStringLiteral("18080")});
        QVERIFY(serve.waitForFinished(10000));
        QCOMPARE(serve.exitCode(), 2);
        QVERIFY(serve.readAllStandardError().contains("is not an IPv4 address"));
    }
}

void TestScripts::fleetReportAcrossShops_data()
{
    QTest::addColumn<bool>("newestFirst");
    QTest::newRow("logs oldest first") << false;
    // The older reports then come late and must not replace what a till reported since.
    QTest::newRow("logs newest first") << true;
}

// The vendor's fleet from the logs of a week: tills of one number in two shops are two tills,
// a shop's hash escaped in the query is read unescaped, and every till's latest report counts,
// whatever the order of the logs given.
void TestScripts::fleetReportAcrossShops()
{
    QFETCH(bool, newestFirst);
    QTemporaryDir tmp;
    const auto report = [](const char *query) {
        return QByteArray("10.0.0.1 [25/Dec/2025:08:00:00 +0000] \"GET "
                          "/download/torvex/torvex_report?") +
               query + "&via=direct HTTP/1.1\" 204 0 \"-\" \"-\" \"torvex-upgrade/1.0\"\n";
    };
    // 2025-12-17 08:00 UTC, then eight days later.
    const QString older = tmp.filePath(QStringLiteral("access-20251218T000000Z.log"));
    QVERIFY(writeFile(older, report("shop=s1&till=1&from=3.12-5&to=3.12-5&t=1765958400") +
                                 report("shop=s2&till=1&from=3.12-5&to=3.12-5&t=1765958500") +
                                 report("shop=s1&till=2&from=3.12-5&to=3.12-5&t=1765958600") +
                                 report("shop=quiet&till=1&from=3.12-5&to=3.12-5&t=1765958700") +
                                 "10.0.0.1 [17/Dec/2025:09:00:00 +0000] \"GET "
                                 "/download/torvex/torvex_updates.php HTTP/1.1\" 200 99\n"));
    QCOMPARE(runTool(QStringLiteral("gzip"), {older}).status, 0);
    const QString newer = tmp.filePath(QStringLiteral("access.log"));
    QVERIFY(writeFile(
        newer,
        report("shop=s1&till=1&from=3.12-5&to=3.13-0&pick=3.13-0&outcome=installed&t=1766649600") +
            report("shop=s2&till=1&from=3.12-5&to=3.12-5&pick=3.13-0&outcome=failed"
                   "&fail=download-http-404&t=1766649610") +
            report("shop=s1&till=2&from=3.12-5&to=3.13-0&pick=3.13-0&outcome=installed"
                   "&t=1766649620") +
            report("shop=a%26b&till=1&from=3.12-5&to=3.12-5&pick=3.13-0&outcome=failed"
                   "&fail=download-http-404&t=1766649630")));
    QStringList logs{older + QStringLiteral(".gz"), newer};
    if (newestFirst)
        std::reverse(logs.begin(), logs.end());
    const ToolRun text = runTool(scriptsDir + QStringLiteral("/fleet-report"),
                                 QStringList{QStringLiteral("--text")} + logs);
    QCOMPARE(text.status, 0);
    QCOMPARE(QString::fromUtf8(text.output),
             QStringLiteral("8 reports, 4 shops, 5 tills, 2025-12-17 08:00 UTC to 2025-12-25 "
                            "08:00 UTC\n"
                            "\n"
                            "Installed versions now\n"
                            "  version  shops  tills\n"
                            "  3.12-5   3      3\n"
                            "  3.13-0   1      2\n"
                            "\n"
                            "Failures by version and kind\n"
                            "  version  failure            reports  shops  which\n"
                            "  3.13-0   download-http-404  2        2      a&b, s2\n"
                            "\n"
                            "Shops not heard from for 7 days\n"
                            "  shop   last report\n"
                            "  quiet  2025-12-17 08:05 UTC\n"));
}

// Each staged rollout of the index against its plan at the logs' latest report (1e5 s into
// the rollouts, not the first report's time nor the clock's): of 20 shops, 3.13-1 runs in 10
// where its linear plan offers it to 23.15 % (above: more than a draw strays), 3.14-0 in 6
// where its halt froze 50 % (within, though its steps would be at 10 % by then), 3.14-1 in 4
// where it offers 100 % (below). A shop counts once however many of its tills run a version,
// and a till only with its latest report.
void TestScripts::fleetReportRolloutsAgainstPlan()
{
    QTemporaryDir tmp;
    const qint64 start = 1797657056; // 2026-12-19T05:10:56Z
    QByteArray log;
    const auto report = [&](int shop, int till, const char *to, qint64 after) {
        log += "10.0.0.1 [19/Dec/2026:06:00:00 +0000] \"GET /download/torvex/torvex_report?shop=s" +
               QByteArray::number(shop).rightJustified(2, '0') +
               "&till=" + QByteArray::number(till) + "&from=3.12-5&to=" + to +
               "&t=" + QByteArray::number(start + after) + " HTTP/1.1\" 204 0 \"-\" \"-\"\n";
    };
    for (int shop = 1; shop <= 20; ++shop)
        report(shop, 1, "3.12-5", 3600);
    for (int shop = 1; shop <= 10; ++shop) {
        report(shop, 1, "3.13-1", 50000);
        report(shop, 2, "3.13-1", 50000);
    }
    for (int shop = 11; shop <= 17; ++shop)
        report(shop, 1, "3.14-0", 60000);
    report(12, 1, "3.14-1", 65000); // leaves 3.14-0 behind
    for (int shop : {1, 2, 11})
        report(shop, 3, "3.14-1", 70000);
    report(18, 1, "3.12-5", 100000);
    const QString logPath = tmp.filePath(QStringLiteral("access.log"));
    const QString index = tmp.filePath(QStringLiteral("torvex_index.asc"));
    QVERIFY(writeFile(logPath, log));
    QVERIFY(writeFile(index, signedIndex(threeRollouts)));

    const ToolRun text =
        runTool(scriptsDir + QStringLiteral("/fleet-report"),
                {QStringLiteral("--text"), QStringLiteral("--index"), index, logPath});
    QCOMPARE(text.status, 0);
    const QString out = QString::fromUtf8(text.output);
    const qsizetype from = out.indexOf(QLatin1String("Staged rollouts against their plan"));
    QVERIFY2(from >= 0, text.output.constData());
    QCOMPARE(out.mid(from, out.indexOf(QLatin1String("\n\n"), from) - from),
             QStringLiteral(
                 "Staged rollouts against their plan\n"
                 "  version  plan                                                              "
                 "state                                      plan now  shops now        against "
                 "plan\n"
                 "  3.13-1   0 to 100 % over 5 d from 2026-12-19 05:10 UTC                     "
                 "rolling out                                23.15 %   10 of 20 (50 %)  above\n"
                 "  3.14-0   10 %, 50 % after 2 d, 100 % after 5 d, from 2026-12-19 05:10 UTC  "
                 "halted at 50 % since 2026-12-20 02:00 UTC  50 %      6 of 20 (30 %)   within\n"
                 "  3.14-1   100 % from 2026-12-19 05:10 UTC                                   "
                 "complete, immediate when critical          100 %     4 of 20 (20 %)   below"));

    // Without --index the report is as it was: no such section.
    const ToolRun plain =
        runTool(scriptsDir + QStringLiteral("/fleet-report"), {QStringLiteral("--text"), logPath});
    QCOMPARE(plain.status, 0);
    QVERIFY(!plain.output.contains("Staged rollouts"));
    QCOMPARE(plain.output, text.output.left(from) +
                               text.output.mid(out.indexOf(QLatin1String("\n\n"), from) + 2));
}

void TestScripts::fleetReportRefusesWhatIsNoIndex_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("why");
    const QByteArray index = signedIndex(threeRollouts);
    const qsizetype body = index.indexOf("Torvex-Index");
    QTest::newRow("the signed text alone")
        << index.mid(body, index.indexOf("-----BEGIN PGP SIGNATURE") - body)
        << QByteArray("not an OpenPGP clear-signed text");
    QTest::newRow("another clear-signed text")
        << QByteArray(index).replace("Torvex-Index: 1", "Origin: Debian")
        << QByteArray("its signed text does not begin \"Torvex-Index: 1\"");
    QTest::newRow("cut before its signature")
        << index.left(index.indexOf("-----BEGIN PGP SIGNATURE"))
        << QByteArray("its signed text ends in no signature");
    // publish's own option form, not the field's.
    QTest::newRow("a plan of durations")
        << QByteArray(index).replace("100@432000\n", "100@5d\n")
        << QByteArray("3.13-1: '100@5d' is not <percent>@<seconds>");
    QTest::newRow("a plan that goes down")
        << QByteArray(index).replace("10@0,50@172800", "60@0,50@172800")
        << QByteArray("3.14-0: the plan does not start at 0 and rise");
    QTest::newRow("a halt without its time")
        << QByteArray(index).replace(" 2026-12-20T02:00:00Z", "")
        << QByteArray("3.14-0: 'halted-at' is not understood");
}

// A file that is not the signed index stops the report before any log is read.
void TestScripts::fleetReportRefusesWhatIsNoIndex()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, why);
    QTemporaryDir tmp;
    const QString index = tmp.filePath(QStringLiteral("torvex_index.asc"));
    QVERIFY(writeFile(index, file));
    const ToolRun r = runTool(scriptsDir + QStringLiteral("/fleet-report"),
                              {QStringLiteral("--text"), QStringLiteral("--index"), index,
                               tmp.filePath(QStringLiteral("no-such.log"))});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.output.contains("is not a torvex index as scripts/publish signs one: " + why),
             r.output.constData());
    QVERIFY(!r.output.contains("no-such.log"));
}

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"

// scripts/publish writes the update server's pages; these tests read them back with the
// updater's own parsers, so a page the station would misread fails here.

#include "updater/core/releasenotes.h"
#include "updater/core/updatelist.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

const QString prefix = QStringLiteral("torvex-bp-");
const QString suffix = QStringLiteral("-i386.deb");
const QString listPath = QStringLiteral("download/torvex/torvex_updates.php");
const QString infoPath = QStringLiteral("download/torvex/torvex_release.info");

QString fileName(const QString &version)
{
    return prefix + version + suffix;
}

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

Result runTool(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out: ") + program;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Result publish(const QStringList &args)
{
    return runTool(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/publish"), args);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A tiny package whose control file says controlVersion, stored as dir/name.
bool buildPackage(const QString &dir, const QString &name, const QString &controlVersion)
{
    QTemporaryDir root;
    const QString control = QStringLiteral("Package: torvex-bp-test\nVersion: ") + controlVersion +
                            QStringLiteral("\nArchitecture: all\nMaintainer: Tests "
                                           "<tests@torvex.invalid>\nDescription: test package\n");
    if (!writeFile(root.filePath(QStringLiteral("DEBIAN/control")), control.toUtf8()) ||
        !writeFile(root.filePath(QStringLiteral("opt/torvex-test/VERSION")),
                   controlVersion.toUtf8()))
        return false;
    QDir().mkpath(dir);
    const Result r = runTool(QStringLiteral("dpkg-deb"),
                             {QStringLiteral("--root-owner-group"), QStringLiteral("-Zgzip"),
                              QStringLiteral("--build"), root.path(), QDir(dir).filePath(name)});
    if (r.exitCode != 0)
        qWarning("dpkg-deb: %s", qPrintable(r.err));
    return r.exitCode == 0;
}

// Every file under dir (hidden ones too) with its content.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), readFile(path));
    }
    return files;
}

ReleaseNotesHtml render(const QString &infoFile, const QString &from, const QString &to)
{
    QFile f(infoFile);
    return renderReleaseNotes(f, from, to, QString());
}

QString plainText(const ReleaseNotesHtml &html)
{
    QTextDocument doc;
    doc.setHtml(html.head + html.body);
    return doc.toPlainText();
}

// The notes the tests publish; every version that a test packages is in here.
const QByteArray notesText = "# test notes\n"
                             "version 3.9-1 1/2/2024 critical\n"
                             "bugfix: Scontrino 3.9-1 < 1 € & resto\n"
                             "\n"
                             "version 3.10-0 10/02/2024\n"
                             "new: Funzione 3.10-0\n"
                             "improvement: Miglioria 3.10-0 prima riga\n"
                             "    - seconda riga col trattino\n"
                             "    ***\n"
                             "    A V V I S O\n"
                             "notice: Avviso 3.10-0\n"
                             "\n"
                             "version 3.12-5 01/03/2024 critical\n"
                             "notice: Avviso 3.12-5\n"
                             "new: Funzione 3.12-5\n"
                             "\n"
                             "version 3.12-10 15/03/2024\n"
                             "bugfix: Correzione 3.12-10\n"
                             "\n"
                             "version 4.0-0 02/01/2025\n"
                             "new: Funzione 4.0-0\n"
                             "\n"
                             "version 2.0-0 01/01/2020\n"
                             "notice: Versione 2.0-0 senza pacchetto\n";

// What the user must read for each version, from notesText: version -> entry texts.
QMap<QString, QStringList> expectedEntries()
{
    return {
        {QStringLiteral("2.0-0"), {QStringLiteral("Versione 2.0-0 senza pacchetto")}},
        {QStringLiteral("3.9-1"), {QStringLiteral("Scontrino 3.9-1 < 1 € & resto")}},
        {QStringLiteral("3.10-0"),
         {QStringLiteral("Funzione 3.10-0"),
          QStringLiteral("Miglioria 3.10-0 prima riga - seconda riga col trattino *** A V V I "
                         "S O"),
          QStringLiteral("Avviso 3.10-0")}},
        {QStringLiteral("3.12-5"),
         {QStringLiteral("Avviso 3.12-5"), QStringLiteral("Funzione 3.12-5")}},
        {QStringLiteral("3.12-10"), {QStringLiteral("Correzione 3.12-10")}},
        {QStringLiteral("4.0-0"), {QStringLiteral("Funzione 4.0-0")}},
    };
}

bool haveTool(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

class TestPublish : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listing_data();
    void listing();
    void releaseNotesBlocks();
    void refused_data();
    void refused();
    void signing();
};

void TestPublish::listing_data()
{
    QTest::addColumn<QStringList>("versions"); // packaged, in no particular order
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("packageDir");      // where the base URL puts the files
    QTest::addColumn<QStringList>("rows");        // version|date|C or N, in page order
    QTest::addColumn<QString>("criticalVersion"); // as a station with nothing installed reads it

    QTest::newRow("numeric order, two critical")
        << QStringList{QStringLiteral("3.12-10"), QStringLiteral("4.0-0"), QStringLiteral("3.9-1"),
                       QStringLiteral("3.12-5"), QStringLiteral("3.10-0")}
        << QStringLiteral("http://127.0.0.1:8080/pkgs") << QStringLiteral("pkgs")
        << QStringList{QStringLiteral("3.9-1|01/02/2024|C"), QStringLiteral("3.10-0|10/02/2024|N"),
                       QStringLiteral("3.12-5|01/03/2024|C"),
                       QStringLiteral("3.12-10|15/03/2024|N"), QStringLiteral("4.0-0|02/01/2025|N")}
        << QStringLiteral("3.12-5");
    QTest::newRow("one package, deep base path with slash")
        << QStringList{QStringLiteral("3.10-0")}
        << QStringLiteral("http://update.torvex.lan/download/torvex/packages/")
        << QStringLiteral("download/torvex/packages")
        << QStringList{QStringLiteral("3.10-0|10/02/2024|N")} << QString();
    QTest::newRow("no packages") << QStringList() << QStringLiteral("http://h/") << QString()
                                 << QStringList() << QString();
}

void TestPublish::listing()
{
    QFETCH(QStringList, versions);
    QFETCH(QString, baseUrl);
    QFETCH(QString, packageDir);
    QFETCH(QStringList, rows);
    QFETCH(QString, criticalVersion);

    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in));
    for (const QString &v : versions)
        QVERIFY(buildPackage(in, fileName(v), v));
    // Files that are no packages are no concern of the publisher.
    QVERIFY(writeFile(QDir(in).filePath(QStringLiteral("README")), "notes\n"));
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, notesText));

    const Result r = publish({in, notes, baseUrl, out});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    QFile page(QDir(out).filePath(listPath));
    const UpdateListResult list = parseUpdateList(page, prefix, suffix, QString(), QString());
    QStringList got;
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    for (const UpdateListRow &row : list.rows) {
        got << row.version + QLatin1Char('|') + row.date + QLatin1Char('|') +
                   (row.critical ? QLatin1Char('C') : QLatin1Char('N'));
        QCOMPARE(row.url, base + QLatin1Char('/') + fileName(row.version));
        // The link leads to the package itself, byte for byte.
        const QString served = QDir(QDir(out).filePath(packageDir)).filePath(fileName(row.version));
        QVERIFY2(QFile::exists(served), qPrintable(served));
        QCOMPARE(readFile(served), readFile(QDir(in).filePath(fileName(row.version))));
    }
    QCOMPARE(got, rows);
    QCOMPARE(list.criticalVersion, criticalVersion);

    // A station on a version above the critical ones has nothing critical pending.
    QFile again(QDir(out).filePath(listPath));
    QCOMPARE(parseUpdateList(again, prefix, suffix, QStringLiteral("3.12-10"), QString())
                 .criticalVersion,
             QString());

    // No temporary file is left behind.
    for (const QString &path : snapshot(out).keys())
        QVERIFY2(!QFileInfo(path).fileName().startsWith(QLatin1Char('.')), qPrintable(path));
}

// Each version's block shows exactly its own entries, as written, with the right date, and
// a whole range shows every version in it.
void TestPublish::releaseNotesBlocks()
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in));
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, notesText));
    const Result r = publish({in, notes, QStringLiteral("http://h/pkgs"), out});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString info = QDir(out).filePath(infoPath);

    const QMap<QString, QStringList> entries = expectedEntries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const ReleaseNotesHtml html = render(info, it.key(), it.key());
        QCOMPARE(html.body.count(QStringLiteral("<img src=")), it.value().size());
        QVERIFY2(html.body.contains(QStringLiteral("<B>") + it.key() + QStringLiteral("</B>")),
                 qPrintable(it.key()));
        const QString text = plainText(html).simplified();
        for (const QString &entry : it.value())
            QVERIFY2(text.contains(entry), qPrintable(it.key() + QStringLiteral(": ") + text));
        for (auto other = entries.cbegin(); other != entries.cend(); ++other) {
            if (other.key() != it.key())
                for (const QString &entry : other.value())
                    QVERIFY2(!text.contains(entry),
                             qPrintable(it.key() + QStringLiteral(": ") + text));
        }
    }
    // Icons follow the kind of each entry.
    const QString v310 = render(info, QStringLiteral("3.10-0"), QStringLiteral("3.10-0")).body;
    QRegularExpression icon(QStringLiteral("<img src=\"([^\"]*)\""));
    QStringList icons;
    for (const QRegularExpressionMatch &m : icon.globalMatch(v310))
        icons << m.captured(1);
    QCOMPARE(icons, (QStringList{QStringLiteral("_new.png"), QStringLiteral("_change.png"),
                                 QStringLiteral("_note.png")}));

    const ReleaseNotesHtml all = render(info, QStringLiteral("2.0-0"), QStringLiteral("4.0-0"));
    QCOMPARE(all.body.count(QStringLiteral("<img src=")), 9);
    const QString text = plainText(all);
    QVERIFY(text.contains(QStringLiteral("3.9-1")) && text.contains(QStringLiteral("01/02/2024")));
    QVERIFY(text.contains(QStringLiteral("4.0-0")) && text.contains(QStringLiteral("02/01/2025")));
}

void TestPublish::refused_data()
{
    QTest::addColumn<QStringList>("packages"); // file name=control Version, beside a good one
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("complaint"); // in the message

    const QString url = QStringLiteral("http://127.0.0.1/pkgs");
    // where a line appended to notesText stands
    const QString added = QStringLiteral("notes.txt:%1").arg(notesText.count('\n') + 1);
    QTest::newRow("control version differs")
        << QStringList{fileName(QStringLiteral("3.12-5")) + QStringLiteral("=3.12-4")} << notesText
        << url << fileName(QStringLiteral("3.12-5"));
    QTest::newRow("version not in the notes")
        << QStringList{fileName(QStringLiteral("3.12-6")) + QStringLiteral("=3.12-6")} << notesText
        << url << fileName(QStringLiteral("3.12-6"));
    QTest::newRow("version without revision")
        << QStringList{QStringLiteral("torvex-bp-3.12-i386.deb=3.12")} << notesText << url
        << QStringLiteral("torvex-bp-3.12-i386.deb");
    QTest::newRow("other architecture")
        << QStringList{QStringLiteral("torvex-bp-3.12-5-amd64.deb=3.12-5")} << notesText << url
        << QStringLiteral("torvex-bp-3.12-5-amd64.deb");
    QTest::newRow("other product") << QStringList{QStringLiteral("other-3.12-5-i386.deb=3.12-5")}
                                   << notesText << url << QStringLiteral("other-3.12-5-i386.deb");
    QTest::newRow("same number twice")
        << QStringList{fileName(QStringLiteral("3.012-5")) + QStringLiteral("=3.012-5"),
                       fileName(QStringLiteral("3.12-5")) + QStringLiteral("=3.12-5")}
        << notesText + "version 3.012-5 02/03/2024\n"
        << url << QStringLiteral("same version");
    QTest::newRow("apostrophe in base URL")
        << QStringList() << notesText << QStringLiteral("http://h/pk'gs")
        << QStringLiteral("base URL");
    QTest::newRow("query in base URL")
        << QStringList() << notesText << QStringLiteral("http://h/pkgs?x=1")
        << QStringLiteral("base URL");
    QTest::newRow("not http") << QStringList() << notesText << QStringLiteral("https://h/pkgs")
                              << QStringLiteral("base URL");
    QTest::newRow("dot-dot in base URL")
        << QStringList() << notesText << QStringLiteral("http://h/pkgs/../..")
        << QStringLiteral("..");
    QTest::newRow("two-digit year") << QStringList() << notesText + "version 5.0-0 01/02/24\n"
                                    << url << added;
    QTest::newRow("impossible date") << QStringList() << notesText + "version 5.0-0 30/02/2024\n"
                                     << url << added;
    QTest::newRow("version listed twice")
        << QStringList() << notesText + "version 3.9-1 01/02/2024\n"
        << url << added;
    QTest::newRow("unknown kind") << QStringList() << notesText + "fix: something\n"
                                  << url << added;
}

// A refused run changes nothing of what an earlier run published.
void TestPublish::refused()
{
    QFETCH(QStringList, packages);
    QFETCH(QByteArray, notes);
    QFETCH(QString, baseUrl);
    QFETCH(QString, complaint);

    QTemporaryDir tmp;
    const QString good = tmp.filePath(QStringLiteral("good"));
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(buildPackage(good, fileName(QStringLiteral("3.10-0")), QStringLiteral("3.10-0")));
    QVERIFY(buildPackage(in, fileName(QStringLiteral("3.10-0")), QStringLiteral("3.10-0")));
    for (const QString &p : packages)
        QVERIFY(
            buildPackage(in, p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1)));
    const QString goodNotes = tmp.filePath(QStringLiteral("good.txt"));
    const QString notesFile = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(goodNotes, notesText));
    QVERIFY(writeFile(notesFile, notes));

    const Result first = publish({good, goodNotes, QStringLiteral("http://127.0.0.1/pkgs"), out});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    const QMap<QString, QByteArray> before = snapshot(out);
    QCOMPARE(before.size(), 3);

    const Result r = publish({in, notesFile, baseUrl, out});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(complaint), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("Traceback")), qPrintable(r.err));
    QCOMPARE(snapshot(out), before);
}

// Packages published with a key are accepted by debsig-verify with that key's policy and
// keyring; a package signed before stays as it was, and the sources are not touched.
void TestPublish::signing()
{
    if (!haveTool("gpg") || !haveTool("debsigs") || !haveTool("debsig-verify"))
        QSKIP("gpg, debsigs or debsig-verify missing");

    QTemporaryDir tmp;
    const QString keys = tmp.filePath(QStringLiteral("keys"));
    for (const char *v : {"3.12-5", "3.12-6"}) {
        const Result made =
            runTool(QStringLiteral("bash"),
                    {QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/make_signed_package.sh"),
                     keys, QString::fromLatin1(v)});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    }
    const QString keyId = QString::fromLatin1(readFile(keys + QStringLiteral("/keyid"))).trimmed();
    QVERIFY(!keyId.isEmpty());
    const QString gnupg = keys + QStringLiteral("/gnupg");

    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in));
    const QString unsignedName = fileName(QStringLiteral("3.12-5"));
    const QString signedName = fileName(QStringLiteral("3.12-6"));
    QVERIFY(QFile::copy(keys + QStringLiteral("/unsigned/") + unsignedName,
                        in + QLatin1Char('/') + unsignedName));
    QVERIFY(QFile::copy(keys + QLatin1Char('/') + signedName, in + QLatin1Char('/') + signedName));
    const QByteArray unsignedBytes = readFile(in + QLatin1Char('/') + unsignedName);
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes,
                      "version 3.12-5 01/03/2024\nnew: a\n\nversion 3.12-6 02/03/2024\nnew: b\n"));

    const Result r = publish({QStringLiteral("--sign-key"), keyId, QStringLiteral("--gnupghome"),
                              gnupg, in, notes, QStringLiteral("http://127.0.0.1/pkgs"), out});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNUPGHOME"), gnupg);
    runTool(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")},
            env);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    auto verify = [&](const QString &pkg) {
        return runTool(QStringLiteral("debsig-verify"),
                       {QStringLiteral("--policies-dir"), keys + QStringLiteral("/debsig/policies"),
                        QStringLiteral("--keyrings-dir"), keys + QStringLiteral("/debsig/keyrings"),
                        pkg})
            .exitCode;
    };
    QCOMPARE(verify(out + QStringLiteral("/pkgs/") + unsignedName), 0);
    QCOMPARE(verify(out + QStringLiteral("/pkgs/") + signedName), 0);
    QCOMPARE(readFile(out + QStringLiteral("/pkgs/") + signedName),
             readFile(in + QLatin1Char('/') + signedName));
    QCOMPARE(readFile(in + QLatin1Char('/') + unsignedName), unsignedBytes);
    QCOMPARE(verify(in + QLatin1Char('/') + unsignedName), 10); // still unsigned

    // A key the GnuPG home does not hold refuses the run.
    const QString out2 = tmp.filePath(QStringLiteral("out2"));
    const Result bad = publish({QStringLiteral("--sign-key"), QStringLiteral("0123456789ABCDEF"),
                                QStringLiteral("--gnupghome"), gnupg, in, notes,
                                QStringLiteral("http://127.0.0.1/pkgs"), out2});
    runTool(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")},
            env);
    QCOMPARE(bad.exitCode, 1);
    QVERIFY2(bad.err.contains(QStringLiteral("0123456789ABCDEF")), qPrintable(bad.err));
    QVERIFY(!QFileInfo::exists(out2));
}

QTEST_MAIN(TestPublish)
#include "tst_publish.moc"

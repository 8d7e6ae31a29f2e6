// scripts/publish writes the update server's pages; these tests read them back with the
// updater's own parsers, so a page the station would misread fails here.

#include "support/servedtree.h"
#include "updater/core/releasenotes.h"
#include "updater/core/updatelist.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

// Runs scripts/publish as a child process on small packages and release notes written for the test
// at hand, then checks the exit status, the messages and the tree it left in a temporary folder.
// The tree is read back the way its consumers would: with the updater's parsers, debsig-verify,
// debpatch, zstd, gpgv and HTTP requests to a served copy. Helpers below build the inputs, run the
// tools and record a tree as a map, so that "nothing changed" is one comparison. Each test works
// in temporary folders of its own; what tests share are the GnuPG keys that keys() and indexKey()
// make at first use. Where a signing or delta tool is absent, the tests that need it skip.
const QString prefix = QStringLiteral("torvex-bp-");
const QString suffix = QStringLiteral("-i386.deb");
// The paths of the three pages and of the index are relative to the output folder.
// QDir(out).filePath() makes them absolute, and snapshot() uses the same relative form for its
// keys, so they also serve to look up or remove an entry in its maps.
const QString listPath = QStringLiteral("download/torvex/torvex_updates.php");
const QString internalPath = QStringLiteral("download/torvex/torvex_updates_internal.php");
// Without this option and without a key a run that has packages ends with status 1, whether they
// are signed or not; with it, unsigned packages go out with a warning each. Tests that are not
// about signatures use it to do without GnuPG.
const QString allowUnsigned = QStringLiteral("--allow-unsigned");
const QString infoPath = QStringLiteral("download/torvex/torvex_release.info");
const QString indexPath = QStringLiteral("download/torvex/torvex_index.asc");

// For 3.12-5 the result is torvex-bp-3.12-5-i386.deb. The same prefix and suffix are given to
// parseUpdateList(), so a package named here is one the parser can take the version from again.
QString fileName(const QString &version)
{
    return prefix + version + suffix;
}

// What a finished child process left. exitCode is -1 for a run that overran its time, never
// started or crashed, so a comparison with 0, 1 or 2 fails for those too; err then holds the
// timeout text if the wait failed, and out stays empty.
struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end and keeps its two output channels apart, because the tests look for
// warnings on standard error and for reports on standard output. Both are decoded as UTF-8 text,
// so a tool that writes binary data to its output cannot go through here; FreshKey uses QProcess
// directly for the exported key.
Result runTool(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
               int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait lets the killed process end before the QProcess object goes out of
        // scope; destroying it while the child still runs would draw a warning from Qt.
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out: ") + program;
        return r;
    }
    // exitCode() has a meaning only after a normal exit, so a child ended by a signal is reported
    // as -1 and cannot pass for a status the program chose.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs the script of the source tree with the environment of the test process, so a variable set
// with qputenv() reaches it too; deltas() clears SOURCE_DATE_EPOCH before it publishes again for
// that reason. A shorter timeoutMs is for runs that must end soon, as in unusableKey().
Result publish(const QStringList &args, int timeoutMs = 120000)
{
    return runTool(QStringLiteral(TORVEX_SOURCE_DIR "/scripts/publish"), args,
                   QProcessEnvironment::systemEnvironment(), timeoutMs);
}

// Creates the parent folders as needed and replaces a file that is already there, since WriteOnly
// truncates. A failed mkpath() needs no check of its own: open() fails then and the result is
// false. The data reaches the disk when f is closed on return.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, just as an empty file does. Where the
// difference matters the caller asks first, as listing() does with QFile::exists() and served()
// with isEmpty().
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A tiny package whose control file says controlVersion, stored as dir/name. With a payload
// seed it also holds 256 KiB that do not compress, the same for the same seed: versions that
// share it differ in a few bytes, as releases of one product do. ownKiB more that do not
// compress are the version's own, shared with no other. compression is dpkg-deb's -Z.
bool buildPackage(const QString &dir, const QString &name, const QString &controlVersion,
                  int payloadSeed = 0, int ownKiB = 0,
                  const QString &compression = QStringLiteral("gzip"))
{
    // The package's file tree is laid out in a temporary folder that goes away on return; only the
    // built archive in dir stays.
    QTemporaryDir root;
    // Version is the one field that varies. It is taken from controlVersion and not from name, so
    // that refused() can build a package whose file name and control file disagree. Package and
    // Architecture stay the same whatever the file name says.
    const QString control = QStringLiteral("Package: torvex-bp-test\nVersion: ") + controlVersion +
                            QStringLiteral("\nArchitecture: all\nMaintainer: Tests "
                                           "<tests@torvex.invalid>\nDescription: test package\n");
    // dpkg-deb takes the package's metadata from DEBIAN/control. The VERSION file is ordinary
    // content, and it makes packages with the same payload seed differ from one another.
    if (!writeFile(root.filePath(QStringLiteral("DEBIAN/control")), control.toUtf8()) ||
        !writeFile(root.filePath(QStringLiteral("opt/torvex-test/VERSION")),
                   controlVersion.toUtf8()))
        return false;
    // Seed 0 stands for no payload, which leaves a package of a few hundred bytes of content for
    // the tests that do not care about size.
    if (payloadSeed != 0) {
        QByteArray payload(256 * 1024, Qt::Uninitialized);
        // The generator starts from payloadSeed alone, so seed 1 yields the same 262144 bytes in
        // each version that asks for it. fillRange() counts in quint32, hence size / 4 = 65536
        // numbers, which overwrite the whole uninitialized array.
        QRandomGenerator(quint32(payloadSeed))
            .fillRange(reinterpret_cast<quint32 *>(payload.data()), payload.size() / 4);
        if (!writeFile(root.filePath(QStringLiteral("opt/torvex-test/payload")), payload))
            return false;
    }
    if (ownKiB > 0) {
        QByteArray own(ownKiB * 1024, Qt::Uninitialized);
        // Seeding with the hash of the version gives each version bytes that no other shares, yet
        // the same ones when that version is built again in this process. With ownKiB = 768 this
        // is 786432 bytes, three times the shared payload.
        QRandomGenerator(quint32(qHash(controlVersion)))
            .fillRange(reinterpret_cast<quint32 *>(own.data()), own.size() / 4);
        if (!writeFile(root.filePath(QStringLiteral("opt/torvex-test/own")), own))
            return false;
    }
    QDir().mkpath(dir);
    // The files belong to root in the archive whoever runs the test, thanks to --root-owner-group.
    // An archive of the same name is overwritten, which the tests that replace a package under its
    // old version rely on. The folder has to exist before, since dpkg-deb does not create it.
    const Result r =
        runTool(QStringLiteral("dpkg-deb"),
                {QStringLiteral("--root-owner-group"), QStringLiteral("-Z") + compression,
                 QStringLiteral("--build"), root.path(), QDir(dir).filePath(name)});
    // Callers get only a bool, so what dpkg-deb had to say is printed here or lost.
    if (r.exitCode != 0)
        qWarning("dpkg-deb: %s", qPrintable(r.err));
    return r.exitCode == 0;
}

// Every file under dir (hidden ones too) with its content.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    // Keys are relative to dir, so the trees of two different output folders can be compared
    // directly. Folders do not show, only files; a folder that does not exist gives an empty map.
    // Hidden files count, because a temporary file left behind has a name that begins with a dot.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), readFile(path));
    }
    return files;
}

// Renders the notes of the versions from..to, both ends included: the same version twice gives its
// block alone. The bounds need not be versions of the notes, as channels() shows with 1.0-0 and
// 9.0-0. The QFile is handed over unopened.
ReleaseNotesHtml render(const QString &infoFile, const QString &from, const QString &to)
{
    QFile f(infoFile);
    return renderReleaseNotes(f, from, to, QString());
}

// The text a reader sees: the tags are gone and the entities resolved, so that an entry such as
// "Scontrino 3.9-1 < 1 € & resto" can be compared with the notes as they were written, and an
// escaping error shows as a difference.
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
    // The improvement of 3.10-0 spans four lines of the notes and is expected as one text joined
    // by single blanks, because releaseNotesBlocks() runs simplified() on the rendered text first.
    // Each entry names its version, so that finding it in another version's block proves a mix-up.
    // There are nine entries in total.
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

// Looks the program up on the PATH, as QProcess does when it is given a bare name.
bool haveTool(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

// Qt Test runs the private slots in the order they are declared here and feeds each from the slot
// of the same name with _data, if there is one. A column is fetched by name with QFETCH, so its
// name and type must agree in both functions.
class TestPublish : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listing_data();
    void listing();
    void releaseNotesBlocks();
    void channels_data();
    void channels();
    void refused_data();
    void refused();
    void signatures_data();
    void signatures();
    void trustFiles();
    void dryRun();
    void served();
    void freshKey_data();
    void freshKey();
    void deltas_data();
    void deltas();
    void interruptedLeavesNoOldDelta();
    void zstdForm();
    void index_data();
    void index();
    void serial_data();
    void serial();
    void refresh();
    void refreshRefused_data();
    void refreshRefused();
    void staleIndex_data();
    void staleIndex();
    void unusableKey_data();
    void unusableKey();
};

// The rows are chosen for the order of versions, for the way the base URL decides the package
// folder, and for the page without a single package.
void TestPublish::listing_data()
{
    QTest::addColumn<QStringList>("versions"); // packaged, in no particular order
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("packageDir");      // where the base URL puts the files
    QTest::addColumn<QStringList>("rows");        // version|date|C or N, in page order
    QTest::addColumn<QString>("criticalVersion"); // as a station with nothing installed reads it

    // By number 3.9 comes before 3.10 and 3.12-5 before 3.12-10; a plain text sort would reverse
    // both pairs. Of the two versions marked critical, 3.9-1 and 3.12-5, the higher is the one
    // reported. The notes write the date of 3.9-1 as 1/2/2024, the page must show 01/02/2024.
    QTest::newRow("numeric order, two critical")
        << QStringList{QStringLiteral("3.12-10"), QStringLiteral("4.0-0"), QStringLiteral("3.9-1"),
                       QStringLiteral("3.12-5"), QStringLiteral("3.10-0")}
        << QStringLiteral("http://127.0.0.1:8080/pkgs") << QStringLiteral("pkgs")
        << QStringList{QStringLiteral("3.9-1|01/02/2024|C"), QStringLiteral("3.10-0|10/02/2024|N"),
                       QStringLiteral("3.12-5|01/03/2024|C"),
                       QStringLiteral("3.12-10|15/03/2024|N"), QStringLiteral("4.0-0|02/01/2025|N")}
        << QStringLiteral("3.12-5");
    // The package folder is the path of the base URL, here below the folder that also holds the
    // pages. The slash at the end must not lead to a doubled one in the links. 3.10-0 is not
    // critical, so no critical version is reported.
    QTest::newRow("one package, deep base path with slash")
        << QStringList{QStringLiteral("3.10-0")}
        << QStringLiteral("http://update.torvex.lan/download/torvex/packages/")
        << QStringLiteral("download/torvex/packages")
        << QStringList{QStringLiteral("3.10-0|10/02/2024|N")} << QString();
    // A base URL whose path is just a slash puts packages at the top of the tree, hence the empty
    // packageDir. An empty package folder is no error: the pages are written without rows.
    QTest::newRow("no packages") << QStringList() << QStringLiteral("http://h/") << QString()
                                 << QStringList() << QString();
}

// Publishes the packages of a row, reads the ordinary list back with the updater's parser and
// follows each link to the file it stands for, which must be the source package byte for byte.
// Afterwards the same page is read as a station on 3.12-10, and the tree is searched for
// leftovers.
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

    // After the options come the package folder, the notes file, the base URL and the output
    // folder, in this order; only --refresh takes the output folder alone.
    const Result r = publish({allowUnsigned, in, notes, baseUrl, out});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Unsigned packages of a test tree are published, but never silently.
    QCOMPARE(r.err.count(QStringLiteral("carries no signature")), versions.size());

    // With every version released the internal list is the ordinary one.
    QCOMPARE(readFile(QDir(out).filePath(internalPath)).replace(" (uso interno)", ""),
             readFile(QDir(out).filePath(listPath)));
    const QByteArray pageText = readFile(QDir(out).filePath(listPath));
    QFile page(QDir(out).filePath(listPath));
    // The fourth argument is the version a station has installed. Empty means none, so a critical
    // version of the list counts as pending; the later call passes 3.12-10, which is above both
    // critical versions.
    const UpdateListResult list = parseUpdateList(page, prefix, suffix, QString(), QString());
    QStringList got;
    // The expected link joins base URL and file name with exactly one slash, so the slashes at the
    // end of the row's base URL are cut off first: .../packages/ becomes .../packages.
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
        // The digest a technician checks the package against is its SHA-256.
        const QByteArray sha256 =
            QCryptographicHash::hash(readFile(served), QCryptographicHash::Sha256).toHex();
        QVERIFY2(pageText.contains("<td>" + sha256 + "</td>"), sha256.constData());
    }
    // The loop above visits only the rows the page has, so a package left out of it would go
    // unnoticed there. This comparison catches it, and the order of the rows with it, as the list
    // keeps the page's order.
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
    // The package folder is empty, yet each version of the notes must get its block: the release
    // information follows the notes and not the packages. 2.0-0 is a version that no test
    // packages.
    const Result r = publish({in, notes, QStringLiteral("http://h/pkgs"), out});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err)); // no package: no key needed
    const QString info = QDir(out).filePath(infoPath);

    const QMap<QString, QStringList> entries = expectedEntries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const ReleaseNotesHtml html = render(info, it.key(), it.key());
        // One icon is drawn for each entry, so the number of images counts the entries. For 3.10-0
        // it is 3: the continuation lines of the improvement must not have become entries of their
        // own.
        QCOMPARE(html.body.count(QStringLiteral("<img src=")), it.value().size());
        QVERIFY2(html.body.contains(QStringLiteral("<B>") + it.key() + QStringLiteral("</B>")),
                 qPrintable(it.key()));
        // Rendering breaks the text into lines and paragraphs; simplified() turns each run of
        // white space into one blank so that an entry of several lines can be found with
        // contains().
        const QString text = plainText(html).simplified();
        for (const QString &entry : it.value())
            QVERIFY2(text.contains(entry), qPrintable(it.key() + QStringLiteral(": ") + text));
        // The opposite check: no entry of another version may appear in this block. It would catch
        // a block that starts too early or runs on into the next version.
        for (auto other = entries.cbegin(); other != entries.cend(); ++other) {
            if (other.key() != it.key())
                for (const QString &entry : other.value())
                    QVERIFY2(!text.contains(entry),
                             qPrintable(it.key() + QStringLiteral(": ") + text));
        }
    }
    // Icons follow the kind of each entry.
    const QString v310 = render(info, QStringLiteral("3.10-0"), QStringLiteral("3.10-0")).body;
    // 3.10-0 has a new feature, an improvement and a notice, in this order; they must give
    // _new.png, _change.png and _note.png in the same order.
    QRegularExpression icon(QStringLiteral("<img src=\"([^\"]*)\""));
    QStringList icons;
    for (const QRegularExpressionMatch &m : icon.globalMatch(v310))
        icons << m.captured(1);
    QCOMPARE(icons, (QStringList{QStringLiteral("_new.png"), QStringLiteral("_change.png"),
                                 QStringLiteral("_note.png")}));

    const ReleaseNotesHtml all = render(info, QStringLiteral("2.0-0"), QStringLiteral("4.0-0"));
    // The whole range holds the entries of the six versions: 1 for 2.0-0, 1 for 3.9-1, 3 for
    // 3.10-0, 2 for 3.12-5, 1 for 3.12-10 and 1 for 4.0-0, which makes 9.
    QCOMPARE(all.body.count(QStringLiteral("<img src=")), 9);
    const QString text = plainText(all);
    // The notes write this date as 1/2/2024; the rendered block pads day and month to two digits.
    QVERIFY(text.contains(QStringLiteral("3.9-1")) && text.contains(QStringLiteral("01/02/2024")));
    QVERIFY(text.contains(QStringLiteral("4.0-0")) && text.contains(QStringLiteral("02/01/2025")));
}

void TestPublish::channels_data()
{
    QTest::addColumn<QString>("marks");    // after the date of 3.12-5
    QTest::addColumn<QString>("ordinary"); // 3.12-5 in the ordinary list: C, N or "" (absent)
    QTest::addColumn<QString>("internal"); // the same in the internal list
    QTest::addColumn<bool>("notes");       // its notes in the release information
    QTest::addColumn<bool>("dropped");     // a warning says its critical mark is dropped

    // The rows spell out what a channel means. A released version is in both lists and its notes
    // are shown; a preliminary one is in the internal list only, with its notes; a withdrawn one
    // is in the internal list only, without them. No word after the date means released.
    QTest::newRow("released by default") << QString() << "N"
                                         << "N" << true << false;
    QTest::newRow("released, critical") << "critical"
                                        << "C"
                                        << "C" << true << false;
    QTest::newRow("released, said so") << "released"
                                       << "N"
                                       << "N" << true << false;
    QTest::newRow("preliminary") << "preliminary"
                                 << ""
                                 << "N" << true << false;
    // The critical mark counts for released versions alone. Here it stands before the channel word
    // and in the withdrawn row after it: the order of the words must not matter, and in both cases
    // the run succeeds with a warning that the mark is dropped.
    QTest::newRow("preliminary is never critical") << "critical preliminary"
                                                   << ""
                                                   << "N" << true << true;
    QTest::newRow("withdrawn") << "withdrawn"
                               << ""
                               << "N" << false << false;
    QTest::newRow("withdrawn is never critical") << "withdrawn critical"
                                                 << ""
                                                 << "N" << false << true;
}

// Where a version appears by its channel; the second run changes the channel of a version
// published before, as withdrawing a released version does.
void TestPublish::channels()
{
    QFETCH(QString, marks);
    QFETCH(QString, ordinary);
    QFETCH(QString, internal);
    QFETCH(bool, notes);
    QFETCH(bool, dropped);

    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    for (const char *v : {"3.10-0", "3.12-5", "3.12-10"})
        QVERIFY(buildPackage(in, fileName(QString::fromLatin1(v)), QString::fromLatin1(v)));
    const QString notesFile = tmp.filePath(QStringLiteral("notes.txt"));
    // Only the words after the date of 3.12-5 vary. The other versions are fixed points: 3.10-0 is
    // released, 3.12-10 is preliminary, and 3.12-7 is withdrawn and has no package, so it must
    // show up nowhere. With an empty m the date is followed by a blank, which the publisher has to
    // accept.
    auto notesWith = [](const QString &m) {
        return "version 3.10-0 10/02/2024\nnew: Funzione 3.10-0\n\n"
               "version 3.12-5 01/03/2024 " +
               m.toUtf8() +
               "\nbugfix: Correzione 3.12-5\n\n"
               "version 3.12-10 15/03/2024 preliminary\nnew: Anteprima 3.12-10\n\n"
               "version 3.12-7 05/03/2024 withdrawn\nnew: Senza pacchetto 3.12-7\n";
    };
    // The first run has 3.12-5 released without marks, so that its package, its row and its notes
    // are in the tree before the second run moves it to the channel of the row.
    QVERIFY(writeFile(notesFile, notesWith(QString())));
    const QString url = QStringLiteral("http://127.0.0.1/pkgs");
    const Result first = publish({allowUnsigned, in, notesFile, url, out});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    QVERIFY(writeFile(notesFile, notesWith(marks)));
    const Result r = publish({allowUnsigned, in, notesFile, url, out});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Comparing contains() with dropped checks both directions: the warning must be there when a
    // mark is dropped and must be absent when none is.
    QVERIFY2(r.err.contains(QStringLiteral("3.12-5 is ")) == dropped &&
                 r.err.contains(QStringLiteral("'critical' mark is dropped")) == dropped,
             qPrintable(r.err));

    // Reads a list as "version|C" or "version|N". Dates are left out, they are the business of
    // listing().
    auto rows = [&](const QString &path) {
        QFile page(QDir(out).filePath(path));
        QStringList got;
        for (const UpdateListRow &row :
             parseUpdateList(page, prefix, suffix, QString(), QString()).rows)
            got << row.version + QLatin1Char('|') + QLatin1Char(row.critical ? 'C' : 'N');
        return got;
    };
    // 3.12-10 is preliminary in each row, so it never belongs here; 3.12-5 is expected only when
    // the row gives it a mark for the ordinary list.
    QStringList expectOrdinary{QStringLiteral("3.10-0|N")};
    if (!ordinary.isEmpty())
        expectOrdinary << QStringLiteral("3.12-5|") + ordinary;
    QCOMPARE(rows(listPath), expectOrdinary);
    // The internal list keeps the three packaged versions in each row, whatever the channel.
    // 3.12-7 has no package, so it has no line here either.
    QCOMPARE(rows(internalPath),
             (QStringList{QStringLiteral("3.10-0|N"), QStringLiteral("3.12-5|") + internal,
                          QStringLiteral("3.12-10|N")}));
    // The package stays where the internal list points.
    QVERIFY(QFile::exists(QDir(out).filePath(QStringLiteral("pkgs/")) +
                          fileName(QStringLiteral("3.12-5"))));

    // The range is wider than the notes, so a version that is absent from the text was left out by
    // the publisher and not by the bounds.
    const QString text = plainText(
        render(QDir(out).filePath(infoPath), QStringLiteral("1.0-0"), QStringLiteral("9.0-0")));
    QVERIFY(text.contains(QStringLiteral("Funzione 3.10-0")));
    QVERIFY(text.contains(QStringLiteral("Anteprima 3.12-10"))); // preliminary notes are there
    QVERIFY(!text.contains(QStringLiteral("Senza pacchetto 3.12-7")));
    QCOMPARE(text.contains(QStringLiteral("Correzione 3.12-5")), notes);
    // The version number itself must be gone with its entry. A withdrawn version that left an
    // empty heading behind would pass the check of the entry text and fail here.
    QCOMPARE(text.contains(QStringLiteral("3.12-5")), notes);
}

// Each row spoils one thing in an input that is otherwise good. The complaint must name what is
// wrong, the file, the line of the notes or the base URL, so that a refusal for some other reason
// does not pass.
void TestPublish::refused_data()
{
    QTest::addColumn<QStringList>("packages"); // file name=control Version, beside a good one
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("complaint"); // in the message

    const QString url = QStringLiteral("http://127.0.0.1/pkgs");
    // where a line appended to notesText stands
    const QString added = QStringLiteral("notes.txt:%1").arg(notesText.count('\n') + 1);
    // The file name promises 3.12-5 while the control file says 3.12-4. The text after the equals
    // sign goes to the control file.
    QTest::newRow("control version differs")
        << QStringList{fileName(QStringLiteral("3.12-5")) + QStringLiteral("=3.12-4")} << notesText
        << url << fileName(QStringLiteral("3.12-5"));
    QTest::newRow("version not in the notes")
        << QStringList{fileName(QStringLiteral("3.12-6")) + QStringLiteral("=3.12-6")} << notesText
        << url << fileName(QStringLiteral("3.12-6"));
    // A version needs its revision, the number after the hyphen; 3.12 alone is refused and the
    // message names the file.
    QTest::newRow("version without revision")
        << QStringList{QStringLiteral("torvex-bp-3.12-i386.deb=3.12")} << notesText << url
        << QStringLiteral("torvex-bp-3.12-i386.deb");
    QTest::newRow("other architecture")
        << QStringList{QStringLiteral("torvex-bp-3.12-5-amd64.deb=3.12-5")} << notesText << url
        << QStringLiteral("torvex-bp-3.12-5-amd64.deb");
    QTest::newRow("other product") << QStringList{QStringLiteral("other-3.12-5-i386.deb=3.12-5")}
                                   << notesText << url << QStringLiteral("other-3.12-5-i386.deb");
    // Compared by number 3.012-5 and 3.12-5 are the same version, so neither could be called the
    // newer. The notes get a line for 3.012-5 so that the run cannot stop earlier for a version
    // the notes do not know.
    QTest::newRow("same number twice")
        << QStringList{fileName(QStringLiteral("3.012-5")) + QStringLiteral("=3.012-5"),
                       fileName(QStringLiteral("3.12-5")) + QStringLiteral("=3.12-5")}
        << notesText + "version 3.012-5 02/03/2024\n"
        << url << QStringLiteral("same version");
    // No package is added for the rows about the base URL, so the folder holds the good 3.10-0
    // alone and the URL is the only thing left to refuse.
    QTest::newRow("apostrophe in base URL")
        << QStringList() << notesText << QStringLiteral("http://h/pk'gs")
        << QStringLiteral("base URL");
    QTest::newRow("query in base URL")
        << QStringList() << notesText << QStringLiteral("http://h/pkgs?x=1")
        << QStringLiteral("base URL");
    QTest::newRow("not http") << QStringList() << notesText << QStringLiteral("https://h/pkgs")
                              << QStringLiteral("base URL");
    // Packages are stored under the path of the base URL, so a path with dot-dot would lead out of
    // the output folder.
    QTest::newRow("dot-dot in base URL")
        << QStringList() << notesText << QStringLiteral("http://h/pkgs/../..")
        << QStringLiteral("..");
    // notesText has 24 lines, so the line appended by this row is the 25th and the message must
    // contain notes.txt:25. The same position is expected in the other rows that use added.
    QTest::newRow("two-digit year") << QStringList() << notesText + "version 5.0-0 01/02/24\n"
                                    << url << added;
    QTest::newRow("impossible date") << QStringList() << notesText + "version 5.0-0 30/02/2024\n"
                                     << url << added;
    // 3.9-1 is already the first version of notesText. The complaint must point to the second
    // mention, the appended line.
    QTest::newRow("version listed twice")
        << QStringList() << notesText + "version 3.9-1 01/02/2024\n"
        << url << added;
    // The kinds used in notesText are new, improvement, bugfix and notice; any other word before
    // the colon must be refused and not taken for a continuation of the entry above.
    QTest::newRow("unknown kind") << QStringList() << notesText + "fix: something\n"
                                  << url << added;
    QTest::newRow("two channels") << QStringList()
                                  << notesText + "version 5.0-0 01/02/2025 preliminary withdrawn\n"
                                  << url << QStringLiteral("one channel only");
    QTest::newRow("unknown channel")
        << QStringList() << notesText + "version 5.0-0 01/02/2025 beta\n"
        << url << QStringLiteral("'beta'");
    QTest::newRow("critical twice")
        << QStringList() << notesText + "version 5.0-0 01/02/2025 critical critical\n"
        << url << added;
    // The date has to follow the version directly; marks and channel come after it.
    QTest::newRow("channel before the date")
        << QStringList() << notesText + "version 5.0-0 preliminary 01/02/2025\n"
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
    // Both folders hold the same good 3.10-0. The folder good makes the earlier publication; the
    // folder in gets the packages of the row beside it.
    QVERIFY(buildPackage(good, fileName(QStringLiteral("3.10-0")), QStringLiteral("3.10-0")));
    QVERIFY(buildPackage(in, fileName(QStringLiteral("3.10-0")), QStringLiteral("3.10-0")));
    // An element such as torvex-bp-3.12-5-i386.deb=3.12-4 is split at the equals sign into the
    // file name and the version for the control file.
    for (const QString &p : packages)
        QVERIFY(
            buildPackage(in, p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1)));
    const QString goodNotes = tmp.filePath(QStringLiteral("good.txt"));
    const QString notesFile = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(goodNotes, notesText));
    QVERIFY(writeFile(notesFile, notes));

    const Result first =
        publish({allowUnsigned, good, goodNotes, QStringLiteral("http://127.0.0.1/pkgs"), out});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    const QMap<QString, QByteArray> before = snapshot(out);
    // The four files are the two lists, the release information and the package. An unsigned tree
    // has no index and no trust files, and a single version has no delta. The count makes sure
    // that the comparison at the end has something to compare.
    QCOMPARE(before.size(), 4);

    const Result r = publish({allowUnsigned, in, notesFile, baseUrl, out});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(complaint), qPrintable(r.err));
    // An uncaught Python exception ends with status 1 as well, so the status alone cannot tell a
    // refusal from a crash; the word Traceback can.
    QVERIFY2(!r.err.contains(QStringLiteral("Traceback")), qPrintable(r.err));
    QCOMPARE(snapshot(out), before);
}

namespace {

// Two throwaway keys: K, which the stations of these tests trust, and L, another one.
// K signed 3.12-5 and 3.12-6 (its GnuPG home holds the secret key), L signed 3.12-7.
struct Keys
{
    QTemporaryDir dir;
    QString k, l, home;
    // Set at the very end of the constructor, which has no other way to report a failure.
    // signatures() and trustFiles() check it before they use the keys.
    bool ok = false;

    QString kDir() const { return dir.filePath(QStringLiteral("k")); }
    QString lDir() const { return dir.filePath(QStringLiteral("l")); }

    Keys()
    {
        // The script runs twice for the folder k and once for l. Each folder then holds the signed
        // packages, their unsigned twins below unsigned, the key's id in keyid, the GnuPG home in
        // gnupg and, below debsig, the policy and keyring of a station that trusts the key.
        for (const auto &[where, version] :
             {std::pair{"k", "3.12-5"}, std::pair{"k", "3.12-6"}, std::pair{"l", "3.12-7"}}) {
            const Result made =
                runTool(QStringLiteral("bash"),
                        {QStringLiteral(TORVEX_SOURCE_DIR "/tests/support/make_signed_package.sh"),
                         dir.filePath(QString::fromLatin1(where)), QString::fromLatin1(version)});
            if (made.exitCode != 0) {
                qWarning("%s", qPrintable(made.err));
                return;
            }
        }
        k = QString::fromLatin1(readFile(kDir() + QStringLiteral("/keyid"))).trimmed();
        l = QString::fromLatin1(readFile(lDir() + QStringLiteral("/keyid"))).trimmed();
        home = kDir() + QStringLiteral("/gnupg");
        // The rows about another key prove something only if the two ids differ, so equal ids
        // count as a failed setup.
        ok = !k.isEmpty() && !l.isEmpty() && k != l;
    }

    // What a station trusting K says of a package: debsig-verify's exit status.
    int verify(const QString &pkg) const
    {
        // The two folder options replace the system's own policies and keyrings, so the result
        // depends on K alone and not on what the machine has installed.
        return runTool(QStringLiteral("debsig-verify"),
                       {QStringLiteral("--policies-dir"),
                        kDir() + QStringLiteral("/debsig/policies"),
                        QStringLiteral("--keyrings-dir"),
                        kDir() + QStringLiteral("/debsig/keyrings"), pkg})
            .exitCode;
    }

    // gpg starts an agent for the home when a secret key is used, and the agent outlives the
    // command. It is stopped once the publication is done, so that no process is left behind that
    // works in a temporary folder about to be removed.
    void stopAgent() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNUPGHOME"), home);
        runTool(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")},
                env);
    }
};

// Made at the first call and kept until the program ends, since generating keys is slow. Because
// of the first-call rule a run that skips for want of tools never generates them. Tests must not
// change this key; it is const and shared.
const Keys &keys()
{
    static const Keys k;
    return k;
}

// K's 3.12-5 with the content of 3.12-6: signed by K, but not what K signed.
bool buildTampered(const QString &target)
{
    QTemporaryDir work;
    const QString w = work.path();
    // ar x unpacks into the current folder, so the folder is a parameter. A false result ends the
    // chain of steps below.
    auto ar = [&](const QStringList &args, const QString &cwd) {
        QProcess p;
        p.setWorkingDirectory(cwd);
        p.start(QStringLiteral("ar"), args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    // Both packages have members of the same names; a folder of its own keeps those of 3.12-6 from
    // overwriting those of 3.12-5.
    QDir().mkpath(w + QStringLiteral("/other"));
    // Only data.tar.gz is exchanged. The control member and the signature stay those of 3.12-5, so
    // the name and version are in order and a signature by K is present, but it no longer matches
    // the data. The old member is removed first because QFile::copy() does not overwrite.
    // debian-binary is put first, as the package format demands.
    return ar({QStringLiteral("x"),
               keys().kDir() + QLatin1Char('/') + fileName(QStringLiteral("3.12-5"))},
              w) &&
           ar({QStringLiteral("x"),
               keys().kDir() + QLatin1Char('/') + fileName(QStringLiteral("3.12-6"))},
              w + QStringLiteral("/other")) &&
           QFile::remove(w + QStringLiteral("/data.tar.gz")) &&
           QFile::copy(w + QStringLiteral("/other/data.tar.gz"),
                       w + QStringLiteral("/data.tar.gz")) &&
           ar({QStringLiteral("rc"), target, QStringLiteral("debian-binary"),
               QStringLiteral("control.tar.gz"), QStringLiteral("data.tar.gz"),
               QStringLiteral("_gpgorigin")},
              w);
}

} // namespace

// The rows combine where the packages come from with how publish is called: with a key to sign,
// with a key that only checks, with --allow-unsigned, or with none of these. trusted is read only
// for runs that succeed.
void TestPublish::signatures_data()
{
    QTest::addColumn<QStringList>("packages"); // version:source, source unsigned, K, L, tampered
    QTest::addColumn<QStringList>("options");  // @K, @L and @HOME stand for the keys and K's home
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("complaint"); // on standard error
    QTest::addColumn<bool>("trusted");      // every published package passes a station's check

    const QStringList sign{QStringLiteral("--sign-key"), QStringLiteral("@K"),
                           QStringLiteral("--gnupghome"), QStringLiteral("@HOME")};
    const QStringList verify{QStringLiteral("--verify-key"), QStringLiteral("@K"),
                             QStringLiteral("--gnupghome"), QStringLiteral("@HOME")};
    const QString needKey = QStringLiteral("--sign-key or --verify-key");
    const QString other = QStringLiteral("key other than");
    // Turns a list of literals into the QStringList of the packages column, which keeps the rows
    // short.
    auto pk = [](std::initializer_list<const char *> l) {
        QStringList out;
        for (const char *p : l)
            out << QString::fromLatin1(p);
        return out;
    };

    // Signing touches only what has no signature: 3.12-5 gets one from K and 3.12-6 keeps the one
    // it has. A station that trusts K must then accept both.
    QTest::newRow("sign the unsigned, keep the signed")
        << pk({"3.12-5:unsigned", "3.12-6:K"}) << sign << 0 << QString() << true;
    QTest::newRow("verify, signed by the key")
        << pk({"3.12-6:K"}) << verify << 0 << QString() << true;
    // One unsigned package stops the whole run; the signed one beside it is not published alone.
    QTest::newRow("verify, one unsigned") << pk({"3.12-5:unsigned", "3.12-6:K"}) << verify << 1
                                          << QStringLiteral("carries no signature") << false;
    QTest::newRow("verify, other key") << pk({"3.12-7:L"}) << verify << 1 << other << false;
    // A signing key does not replace a signature that is already there. A package signed by L is
    // refused and not signed over by K.
    QTest::newRow("sign, other key kept") << pk({"3.12-7:L"}) << sign << 1 << other << false;
    QTest::newRow("content changed after signing")
        << pk({"3.12-5:tampered"}) << verify << 1 << QStringLiteral("does not match") << false;
    QTest::newRow("no key, signed") << pk({"3.12-6:K"}) << QStringList() << 1 << needKey << false;
    QTest::newRow("no key, unsigned")
        << pk({"3.12-5:unsigned"}) << QStringList() << 1 << needKey << false;
    // With --allow-unsigned the findings become warnings: the status is 0 and both packages are
    // published, but the complaint must still appear. trusted is false because a station that
    // knows only K would reject the package of L.
    QTest::newRow("test tree, other key")
        << pk({"3.12-6:K", "3.12-7:L"}) << verify + QStringList{allowUnsigned} << 0 << other
        << false;
    QTest::newRow("test tree, no key") << pk({"3.12-5:unsigned"}) << QStringList{allowUnsigned} << 0
                                       << QStringLiteral("carries no signature") << false;
    // An id for which the home has no key. The message must repeat the id, as this is what the
    // person who typed it has to correct.
    QTest::newRow("secret key missing")
        << pk({"3.12-5:unsigned"})
        << QStringList{QStringLiteral("--sign-key"), QStringLiteral("0123456789ABCDEF"),
                       QStringLiteral("--gnupghome"), QStringLiteral("@HOME")}
        << 1 << QStringLiteral("0123456789ABCDEF") << false;
    // L is a real key, but the home of K does not know it.
    QTest::newRow("public key missing")
        << pk({"3.12-6:K"})
        << QStringList{QStringLiteral("--verify-key"), QStringLiteral("@L"),
                       QStringLiteral("--gnupghome"), QStringLiteral("@HOME")}
        << 1 << QStringLiteral("no public key") << false;
    QTest::newRow("both keys") << pk({"3.12-6:K"}) << sign + verify << 1
                               << QStringLiteral("not both") << false;
}

// Publishing refuses what a station refuses: nothing is written then. The sources are never
// changed, and a package that was signed is published byte for byte.
void TestPublish::signatures()
{
    QFETCH(QStringList, packages);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, complaint);
    QFETCH(bool, trusted);
    if (!haveTool("gpg") || !haveTool("debsigs") || !haveTool("debsig-verify"))
        QSKIP("gpg, debsigs or debsig-verify missing");
    const Keys &k = keys();
    QVERIFY(k.ok);

    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in));
    // The notes are written along with the packages, one version each. A package whose version the
    // notes do not list would be refused for that, and the signature would never be looked at.
    QByteArray notes;
    QMap<QString, QString> sources; // version -> source
    for (const QString &p : packages) {
        const QString v = p.section(QLatin1Char(':'), 0, 0);
        const QString source = p.section(QLatin1Char(':'), 1);
        sources.insert(v, source);
        const QString target = in + QLatin1Char('/') + fileName(v);
        // A package of each source is copied from the folder where Keys left it; the remaining
        // source, tampered, is put together on the spot.
        if (source == QLatin1String("unsigned"))
            QVERIFY(QFile::copy(k.kDir() + QStringLiteral("/unsigned/") + fileName(v), target));
        else if (source == QLatin1String("K"))
            QVERIFY(QFile::copy(k.kDir() + QLatin1Char('/') + fileName(v), target));
        else if (source == QLatin1String("L"))
            QVERIFY(QFile::copy(k.lDir() + QLatin1Char('/') + fileName(v), target));
        else
            QVERIFY(buildTampered(target));
        notes += "version " + v.toUtf8() + " 01/03/2024\nnew: " + v.toUtf8() + "\n\n";
    }
    const QString notesFile = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notesFile, notes));
    const QMap<QString, QByteArray> sourcesBefore = snapshot(in);

    QStringList args;
    // o is a copy on purpose: replace() changes the string in place, and options must stay as
    // fetched.
    for (QString o : options)
        args << o.replace(QStringLiteral("@K"), k.k)
                    .replace(QStringLiteral("@L"), k.l)
                    .replace(QStringLiteral("@HOME"), k.home);
    args << in << notesFile << QStringLiteral("http://127.0.0.1/pkgs") << out;
    const Result r = publish(args);
    // Stopped before the checks, since a failing check returns from the function at once and would
    // leave the agent running.
    k.stopAgent();
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
    // An empty complaint is contained in any text, so for the rows without one only the status
    // counts.
    QVERIFY2(r.err.contains(complaint), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("Traceback")), qPrintable(r.err));
    QCOMPARE(snapshot(in), sourcesBefore);
    // A refused run must not even have created the output folder. The checks below need published
    // files and are for successful runs.
    if (exitCode != 0) {
        QVERIFY(!QFileInfo::exists(out));
        return;
    }
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        const QString published = out + QStringLiteral("/pkgs/") + fileName(it.key());
        QVERIFY(QFile::exists(published));
        if (trusted)
            QCOMPARE(k.verify(published), 0);
        // A package that came unsigned may have been signed by the run, so its bytes are allowed
        // to differ from the source. One that was already signed has to be the same file.
        if (it.value() != QLatin1String("unsigned"))
            QCOMPARE(readFile(published), readFile(in + QLatin1Char('/') + fileName(it.key())));
    }
}

// A dry run checks and tells, and leaves the published tree as it was.
void TestPublish::dryRun()
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(buildPackage(in, fileName(QStringLiteral("3.10-0")), QStringLiteral("3.10-0")));
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, notesText));
    const QString url = QStringLiteral("http://127.0.0.1/pkgs");

    // The output folder does not exist yet: the dry run must name each file as new and still not
    // create the folder.
    const Result fresh = publish({QStringLiteral("--dry-run"), allowUnsigned, in, notes, url, out});
    QVERIFY2(fresh.exitCode == 0, qPrintable(fresh.err));
    QVERIFY(!QFileInfo::exists(out));
    for (const QString &path : {listPath, internalPath, infoPath,
                                QStringLiteral("pkgs/") + fileName(QStringLiteral("3.10-0"))})
        QVERIFY2(fresh.out.contains(QStringLiteral("would write ") + QDir(out).filePath(path) +
                                    QStringLiteral(" (new)")),
                 qPrintable(fresh.out));

    QVERIFY(publish({allowUnsigned, in, notes, url, out}).exitCode == 0);
    const QMap<QString, QByteArray> before = snapshot(out);
    QVERIFY(buildPackage(in, fileName(QStringLiteral("3.12-5")), QStringLiteral("3.12-5")));
    const Result again = publish({QStringLiteral("--dry-run"), allowUnsigned, in, notes, url, out});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QCOMPARE(snapshot(out), before);
    // The new package adds a row to the lists and therefore replaces them. The release information
    // is made from the notes alone, which already had 3.12-5, so it is reported as unchanged.
    QVERIFY2(again.out.contains(QDir(out).filePath(infoPath) + QStringLiteral(" (unchanged)")),
             qPrintable(again.out));
    QVERIFY2(again.out.contains(QDir(out).filePath(listPath) + QStringLiteral(" (replaced)")),
             qPrintable(again.out));
    QVERIFY2(again.out.contains(QStringLiteral("ordinary update list: 3.10-0, 3.12-5")),
             qPrintable(again.out));

    // A dry run refuses what the run would refuse.
    const Result unsignedRun = publish({QStringLiteral("--dry-run"), in, notes, url, out});
    QCOMPARE(unsignedRun.exitCode, 1);
    QCOMPARE(snapshot(out), before);
}

namespace {

// status stays 0 when no HTTP answer came, after a timeout as well as after a refused connection.
// served() uses that to see that the server is gone.
struct Response
{
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
    QByteArray contentType;
};

// One request with a network manager of its own, so no connection is reused between requests.
// reply is declared after nam and so is destroyed before it; the other way round the manager would
// already have deleted its reply.
Response get(const QString &url, const QByteArray &range = QByteArray())
{
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    Response r;
    // qWaitFor() keeps the event loop running, without which the reply would make no progress.
    // After 10 seconds the empty Response is returned.
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.contentRange = reply->rawHeader("Content-Range");
    r.contentType = reply->rawHeader("Content-Type");
    return r;
}

} // namespace

// The real web server answers the tills' requests from a published tree: the query picks
// the list, packages are files with ranges, half-written files stay hidden.
void TestPublish::served()
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    for (const char *v : {"3.10-0", "3.12-5", "3.13-0"})
        QVERIFY(buildPackage(in, fileName(QString::fromLatin1(v)), QString::fromLatin1(v)));
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, "version 3.10-0 10/02/2024\nnew: Funzione 3.10-0\n\n"
                             "version 3.12-5 01/03/2024 withdrawn\nnew: Ritirata 3.12-5\n\n"
                             "version 3.13-0 01/04/2024 preliminary\nnew: Anteprima 3.13-0\n"));
    // The server needs the folder before there is anything in it. It is started first because its
    // address goes into the base URL of the publication.
    QVERIFY(QDir().mkpath(out));
    ServedTree server(out);
    QVERIFY2(server.isRunning(), "scripts/serve did not start");
    // Published into the tree while it is served, as a vendor does.
    const Result r = publish({allowUnsigned, in, notes, server.url(QStringLiteral("/pkgs")), out});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // A name that begins with .publish- in the folder of the pages, as a file still being written
    // would have. The server must not hand it out.
    QVERIFY(writeFile(QDir(out).filePath(QStringLiteral("download/torvex/.publish-x-torvex_"
                                                        "updates.php")),
                      "half written\n"));

    const QByteArray ordinary = readFile(QDir(out).filePath(listPath));
    const QByteArray internal = readFile(QDir(out).filePath(internalPath));
    const QByteArray info = readFile(QDir(out).filePath(infoPath));
    const QByteArray package =
        readFile(QDir(out).filePath(QStringLiteral("pkgs/")) + fileName(QStringLiteral("3.13-0")));
    // The cases below tell the files apart by their content, so the lists must differ and none may
    // be empty. With equal lists a wrong choice by the server would go unseen.
    QVERIFY(!ordinary.isEmpty() && !internal.isEmpty() && ordinary != internal);
    const QString list = QStringLiteral("/download/torvex/torvex_updates.php");
    // Requests and what must answer them. Only a parameter that is exactly mode=internal selects
    // the internal list, at any place in the query; mode=internals, nomode=internal and
    // mode=preliminary get the ordinary one. For a package the query is ignored. Folders and
    // hidden files are forbidden, an unknown package is not found.
    const struct
    {
        QString target;
        int status;
        QByteArray body; // for 200
    } cases[] = {
        {QStringLiteral("/download/torvex/torvex_release.info"), 200, info},
        {list, 200, ordinary},
        {list + QStringLiteral("?mode=internal"), 200, internal},
        {list + QStringLiteral("?from=3.10-0&mode=internal"), 200, internal},
        {list + QStringLiteral("?mode=internal&x=1"), 200, internal},
        {list + QStringLiteral("?mode=internals"), 200, ordinary},
        {list + QStringLiteral("?nomode=internal"), 200, ordinary},
        {list + QStringLiteral("?mode=preliminary"), 200, ordinary},
        {QStringLiteral("/pkgs/") + fileName(QStringLiteral("3.13-0")) +
             QStringLiteral("?from=3.10-0"),
         200, package},
        {QStringLiteral("/pkgs/") + fileName(QStringLiteral("9.9-9")), 404, {}},
        {QStringLiteral("/download/torvex/.publish-x-torvex_updates.php"), 403, {}},
        {QStringLiteral("/download/torvex/"), 403, {}},
    };
    for (const auto &c : cases) {
        const Response got = get(server.url(c.target));
        QVERIFY2(got.status == c.status,
                 qPrintable(c.target + QStringLiteral(": %1").arg(got.status)));
        // The body of an error answer is the server's own text and is not compared.
        if (c.status == 200)
            QVERIFY2(got.body == c.body, qPrintable(c.target));
    }

    // What a till reads from the two lists.
    auto versions = [&](const QString &target) {
        // The parser reads from a file, so the answer is stored in one first; it is closed before
        // parsing so that the data is written out. If that fails the list is empty and the
        // comparison below fails.
        QTemporaryDir d;
        QFile page(d.filePath(QStringLiteral("list")));
        if (!page.open(QIODevice::WriteOnly) || page.write(get(server.url(target)).body) < 0)
            return QStringList();
        page.close();
        QStringList got;
        for (const UpdateListRow &row :
             parseUpdateList(page, prefix, suffix, QString(), QString()).rows)
            got << row.version;
        return got;
    };
    // 3.12-5 is withdrawn and 3.13-0 preliminary, so only the internal list has them.
    QCOMPARE(versions(list), QStringList{QStringLiteral("3.10-0")});
    QCOMPARE(versions(list + QStringLiteral("?mode=internal")),
             (QStringList{QStringLiteral("3.10-0"), QStringLiteral("3.12-5"),
                          QStringLiteral("3.13-0")}));

    // Both ends of a byte range are included: 10-99 are 90 bytes, which is mid(10, 90) of the
    // package. Content-Range adds the full size after the slash.
    const Response part = get(
        server.url(QStringLiteral("/pkgs/") + fileName(QStringLiteral("3.13-0"))), "bytes=10-99");
    QCOMPARE(part.status, 206);
    QCOMPARE(part.body, package.mid(10, 90));
    QCOMPARE(part.contentRange, "bytes 10-99/" + QByteArray::number(package.size()));

    QVERIFY(server.stop()); // a signal ends it cleanly
    QCOMPARE(get(server.url(list)).status, 0);
}

namespace {

// A key made as a vendor makes one: gpg's defaults, no gpg.conf, no digest preference. With
// the debsig-verify policy and keyring of a station that trusts it, and a GnuPG home that
// holds its public key alone (what a till checks a delta's signature against).
struct FreshKey
{
    QTemporaryDir dir;
    QString home, id, publicHome;
    // Becomes true only when the key, the policy, the two keyrings and the import have worked; an
    // early return leaves it false. Tests check it right after construction.
    bool ok = false;

    // Generates the key in home, reads its id, exports the public half, writes the station's
    // policy and keyring from it and imports it into publicHome. The order matters: each step
    // needs what the one before produced. expiry is passed to gpg as it is, so that unusableKey()
    // can ask for seconds=1.
    explicit FreshKey(const QString &algo, const QString &expiry = QStringLiteral("never"))
    {
        home = dir.filePath(QStringLiteral("gnupg"));
        publicHome = dir.filePath(QStringLiteral("public"));
        // gpg complains about a home folder that others can access, so both get rights for the
        // owner alone before gpg first sees them.
        if (!QDir().mkpath(home) || !QDir().mkpath(publicHome) ||
            !QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner) ||
            !QFile::setPermissions(publicHome, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner))
            return;
        // Batch mode with the loopback pinentry keeps gpg from opening a passphrase dialog, which
        // would stall an unattended test.
        const Result made = runTool(QStringLiteral("gpg"),
                                    {QStringLiteral("--batch"), QStringLiteral("--quiet"),
                                     QStringLiteral("--pinentry-mode"), QStringLiteral("loopback"),
                                     QStringLiteral("--passphrase"), QString(),
                                     QStringLiteral("--quick-generate-key"),
                                     QStringLiteral("Vendor <vendor@torvex.invalid>"), algo,
                                     QStringLiteral("default"), expiry},
                                    env());
        if (made.exitCode != 0) {
            qWarning("gpg: %s", qPrintable(made.err));
            return;
        }
        const Result listed = runTool(QStringLiteral("gpg"),
                                      {QStringLiteral("--batch"), QStringLiteral("--with-colons"),
                                       QStringLiteral("--list-secret-keys")},
                                      env());
        // In the colon listing the line of a secret key begins with sec, and its fifth field is
        // the long key id; section() counts from 0, hence 4.
        for (const QString &line : listed.out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("sec:")))
                id = line.section(QLatin1Char(':'), 4, 4);
        // The export is binary. runTool() would decode it as UTF-8 and spoil it, so the process is
        // run here and its raw output kept.
        QProcess exporter;
        exporter.setProcessEnvironment(env());
        exporter.start(QStringLiteral("gpg"),
                       {QStringLiteral("--batch"), QStringLiteral("--export"), id});
        if (id.isEmpty() || !exporter.waitForFinished(30000))
            return;
        const QByteArray exported = exporter.readAllStandardOutput();
        const QString pol = dir.filePath(QStringLiteral("debsig/policies/") + id);
        const QString ring = dir.filePath(QStringLiteral("debsig/keyrings/") + id);
        // debsig-verify looks in the folder named after the key id, both for the policy and for
        // the keyring, and the policy's File attribute must match the name of the keyring file.
        // Selection and verification both require an origin signature by this id.
        ok = !exported.isEmpty() && writeFile(ring + QStringLiteral("/vendor.gpg"), exported) &&
             writeFile(pol + QStringLiteral("/vendor.pol"),
                       "<?xml version=\"1.0\"?>\n"
                       "<!DOCTYPE Policy SYSTEM \"https://www.debian.org/debsig/1.0/policy.dtd\">\n"
                       "<Policy xmlns=\"https://www.debian.org/debsig/1.0/\">\n"
                       "  <Origin Name=\"Vendor\" id=\"" +
                           id.toLatin1() +
                           "\" Description=\"vendor\"/>\n"
                           "  <Selection><Required Type=\"origin\" File=\"vendor.gpg\" id=\"" +
                           id.toLatin1() +
                           "\"/></Selection>\n"
                           "  <Verification MinOptional=\"0\"><Required Type=\"origin\" "
                           "File=\"vendor.gpg\" id=\"" +
                           id.toLatin1() + "\"/></Verification>\n</Policy>\n");
        // The public key is fed to gpg through its standard input. Without closeWriteChannel() gpg
        // would go on waiting for more and the import would never end.
        QProcess importer;
        QProcessEnvironment publicEnv = QProcessEnvironment::systemEnvironment();
        publicEnv.insert(QStringLiteral("GNUPGHOME"), publicHome);
        importer.setProcessEnvironment(publicEnv);
        importer.start(QStringLiteral("gpg"), {QStringLiteral("--batch"), QStringLiteral("--quiet"),
                                               QStringLiteral("--import")});
        importer.write(exported);
        importer.closeWriteChannel();
        ok = ok && importer.waitForFinished(30000) && importer.exitCode() == 0;
    }
    // The body of a destructor runs before the members are destroyed, so the agent is stopped
    // while its home folder still exists; only then does dir remove it.
    ~FreshKey()
    {
        runTool(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")},
                env());
    }

    // The environment for gpg calls that need the secret key. Setting GNUPGHOME keeps the key
    // rings of the user who runs the tests out of it.
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("GNUPGHOME"), home);
        return e;
    }

    // The exported public key, as a till holds it.
    QString keyring() const
    {
        return dir.filePath(QStringLiteral("debsig/keyrings/") + id +
                            QStringLiteral("/vendor.gpg"));
    }

    // gpg's own revocation certificate, made with the key, imported.
    bool revoke() const
    {
        // gpg writes a revocation certificate into openpgp-revocs.d when it makes a key. The home
        // holds one key, so exactly one file is expected; otherwise it would be unclear which to
        // import.
        const QStringList certs =
            QDir(home + QStringLiteral("/openpgp-revocs.d")).entryList({QStringLiteral("*.rev")});
        if (certs.size() != 1)
            return false;
        QByteArray cert = readFile(home + QStringLiteral("/openpgp-revocs.d/") + certs.first());
        cert.replace("\n:-----BEGIN", "\n-----BEGIN"); // gpg's guard against an import by mistake
        const QString armoured = dir.filePath(QStringLiteral("revocation.asc"));
        return writeFile(armoured, cert) &&
               runTool(QStringLiteral("gpg"),
                       {QStringLiteral("--batch"), QStringLiteral("--quiet"),
                        QStringLiteral("--import"), armoured},
                       env())
                       .exitCode == 0;
    }

    // Until gpg itself lists the key as expired.
    bool waitExpired() const
    {
        // The condition is asked again until it holds or 15 seconds have passed. In the colon
        // listing the second field of the pub line is the validity, e for expired. The newline put
        // in front lets the search match at the start of a line even when pub is the first one.
        return QTest::qWaitFor(
            [&] {
                const Result listed =
                    runTool(QStringLiteral("gpg"),
                            {QStringLiteral("--batch"), QStringLiteral("--with-colons"),
                             QStringLiteral("--list-keys"), id},
                            env());
                return (QLatin1Char('\n') + listed.out).contains(QLatin1String("\npub:e:"));
            },
            15000);
    }

    // The counterpart of Keys::verify() for this key: 0 when a station with only this policy and
    // keyring accepts the package.
    int verify(const QString &pkg) const
    {
        return runTool(QStringLiteral("debsig-verify"),
                       {QStringLiteral("--policies-dir"),
                        dir.filePath(QStringLiteral("debsig/policies")),
                        QStringLiteral("--keyrings-dir"),
                        dir.filePath(QStringLiteral("debsig/keyrings")), pkg})
            .exitCode;
    }

    // The hash algorithms (OpenPGP numbers) of the package's origin signature.
    QList<int> digests(const QString &pkg) const
    {
        // ar prints the signature member and gpg lists its packets. The package path is passed as
        // $1 and not pasted into the command, so blanks in it do no harm; the second sh fills $0.
        const Result r = runTool(QStringLiteral("sh"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("ar p \"$1\" _gpgorigin | gpg --batch "
                                                 "--list-packets"),
                                  QStringLiteral("sh"), pkg},
                                 env());
        QList<int> out;
        // The packet listing has lines such as "digest algo 10". An empty list means that no
        // signature was found, and freshKey() treats it as a failure.
        static const QRegularExpression algo(QStringLiteral("digest algo ([0-9]+)"));
        for (const QRegularExpressionMatch &m : algo.globalMatch(r.out))
            out << m.captured(1).toInt();
        return out;
    }
};

// From 3.10-0 to 3.12-5 the name is torvex-bp_3.10-0_3.12-5_i386.debdelta. Underscores separate
// the parts, because the versions themselves contain hyphens.
QString deltaName(const QString &from, const QString &to)
{
    return QStringLiteral("torvex-bp_") + from + QLatin1Char('_') + to +
           QStringLiteral("_i386.debdelta");
}

// debpatch as a till runs it: the delta's signature checked against gpgHome, or none (-A).
Result debpatch(const QString &delta, const QString &old, const QString &rebuilt,
                const QString &gpgHome = QString())
{
    QStringList args;
    if (gpgHome.isEmpty())
        args << QStringLiteral("-A");
    else
        args << QStringLiteral("--gpg-home") << gpgHome;
    return runTool(QStringLiteral("debpatch"), args << delta << old << rebuilt);
}

// Modification times under the same relative keys as snapshot(), so the two maps can be filtered
// and compared side by side.
QMap<QString, QDateTime> times(const QString &dir)
{
    QMap<QString, QDateTime> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(dir).relativeFilePath(path),
                   QFileInfo(path).fileTime(QFileDevice::FileModificationTime));
    }
    return out;
}

// Sets every file under dir a day back in time: a file written again then shows in times() at
// once, without waiting for the clock to move on.
bool backdate(const QString &dir)
{
    const QDateTime dayBefore = QDateTime::currentDateTimeUtc().addDays(-1);
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // Setting a file's time needs an open file. Opening it for reading only leaves the content
        // as it is, where WriteOnly would empty it.
        if (!f.open(QIODevice::ReadOnly) ||
            !f.setFileTime(dayBefore, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

// Every file but the signed index, which each publication signs anew: content and time.
std::pair<QMap<QString, QByteArray>, QMap<QString, QDateTime>> allButIndex(const QString &out)
{
    // Both maps are returned as a pair so that one comparison covers a file that was changed,
    // added, removed or written again with the same bytes.
    auto files = snapshot(out);
    auto when = times(out);
    files.remove(indexPath);
    when.remove(indexPath);
    return {files, when};
}

} // namespace

// With --sign-key the tree holds the tills' policy and keyring for the key, laid out as
// debsig-verify reads them: a till that installs them accepts what the server publishes and
// nothing signed by another key. A publication again rewrites none of them.
void TestPublish::trustFiles()
{
    if (!haveTool("gpg") || !haveTool("debsigs") || !haveTool("debsig-verify"))
        QSKIP("gpg, debsigs or debsig-verify missing");
    const Keys &k = keys();
    QVERIFY(k.ok);
    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    const QString unsignedVersion = QStringLiteral("3.12-5");
    const QString signedVersion = QStringLiteral("3.12-6");
    QVERIFY(QDir().mkpath(in));
    QVERIFY(QFile::copy(k.kDir() + QStringLiteral("/unsigned/") + fileName(unsignedVersion),
                        in + QLatin1Char('/') + fileName(unsignedVersion)));
    QVERIFY(QFile::copy(k.kDir() + QLatin1Char('/') + fileName(signedVersion),
                        in + QLatin1Char('/') + fileName(signedVersion)));
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, "version 3.12-5 01/03/2024\nnew: a\n\n"
                             "version 3.12-6 02/03/2024\nnew: b\n"));
    // Kept in a variable because the second run must be called exactly like the first to show that
    // nothing is rewritten. 3.12-5 comes unsigned and 3.12-6 signed, so the trust files have to
    // fit a package signed just now and one signed before.
    const QStringList args{QStringLiteral("--sign-key"),
                           k.k,
                           QStringLiteral("--gnupghome"),
                           k.home,
                           in,
                           notes,
                           QStringLiteral("http://127.0.0.1/pkgs"),
                           out};
    const Result first = publish(args);
    QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));

    // The directories are named as those of the test's own trust (make_signed_package.sh),
    // and the policy names the same id; it is the packaged template with the id filled in.
    const QString trust = out + QStringLiteral("/trust/");
    const QString ownPolicies = k.kDir() + QStringLiteral("/debsig/policies");
    QCOMPARE(QDir(trust + QStringLiteral("policies")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QDir(ownPolicies).entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    QCOMPARE(QDir(trust + QStringLiteral("keyrings")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{k.k});
    const QByteArray policy =
        readFile(trust + QStringLiteral("policies/") + k.k + QStringLiteral("/torvex.pol"));
    // The expected policy is made from the template in the source tree, so a change to the
    // template needs no change here. The placeholder KEYID is replaced at each place it occurs.
    QByteArray expectedPolicy = readFile(QStringLiteral(TORVEX_SOURCE_DIR "/debian/torvex.pol"));
    expectedPolicy.replace("KEYID", k.k.toLatin1());
    QCOMPARE(policy, expectedPolicy);
    static const QRegularExpression idAttr(QStringLiteral("id=\"([^\"]+)\""));
    auto ids = [](const QByteArray &text) {
        QStringList out;
        for (const QRegularExpressionMatch &m : idAttr.globalMatch(QString::fromUtf8(text)))
            out << m.captured(1);
        return out;
    };
    // Compares the ids in the order they occur with those of the policy that
    // make_signed_package.sh wrote for the same key, an independent source that debsig-verify is
    // known to accept in these tests.
    QCOMPARE(ids(policy), ids(readFile(ownPolicies + QLatin1Char('/') + k.k +
                                       QStringLiteral("/torvex-test.pol"))));
    // The keyring is gpg --export's binary form, not armoured.
    QCOMPARE(readFile(trust + QStringLiteral("keyrings/") + k.k + QStringLiteral("/torvex.gpg")),
             readFile(k.kDir() + QStringLiteral("/debsig/keyrings/") + k.k +
                      QStringLiteral("/torvex-test.gpg")));
    const QString readme = QString::fromUtf8(readFile(trust + QStringLiteral("README.txt")));
    for (const QString &line :
         {QStringLiteral(
              "install -D -m 644 policies/%1/torvex.pol /etc/debsig/policies/%1/torvex.pol"),
          QStringLiteral("install -D -m 644 keyrings/%1/torvex.gpg "
                         "/usr/share/debsig/keyrings/%1/torvex.gpg")})
        QVERIFY2(readme.contains(line.arg(k.k)), qPrintable(readme));

    // Takes policies and keyrings from the published tree, unlike Keys::verify(), which uses the
    // ones made with the keys. This shows that the published files alone are enough for a till.
    auto tillVerifies = [&](const QString &pkg) {
        return runTool(QStringLiteral("debsig-verify"),
                       {QStringLiteral("--policies-dir"), trust + QStringLiteral("policies"),
                        QStringLiteral("--keyrings-dir"), trust + QStringLiteral("keyrings"), pkg})
            .exitCode;
    };
    for (const QString &v : {unsignedVersion, signedVersion})
        QCOMPARE(tillVerifies(out + QStringLiteral("/pkgs/") + fileName(v)), 0);
    // The counter-check: a package signed by L has to fail, or the policy would prove nothing
    // about the signer.
    QVERIFY(tillVerifies(k.lDir() + QStringLiteral("/torvex-bp-3.12-7-i386.deb")) != 0);

    const QMap<QString, QByteArray> before = snapshot(trust);
    // Done between the two runs: the contents are recorded before, the times after, so a file
    // written again would carry today's time and differ.
    QVERIFY(backdate(trust));
    const QMap<QString, QDateTime> timesBefore = times(trust);
    const Result again = publish(args);
    k.stopAgent();
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QCOMPARE(snapshot(trust), before);
    QCOMPARE(times(trust), timesBefore);
    // The report has to agree with what happened: unchanged trust files must not be announced as
    // written.
    QVERIFY2(!again.out.contains(QStringLiteral("wrote ") + trust), qPrintable(again.out));
}

// The value goes to gpg --quick-generate-key. With default the installed gpg chooses the
// algorithm, so that row follows whatever it prefers; ed25519 is fixed.
void TestPublish::freshKey_data()
{
    QTest::addColumn<QString>("algo");
    QTest::newRow("gpg's default key") << QStringLiteral("default");
    QTest::newRow("ed25519") << QStringLiteral("ed25519");
}

// A key made with gpg's defaults signs packages a station accepts (SHA-256 or stronger),
// and deltas that a till holding only its public key can check and rebuild the signed
// package from. Publishing the same tree again changes no byte and no file time but the
// index's; withdrawing a version leaves every package as it was.
void TestPublish::freshKey()
{
    QFETCH(QString, algo);
    for (const char *tool : {"gpg", "debsigs", "debsig-verify", "debdelta", "debpatch"})
        if (!haveTool(tool))
            QSKIP(qPrintable(QStringLiteral("%1 missing").arg(QLatin1String(tool))));
    const FreshKey key(algo);
    QVERIFY(key.ok);

    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    const QString pkgs = out + QStringLiteral("/pkgs/");
    const QStringList versions{QStringLiteral("3.10-0"), QStringLiteral("3.12-5"),
                               QStringLiteral("3.12-10")};
    // The common seed gives the three versions the same 256 KiB of payload, so a delta between
    // them is small enough to be published.
    for (const QString &v : versions)
        QVERIFY(buildPackage(in, fileName(v), v, 1));
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, notesText));
    const QStringList args{QStringLiteral("--sign-key"),
                           key.id,
                           QStringLiteral("--gnupghome"),
                           key.home,
                           in,
                           notes,
                           QStringLiteral("http://127.0.0.1/pkgs"),
                           out};

    const Result first = publish(args);
    QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
    for (const QString &v : versions) {
        const QString pkg = pkgs + fileName(v);
        QCOMPARE(key.verify(pkg), 0);
        const QList<int> digests = key.digests(pkg);
        // Without this check a package with no signature found would pass, since the loop over the
        // digests would have nothing to look at.
        QVERIFY(!digests.isEmpty());
        for (int d : digests) // SHA256, SHA384, SHA512
            QVERIFY2(d == 8 || d == 9 || d == 10, qPrintable(QString::number(d)));
    }

    // Each delta rebuilds the signed package to the byte, once its own signature checks out
    // against the key alone; another key's home, or none, refuses it.
    const QList<std::pair<QString, QString>> pairs{
        {versions[0], versions[1]}, {versions[0], versions[2]}, {versions[1], versions[2]}};
    // Three versions make three pairs from an older to a newer one. Comparing the number as well
    // as looking for each name shows that there is no further delta, for example one backwards.
    QCOMPARE(QDir(pkgs + QStringLiteral("deltas")).entryList({QStringLiteral("*.debdelta")}).size(),
             pairs.size());
    for (const auto &[from, to] : pairs) {
        const QString delta = pkgs + QStringLiteral("deltas/") + deltaName(from, to);
        QVERIFY2(QFile::exists(delta), qPrintable(delta));
        const QString rebuilt =
            tmp.filePath(QStringLiteral("rebuilt-") + to + QStringLiteral(".deb"));
        // The name depends only on the target version, and two pairs lead to 3.12-10. The file of
        // the earlier pair must go, or a debpatch that wrote nothing could pass with it.
        QFile::remove(rebuilt);
        const Result patched = debpatch(delta, pkgs + fileName(from), rebuilt, key.publicHome);
        QVERIFY2(patched.exitCode == 0, qPrintable(patched.err));
        QCOMPARE(readFile(rebuilt), readFile(pkgs + fileName(to)));
        QCOMPARE(key.verify(rebuilt), 0);
        QFile::remove(rebuilt);
        // The same delta checked against the home of L, which does not know this key. debpatch
        // must fail, and whatever it may have left must not be the new package.
        QVERIFY(debpatch(delta, pkgs + fileName(from), rebuilt,
                         keys().lDir() + QStringLiteral("/gnupg"))
                    .exitCode != 0);
        QVERIFY(readFile(rebuilt) != readFile(pkgs + fileName(to)));
    }

    const QMap<QString, QByteArray> published = snapshot(out);
    QVERIFY(backdate(out)); // a rewrite would show in the file times
    const auto unchanged = allButIndex(out);
    const Result again = publish(args);
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QVERIFY2(!again.out.contains(QStringLiteral("signed now")), qPrintable(again.out));
    // The sources are still unsigned, so the run has to recognise the signed packages it published
    // before and keep them. Signing again would give other bytes, as a signature contains its
    // time, and the deltas made from the old bytes would no longer fit.
    QCOMPARE(again.out.count(QStringLiteral("signed before, kept")), versions.size());
    QCOMPARE(allButIndex(out), unchanged);
    // The index is the one file that must change: each publication signs it with a higher serial.
    QVERIFY(readFile(QDir(out).filePath(indexPath)) != published.value(indexPath));

    // Withdrawing 3.12-5: the packages stay byte for byte; the deltas to and from it go, the
    // one that does not involve it stays.
    QByteArray withdrawn = notesText;
    // The word critical is replaced together with the date's line, because a withdrawn version
    // cannot be critical and the run would warn about it.
    withdrawn.replace("version 3.12-5 01/03/2024 critical", "version 3.12-5 01/03/2024 withdrawn");
    QVERIFY(writeFile(notes, withdrawn));
    const Result third = publish(args);
    QVERIFY2(third.exitCode == 0, qPrintable(third.out + third.err));
    const QMap<QString, QByteArray> now = snapshot(out);
    for (const QString &v : versions)
        QCOMPARE(now.value(QStringLiteral("pkgs/") + fileName(v)),
                 published.value(QStringLiteral("pkgs/") + fileName(v)));
    QCOMPARE(QDir(pkgs + QStringLiteral("deltas")).entryList({QStringLiteral("*.debdelta")}),
             QStringList{deltaName(versions[0], versions[2])});
    const QString kept = QStringLiteral("pkgs/deltas/") + deltaName(versions[0], versions[2]);
    QCOMPARE(now.value(kept), published.value(kept));
    // Shows that the withdrawal took effect at all; the packages staying the same would prove
    // little if the notes had not been read again.
    QVERIFY(now.value(listPath) != published.value(listPath));
}

// Packages whose data member is uncompressed travel as their zstd transport copy and change
// through zstd patches: each copy unpacks to the signed package and each patch rebuilds it from
// the older one to the byte, with no signature of its own (nothing in it is run); a publication
// again rewrites none of them; a withdrawn version's patches go, its copy stays with its package.
void TestPublish::zstdForm()
{
    for (const char *tool : {"zstd", "debdelta"})
        if (!haveTool(tool))
            QSKIP(qPrintable(QStringLiteral("%1 missing").arg(QLatin1String(tool))));
    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    const QString pkgs = out + QStringLiteral("/pkgs/");
    const QStringList versions{QStringLiteral("3.10-0"), QStringLiteral("3.12-5"),
                               QStringLiteral("3.12-10")};
    // With compression none the data member is a plain tar archive. This is what makes publish
    // choose the zstd copy and patches instead of debdelta, which the gzip packages of freshKey()
    // get.
    for (const QString &v : versions)
        QVERIFY(buildPackage(in, fileName(v), v, 1, 0, QStringLiteral("none")));
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, notesText));
    const QStringList args{QStringLiteral("--allow-unsigned"), in, notes,
                           QStringLiteral("http://127.0.0.1/pkgs"), out};
    const Result first = publish(args);
    QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
    QVERIFY2(!first.out.contains(QStringLiteral("carry no signature")), qPrintable(first.out));
    // Unpacks a copy or, with --patch-from in extra, applies a patch to an older package.
    // --long=31 raises the window the decoder accepts to 2 GiB; zstd refuses larger windows than
    // its default otherwise. A failure gives an empty array, which never equals a package.
    auto unzstd = [&](const QStringList &extra, const QString &input) {
        const QString made = tmp.filePath(QStringLiteral("made.deb"));
        QFile::remove(made);
        const Result r = runTool(
            QStringLiteral("zstd"),
            QStringList{QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("--long=31")} +
                extra + QStringList{input, QStringLiteral("-o"), made});
        return r.exitCode == 0 ? readFile(made) : QByteArray();
    };
    for (const QString &v : versions) {
        const QString copy = pkgs + fileName(v) + QStringLiteral(".zst");
        QVERIFY2(QFile::exists(copy), qPrintable(copy));
        QVERIFY(QFileInfo(copy).size() < QFileInfo(pkgs + fileName(v)).size());
        QCOMPARE(unzstd({}, copy), readFile(pkgs + fileName(v)));
    }
    const QString patchSuffix = QStringLiteral("_i386.zstpatch");
    // The two forms exclude each other for a package: no debdelta file may lie beside the zstd
    // patches.
    QCOMPARE(QDir(pkgs + QStringLiteral("deltas")).entryList({QStringLiteral("*.debdelta")}),
             QStringList());
    const QList<std::pair<QString, QString>> pairs{
        {versions[0], versions[1]}, {versions[0], versions[2]}, {versions[1], versions[2]}};
    QCOMPARE(QDir(pkgs + QStringLiteral("deltas")).entryList({QStringLiteral("*.zstpatch")}).size(),
             pairs.size());
    for (const auto &[from, to] : pairs) {
        const QString patch =
            pkgs + QStringLiteral("deltas/torvex-bp_") + from + QLatin1Char('_') + to + patchSuffix;
        QVERIFY2(QFile::exists(patch), qPrintable(patch));
        // A patch must be below a quarter of the package. The package is a little over 256 KiB,
        // nearly all of it shared payload that does not compress, so a patch that failed to refer
        // to the old version would be far above the limit of roughly 64 KiB.
        QVERIFY(QFileInfo(patch).size() * 4 < QFileInfo(pkgs + fileName(to)).size());
        QCOMPARE(unzstd({QStringLiteral("--patch-from=") + pkgs + fileName(from)}, patch),
                 readFile(pkgs + fileName(to)));
    }

    const auto unchanged = allButIndex(out);
    QTest::qWait(1100); // a rewrite would show in the file times
    const Result again = publish(args);
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QCOMPARE(allButIndex(out), unchanged);

    QByteArray withdrawn = notesText;
    withdrawn.replace("version 3.12-5 01/03/2024 critical", "version 3.12-5 01/03/2024 withdrawn");
    QVERIFY(writeFile(notes, withdrawn));
    const Result third = publish(args);
    QVERIFY2(third.exitCode == 0, qPrintable(third.out + third.err));
    // Of the three pairs only 3.10-0 to 3.12-10 does without the withdrawn 3.12-5.
    QCOMPARE(QDir(pkgs + QStringLiteral("deltas")).entryList({QStringLiteral("*.zstpatch")}),
             QStringList{QStringLiteral("torvex-bp_") + versions[0] + QLatin1Char('_') +
                         versions[2] + patchSuffix});
    // A withdrawn version is still in the internal list and its package stays published, so the
    // transport copy stays with it.
    QVERIFY(QFile::exists(pkgs + fileName(versions[1]) + QStringLiteral(".zst")));
}

void TestPublish::deltas_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("published"); // from>to
    QTest::addColumn<int>("oversize");          // pairs left out as over half the package
    QTest::addColumn<QString>("warned");        // on standard error, when not empty

    // 3.10-0, 3.11-0, 3.12-5 and 3.12-10 share their content; 4.0-0 holds it too, but three
    // times as much of its own, so that a delta to it comes to more than half of it and less
    // than all; 3.11-0 is withdrawn and 3.13-0 preliminary: no delta to or from them unless
    // named by --deltas-from (@REPORT: a file of versions, one a line, as the fleet's).
    QTest::newRow("default: three versions back")
        << QStringList()
        << QStringList{QStringLiteral("3.10-0>3.12-5"), QStringLiteral("3.10-0>3.12-10"),
                       QStringLiteral("3.12-5>3.12-10")}
        << 3 << QString();
    // Each released version gets a delta from its predecessor only. The third pair, 3.12-10 to
    // 4.0-0, is made but left out for its size, which accounts for the one oversize.
    QTest::newRow("one version back")
        << QStringList{QStringLiteral("--deltas"), QStringLiteral("1")}
        << QStringList{QStringLiteral("3.10-0>3.12-5"), QStringLiteral("3.12-5>3.12-10")} << 1
        << QString();
    QTest::newRow("none") << QStringList{QStringLiteral("--deltas"), QStringLiteral("0")}
                          << QStringList() << 0 << QString();
    // With --deltas 0 only the named versions are starting points. 3.11-0 leads to 3.12-5, 3.12-10
    // and 4.0-0, 3.13-0 to 4.0-0 alone; the two deltas to 4.0-0 are too large, hence 2.
    QTest::newRow("also from withdrawn and preliminary")
        << QStringList{QStringLiteral("--deltas"), QStringLiteral("0"),
                       QStringLiteral("--deltas-from"), QStringLiteral("3.11-0,3.13-0")}
        << QStringList{QStringLiteral("3.11-0>3.12-5"), QStringLiteral("3.11-0>3.12-10")} << 2
        << QString();
    // The report adds 3.10-0 and 3.11-0 to the pairs of one version back. Oversize are the deltas
    // to 4.0-0 from 3.12-10, 3.10-0 and 3.11-0, which makes 3. 2.0-0 is in the notes but has no
    // package, so it is warned about and passed over.
    QTest::newRow("also from a report, one version without package")
        << QStringList{QStringLiteral("--deltas"), QStringLiteral("1"),
                       QStringLiteral("--deltas-from-report"), QStringLiteral("@REPORT")}
        << QStringList{QStringLiteral("3.10-0>3.12-5"), QStringLiteral("3.12-5>3.12-10"),
                       QStringLiteral("3.10-0>3.12-10"), QStringLiteral("3.11-0>3.12-5"),
                       QStringLiteral("3.11-0>3.12-10")}
        << 3 << QStringLiteral("deltas from 2.0-0: no package");
}

// The deltas lie beside the packages under the name rule, rebuild their package to the byte,
// and change nothing a till reads: the tree without them is the same, file for file.
void TestPublish::deltas()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, published);
    QFETCH(int, oversize);
    QFETCH(QString, warned);
    if (!haveTool("debdelta") || !haveTool("debpatch"))
        QSKIP("debdelta missing");

    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    const QString without = tmp.filePath(QStringLiteral("without"));
    // 4.0-0 has 768 KiB of its own beside the 256 KiB of common payload. A delta to it must carry
    // those 768 of about 1024 KiB, three quarters, and so exceeds the half that is allowed.
    for (const auto &[v, own] :
         {std::pair{"3.10-0", 0}, std::pair{"3.11-0", 0}, std::pair{"3.12-5", 0},
          std::pair{"3.12-10", 0}, std::pair{"3.13-0", 0}, std::pair{"4.0-0", 768}})
        QVERIFY(buildPackage(in, fileName(QString::fromLatin1(v)), QString::fromLatin1(v), 1, own));
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, notesText + "\nversion 3.13-0 01/04/2024 preliminary\nnew: x\n"
                                         "\nversion 3.11-0 20/02/2024 withdrawn\nnew: y\n"));
    const QString url = QStringLiteral("http://127.0.0.1:8080/pkgs");
    // 2.0-0 has notes, no package; 3.10-0 is among the versions before anyway.
    const QString report = tmp.filePath(QStringLiteral("versions.txt"));
    // The report has a comment, an empty line and 3.11-0 twice; none of these may cause an error
    // or a second delta. 3.10-0 is already a starting point of the row's --deltas 1 and must not
    // be counted double either.
    QVERIFY(writeFile(report, "# versions the tills run\n3.11-0\n2.0-0\n\n3.10-0\n3.11-0\n"));
    options.replaceInStrings(QStringLiteral("@REPORT"), report);

    const Result r = publish(options + QStringList{allowUnsigned, in, notes, url, out});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    if (warned.isEmpty())
        QVERIFY2(!r.err.contains(QStringLiteral("deltas from")), qPrintable(r.err));
    else
        QVERIFY2(r.err.contains(warned), qPrintable(r.err));
    // The same sources published without deltas into a second folder, as the reference for the
    // comparison below.
    const Result plain = publish(
        {QStringLiteral("--deltas"), QStringLiteral("0"), allowUnsigned, in, notes, url, without});
    QVERIFY2(plain.exitCode == 0, qPrintable(plain.err));

    // A till of today reads exactly what it read before: every file outside the deltas
    // folder, the lists first, is the same byte for byte.
    QMap<QString, QByteArray> withDeltas = snapshot(out);
    QCOMPARE(withDeltas.value(listPath), readFile(QDir(without).filePath(listPath)));
    QCOMPARE(withDeltas.value(internalPath), readFile(QDir(without).filePath(internalPath)));
    const QString deltasDir = QStringLiteral("pkgs/deltas/");
    QStringList deltaFiles;
    // Moves the names of the deltas into deltaFiles and drops the whole deltas folder from the
    // map, so that the rest can be compared with the reference. erase() returns the next entry,
    // which is why the loop advances only in the other branch.
    for (auto it = withDeltas.begin(); it != withDeltas.end();) {
        if (it.key().startsWith(deltasDir)) {
            if (it.key().endsWith(QLatin1String(".debdelta")))
                deltaFiles << it.key().mid(deltasDir.size());
            it = withDeltas.erase(it);
        } else {
            ++it;
        }
    }
    QCOMPARE(withDeltas, snapshot(without));
    // The list never names a delta.
    QVERIFY(!readFile(QDir(out).filePath(internalPath)).contains("debdelta"));

    QStringList expected;
    for (const QString &pair : published)
        expected << deltaName(pair.section(QLatin1Char('>'), 0, 0),
                              pair.section(QLatin1Char('>'), 1));
    expected.sort();
    deltaFiles.sort();
    QCOMPARE(deltaFiles, expected);
    // Pairs left out for their size are reported on standard output, one line each. Together with
    // the list of files this shows that they were tried and not forgotten.
    QCOMPARE(r.out.count(QStringLiteral("over half the package")), oversize);

    const QString pkgs = out + QStringLiteral("/pkgs/");
    for (const QString &pair : published) {
        const QString from = pair.section(QLatin1Char('>'), 0, 0);
        const QString to = pair.section(QLatin1Char('>'), 1);
        const QString delta = pkgs + QStringLiteral("deltas/") + deltaName(from, to);
        // The limit seen from the outside: a published delta is at most half as large as the
        // package it rebuilds.
        QVERIFY(QFileInfo(delta).size() * 2 <= QFileInfo(pkgs + fileName(to)).size());
        const QString rebuilt = tmp.filePath(QStringLiteral("rebuilt.deb"));
        QFile::remove(rebuilt);
        // Called without a GnuPG home, so debpatch runs with -A: an unsigned tree has unsigned
        // deltas.
        const Result patched = debpatch(delta, pkgs + fileName(from), rebuilt);
        QVERIFY2(patched.exitCode == 0, qPrintable(patched.err));
        QCOMPARE(readFile(rebuilt), readFile(pkgs + fileName(to)));
    }

    // A package replaced under the same version: its deltas are made again, from the new one.
    const QString replaced = QStringLiteral("3.12-10");
    const QByteArray oldBytes = readFile(pkgs + fileName(replaced));
    // dpkg-deb stamps the time, here a day back: other bytes, same content.
    qputenv("SOURCE_DATE_EPOCH",
            QByteArray::number(QDateTime::currentSecsSinceEpoch() - 24 * 3600));
    // The result is kept and checked only after the variable is cleared again. A failing QVERIFY
    // here would return at once and leave SOURCE_DATE_EPOCH set for the programs that later tests
    // start.
    const bool built = buildPackage(in, fileName(replaced), replaced, 1);
    qunsetenv("SOURCE_DATE_EPOCH");
    QVERIFY(built);
    const Result rebuiltRun = publish(options + QStringList{allowUnsigned, in, notes, url, out});
    QVERIFY2(rebuiltRun.exitCode == 0, qPrintable(rebuiltRun.err));
    const QByteArray newBytes = readFile(pkgs + fileName(replaced));
    QVERIFY(newBytes != oldBytes);
    for (const QString &pair : published) {
        // Only deltas that lead to the replaced package are of interest. With the row that
        // publishes none the loop does nothing.
        if (pair.section(QLatin1Char('>'), 1) != replaced)
            continue;
        const QString from = pair.section(QLatin1Char('>'), 0, 0);
        const QString rebuilt = tmp.filePath(QStringLiteral("rebuilt.deb"));
        QFile::remove(rebuilt);
        const Result patched =
            debpatch(pkgs + QStringLiteral("deltas/") + deltaName(from, replaced),
                     pkgs + fileName(from), rebuilt);
        QVERIFY2(patched.exitCode == 0, qPrintable(patched.err));
        // Compared with the bytes now published. A delta kept from the first run would rebuild
        // oldBytes, which were just shown to differ.
        QCOMPARE(readFile(rebuilt), newBytes);
    }

    // Published again with fewer deltas: those no longer wanted go, the others stay as they
    // were; with none, the folder is empty.
    const QMap<QString, QByteArray> before = snapshot(out);
    const Result fewer = publish(
        {QStringLiteral("--deltas"), QStringLiteral("0"), allowUnsigned, in, notes, url, out});
    QVERIFY2(fewer.exitCode == 0, qPrintable(fewer.err));
    QVERIFY(QDir(pkgs + QStringLiteral("deltas")).entryList(QDir::Files).isEmpty());
    QMap<QString, QByteArray> rest = before;
    // What must remain is the tree from before without its deltas folder; the last comparison
    // therefore also shows that dropping deltas touches no package and no page.
    for (auto it = rest.begin(); it != rest.end();)
        it = it.key().startsWith(deltasDir) ? rest.erase(it) : std::next(it);
    QCOMPARE(snapshot(out), rest);
}

// A publication that fails once files are being put in place (here the list's name is taken by
// a folder, so that its rename fails after the packages' ones) has taken the deltas that were to
// go away already: none is left to rebuild a package that is no longer the one published.
void TestPublish::interruptedLeavesNoOldDelta()
{
    if (!haveTool("debdelta") || !haveTool("debpatch"))
        QSKIP("debdelta missing");
    QTemporaryDir tmp;
    const QString in = tmp.filePath(QStringLiteral("in"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    for (const char *v : {"3.10-0", "3.12-5"})
        QVERIFY(buildPackage(in, fileName(QString::fromLatin1(v)), QString::fromLatin1(v), 1));
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(notes, notesText));
    const QString url = QStringLiteral("http://127.0.0.1:8080/pkgs");
    const Result first = publish({allowUnsigned, in, notes, url, out});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // The delta from the first run. It rebuilds the 3.12-5 of that run and is useless once 3.12-5
    // has other content.
    const QString delta = out + QStringLiteral("/pkgs/deltas/") +
                          deltaName(QStringLiteral("3.10-0"), QStringLiteral("3.12-5"));
    QVERIFY(QFile::exists(delta));

    // 3.12-5 again with other content, published without deltas.
    QVERIFY(buildPackage(in, fileName(QStringLiteral("3.12-5")), QStringLiteral("3.12-5"), 2));
    const QString list = QDir(out).filePath(listPath);
    // The page has to be removed first, because mkpath() cannot make a folder where a file lies.
    QVERIFY(QFile::remove(list));
    QVERIFY(QDir().mkpath(list + QStringLiteral("/taken")));
    const Result failed = publish(
        {QStringLiteral("--deltas"), QStringLiteral("0"), allowUnsigned, in, notes, url, out});
    // The run must fail for this test to say anything: after a success the delta would be gone by
    // the ordinary cleaning up.
    QVERIFY2(failed.exitCode != 0, qPrintable(failed.out));
    QVERIFY(!QFile::exists(delta));
}

namespace {

// What the index lists, in its order: the request a till sends, and the file answering it.
const QList<std::pair<QString, QString>> indexed{
    {QStringLiteral("/download/torvex/torvex_release.info"), infoPath},
    {QStringLiteral("/download/torvex/torvex_updates.php"), listPath},
    {QStringLiteral("/download/torvex/torvex_updates.php?mode=internal"), internalPath}};

// One line of the signed index. target is the request with its query, not a file name, because the
// internal list is the same address as the ordinary one with ?mode=internal added.
struct IndexEntry
{
    QByteArray sha256; // lowercase hex
    qint64 size = -1;
    QString target;
};

// The parsed index. Callers must look at error first: when gpgv or the format check fails the
// other fields keep their defaults, with serial 0, which no valid index has.
struct Index
{
    QString error; // empty when the signature holds and the text has the format
    qint64 serial = 0;
    QDateTime published, validUntil;
    QList<IndexEntry> entries;
};

// The signed text as a till gets it: gpgv with the exported public key alone, then read
// strictly, line for line.
Index readIndex(const QString &asc, const QString &keyring, const QString &gnupgHome)
{
    Index ix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNUPGHOME"), gnupgHome);
    // gpgv writes the text covered by the signature to standard output, and only that is parsed.
    // Text added to the file outside the signed part would therefore never reach the fields. The
    // keyring option limits the accepted signers to the exported key.
    const Result v = runTool(QStringLiteral("gpgv"),
                             {QStringLiteral("--keyring"), keyring, QStringLiteral("--output"),
                              QStringLiteral("-"), asc},
                             env);
    if (v.exitCode != 0) {
        ix.error = QStringLiteral("gpgv: ") + v.err;
        return ix;
    }
    // The pattern is anchored at both ends, so an extra line, another order or a stray blank is an
    // error. The serial has no leading zero and so cannot be 0, the digest has 64 lowercase hex
    // digits, and at least one entry is required.
    static const QRegularExpression format(
        QStringLiteral("\\ATorvex-Index: 1\\nSerial: ([1-9][0-9]*)\\n"
                       "Published: ([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z)\\n"
                       "Valid-Until: ([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z)\\n"
                       "SHA256:\\n((?: [0-9a-f]{64} [0-9]+ [^ \\n]+\\n)+)\\z"));
    const QRegularExpressionMatch m = format.match(v.out);
    if (!m.hasMatch()) {
        ix.error = QStringLiteral("not the index format:\n") + v.out;
        return ix;
    }
    ix.serial = m.captured(1).toLongLong();
    ix.published = QDateTime::fromString(m.captured(2), Qt::ISODate);
    ix.validUntil = QDateTime::fromString(m.captured(3), Qt::ISODate);
    // The fourth group holds the entry lines together. The pattern has already made sure that each
    // has a leading blank and exactly three words, so the three indexes are in range.
    for (const QString &line : m.captured(4).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.trimmed().split(QLatin1Char(' '));
        ix.entries.append({words[0].toLatin1(), words[1].toLongLong(), words[2]});
    }
    // The pattern checks only digits and separators; a month 13 would pass it. fromString() yields
    // an invalid time for that.
    if (!ix.published.isValid() || !ix.validUntil.isValid())
        ix.error = QStringLiteral("bad time: ") + v.out;
    return ix;
}

// Empty when the index names exactly the files of the tree at out, with their digest and size.
QString indexMismatch(const Index &ix, const QString &out)
{
    // Checked before the loop, which would otherwise read past the shorter list.
    if (ix.entries.size() != indexed.size())
        return QStringLiteral("%1 entries").arg(ix.entries.size());
    // Entries are compared by position, so their order counts too. A file that is missing reads as
    // empty and shows as a wrong size. The first difference is returned as text for the failure
    // message.
    for (qsizetype i = 0; i < indexed.size(); ++i) {
        const QByteArray bytes = readFile(QDir(out).filePath(indexed[i].second));
        const IndexEntry &e = ix.entries[i];
        if (e.target != indexed[i].first || e.size != bytes.size() ||
            e.sha256 != QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
            return e.target + QStringLiteral(" does not match ") + indexed[i].second;
    }
    return QString();
}

// One key for the tests of the index, made at first use and without expiry. They only sign and
// check with it; unusableKey() makes its own keys, since a revoked or expired one would break the
// tests that follow.
const FreshKey &indexKey()
{
    static const FreshKey k(QStringLiteral("ed25519"));
    return k;
}

// tmp/in: two unsigned packages, one over the 64 KiB a pipe holds; tmp/notes.txt.
bool makeSources(const QTemporaryDir &tmp)
{
    // 3.10-0 carries the 256 KiB payload and 3.12-5 does not, so a signing run meets a large
    // package and a tiny one.
    return buildPackage(tmp.filePath(QStringLiteral("in")), fileName(QStringLiteral("3.10-0")),
                        QStringLiteral("3.10-0"), 1) &&
           buildPackage(tmp.filePath(QStringLiteral("in")), fileName(QStringLiteral("3.12-5")),
                        QStringLiteral("3.12-5")) &&
           writeFile(tmp.filePath(QStringLiteral("notes.txt")), notesText);
}

// The options that let publish sign with this key; the tests add the remaining arguments after
// them.
QStringList signArgs(const FreshKey &key)
{
    return {QStringLiteral("--sign-key"), key.id, QStringLiteral("--gnupghome"), key.home};
}

// Its path makes the packages go to the folder pkgs of the output tree, where the tests look for
// them.
const QString indexUrl = QStringLiteral("http://127.0.0.1/pkgs");

// The sources of a publication (makeSources) in a folder of their own, and where it goes.
struct Sources
{
    // The members are initialised in the order they are declared: tmp first, since the paths come
    // from it, and ok last, as it fills the folder. Moving tmp below them would break that. out is
    // only a path; the folder is left for publish to create.
    QTemporaryDir tmp;
    QString in = tmp.filePath(QStringLiteral("in"));
    QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QString out = tmp.filePath(QStringLiteral("out"));
    bool ok = makeSources(tmp);
};

// debsigs and debsig-verify are needed because --sign-key also signs the packages, and gpgv
// because readIndex() checks with it.
bool haveSigningTools()
{
    return haveTool("gpg") && haveTool("gpgv") && haveTool("debsigs") && haveTool("debsig-verify");
}

} // namespace

void TestPublish::index_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("days"); // Valid-Until - Published

    QTest::newRow("a week by default") << QStringList() << 7;
    QTest::newRow("one day") << QStringList{QStringLiteral("--valid-days"), QStringLiteral("1")}
                             << 1;
    // 366 is the highest number of days accepted; refreshRefused_data() has 367 refused.
    QTest::newRow("a leap year") << QStringList{QStringLiteral("--valid-days"),
                                                QStringLiteral("366")}
                                 << 366;
}

// With --sign-key the tree gets an index, signed by the key, that names the files served for
// the tills' requests by their digest and size; every other file is what a publication
// without the index writes, so a till of today reads exactly what it read before.
void TestPublish::index()
{
    QFETCH(QStringList, options);
    QFETCH(int, days);
    if (!haveSigningTools())
        QSKIP("gpg, gpgv, debsigs or debsig-verify missing");
    const FreshKey &key = indexKey();
    QVERIFY(key.ok);
    const Sources src;
    QVERIFY(src.ok);
    const QString in = src.in;
    const QString notes = src.notes;
    const QString out = src.out;
    // --deltas 0 keeps delta tools out of this test, so it runs where only the signing tools are
    // installed.
    const QStringList args =
        signArgs(key) + options +
        QStringList{QStringLiteral("--deltas"), QStringLiteral("0"), in, notes, indexUrl, out};

    // A dry run shows the index and writes nothing.
    const Result dry = publish(QStringList{QStringLiteral("--dry-run")} + args);
    QVERIFY2(dry.exitCode == 0, qPrintable(dry.out + dry.err));
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY2(dry.out.contains(QStringLiteral("would write ") + QDir(out).filePath(indexPath) +
                              QStringLiteral(" (new)")),
             qPrintable(dry.out));
    // The dry run prints the text of the index, not just the name of the file it would write.
    QVERIFY2(dry.out.contains(QStringLiteral("Torvex-Index: 1")), qPrintable(dry.out));

    // Published is given in whole seconds. A run at 12:00:00.7 may state 12:00:00, which lies
    // before a clock read at 12:00:00.5, so one second is allowed for.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Result r = publish(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QString asc = QDir(out).filePath(indexPath);
    const Index ix = readIndex(asc, key.keyring(), key.publicHome);
    QVERIFY2(ix.error.isEmpty(), qPrintable(ix.error));
    // The hash is named in the header of the clear-signed text, so the file itself is read here;
    // gpgv's output no longer has the header.
    QVERIFY(readFile(asc).contains("\nHash: SHA512\n"));
    QVERIFY2(indexMismatch(ix, out).isEmpty(), qPrintable(indexMismatch(ix, out)));
    QVERIFY(ix.published >= before && ix.published <= QDateTime::currentDateTimeUtc());
    // With 7 days the two times lie 7 * 86400 = 604800 seconds apart, exactly, since both are made
    // from one clock reading.
    QCOMPARE(ix.published.secsTo(ix.validUntil), qint64(days) * 86400);
    QCOMPARE(ix.serial, ix.published.toSecsSinceEpoch()); // the first one: the time
    // Served as text for the request it is, and each entry for the request it names.
    {
        // The braces end the server before the tree is used as a source below.
        ServedTree server(out);
        QVERIFY2(server.isRunning(), "scripts/serve did not start");
        const Response got = get(server.url(QStringLiteral("/download/torvex/torvex_index.asc")));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, readFile(asc));
        QCOMPARE(got.contentType, QByteArray("text/plain; charset=utf-8"));
        // The requests are taken from the index itself, query included. The answer's body, not the
        // file on disk, must match size and digest, so a server that picked the wrong list would
        // fail here.
        for (const IndexEntry &e : ix.entries) {
            const Response file = get(server.url(e.target));
            QCOMPARE(file.status, 200);
            QCOMPARE(file.body.size(), e.size);
            QCOMPARE(QCryptographicHash::hash(file.body, QCryptographicHash::Sha256).toHex(),
                     e.sha256);
        }
    }

    // The same packages published by a key that only checks: no index, no trust files (those
    // come with --sign-key), and the same tree to the byte otherwise.
    const QString plain = src.tmp.filePath(QStringLiteral("plain"));
    // The packages come from the tree just published, because --verify-key accepts only packages
    // that are signed already, and the same files are needed for a comparison to the byte.
    const Result checked =
        publish({QStringLiteral("--verify-key"), key.id, QStringLiteral("--gnupghome"), key.home,
                 QStringLiteral("--deltas"), QStringLiteral("0"), out + QStringLiteral("/pkgs"),
                 notes, indexUrl, plain});
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.out + checked.err));
    QVERIFY(!QFileInfo::exists(QDir(plain).filePath(indexPath)));
    QMap<QString, QByteArray> signedTree = snapshot(out);
    // remove() returns how many entries went, so this also states that the signed tree did have an
    // index.
    QVERIFY(signedTree.remove(indexPath) == 1);
    QVERIFY(!QFileInfo::exists(QDir(plain).filePath(QStringLiteral("trust"))));
    for (auto it = signedTree.begin(); it != signedTree.end();)
        it = it.key().startsWith(QLatin1String("trust/")) ? signedTree.erase(it) : std::next(it);
    QCOMPARE(signedTree, snapshot(plain));
}

void TestPublish::serial_data()
{
    QTest::addColumn<bool>("refresh");  // else an ordinary publication with --sign-key
    QTest::addColumn<qint64>("before"); // serial of the index in the tree; 0: none
    QTest::addColumn<bool>("oneMore");  // expected: before + 1, else the publication time

    // The same three starting points for both ways to sign an index. 5 lies far below any
    // publication time in seconds since 1970, so the time wins; 99999999999 lies far above it, so
    // the next serial must be 100000000000.
    for (bool refresh : {false, true}) {
        const char *how = refresh ? "refresh" : "publish";
        QTest::addRow("%s, first index: the time", how) << refresh << qint64(0) << false;
        QTest::addRow("%s, after a lower serial: the time", how) << refresh << qint64(5) << false;
        QTest::addRow("%s, after a serial ahead of the clock: one more", how)
            << refresh << qint64(99999999999) << true;
    }
}

// The serial only grows, and a tree published again from scratch still gets a higher one
// than any before: it is the publication time unless the tree's index is ahead of that.
void TestPublish::serial()
{
    QFETCH(bool, refresh);
    QFETCH(qint64, before);
    QFETCH(bool, oneMore);
    if (!haveSigningTools())
        QSKIP("gpg, gpgv, debsigs or debsig-verify missing");
    const FreshKey &key = indexKey();
    QVERIFY(key.ok);
    const Sources src;
    QVERIFY(src.ok);
    const QString in = src.in;
    const QString notes = src.notes;
    const QString out = src.out;
    // An unsigned publication gives --refresh the pages it needs, and leaves a tree without an
    // index for the rows where before is 0.
    QVERIFY(publish({allowUnsigned, in, notes, indexUrl, out}).exitCode == 0);
    if (before != 0) // the vendor's own tree: read, not verified
        QVERIFY(writeFile(QDir(out).filePath(indexPath),
                          "Torvex-Index: 1\nSerial: " + QByteArray::number(before) + "\n"));

    // The two forms differ in what follows the key: --refresh takes the output folder alone and
    // signs what is there, an ordinary run gets sources and base URL too.
    const Result r =
        refresh
            ? publish(QStringList{QStringLiteral("--refresh")} + signArgs(key) + QStringList{out})
            : publish(signArgs(key) + QStringList{in, notes, indexUrl, out});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const Index ix = readIndex(QDir(out).filePath(indexPath), key.keyring(), key.publicHome);
    QVERIFY2(ix.error.isEmpty(), qPrintable(ix.error));
    // Without an index ahead of the clock the serial is the Published time in seconds since 1970,
    // so both fields must come from the same moment.
    QCOMPARE(ix.serial, oneMore ? before + 1 : ix.published.toSecsSinceEpoch());
}

// Publishing again with nothing changed and --refresh each sign a new index with a higher
// serial; neither touches any other file, neither its bytes nor its time.
void TestPublish::refresh()
{
    if (!haveSigningTools())
        QSKIP("gpg, gpgv, debsigs or debsig-verify missing");
    const FreshKey &key = indexKey();
    QVERIFY(key.ok);
    const Sources src;
    QVERIFY(src.ok);
    const QString out = src.out;
    const QStringList args = signArgs(key) + QStringList{src.in, src.notes, indexUrl, out};
    const QString asc = QDir(out).filePath(indexPath);
    // Another validity than the default week, so that the index signed by --refresh can be told
    // from the ones before it.
    const QStringList refreshArgs =
        QStringList{QStringLiteral("--refresh")} + signArgs(key) +
        QStringList{QStringLiteral("--valid-days"), QStringLiteral("2"), out};

    const Result first = publish(args);
    QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
    const Index one = readIndex(asc, key.keyring(), key.publicHome);
    QVERIFY2(one.error.isEmpty(), qPrintable(one.error));
    QVERIFY(backdate(out)); // a rewrite would show in the file times
    const auto published = allButIndex(out);

    const Result again = publish(args);
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    const Index two = readIndex(asc, key.keyring(), key.publicHome);
    QVERIFY2(two.error.isEmpty(), qPrintable(two.error));
    // Both runs may fall into the same second, where the time alone would give the same serial
    // twice; the rule of at least one more than the last keeps it growing.
    QVERIFY2(two.serial > one.serial, qPrintable(QString::number(two.serial)));
    QCOMPARE(allButIndex(out), published);

    // The dry run of --refresh has to leave the index alone, so its bytes are kept for the
    // comparison. A new signature would change them even with the same text.
    const QByteArray signedTwice = readFile(asc);
    const Result dry = publish(QStringList{QStringLiteral("--dry-run")} + refreshArgs);
    QVERIFY2(dry.exitCode == 0, qPrintable(dry.out + dry.err));
    QVERIFY2(dry.out.contains(QStringLiteral("Torvex-Index: 1")), qPrintable(dry.out));
    QCOMPARE(readFile(asc), signedTwice);

    const Result refreshed = publish(refreshArgs);
    QVERIFY2(refreshed.exitCode == 0, qPrintable(refreshed.out + refreshed.err));
    const Index three = readIndex(asc, key.keyring(), key.publicHome);
    QVERIFY2(three.error.isEmpty(), qPrintable(three.error));
    QVERIFY2(three.serial > two.serial, qPrintable(QString::number(three.serial)));
    // Times are whole seconds: two runs within one share theirs; the serial still grew.
    QVERIFY(three.published >= two.published);
    // 2 * 86400 = 172800 seconds: --valid-days counts for --refresh as for a full publication.
    QCOMPARE(three.published.secsTo(three.validUntil), 2 * 86400);
    QVERIFY2(indexMismatch(three, out).isEmpty(), qPrintable(indexMismatch(three, out)));
    QCOMPARE(allButIndex(out), published);
}

// Status 1 stands for a tree or a key that does not allow the refresh, status 2 for a command line
// that makes no sense.
void TestPublish::refreshRefused_data()
{
    QTest::addColumn<QString>("removed");     // from the published tree first
    QTest::addColumn<QStringList>("options"); // then OUT_DIR; @K, @HOME, @OUT as in the test
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("complaint");

    const QStringList sign{QStringLiteral("--sign-key"), QStringLiteral("@K"),
                           QStringLiteral("--gnupghome"), QStringLiteral("@HOME")};
    // The index covers the two lists and the release information, so none of the three can be
    // absent when it is signed. One row for each.
    QTest::newRow("ordinary list missing")
        << listPath << sign << 1 << QStringLiteral("torvex_updates.php is missing");
    QTest::newRow("internal list missing")
        << internalPath << sign << 1 << QStringLiteral("torvex_updates_internal.php is missing");
    QTest::newRow("release information missing")
        << infoPath << sign << 1 << QStringLiteral("torvex_release.info is missing");
    QTest::newRow("no key") << QString() << QStringList() << 1 << QStringLiteral("--sign-key");
    QTest::newRow("a public key only")
        << QString()
        << QStringList{QStringLiteral("--verify-key"), QStringLiteral("@K"),
                       QStringLiteral("--gnupghome"), QStringLiteral("@HOME")}
        << 1 << QStringLiteral("--sign-key");
    // @OUT becomes the output folder and the test appends the same folder once more, so publish
    // gets two paths where one is allowed.
    QTest::newRow("a second path") << QString() << sign + QStringList{QStringLiteral("@OUT")} << 2
                                   << QStringLiteral("OUT_DIR alone");
    QTest::newRow("deltas") << QString()
                            << sign + QStringList{QStringLiteral("--deltas"), QStringLiteral("1")}
                            << 2 << QStringLiteral("--deltas");
    // 0 and 367 lie just outside the accepted range of 1 to 366, and x is no number.
    for (const char *days : {"0", "367", "x"})
        QTest::addRow("valid for %s days", days)
            << QString()
            << sign + QStringList{QStringLiteral("--valid-days"), QString::fromLatin1(days)} << 2
            << QStringLiteral("--valid-days");
}

// A refused --refresh writes nothing: the index stays as it was.
void TestPublish::refreshRefused()
{
    QFETCH(QString, removed);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, complaint);
    if (!haveSigningTools())
        QSKIP("gpg, gpgv, debsigs or debsig-verify missing");
    const FreshKey &key = indexKey();
    QVERIFY(key.ok);
    const Sources src;
    QVERIFY(src.ok);
    const QString out = src.out;
    const Result first = publish(signArgs(key) + QStringList{src.in, src.notes, indexUrl, out});
    QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
    // Rows about the key or the options leave removed empty and start from the complete tree.
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(QDir(out).filePath(removed)));
    // Taken after the removal: the missing page must not be made up for by the refused run either.
    const QMap<QString, QByteArray> before = snapshot(out);

    QStringList args{QStringLiteral("--refresh")};
    for (QString o : options)
        args << o.replace(QStringLiteral("@K"), key.id)
                    .replace(QStringLiteral("@HOME"), key.home)
                    .replace(QStringLiteral("@OUT"), out);
    // The output folder always comes last, after the options of the row.
    const Result r = publish(args << out);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains(complaint), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("Traceback")), qPrintable(r.err));
    QCOMPARE(snapshot(out), before);
}

void TestPublish::staleIndex_data()
{
    QTest::addColumn<QStringList>("options"); // @K and @HOME stand for the key and its home
    QTest::addColumn<bool>("changed");        // the notes change, and so the release information
    QTest::addColumn<bool>("warned");

    const QStringList verify{QStringLiteral("--verify-key"), QStringLiteral("@K"),
                             QStringLiteral("--gnupghome"), QStringLiteral("@HOME")};
    QTest::newRow("checking key, same tree") << verify << false << false;
    QTest::newRow("checking key, notes changed") << verify << true << true;
    QTest::newRow("test tree, same tree") << QStringList{allowUnsigned} << false << false;
    QTest::newRow("test tree, notes changed") << QStringList{allowUnsigned} << true << true;
}

// Without the secret key no index is signed, so the one in the tree stays as it was; when it no
// longer matches what was written, the run says so and how to sign a new one.
void TestPublish::staleIndex()
{
    QFETCH(QStringList, options);
    QFETCH(bool, changed);
    QFETCH(bool, warned);
    if (!haveSigningTools())
        QSKIP("gpg, gpgv, debsigs or debsig-verify missing");
    const FreshKey &key = indexKey();
    QVERIFY(key.ok);
    const Sources src;
    QVERIFY(src.ok);
    const QString out = src.out;
    const QString notes = src.notes;
    const Result first = publish(signArgs(key) + QStringList{src.in, notes, indexUrl, out});
    QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
    // The index of the signed publication, which a run without the secret key has to leave exactly
    // as it is.
    const QByteArray index = readFile(QDir(out).filePath(indexPath));
    // The packages as signed, so that a checking key accepts them.
    const QString in = src.tmp.filePath(QStringLiteral("signed"));
    QVERIFY(QDir().mkpath(in));
    for (const char *v : {"3.10-0", "3.12-5"})
        QVERIFY(QFile::copy(out + QStringLiteral("/pkgs/") + fileName(QString::fromLatin1(v)),
                            in + QLatin1Char('/') + fileName(QString::fromLatin1(v))));
    // 5.0-0 has no package, so the lists stay as they are and only the release information
    // changes. One differing file must be enough for the warning.
    if (changed)
        QVERIFY(writeFile(notes, notesText + "\nversion 5.0-0 01/01/2026\nnew: Nuova\n"));

    QStringList args;
    for (QString o : options)
        args << o.replace(QStringLiteral("@K"), key.id).replace(QStringLiteral("@HOME"), key.home);
    args << in << notes << indexUrl << out;
    const Result r = publish(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QCOMPARE(readFile(QDir(out).filePath(indexPath)), index);
    const QString warning = QStringLiteral("torvex_index.asc no longer matches");
    // Checked in both directions: a warning for a tree that still matches its index would be as
    // wrong as silence for one that does not.
    QVERIFY2(r.err.contains(warning) == warned, qPrintable(r.err));
    if (!warned)
        return;
    QVERIFY2(r.err.contains(QStringLiteral("publish --refresh --sign-key")), qPrintable(r.err));

    // What the warning says to do mends it.
    const Result refreshed =
        publish(QStringList{QStringLiteral("--refresh")} + signArgs(key) + QStringList{out});
    QVERIFY2(refreshed.exitCode == 0, qPrintable(refreshed.out + refreshed.err));
    const Index ix = readIndex(QDir(out).filePath(indexPath), key.keyring(), key.publicHome);
    QVERIFY2(ix.error.isEmpty(), qPrintable(ix.error));
    QVERIFY2(indexMismatch(ix, out).isEmpty(), qPrintable(indexMismatch(ix, out)));
    // The same arguments as the run that warned. The tree now matches the index signed by
    // --refresh, so the warning must be gone.
    const Result quiet = publish(args);
    QVERIFY2(quiet.exitCode == 0 && !quiet.err.contains(warning), qPrintable(quiet.err));
}

void TestPublish::unusableKey_data()
{
    QTest::addColumn<QString>("state"); // of the key: expired, revoked, public (secret key absent)
    QTest::addColumn<QString>("mode");  // sign, verify, refresh
    QTest::addColumn<QString>("complaint");

    // An expired or revoked key is refused in each mode, checking included. The missing secret key
    // is tried only where something is signed, since the public key is enough to verify.
    for (const char *mode : {"sign", "verify", "refresh"}) {
        QTest::addRow("expired, %s", mode) << "expired" << mode << "expired on";
        QTest::addRow("revoked, %s", mode) << "revoked" << mode << "revoked";
    }
    for (const char *mode : {"sign", "refresh"})
        QTest::addRow("no secret key, %s", mode) << "public" << mode << "has no secret key here";
}

// A key gpg cannot use stops the run at once with what is wrong with it, before anything is
// written: an expired key used to leave publish waiting for ever on debsigs.
void TestPublish::unusableKey()
{
    QFETCH(QString, state);
    QFETCH(QString, mode);
    QFETCH(QString, complaint);
    if (!haveSigningTools())
        QSKIP("gpg, gpgv, debsigs or debsig-verify missing");
    // A key of its own for each row, as expiring or revoking it cannot be undone. seconds=1 lets
    // it expire right after it is made.
    const FreshKey key(QStringLiteral("ed25519"), state == QLatin1String("expired")
                                                      ? QStringLiteral("seconds=1")
                                                      : QStringLiteral("never"));
    QVERIFY(key.ok);
    // gpg has to see the key as expired before publish runs; started within that second, publish
    // would find a good key.
    if (state == QLatin1String("expired"))
        QVERIFY(key.waitExpired());
    if (state == QLatin1String("revoked"))
        QVERIFY(key.revoke());
    // publicHome has the same key id without its secret half, which is the state the row calls
    // public.
    const QString home = state == QLatin1String("public") ? key.publicHome : key.home;

    const Sources src;
    QVERIFY(src.ok);
    const QString in = src.in;
    const QString notes = src.notes;
    const QString out = src.out;
    // Published without any key first, so that there is a tree in which a wrong write would show,
    // and so that --refresh finds its pages.
    QVERIFY(publish({allowUnsigned, in, notes, indexUrl, out}).exitCode == 0);
    const QMap<QString, QByteArray> before = snapshot(out);

    QStringList args;
    if (mode == QLatin1String("refresh"))
        args << QStringLiteral("--refresh");
    // --verify-key for the mode verify; sign and refresh both need the secret key and use
    // --sign-key.
    args << (mode == QLatin1String("verify") ? QStringLiteral("--verify-key")
                                             : QStringLiteral("--sign-key"))
         << key.id << QStringLiteral("--gnupghome") << home;
    if (mode != QLatin1String("refresh"))
        args << in << notes << indexUrl;
    QElapsedTimer clock;
    clock.start();
    // The limit is 30 seconds instead of 120: a run that waits on a tool is killed then and
    // returns -1, so the check of the status fails and the test does not hang.
    const Result r = publish(args << out, 30000);
    QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    // The message has to name the key as well as the reason, so that the reader knows which of
    // several keys to replace.
    QVERIFY2(r.err.contains(key.id) && r.err.contains(complaint), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("Traceback")), qPrintable(r.err));
    QCOMPARE(snapshot(out), before);
}

// plainText() uses QTextDocument from Qt Gui, so the test gets a GUI application object from
// QTEST_MAIN and not the core one of QTEST_GUILESS_MAIN.
QTEST_MAIN(TestPublish)
#include "tst_publish.moc"

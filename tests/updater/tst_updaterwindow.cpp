// The updater window on its own: widget tree and texts, installed version, the version list
// entries, release notes in the browser, and the hidden button's click series.

#include "common/cachedir.h"
#include "support/messagecapture.h"
#include "support/updatertest.h"

#include "common/installsettings.h"
#include "input/myuserinput.h"
#include "updater/core/releasenotes.h"
#include "updater/notesbrowser.h"

#include <QDeadlineTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <unistd.h>

namespace {

// Lets the test tables be written as plain literals, which are read as UTF-8.
QStringList sl(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    return out;
}

// Puts text and background into one string, such as "3.13-1:G" for the green (222, 248, 222) and
// "3.13-2:R" for the red (248, 222, 222). Another colour appears as its #rrggbb name, so a failed
// comparison shows what was painted.
QString entry(const VersionBoxItem *item)
{
    const QColor back = item->backColor();
    const QString colour = back == QColor(222, 248, 222)   ? QStringLiteral("G")
                           : back == QColor(248, 222, 222) ? QStringLiteral("R")
                                                           : back.name();
    return item->text() + QLatin1Char(':') + colour;
}

// The cast is unchecked and relies on the window putting nothing but VersionBoxItem objects into
// this list.
QStringList entries(const TorvexUpgrade &w)
{
    QStringList out;
    for (int i = 0; i < form(w).VersionList->count(); ++i)
        out << entry(static_cast<const VersionBoxItem *>(form(w).VersionList->item(i)));
    return out;
}

} // namespace

// The tests need no server: rows, notes and picks are handed to the window through the call...
// helpers. A test makes its TillDir before the window, because the window takes the installed
// version from the files there, and files that a case needs are written before the step that reads
// them.
class TestUpdaterWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void objectTreeAndTexts();
    void installedVersion_data();
    void installedVersion();
    void criticalSwitch();
    void gotPackage_data();
    void gotPackage();
    void entriesArePainted();
    void resourcesOnlyFromWorkingDirectory_data();
    void resourcesOnlyFromWorkingDirectory();
    void notesInBrowser();
    void storedPagesReadOnlyWhenOwn_data();
    void storedPagesReadOnlyWhenOwn();
    void pickingAVersion();
    void clickSeriesOpensChallenge();
    void wrongAccessCode();

private:
    // Must last for the whole run, since TORVEX_UPGRADE_CONF names a file inside it.
    QTemporaryDir m_conf;
};

void TestUpdaterWindow::initTestCase()
{
    // No wrong access code of an earlier run still counts.
    QDir(CacheDir::base()).removeRecursively();
    // Settings of this test: a default host on loopback, so nothing ever leaves the machine.
    const QString conf = m_conf.filePath(QStringLiteral("upgrade.conf"));
    QVERIFY(writeFile(conf, "[update]\ndefault_host=127.0.0.1:9\n"));
    qputenv("TORVEX_UPGRADE_CONF", conf.toLocal8Bit());
}

// The widgets are looked up by object name, so renaming one in the form fails here even if the
// window looks the same.
void TestUpdaterWindow::objectTreeAndTexts()
{
    // Without an argument the till has 3.12-5 installed, which is what the VersionLabel text below
    // relies on.
    TillDir till;
    {
        TorvexUpgrade named(nullptr, "Booking");
        QCOMPARE(named.objectName(), QStringLiteral("Booking"));
    }
    TorvexUpgrade w;
    QCOMPARE(w.objectName(), QStringLiteral("TorvexUpgrade"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Aggiornamenti Torvex"));
    QCOMPARE(w.font().pointSize(), 12);
    QCOMPARE(w.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    // Large fonts can make the layout need more than 927 x 462. expandedTo() takes the larger
    // value in each direction: a minimum of 950 x 400 gives 950 x 462.
    QCOMPARE(w.size(), QSize(927, 462).expandedTo(w.minimumSizeHint()));
    QVERIFY(!w.is_completed());

    auto *stack = w.findChild<QStackedWidget *>(QStringLiteral("widgetStack"));
    QVERIFY(stack);
    QCOMPARE(stack->minimumSize(), QSize(500, 300));
    // The positions count as well as the names, since the current page is chosen by index: 0 shows
    // the status page, 1 the installation.
    QCOMPARE(stack->widget(0)->objectName(), QStringLiteral("statusPage"));
    QCOMPARE(stack->widget(1)->objectName(), QStringLiteral("installPage"));
    QCOMPARE(stack->currentIndex(), 0);

    struct Text
    {
        const char *name;
        const char *text;
    };
    const Text labels[] = {
        {"statusLabel", "Verifica del collegamento a internet in corso......"},
        {"VersionLabel", "Versione installata: 3.12-5"},
        {"textLabel1_2", "Legenda:"},
        {"textLabel2_2", "Nuovo"},
        {"textLabel3_2", "BugFix"},
        {"textLabel4_2", "Miglioramento"},
        {"textLabel5_2", "Importante"},
        {"installLabel", "Download in corso"},
    };
    for (const Text &t : labels) {
        auto *label = w.findChild<QLabel *>(QLatin1String(t.name));
        // Checked before use, so a missing label fails with its name instead of crashing the test
        // on a null pointer.
        QVERIFY2(label, t.name);
        QCOMPARE(label->text(), QString::fromUtf8(t.text));
    }
    QCOMPARE(w.findChild<QGroupBox *>(QStringLiteral("groupBox4"))->title(),
             QStringLiteral("Informazioni sul aggiornamento"));
    QCOMPARE(w.findChild<QGroupBox *>(QStringLiteral("versionGroupBox"))->title(),
             QStringLiteral("Versioni disponibili"));

    auto *install = w.findChild<QPushButton *>(QStringLiteral("installBtn"));
    auto *exit = w.findChild<QPushButton *>(QStringLiteral("exitButton"));
    auto *hidden = w.findChild<QPushButton *>(QStringLiteral("preliminaryButton"));
    QVERIFY(install && exit && hidden);
    QCOMPARE(install->text(), QStringLiteral("Installa"));
    QVERIFY(!install->isEnabled());
    QCOMPARE(exit->text(), QStringLiteral("Esci"));
    QVERIFY(exit->isEnabled());
    QCOMPARE(install->maximumHeight(), 40);
    QVERIFY(hidden->text().isEmpty());
    QVERIFY(hidden->isFlat());
    QCOMPARE(hidden->palette().color(QPalette::Button), QColor(239, 239, 239));
    QCOMPARE(form(w).VersionLabel->palette().color(QPalette::Window), QColor(192, 192, 255));

    for (const char *name :
         {"pixmapLabel1_2", "pixmapLabel2_2", "pixmapLabel3_2", "pixmapLabel4_2"}) {
        auto *icon = w.findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(icon, name);
        // A picture that failed to load would give a null pixmap of size 0 x 0, so the size also
        // proves that the icon was found.
        QCOMPARE(icon->pixmap().size(), QSize(19, 23));
        QVERIFY(icon->pixmap().hasAlphaChannel());
    }
    QVERIFY(w.findChild<QListWidget *>(QStringLiteral("VersionList")));
    QVERIFY(w.findChild<QProgressBar *>(QStringLiteral("installProgBar")));
    auto *notes = w.findChild<QTextBrowser *>(QStringLiteral("detailBrowser"));
    QVERIFY(notes);
    QVERIFY(notes->isReadOnly());
    // With both properties off, a click on a link in the notes neither replaces the notes nor
    // starts an outside program.
    QVERIFY(!notes->openLinks());
    QVERIFY(!notes->openExternalLinks());
    QCOMPARE(notes->sizePolicy().horizontalStretch(), 9);
    QCOMPARE(w.findChild<QTextBrowser *>(QStringLiteral("installBrowser"))->minimumSize(),
             QSize(700, 300));

    // Esci closes the window.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    exit->click();
    QVERIFY(!w.isVisible());
}

// The last line alone decides, even when it is empty or unusable. A line break at the very end
// closes the last line and opens no new one: "3.12-5\n" gives 3.12-5, while "3.12-5\n\n" ends in
// an empty line and gives nothing.
void TestUpdaterWindow::installedVersion_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" for no file
    QTest::addColumn<QString>("expected");
    QTest::newRow("last line, stripped")
        << QByteArray("3.10-0\n  3.12-5 \t\n") << QStringLiteral("3.12-5");
    QTest::newRow("no final line break") << QByteArray("3.12-5") << QStringLiteral("3.12-5");
    QTest::newRow("empty final line") << QByteArray("3.12-5\n\n") << QStringLiteral("");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("");
    QTest::newRow("missing file") << QByteArray("-") << QStringLiteral("");
    QTest::newRow("blank final line") << QByteArray("3.12-5\n \t \n") << QStringLiteral("");
    // No search goes back to the valid line above: an unusable last line means an unknown version.
    QTest::newRow("a last line that is not a version")
        << QByteArray("3.12-5\n3.12-5+b1&x=1\n") << QStringLiteral("");
    // The version follows 200 KiB without a line break, so it must be found however much comes
    // before it.
    QTest::newRow("a long file ending in the version") << QByteArray(200 * 1024, 'x') + "\n3.12-5\n"
                                                       << QStringLiteral("3.12-5");
}

void TestUpdaterWindow::installedVersion()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    TillDir till;
    // TillDir has already written the file, so the row for a missing file has to delete it.
    if (content == "-")
        QVERIFY(QFile::remove(till.filePath(QStringLiteral("last_update.info"))));
    else
        QVERIFY(writeFile(till.filePath(QStringLiteral("last_update.info")), content));
    TorvexUpgrade w;
    // Both the stored value and the label are compared. An unknown version leaves the label's
    // fixed text with nothing after it.
    QCOMPARE(w.versionChoice().installedVersion(), expected);
    QCOMPARE(form(w).VersionLabel->text(), QStringLiteral("Versione installata: ") + expected);
}

void TestUpdaterWindow::criticalSwitch()
{
    TillDir till;
    TorvexUpgrade w;
    QVERIFY(!w.isCriticalMode());
    w.check_critical(true);
    QVERIFY(w.isCriticalMode());
    w.check_critical(false);
    QVERIFY(!w.isCriticalMode());
}

// Rows are judged one by one as they arrive. A row dated no earlier than the one selected so far
// turns green and becomes the selection. An earlier one turns red and leaves the selection alone.
void TestUpdaterWindow::gotPackage_data()
{
    QTest::addColumn<bool>("internal");
    QTest::addColumn<QStringList>("rows"); // version|date, installed version 3.12-5
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("selected");

    QTest::newRow("dates rising") << false
                                  << sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024",
                                         "3.14-0|01/03/2024"})
                                  << sl({"3.12-5:G", "3.13-1:G", "3.14-0:G"})
                                  << QStringLiteral("3.14-0");
    // The date decides, not the number: 3.13-2 is the higher version, but it is a month older than
    // 3.13-1, so it is red and not selected.
    QTest::newRow("earlier than the offered one")
        << false << sl({"3.13-1|01/03/2024", "3.13-2|01/02/2024"}) << sl({"3.13-1:G", "3.13-2:R"})
        << QStringLiteral("3.13-1");
    // An equal date is not earlier, so the second row is green too and takes over the selection.
    QTest::newRow("same day: the later row")
        << false << sl({"3.13-1|05/05/2024", "3.13-2|05/05/2024"}) << sl({"3.13-1:G", "3.13-2:G"})
        << QStringLiteral("3.13-2");
    // The parts are compared as numbers: 9 is less than 12, so 3.9-1 is older than the installed
    // 3.12-5 and is left out. Compared as text it would come out newer.
    QTest::newRow("older hidden") << false << sl({"3.9-1|01/01/2023", "3.12-5|01/01/2024"})
                                  << sl({"3.12-5:G"}) << QStringLiteral("3.12-5");
    QTest::newRow("older shown when unlocked")
        << true << sl({"3.9-1|01/01/2023", "3.12-5|01/01/2024"}) << sl({"3.9-1:G", "3.12-5:G"})
        << QStringLiteral("3.12-5");
    // A date that cannot be read does not remove the row. It is listed in red and never becomes
    // the selection, which stays empty if nothing else qualifies.
    QTest::newRow("not a real day")
        << false << sl({"3.13-1|31/02/2024"}) << sl({"3.13-1:R"}) << QStringLiteral("");
    QTest::newRow("garbage date") << false << sl({"3.13-1|soon", "3.13-2|"})
                                  << sl({"3.13-1:R", "3.13-2:R"}) << QStringLiteral("");
    // Being first is not enough to be green: 01/01/24 is read as 1924 and is red, while 1971 is
    // accepted.
    QTest::newRow("two-digit year lies in the 1900s")
        << false << sl({"3.13-1|01/01/24", "3.13-2|01/01/1971"}) << sl({"3.13-1:R", "3.13-2:G"})
        << QStringLiteral("3.13-2");
    QTest::newRow("empty version dropped unless unlocked")
        << false << sl({"|01/01/2024"}) << QStringList() << QStringLiteral("");
}

void TestUpdaterWindow::gotPackage()
{
    QFETCH(bool, internal);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, expected);
    QFETCH(QString, selected);
    TillDir till;
    TorvexUpgrade w;
    // Set before the rows are fed in, because the choice to show or drop a version is made as each
    // one arrives.
    w.versionChoice().setInternalMode(internal);
    for (const QString &r : rows) {
        // split() keeps empty parts, so "3.13-2|" gives an empty date and "|01/01/2024" an empty
        // version, and f[1] exists for every row in the table.
        const QStringList f = r.split(QLatin1Char('|'));
        callGotPackage(w, f[0], f[1], QStringLiteral("http://h/") + f[0]);
    }
    QCOMPARE(entries(w), expected);
    QCOMPARE(w.versionChoice().selectedVersion(), selected);
    for (int i = 0; i < form(w).VersionList->count(); ++i) {
        auto *item = static_cast<VersionBoxItem *>(form(w).VersionList->item(i));
        // The text stays black on green and red alike; only the background tells the rows apart.
        QCOMPARE(item->textColor(), QColor(Qt::black));
        QCOMPARE(item->versionText(), item->text());
    }
}

// The same version twice: two entries; the maps keep the second row.
void TestUpdaterWindow::entriesArePainted()
{
    TillDir till;
    TorvexUpgrade w;
    callGotPackage(w, QStringLiteral("3.13-1"), QStringLiteral("01/03/2024"),
                   QStringLiteral("http://h/a"));
    // Dated a month before the first row, so it is painted red and not selected, yet its date and
    // address still replace the first row's in the maps.
    callGotPackage(w, QStringLiteral("3.13-1"), QStringLiteral("01/02/2024"),
                   QStringLiteral("http://h/b"));
    callGotPackage(w, QStringLiteral("3.13-2"), QStringLiteral("01/04/2024"),
                   QStringLiteral("http://h/c"));
    QCOMPARE(form(w).VersionList->count(), 3);
    QCOMPARE(w.versionChoice().packageDates().value(QStringLiteral("3.13-1")),
             QStringLiteral("01/02/2024"));
    QCOMPARE(w.versionChoice().packageUrls().value(QStringLiteral("3.13-1")),
             QStringLiteral("http://h/b"));

    // Entry 0 plain on its own colour, entry 1 the selected one, entry 2 current only.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    form(w).VersionList->setCurrentRow(1);
    // NoUpdate moves the current row to 2 and leaves the selection on 1. Normally the two go
    // together, and the test needs them apart to see how each is painted.
    form(w).VersionList->setCurrentRow(2, QItemSelectionModel::NoUpdate);
    form(w).VersionList->item(1)->setSelected(true);
    QVERIFY(!form(w).VersionList->item(2)->isSelected());
    QImage image(form(w).VersionList->viewport()->size(), QImage::Format_ARGB32);
    // Magenta is none of the expected colours, so a spot that was never painted cannot pass.
    image.fill(Qt::magenta);
    form(w).VersionList->viewport()->render(&image);
    auto backAt = [&](int row) {
        // The item's rectangle is in viewport coordinates, which are also the image's. The pixel
        // is taken near the right edge at half height, clear of the short version text on the
        // left.
        const QRect r = form(w).VersionList->visualItemRect(form(w).VersionList->item(row));
        return QColor(image.pixel(r.right() - 4, r.center().y()));
    };
    // Only the plain row shows its own colour. Selected, the red row 1 takes the highlight colour,
    // and the green row 2, current but not selected, takes the list's base colour.
    QCOMPARE(backAt(0), static_cast<VersionBoxItem *>(form(w).VersionList->item(0))->backColor());
    QCOMPARE(backAt(1), form(w).VersionList->palette().color(QPalette::Highlight));
    QCOMPARE(backAt(2), form(w).VersionList->palette().color(QPalette::Base));
    const QRect r0 = form(w).VersionList->visualItemRect(form(w).VersionList->item(0));
    const QFontMetrics fm(form(w).VersionList->font());
    QCOMPARE(r0.height(), fm.lineSpacing() + 2);
}

// A plain file name in the working directory is accepted. Anything with a directory, a scheme or a
// query is refused, also when its target exists.
void TestUpdaterWindow::resourcesOnlyFromWorkingDirectory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loads");
    QTest::newRow("icon of the working directory") << QStringLiteral("_new.png") << true;
    QTest::newRow("missing icon") << QStringLiteral("_none.png") << false;
    QTest::newRow("parent directory") << QStringLiteral("../_new.png") << false;
    QTest::newRow("sub directory") << QStringLiteral("icons/_new.png") << false;
    QTest::newRow("absolute path") << QStringLiteral("/etc/passwd") << false;
    QTest::newRow("file url") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("file url, relative") << QStringLiteral("file:_new.png") << false;
    QTest::newRow("http") << QStringLiteral("http://127.0.0.1:9/_new.png") << false;
    // Percent-encoding must not hide a path: decoded, this is "../_new.png" and the next row is
    // "..".
    QTest::newRow("encoded slash") << QStringLiteral("..%2F_new.png") << false;
    QTest::newRow("encoded dots") << QStringLiteral("%2E%2E") << false;
    QTest::newRow("query") << QStringLiteral("_new.png?x=1") << false;
    QTest::newRow("resource") << QStringLiteral(":/updater/legend_new.png") << false;
}

void TestUpdaterWindow::resourcesOnlyFromWorkingDirectory()
{
    QFETCH(QString, name);
    QFETCH(bool, loads);
    TillDir till;
    QVERIFY(QDir().mkpath(till.filePath(QStringLiteral("icons"))));
    QVERIFY(writeFile(till.filePath(QStringLiteral("_new.png")), "PNGDATA"));
    // This file exists so that the sub directory row is refused for its path and not because
    // nothing is there.
    QVERIFY(writeFile(till.filePath(QStringLiteral("icons/_new.png")), "PNGDATA"));
    NotesBrowser browser;
    const QVariant data = browser.loadResource(QTextDocument::ImageResource, QUrl(name));
    // Valid in the refused cases too, where the answer is the blank image checked below.
    QVERIFY(data.isValid());
    if (loads) {
        QCOMPARE(data.toByteArray(), QByteArray("PNGDATA"));
    } else {
        // A refused image is a blank one: given nothing, Qt would open the name itself.
        QCOMPARE(data.metaType(), QMetaType::fromType<QImage>());
        QCOMPARE(data.value<QImage>().size(), QSize(1, 1));
    }
    // Other kinds of resource get nothing when refused.
    QCOMPARE(browser.loadResource(QTextDocument::StyleSheetResource, QUrl(name)).isValid(), loads);
}

void TestUpdaterWindow::notesInBrowser()
{
    TillDir till;
    // The notes name the icon without a directory, so it must stand in the till directory under
    // exactly this name.
    QVERIFY(QFile::copy(QStringLiteral(TORVEX_SOURCE_DIR "/src/updater/images/legend_new.png"),
                        till.filePath(QStringLiteral("_new.png"))));
    // The file has a fixed place outside the till directory, so one left by an earlier run would
    // spoil the case without release information.
    QFile::remove(FixedPaths::releaseInfoFile());
    TorvexUpgrade w;

    // No release information: the head alone.
    callUpdateInfo(w, QStringLiteral("3.12-5"), QStringLiteral("3.13-1"));
    QCOMPARE(form(w).detailBrowser->toPlainText().trimmed(), QString());

    QVERIFY(writeFile(FixedPaths::releaseInfoFile(),
                      Pages::releaseInfo(sl({"3.11-0", "3.12-5", "3.13-1", "3.14-2"}))));
    // Both ends of the range are included: of the four versions in the file, 3.12-5 and 3.13-1 are
    // shown, 3.11-0 below and 3.14-2 above are not.
    callUpdateInfo(w, QStringLiteral("3.12-5"), QStringLiteral("3.13-1"));
    const QString text = form(w).detailBrowser->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Novita' 3.12-5")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Novita' 3.13-1")));
    QVERIFY(!text.contains(QStringLiteral("3.14-2")));
    QVERIFY(!text.contains(QStringLiteral("3.11-0")));
    // The browser holds the head and then the body, appended one after the other (a new
    // paragraph only after text), and nothing more: no blank line above the first version.
    {
        QFile info(FixedPaths::releaseInfoFile());
        const ReleaseNotesHtml notes =
            renderReleaseNotes(info, QStringLiteral("3.12-5"), QStringLiteral("3.13-1"), QString());
        // Built up separately with the same steps the browser is expected to follow, so a stray
        // empty paragraph shows as a different block count.
        QTextDocument expected;
        QTextCursor cursor(&expected);
        cursor.insertFragment(QTextDocumentFragment::fromHtml(notes.head, &expected));
        if (!expected.isEmpty())
            cursor.insertBlock();
        cursor.insertFragment(QTextDocumentFragment::fromHtml(notes.body, &expected));
        QCOMPARE(form(w).detailBrowser->document()->blockCount(), expected.blockCount());
        QCOMPARE(form(w).detailBrowser->toPlainText(), expected.toPlainText());
    }
    QVERIFY(form(w).detailBrowser->searchPaths() == QStringList{QDir::currentPath()});
    // The entry's icon comes from the working directory.
    const QVariant icon = form(w).detailBrowser->document()->resource(
        QTextDocument::ImageResource, QUrl(QStringLiteral("_new.png")));
    QVERIFY(icon.isValid());
    // Adding text can leave a view scrolled down; the reader has to start at the top.
    QCOMPARE(form(w).detailBrowser->verticalScrollBar()->value(), 0);
    QFile::remove(FixedPaths::releaseInfoFile());
}

void TestUpdaterWindow::storedPagesReadOnlyWhenOwn_data()
{
    QTest::addColumn<QString>("how"); // what stands at the fixed names
    QTest::addColumn<bool>("read");
    QTest::newRow("files of the program's user") << QStringLiteral("own") << true;
    QTest::newRow("files of another user") << QStringLiteral("other user") << false;
    QTest::newRow("links to files of the program's user") << QStringLiteral("symlink") << false;
    // A hard link is an ordinary file with the right owner, so looking at type and owner would not
    // reveal it. What differs is its link count, 2 instead of 1.
    QTest::newRow("second names of files of the program's user")
        << QStringLiteral("hard link") << false;
}

// The release information and the update list are read back from /tmp after the download; a
// file there that is not the program's own (another user put it there after the download) is
// taken as no file.
void TestUpdaterWindow::storedPagesReadOnlyWhenOwn()
{
    QFETCH(QString, how);
    QFETCH(bool, read);
    // Handing a file to another user with chown() takes root rights, so this row is skipped for
    // ordinary users.
    if (how == QLatin1String("other user") && ::geteuid() != 0)
        QSKIP("a file of another user can only be made as root");
    TillDir till;
    const QByteArray list = Pages::updateList(sl({"3.12-5|01/01/2024", "3.13-1|01/02/2024"}),
                                              QStringLiteral("http://h/"));
    const QByteArray notes = Pages::releaseInfo(sl({"3.12-5", "3.13-1"}));
    const struct
    {
        QString path;
        QByteArray content;
    } pages[] = {{FixedPaths::updateListFile(), list}, {FixedPaths::releaseInfoFile(), notes}};
    for (const auto &page : pages) {
        // Neither kind of link can be made while the name is taken, so a leftover file has to go
        // first.
        QFile::remove(page.path);
        const QString real = till.filePath(QFileInfo(page.path).fileName());
        const QByteArray name = QFile::encodeName(page.path);
        if (how == QLatin1String("own") || how == QLatin1String("other user")) {
            QVERIFY(writeFile(page.path, page.content));
            if (how == QLatin1String("other user"))
                QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        } else {
            // The content goes into the till directory and the fixed name becomes a link to it. A
            // hard link cannot cross file systems, so both places must be on the same one.
            QVERIFY(writeFile(real, page.content));
            if (how == QLatin1String("symlink"))
                QVERIFY(QFile::link(real, page.path));
            else
                QCOMPARE(::link(QFile::encodeName(real).constData(), name.constData()), 0);
        }
    }

    TorvexUpgrade w;
    callRetrieveUpdateList(w);
    // A refused list acts like a missing one: no entries at all, rather than some of them.
    QCOMPARE(entries(w), read ? sl({"3.12-5:G", "3.13-1:G"}) : QStringList());
    callUpdateInfo(w, QStringLiteral("3.12-5"), QStringLiteral("3.13-1"));
    QCOMPARE(form(w).detailBrowser->toPlainText().contains(QStringLiteral("Novita' 3.13-1")), read);
    // Removes the fixed names only; the linked files go with the till directory.
    for (const auto &page : pages)
        QFile::remove(page.path);
}

void TestUpdaterWindow::pickingAVersion()
{
    TillDir till;
    QVERIFY(writeFile(FixedPaths::releaseInfoFile(),
                      Pages::releaseInfo(sl({"3.12-5", "3.13-1", "3.14-2"}))));
    TorvexUpgrade w;
    // Rows that arrive select a version but show no notes; the browser stays empty until an entry
    // is picked.
    callGotPackage(w, QStringLiteral("3.13-1"), QStringLiteral("01/03/2024"),
                   QStringLiteral("http://h/a"));
    callGotPackage(w, QStringLiteral("3.14-2"), QStringLiteral("01/04/2024"),
                   QStringLiteral("http://h/b"));
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.14-2"));

    // A null item must change nothing: the selection stays and no notes appear.
    callUpdateSelected(w, nullptr); // the list's empty part
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.14-2"));
    QVERIFY(form(w).detailBrowser->toPlainText().trimmed().isEmpty());

    // A pick overrides the date rule: 3.13-1 is older than the selected 3.14-2 but becomes the
    // selection, and the notes then stop at it.
    callUpdateSelected(w, form(w).VersionList->item(0));
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.13-1"));
    const QString text = form(w).detailBrowser->toPlainText();
    QVERIFY(text.contains(QStringLiteral("Novita' 3.13-1")));
    QVERIFY(!text.contains(QStringLiteral("3.14-2")));

    // A real click on the entry goes the same way.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect r = form(w).VersionList->visualItemRect(form(w).VersionList->item(1));
    // Sent to the viewport, because that is the widget which receives an item view's mouse events,
    // and the rectangle is in its coordinates.
    QTest::mouseClick(form(w).VersionList->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.14-2"));
    QVERIFY(form(w).detailBrowser->toPlainText().contains(QStringLiteral("Novita' 3.14-2")));
    QFile::remove(FixedPaths::releaseInfoFile());
}

void TestUpdaterWindow::clickSeriesOpensChallenge()
{
    TillDir till;
    TorvexUpgrade w;
    ModalWatcher watcher;
    QStringList prompts;
    // Runs while the dialog is open. Wrong settings are collected in watcher.failures and checked
    // at the end, because QVERIFY returns without a value and cannot be used in a function that
    // returns a string.
    answerAccessDialogs(watcher, [&](MyUserInput *dialog) {
        prompts << dialog->PromptLabel->text();
        if (dialog->objectName() != QLatin1String("CorvanaPassword") || dialog->parent() != &w ||
            dialog->windowTitle() !=
                QLatin1String(" Accesso alle versioni preliminari o ritirate ") ||
            dialog->ValueEdit->echoMode() != QLineEdit::Password)
            watcher.failures << QStringLiteral("challenge dialog not set up as expected");
        // An empty answer must not unlock anything, as the internalMode() check at the end
        // confirms.
        return QString();
    });
    auto click = [&](int times) {
        for (int i = 0; i < times; ++i)
            form(w).preliminaryButton->click();
    };
    // The clicks' timing comes from the access's clock, which the pauses below move on.
    qint64 now = QDeadlineTimer::current(Qt::PreciseTimer).deadline();
    auto *access = w.findChild<TechnicianAccess *>();
    QVERIFY(access);
    // The clock reads now by reference, so time stands still between clicks and moves only where
    // the test adds to it. A slow machine cannot break a series by accident.
    access->setClock([&now] { return now; });

    // Five clicks do nothing; the sixth completes the series and opens the dialog.
    click(5);
    QCOMPARE(prompts.size(), 0);
    click(1);
    QCOMPARE(prompts.size(), 1);
    // The challenge is a number from 1000 to 9999, never with a leading zero.
    QVERIFY2(QRegularExpression(QStringLiteral("^CHAL [1-9][0-9]{3}$"))
                 .match(prompts.constFirst())
                 .hasMatch(),
             qPrintable(prompts.constFirst()));

    // A pause of more than half a second starts the series over.
    now += 650;
    click(5);
    // Ten clicks follow the first dialog, but the 650 ms here splits them into five and five, so
    // no series reaches six. The single click below is the sixth of the second group and opens the
    // second dialog.
    now += 650;
    click(5);
    QCOMPARE(prompts.size(), 1);
    click(1);
    QCOMPARE(prompts.size(), 2);
    QVERIFY(!w.versionChoice().internalMode());
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

void TestUpdaterWindow::wrongAccessCode()
{
    TillDir till;
    TorvexUpgrade w;
    ModalWatcher watcher;
    QString typed;
    // Keeps the code as well as returning it, because the log is searched for it afterwards.
    answerAccessDialogs(watcher, [&](MyUserInput *dialog) {
        typed = wrongAccessCodeFor(dialog);
        return typed;
    });
    QStringList capturedMessages;
    {
        // Captures the messages of the six clicks and of the dialog they open. The lines are
        // copied out because the capture ends with this block.
        MessageCapture capture;
        for (int i = 0; i < 6; ++i)
            form(w).preliminaryButton->click();
        capturedMessages = capture.lines();
    }

    // Shows that the dialog was really answered. It also matters for the search below, where an
    // empty code would match at any word boundary.
    QVERIFY(!typed.isEmpty());
    QCOMPARE(watcher.titles(), QStringList{QStringLiteral("Corvana override")});
    QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Codice d'accesso non corrisponde")});
    QCOMPARE(watcher.boxes.constFirst().buttons, QStringList{QStringLiteral("Accetto")});
    QCOMPARE(watcher.boxes.constFirst().icon, QMessageBox::Critical);
    // After the error box the window is as before: still locked, with the status text it opened
    // with.
    QVERIFY(!w.versionChoice().internalMode());
    QCOMPARE(form(w).statusLabel->text(),
             QStringLiteral("Verifica del collegamento a internet in corso......"));
    // The answer never reaches the log.
    const QRegularExpression answer(QStringLiteral("\\b%1\\b").arg(typed));
    // as_const() keeps the loop from detaching, and so copying, the shared list.
    for (const QString &m : std::as_const(capturedMessages)) {
        if (!m.startsWith(QLatin1String("show_preliminary slot pt=")))
            QVERIFY2(!answer.match(m).hasMatch(), qPrintable(m));
    }
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

// The class is declared in this source file, so its moc output has to be included here for the
// slots to be found and linked.
QTEST_MAIN(TestUpdaterWindow)
#include "tst_updaterwindow.moc"

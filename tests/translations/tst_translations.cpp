// The compiled catalogues as start-up loads them: found in the working directory, else where
// the package installs them, and the forms showing English texts under an English locale and
// their own Italian ones under any other.

#include "common/cachedir.h"
#include "setup/connectdialog.h"
#include "startup/catalogue.h"
#include "support/httpserver.h"
#include "support/updatertest.h"
#include "updater/installpage.h"
#include "updater/torvexupgrade.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolBox>
#include <QTranslator>
#include <QXmlStreamReader>

#include <memory>

namespace {

// Both files go into a folder together, so what gets loaded depends on the locale asked for and
// not on which files happen to be there. The English name carries no country, which is why en_GB
// can be served by it as well as en_US.
const QStringList catalogues = {QStringLiteral("tabedit_en.qm"),
                                QStringLiteral("tabedit_it_IT.qm")};

// QFile::copy does not overwrite, so a catalogue already in `to` makes this return false. It
// relies on init() having emptied both folders before each data row.
bool copyCatalogues(const QString &to)
{
    for (const QString &name : catalogues) {
        if (!QFile::copy(QStringLiteral(TORVEX_BINARY_DIR "/") + name,
                         to + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

// What the user sees of `name` inside `root`: "name#i" is item i of a combo box or tool box.
QString shownText(const QWidget &root, const QString &name)
{
    // "PreselectComboBox#3" splits into the object name and "3". A name without "#" has one part
    // only, so value(1) is an empty string and the item index becomes 0, which only the two box
    // cases below read.
    const QStringList parts = name.split(QLatin1Char('#'));
    // findChild() looks at descendants only, so the root has to be compared by its own name first.
    const QWidget *w =
        parts[0] == root.objectName() ? &root : root.findChild<const QWidget *>(parts[0]);
    // A missing widget comes back as readable text, so the caller's QCOMPARE fails and prints the
    // name that was not found.
    if (!w)
        return QStringLiteral("<no widget %1>").arg(parts[0]);
    const int item = parts.value(1).toInt();
    if (w == &root)
        return w->windowTitle();
    // An index past the last item gives an empty string in both kinds of box, which then fails
    // against the expected text.
    if (const auto *box = qobject_cast<const QComboBox *>(w))
        return box->itemText(item);
    if (const auto *box = qobject_cast<const QToolBox *>(w))
        return box->itemText(item);
    // Button and label texts come back with their "&" mnemonics, so the table below has to write
    // them too, as in "&Spegni".
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(w))
        return group->title();
    return QStringLiteral("<no text of %1>").arg(parts[0]);
}

// One widget with the text it must show in each language. The strings are UTF-8 bytes, since some
// hold accented letters as in "Modalità", and formTexts() decodes them with fromUtf8().
struct Shown
{
    const char *form; // "Booking": the updater window, "Connect": the set-up dialog
    // Written as shownText() reads it: the form's own name stands for its window title, and "#i"
    // picks an item.
    const char *name;
    const char *italian;
    const char *english;
};

// Each row is checked under every locale of formTexts_data(). A row with equal texts, such as
// "&OK", cannot tell the languages apart; it still proves that the widget exists and kept its
// label.
const Shown shownTexts[] = {
    {"Booking", "Booking", "Aggiornamenti Torvex", "Torvex Updates"},
    {"Booking", "installBtn", "Installa", "Install"},
    {"Booking", "exitButton", "Esci", "Exit"},
    {"Booking", "groupBox4", "Informazioni sul aggiornamento", "Update information"},
    {"Booking", "textLabel1_2", "Legenda:", "Legend:"},
    {"Booking", "textLabel2_2", "Nuovo", "New"},
    {"Booking", "textLabel3_2", "BugFix", "Bug fix"},
    {"Booking", "textLabel4_2", "Miglioramento", "Improvement"},
    {"Booking", "textLabel5_2", "Importante", "Important"},
    {"Booking", "versionGroupBox", "Versioni disponibili", "Available versions"},
    {"Booking", "installLabel", "Download in corso", "Downloading"},
    {"Connect", "Connect", "Configurazione del DataBase", "Database configuration"},
    {"Connect", "TextLabel2_2", "Modalità di lavoro", "Work mode"},
    {"Connect", "PreselectComboBox#0", "Avvio precedente", "Previous start-up"},
    {"Connect", "PreselectComboBox#3", "Rete - Client1", "Network - Client1"},
    {"Connect", "PreselectComboBox#9", "Ristampa di emergenza", "Emergency reprint"},
    {"Connect", "MainToolBox#0", "Configurazioni Standard", "Standard configurations"},
    {"Connect", "MainToolBox#1", "Impostazioni Avvanzate", "Advanced settings"},
    {"Connect", "TextLabel2", "D&river del Database", "Database d&river"},
    {"Connect", "TextLabel4_2", "&Parola di Accesso:", "&Password:"},
    {"Connect", "ConfirmButton", "&OK", "&OK"},
    {"Connect", "PowerOffButton", "&Spegni", "&Switch off"},
};

// The Italian texts of the catalogue that the English one translates otherwise: source ->
// translation.
QHash<QString, QString> italianTexts()
{
    // Only the keys are searched for later, so it does no harm that a source text found in several
    // contexts keeps just its last translation.
    QHash<QString, QString> out;
    QFile ts(QStringLiteral(TORVEX_SOURCE_DIR "/translations/tabedit_en.ts"));
    // An unreadable file gives an empty hash, with which any search for Italian would succeed in
    // finding nothing. The caller therefore checks the size before it relies on the result.
    if (!ts.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&ts);
    QString source;
    // atEnd() also turns true after a parse error, so a malformed file ends the loop with the
    // entries read up to there.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // In a .ts message the source comes before its translation, so `source` still holds the
        // text of the same message when the translation element is reached.
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString translation = xml.readElementText();
            // An empty translation leaves the Italian text on the screen, and an equal one reads
            // the same in both languages. Either would make italianIn() report a text that the
            // English catalogue cannot change.
            if (!translation.isEmpty() && translation != source)
                out.insert(source, translation);
        }
    }
    return out;
}

// Where `shown` holds an Italian text of the catalogue: the text itself, or any run of eight
// characters or more of it between its place holders.
QString italianIn(const QString &shown, const QHash<QString, QString> &italian)
{
    // Texts reach the screen with their place holders filled in, so only the fixed pieces around
    // them can be found again. A source such as "Versione %1 installata" gives "Versione", just
    // long enough with its 8 characters, and "installata".
    static const QRegularExpression placeHolder(QStringLiteral("%\\d"));
    for (auto it = italian.cbegin(); it != italian.cend(); ++it) {
        // The whole text is compared first, because short ones such as "Esci" would never pass the
        // length rule below.
        if (shown == it.key())
            return it.key();
        for (const QString &part : it.key().split(placeHolder)) {
            const QString trimmed = part.trimmed();
            // The lower limit keeps small words from matching inside English ones: a piece "di"
            // would be found in "different".
            if (trimmed.size() >= 8 && shown.contains(trimmed))
                return it.key();
        }
    }
    return {};
}

// The texts the window shows: its title, labels, buttons and group boxes in view.
QStringList windowTexts(const QWidget &window)
{
    QStringList out{window.windowTitle()};
    // The search goes through all levels of children, so the pages of a stacked widget are met as
    // well, and the visibility test has to sort them out.
    for (const QWidget *w : window.findChildren<const QWidget *>()) {
        // isVisibleTo() asks whether the widget would show if the window did. It works before the
        // window is first shown, when isVisible() would be false for all of them, and it still
        // leaves out explicitly hidden widgets and pages.
        if (!w->isVisibleTo(&window))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(w))
            out << label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            out << button->text();
        else if (const auto *group = qobject_cast<const QGroupBox *>(w))
            out << group->title();
    }
    // Comparing with a null QString also matches empty strings, so labels without text, such as
    // those holding a picture, drop out here.
    out.removeAll(QString());
    return out;
}

} // namespace

// Each test copies the catalogues where its row wants them, loads one with loadCatalogue(),
// installs the translator and compares what the forms show. The folders are fresh for every row,
// but the installed translator, the default locale and the current directory belong to the whole
// process, so a test that changes the first two has to put them back.
class TestTranslations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void lookup_data();
    void lookup();
    void report_data();
    void report();
    void figuresFollowCatalogue_data();
    void figuresFollowCatalogue();
    void formTexts_data();
    void formTexts();
    void languageChangeRetranslates();
    void englishWindowShowsNoItalian();

private:
    QTemporaryDir m_root;
    // The current directory during each test, and so the "." that the search starts with.
    QString m_work;
    // Handed to loadCatalogue() as the folder of the installed package, so that nothing on the
    // machine itself is looked at.
    QString m_installed;
};

// A failure here makes Qt Test skip all the tests, so catalogues that were not built show up once,
// by name, instead of as many wrong texts. The two paths are only put together here; init()
// creates the folders.
void TestTranslations::initTestCase()
{
    for (const QString &name : catalogues)
        QVERIFY2(QFile::exists(QStringLiteral(TORVEX_BINARY_DIR "/") + name), qPrintable(name));
    m_work = m_root.filePath(QStringLiteral("work"));
    m_installed = m_root.filePath(QStringLiteral("installed"));
}

void TestTranslations::init()
{
    // No wrong access code of an earlier run still counts.
    QDir(CacheDir::base()).removeRecursively();
    // Qt Test calls init() before every data row, so no row sees a catalogue that an earlier one
    // copied.
    for (const QString &dir : {m_work, m_installed}) {
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
    }
    // This has to be repeated each time: the folder the process stood in was just removed, and the
    // new one of the same name is a different directory.
    QVERIFY(QDir::setCurrent(m_work));
}

void TestTranslations::lookup_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("inWork");
    QTest::addColumn<bool>("inInstalled");
    QTest::addColumn<QString>("from");    // "work", "installed" or "" (none loaded)
    // Without a catalogue the source text is shown, so rows where nothing loads expect the same
    // "Installa" as the Italian ones. The `from` column tells the two cases apart.
    QTest::addColumn<QString>("install"); // what "Installa" becomes

    const QString en = QStringLiteral("Install");
    const QString it = QStringLiteral("Installa");
    const QString work = QStringLiteral("work");
    const QString installed = QStringLiteral("installed");
    QTest::newRow("en_US, working directory") << "en_US" << true << false << work << en;
    QTest::newRow("en_GB served by the language's catalogue")
        << "en_GB" << true << false << work << en;
    QTest::newRow("en_US, installed only") << "en_US" << false << true << installed << en;
    QTest::newRow("en_US, working directory first") << "en_US" << true << true << work << en;
    QTest::newRow("en_US, none anywhere") << "en_US" << false << false << QString() << it;
    QTest::newRow("it_IT, installed only") << "it_IT" << false << true << installed << it;
    // Both folders hold catalogues here, and still none may load: an unknown language has to stay
    // with the Italian source texts and not fall into English. The C locale below is held to the
    // same.
    QTest::newRow("de_DE, no catalogue of the language")
        << "de_DE" << true << true << QString() << it;
    QTest::newRow("C locale") << "C" << true << true << QString() << it;
}

void TestTranslations::lookup()
{
    QFETCH(QString, locale);
    QFETCH(bool, inWork);
    QFETCH(bool, inInstalled);
    QFETCH(QString, from);
    QFETCH(QString, install);
    if (inWork)
        QVERIFY(copyCatalogues(m_work));
    if (inInstalled)
        QVERIFY(copyCatalogues(m_installed));

    QTranslator translator;
    // The return value must say whether something was loaded, so it is compared with whether the
    // row names a folder at all.
    QCOMPARE(loadCatalogue(translator, QLocale(locale).name(), m_installed), !from.isEmpty());
    if (!from.isEmpty()) {
        const QString dir = from == QLatin1String("work") ? m_work : m_installed;
        // Both sides are made absolute because the first folder searched is ".", and the
        // translator may keep the path as it was put together.
        QVERIFY2(QFileInfo(translator.filePath()).absolutePath() == QDir(dir).absolutePath(),
                 qPrintable(translator.filePath()));
    }
    QCoreApplication::installTranslator(&translator);
    // translate() returns the source text when no installed catalogue knows it in this context.
    // The translator is taken out before the comparison, since a failing QCOMPARE leaves the
    // function at once.
    const QString shown = QCoreApplication::translate("TorvexUpgrade", "Installa");
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(shown, install);
}

// The log names the catalogue loaded, or every folder looked in when none was found: the
// working directory, the program's own (the build tree) and the installed one.
void TestTranslations::report_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("inInstalled");
    // The words in capitals stand for folders whose paths are known only at run time; report()
    // puts the real ones in.
    QTest::addColumn<QString>("expected");
    QTest::newRow("found") << "en_US" << true
                           << "Catalogue for locale en_US: INSTALLED/tabedit_en.qm";
    QTest::newRow("none")
        << "en_US" << false
        << "No catalogue for locale en_US in WORK, PROGRAM, INSTALLED: the texts stay Italian";
}

void TestTranslations::report()
{
    QFETCH(QString, locale);
    QFETCH(bool, inInstalled);
    QFETCH(QString, expected);
    if (inInstalled)
        QVERIFY(copyCatalogues(m_installed));
    // The order matters as well as the folders, since a working directory's catalogue has to win
    // over an installed one. The rows need the test program's own folder to hold no catalogue,
    // because it comes before the installed one.
    QCOMPARE(
        catalogueDirs(m_installed),
        (QStringList{QStringLiteral("."), QCoreApplication::applicationDirPath(), m_installed}));
    QTranslator translator;
    QCOMPARE(loadCatalogue(translator, locale, m_installed), inInstalled);
    // replace() changes the fetched copy in place and returns it, so the calls chain. It minds the
    // case, so the lower-case "installed" in a path already put in is not taken for the word
    // INSTALLED. Canonical paths are expected because a temporary folder may lie behind a symbolic
    // link.
    QCOMPARE(catalogueReport(translator, locale, m_installed),
             expected.replace(QLatin1String("WORK"), QDir(m_work).canonicalPath())
                 .replace(QLatin1String("PROGRAM"), QCoreApplication::applicationDirPath())
                 .replace(QLatin1String("INSTALLED"), QDir(m_installed).canonicalPath()));
}

// Sizes and rates in the catalogue's language: English figures with the English texts, and
// Italian ones with the Italian texts, also under a locale that has no catalogue.
void TestTranslations::figuresFollowCatalogue_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("detail");
    QTest::newRow("en_US") << "en_US"
                           << "Version 3.13-1 - 1,200.5 MB of 3,000.0 MB";
    QTest::newRow("en_GB") << "en_GB"
                           << "Version 3.13-1 - 1,200.5 MB of 3,000.0 MB";
    QTest::newRow("it_IT") << "it_IT"
                           << "Versione 3.13-1 - 1.200,5 MB di 3.000,0 MB";
    QTest::newRow("de_DE, none of its own") << "de_DE"
                                            << "Versione 3.13-1 - 1.200,5 MB di 3.000,0 MB";
    // This row shows that the figures follow the catalogue and not the locale asked for: C itself
    // would write 1200.5, without a thousands separator. German figures look like the Italian
    // ones, so the row above proves this for the words only.
    QTest::newRow("C") << "C"
                       << "Versione 3.13-1 - 1.200,5 MB di 3.000,0 MB";
}

void TestTranslations::figuresFollowCatalogue()
{
    QFETCH(QString, locale);
    QFETCH(QString, detail);
    QVERIFY(copyCatalogues(m_work));
    QTranslator translator;
    (void)loadCatalogue(translator, QLocale(locale).name(), m_installed);
    // Where no catalogue was found the translator is empty, and installing it changes no text.
    QCoreApplication::installTranslator(&translator);
    // Taken from the catalogue that was loaded, not from the row's locale, and set before the page
    // writes its figures. The default locale is shared by the whole process, so the guard below
    // restores it even when a comparison fails.
    QLocale::setDefault(catalogueLocale(translator));
    auto restore = qScopeGuard([&] {
        QCoreApplication::removeTranslator(&translator);
        QLocale::setDefault(QLocale::system());
    });
    QWidget window;
    auto *label = new QLabel(&window);
    auto *shown = new QLabel(&window);
    // The page works on widgets that belong to the window. It is declared after the window, so it
    // goes away before they do.
    InstallPage page(label, new QProgressBar(&window), shown, new QTextEdit(&window), nullptr);
    page.showDownloading(QStringLiteral("3.13-1"));
    // 1,200,500,000 bytes are 1,200.5 MB of 10^6 bytes, which gives a figure with both a thousands
    // separator and a decimal.
    page.showProgress(1200500000, 3000000000);
    QCOMPARE(shown->text(), detail);
}

void TestTranslations::formTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("english");
    QTest::newRow("en_US") << "en_US" << true;
    QTest::newRow("en_GB") << "en_GB" << true;
    QTest::newRow("it_IT") << "it_IT" << false;
    QTest::newRow("de_DE") << "de_DE" << false;
    QTest::newRow("C") << "C" << false;
}

void TestTranslations::formTexts()
{
    QFETCH(QString, locale);
    QFETCH(bool, english);
    QVERIFY(copyCatalogues(m_work));
    QTranslator translator;
    (void)loadCatalogue(translator, QLocale(locale).name(), m_installed);
    QCoreApplication::installTranslator(&translator);

    // The forms are built with the translator already installed, so this covers the texts set
    // during construction. languageChangeRetranslates() covers the opposite order.
    auto window = std::make_unique<TorvexUpgrade>(nullptr, "Booking");
    auto dialog = std::make_unique<ConnectDialog>(nullptr, "Connect", true);
    for (const Shown &s : shownTexts) {
        // The cast gives both arms of the conditional the common type QWidget, so that a reference
        // can bind to either form.
        const QWidget &root =
            qstrcmp(s.form, "Booking") == 0 ? static_cast<QWidget &>(*window) : *dialog;
        QCOMPARE(shownText(root, QString::fromUtf8(s.name)),
                 QString::fromUtf8(english ? s.english : s.italian));
    }
    QCoreApplication::removeTranslator(&translator);
}

void TestTranslations::languageChangeRetranslates()
{
    // A catalogue installed while the forms are up replaces their texts, and removing it
    // brings the Italian ones back.
    QVERIFY(copyCatalogues(m_work));
    // Built with no translator installed, so both forms start with the source texts.
    TorvexUpgrade window(nullptr, "Booking");
    ConnectDialog dialog(nullptr, "Connect", true);
    QCOMPARE(shownText(window, QStringLiteral("installBtn")), QStringLiteral("Installa"));

    QTranslator translator;
    QVERIFY(loadCatalogue(translator, QStringLiteral("en_US"), m_installed));
    QCoreApplication::installTranslator(&translator);
    // Installing a translator makes the application post a language change event to each top-level
    // widget. The forms get it only once the event loop has run, and the same goes for the removal
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(shownText(window, QStringLiteral("installBtn")), QStringLiteral("Install"));
    QCOMPARE(shownText(dialog, QStringLiteral("PowerOffButton")), QStringLiteral("&Switch off"));

    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::processEvents();
    QCOMPARE(shownText(window, QStringLiteral("Booking")), QStringLiteral("Aggiornamenti Torvex"));
    QCOMPARE(shownText(dialog, QStringLiteral("PowerOffButton")), QStringLiteral("&Spegni"));
}

// Under an English locale the window, its boxes and the access dialog show no Italian text
// of the catalogue, on the way through the check, the list, a failed download, the refusals
// and the technician's access.
void TestTranslations::englishWindowShowsNoItalian()
{
    const QHash<QString, QString> italian = italianTexts();
    // With too few texts collected, the search at the end would pass without having looked for
    // anything.
    QVERIFY(italian.size() > 40);
    QVERIFY(copyCatalogues(m_work));
    QTranslator translator;
    QVERIFY(loadCatalogue(translator, QStringLiteral("en_US"), m_installed));
    QCoreApplication::installTranslator(&translator);
    auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

    TestHttpServer server;
    QVERIFY(server.isRunning());
    const QString base = QStringLiteral("http://%1/pkgs/").arg(server.hostAndPort());
    QVERIFY(server.put(QStringLiteral("/download/torvex/torvex_release.info"),
                       Pages::releaseInfo({QStringLiteral("3.12-5"), QStringLiteral("3.13-1")})));
    QVERIFY(server.put(listPath, Pages::updateList({QStringLiteral("3.12-5|01/01/2024"),
                                                    QStringLiteral("3.13-1|01/02/2024|critical")},
                                                   base)));
    // Only the package answers with 404. The release file and the list still load, so the check
    // succeeds and the failure comes during the download.
    server.setControl(QStringLiteral("/pkgs/torvex-bp-3.13-1-i386.deb"),
                      QJsonObject{{QStringLiteral("status"), 404}});

    TillDir till;
    ModalWatcher watcher;
    QStringList seen;
    // The dialog's texts are taken while it is open, since it is gone once the code is entered.
    // "0" serves as the wrong code.
    answerAccessDialogs(watcher, [&](MyUserInput *dialog) {
        seen << dialog->windowTitle() << dialog->PromptLabel->text();
        return QStringLiteral("0");
    });
    TorvexUpgrade w(nullptr, "Booking");
    // The window replaces its texts at every step, so each state is collected when it is up, and
    // all of them are judged together at the end.
    auto look = [&] { seen << windowTexts(w); };
    look();

    // The first check has to fail for want of a network, which brings up that message. The second,
    // with the server's address, goes through.
    till.setNetwork(1, QByteArray());
    QVERIFY(!w.start_check());
    look();

    till.setNetwork(0, server.hostAndPort().toUtf8() + "\n");
    w.showFullScreen();
    QVERIFY(w.start_check());
    look();
    // The watcher's list only grows, so the counts below tell the steps apart: the first box comes
    // from the check, the second from the failed download.
    QVERIFY(QTest::qWaitFor([&] { return !watcher.boxes.isEmpty(); }, 15000));
    look();

    // The download page, then the failure box and the status page again.
    QCOMPARE(w.versionChoice().selectedVersion(), QStringLiteral("3.13-1"));
    form(w).installBtn->click();
    look();
    QVERIFY(QTest::qWaitFor([&] { return watcher.boxes.size() == 2; }, 15000));
    look();
    // Beside the box, the status line says what happened.
    QCOMPARE(
        form(w).statusLabel->text(),
        QStringLiteral("Download of version 3.13-1 failed. The server answered with status 404."));

    // An older version, and the installed one again.
    w.versionChoice().setSelectedVersion(QStringLiteral("3.9-1"));
    form(w).installBtn->click();
    // Set before the click that opens the question, and answered with no, so that no second
    // installation starts. The button's text has to match with its blanks.
    watcher.answer(QStringLiteral("Update already installed"), QStringLiteral(" No "));
    w.versionChoice().setSelectedVersion(QStringLiteral("3.12-5"));
    form(w).installBtn->click();

    // The technician's access: a wrong code, then a challenge too soon. Each series comes after
    // a pause that ends the one before, on the access's clock.
    qint64 now = QDeadlineTimer::current(Qt::PreciseTimer).deadline();
    w.findChild<TechnicianAccess *>()->setClock([&now] { return now; });
    // The clock stands still except for these steps of 520 ms, so the six clicks of a series fall
    // in one instant. The second series comes 520 ms after the first one's wrong code, inside the
    // 2 s wait that its box names.
    for (int series = 0; series < 2; ++series) {
        now += 520;
        for (int i = 0; i < 6; ++i)
            form(w).preliminaryButton->click();
    }

    // A list with nothing to install, in the next run.
    QVERIFY(server.put(listPath, Pages::updateList({}, base)));
    // Boxes of the first window are still in the list, so only a growing count shows that the next
    // window has opened one.
    const qsizetype before = watcher.boxes.size();
    TorvexUpgrade next(nullptr, "Booking");
    next.showFullScreen();
    QVERIFY(next.start_check());
    QVERIFY(QTest::qWaitFor([&] { return watcher.boxes.size() > before; }, 15000));
    seen << windowTexts(next);

    for (const SeenBox &box : std::as_const(watcher.boxes))
        seen << box.title << box.text << box.buttons << box.reason;
    seen.removeAll(QString());
    for (const QString &text : std::as_const(seen)) {
        const QString found = italianIn(text, italian);
        QVERIFY2(found.isEmpty(),
                 qPrintable(QStringLiteral("\"%1\" shows \"%2\"").arg(text, found)));
    }
    // What was on the screen, in English.
    const QStringList expected = {
        QStringLiteral("Checking the Internet connection......"),
        QStringLiteral("Installed version: 3.12-5"),
        QStringLiteral("No Internet connection"),
        QStringLiteral("Checking for updates......"),
        QStringLiteral("One or more updates are available\nthat fix a critical error."),
        QStringLiteral("Downloading"),
        QStringLiteral("Version 3.13-1"),
        QStringLiteral("Cancel"),
        QStringLiteral("Update download"),
        QStringLiteral("The server answered with status 404."),
        QStringLiteral("Install"),
        QStringLiteral("Update cannot be installed"),
        QStringLiteral("The selected update is the version installed now.\nDo you really want to "
                       "install it again"),
        QStringLiteral(" Yes "),
        QStringLiteral("The access code does not match"),
        QStringLiteral("Too many wrong access codes.\nTry again in 2 s."),
        QStringLiteral("No update available."),
        QStringLiteral("Exit"),
    };
    // contains() compares whole strings, so each entry must be the complete text of a widget or
    // box part. Without these checks a window that showed nothing at all would also be free of
    // Italian.
    for (const QString &e : expected)
        QVERIFY2(seen.contains(e), qPrintable(e));
    // Matched by its beginning, since more text follows the prefix.
    QVERIFY(!seen.filter(QStringLiteral("Last synchronisation - ")).isEmpty());
    QVERIFY2(watcher.failures.isEmpty(), qPrintable(watcher.failures.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"

#include "torvexupgrade.h"

#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "common/shell.h"
#include "config/configquery.h"
#include "input/myuserinput.h"
#include "notesbrowser.h"
#include "notesdocument.h"
#include "transfer/installer.h"
#include "transfer/packageverifier.h"
#include "updater/core/serveraddress.h"
#include "updater/core/updatelist.h"
#include "updater/core/versions.h"
#include "versionboxitem.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <climits>

// The legend icons live in this static library's resources.
static void initLegendResources()
{
    Q_INIT_RESOURCE(legend);
}

namespace {

const char *const releaseInfoPath = "/download/torvex/torvex_release.info";
const char *const updateListPath = "/download/torvex/torvex_updates.php";

QByteArray local8(const QString &text)
{
    return text.toLocal8Bit();
}

// Day/month/year text as a date; a part that is not a number counts as 0, a year of one or
// two digits lies in the 1900s, and anything that is not a real day gives the null date.
QDate parseDayMonthYear(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    auto part = [&](int i) { return i < parts.size() ? parts.at(i).toInt() : 0; };
    int year = part(2);
    if (year >= 0 && year <= 99)
        year += 1900;
    const QDate date(year, part(1), part(0));
    return date.isValid() ? date : QDate();
}

// A new plain-text paragraph: output of other programs is shown as it is, never as markup.
void appendPlain(QTextEdit *edit, const QString &text)
{
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

QString readInstalledVersion()
{
    QFile file(FixedPaths::installedVersionFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString version;
    QTextStream in(&file);
    while (!in.atEnd())
        version = in.readLine().trimmed();
    return version;
}

} // namespace

TorvexUpgrade::TorvexUpgrade(QWidget *parent, const char *name, Qt::WindowFlags fl)
    : QWidget(parent, fl)
{
    initLegendResources();
    image0 = QPixmap(QStringLiteral(":/updater/legend_new.png"));
    image1 = QPixmap(QStringLiteral(":/updater/legend_bugfix.png"));
    image2 = QPixmap(QStringLiteral(":/updater/legend_change.png"));
    image3 = QPixmap(QStringLiteral(":/updater/legend_note.png"));

    setObjectName(QString::fromLatin1(name ? name : "TorvexUpgrade"));
    buildForm();
    languageChange();
    resize(QSize(927, 462).expandedTo(minimumSizeHint()));

    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(installBtn, &QPushButton::clicked, this, &TorvexUpgrade::install_clicked);
    connect(VersionList, &QListWidget::itemClicked, this, &TorvexUpgrade::update_selected);
    connect(preliminaryButton, &QPushButton::clicked, this, &TorvexUpgrade::show_preliminary);

    init();
}

TorvexUpgrade::~TorvexUpgrade() = default;

void TorvexUpgrade::buildForm()
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    QFont f = font();
    f.setPointSize(12);
    setFont(f);

    const auto minExp = QSizePolicy::MinimumExpanding;
    auto hbox = [](const char *objName) {
        auto *l = new QHBoxLayout;
        l->setObjectName(QLatin1String(objName));
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        return l;
    };
    auto grid = [](QWidget *on, const char *objName) {
        auto *l = new QGridLayout(on);
        l->setObjectName(QLatin1String(objName));
        l->setContentsMargins(11, 11, 11, 11);
        l->setSpacing(6);
        return l;
    };
    auto fillBackground = [](QWidget *w, const QColor &color, bool alsoButton) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, color);
        if (alsoButton)
            pal.setColor(QPalette::Button, color);
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    };
    auto legendSpacer = [](int w, int h) {
        return new QSpacerItem(w, h, QSizePolicy::Expanding, QSizePolicy::Minimum);
    };

    TorvexUpgradeLayout = grid(this, "TorvexUpgradeLayout");

    widgetStack = new QStackedWidget(this);
    widgetStack->setObjectName(QStringLiteral("widgetStack"));
    widgetStack->setSizePolicy(minExp, minExp);
    widgetStack->setMinimumSize(500, 300);

    // Page 0: status line, legend, release notes and the version list.
    statusPage = new QWidget(widgetStack);
    statusPage->setObjectName(QStringLiteral("statusPage"));
    statusPageLayout = grid(statusPage, "statusPageLayout");

    statusLabel = new QLabel(statusPage);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setSizePolicy(minExp, QSizePolicy::Preferred);
    statusLabel->setMinimumWidth(150);
    statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusPageLayout->addWidget(statusLabel, 0, 0);

    // Looks like empty space: the technician's way to the preliminary versions.
    preliminaryButton = new QPushButton(statusPage);
    preliminaryButton->setObjectName(QStringLiteral("preliminaryButton"));
    preliminaryButton->setSizePolicy(minExp, QSizePolicy::Fixed);
    preliminaryButton->setMinimumWidth(150);
    fillBackground(preliminaryButton, QColor(239, 239, 239), true);
    preliminaryButton->setFlat(true);
    // It must look like empty space: a focus frame would give the hidden button away.
    preliminaryButton->setFocusPolicy(Qt::NoFocus);
    statusPageLayout->addWidget(preliminaryButton, 0, 1);

    VersionLabel = new QLabel(statusPage);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setSizePolicy(minExp, QSizePolicy::Preferred);
    VersionLabel->setMinimumWidth(200);
    fillBackground(VersionLabel, QColor(192, 192, 255), false);
    VersionLabel->setAlignment(Qt::AlignCenter);
    statusPageLayout->addWidget(VersionLabel, 0, 2);

    layout25 = hbox("layout25");

    groupBox4 = new QGroupBox(statusPage);
    groupBox4->setObjectName(QStringLiteral("groupBox4"));
    groupBox4->setSizePolicy(minExp, minExp);
    groupBox4->setMinimumSize(520, 250);
    groupBox4Layout = new QVBoxLayout(groupBox4);
    groupBox4Layout->setObjectName(QStringLiteral("groupBox4Layout"));
    groupBox4Layout->setContentsMargins(11, 11, 11, 11);
    groupBox4Layout->setSpacing(6);
    groupBox4Layout->setAlignment(Qt::AlignTop);

    layout7_2 = hbox("layout7_2");
    textLabel1_2 = new QLabel(groupBox4);
    textLabel1_2->setObjectName(QStringLiteral("textLabel1_2"));
    textLabel1_2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout7_2->addWidget(textLabel1_2);

    auto legendEntry = [&](const char *layoutName, QLabel *&icon, const char *iconName,
                           const QPixmap &pixmap, QLabel *&text, const char *textName) {
        QHBoxLayout *l = hbox(layoutName);
        icon = new QLabel(groupBox4);
        icon->setObjectName(QLatin1String(iconName));
        icon->setPixmap(pixmap);
        icon->setScaledContents(false);
        l->addWidget(icon);
        text = new QLabel(groupBox4);
        text->setObjectName(QLatin1String(textName));
        text->setSizePolicy(minExp, minExp);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->addWidget(text);
        return l;
    };
    // The legend row: a spacer before each entry and one after the last.
    struct LegendEntry
    {
        QSize spacerBefore;
        QHBoxLayout *TorvexUpgrade::*layout;
        const char *layoutName;
        QLabel *TorvexUpgrade::*icon;
        const char *iconName;
        QPixmap TorvexUpgrade::*image;
        QLabel *TorvexUpgrade::*text;
        const char *textName;
    };
    static const LegendEntry legend[] = {
        {{20, 20},
         &TorvexUpgrade::layout5_2,
         "layout5_2",
         &TorvexUpgrade::pixmapLabel1_2,
         "pixmapLabel1_2",
         &TorvexUpgrade::image0,
         &TorvexUpgrade::textLabel2_2,
         "textLabel2_2"},
        {{16, 20},
         &TorvexUpgrade::layout4_2,
         "layout4_2",
         &TorvexUpgrade::pixmapLabel2_2,
         "pixmapLabel2_2",
         &TorvexUpgrade::image1,
         &TorvexUpgrade::textLabel3_2,
         "textLabel3_2"},
        {{31, 31},
         &TorvexUpgrade::layout3_2,
         "layout3_2",
         &TorvexUpgrade::pixmapLabel3_2,
         "pixmapLabel3_2",
         &TorvexUpgrade::image2,
         &TorvexUpgrade::textLabel4_2,
         "textLabel4_2"},
        {{21, 20},
         &TorvexUpgrade::layout6_2,
         "layout6_2",
         &TorvexUpgrade::pixmapLabel4_2,
         "pixmapLabel4_2",
         &TorvexUpgrade::image3,
         &TorvexUpgrade::textLabel5_2,
         "textLabel5_2"},
    };
    for (const LegendEntry &e : legend) {
        layout7_2->addItem(legendSpacer(e.spacerBefore.width(), e.spacerBefore.height()));
        this->*e.layout = legendEntry(e.layoutName, this->*e.icon, e.iconName, this->*e.image,
                                      this->*e.text, e.textName);
        layout7_2->addLayout(this->*e.layout);
    }
    layout7_2->addItem(legendSpacer(21, 20));
    groupBox4Layout->addLayout(layout7_2);

    detailBrowser = new NotesBrowser(groupBox4);
    detailBrowser->setObjectName(QStringLiteral("detailBrowser"));
    {
        QSizePolicy sp(minExp, minExp);
        sp.setHorizontalStretch(9);
        detailBrowser->setSizePolicy(sp);
    }
    detailBrowser->setReadOnly(true);
    groupBox4Layout->addWidget(detailBrowser);
    layout25->addWidget(groupBox4);

    versionGroupBox = new QGroupBox(statusPage);
    versionGroupBox->setObjectName(QStringLiteral("versionGroupBox"));
    versionGroupBox->setSizePolicy(minExp, minExp);
    versionGroupBox->setMinimumSize(150, 250);
    versionGroupBoxLayout = grid(versionGroupBox, "versionGroupBoxLayout");
    versionGroupBoxLayout->setAlignment(Qt::AlignTop);
    VersionList = new QListWidget(versionGroupBox);
    VersionList->setObjectName(QStringLiteral("VersionList"));
    VersionList->setSizePolicy(minExp, minExp);
    VersionList->setSelectionMode(QAbstractItemView::SingleSelection);
    VersionList->setItemDelegate(new VersionBoxDelegate(VersionList));
    versionGroupBoxLayout->addWidget(VersionList, 0, 0);
    layout25->addWidget(versionGroupBox);

    statusPageLayout->addLayout(layout25, 1, 0, 1, 3);
    widgetStack->addWidget(statusPage); // index 0

    // Page 1: download and installation.
    installPage = new QWidget(widgetStack);
    installPage->setObjectName(QStringLiteral("installPage"));
    installPageLayout = grid(installPage, "installPageLayout");

    layout5 = hbox("layout5");
    installLabel = new QLabel(installPage);
    installLabel->setObjectName(QStringLiteral("installLabel"));
    installLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout5->addWidget(installLabel);
    installProgBar = new QProgressBar(installPage);
    installProgBar->setObjectName(QStringLiteral("installProgBar"));
    installProgBar->setSizePolicy(minExp, QSizePolicy::Fixed);
    layout5->addWidget(installProgBar);
    installPageLayout->addLayout(layout5, 0, 0);

    installBrowser = new NotesBrowser(installPage);
    installBrowser->setObjectName(QStringLiteral("installBrowser"));
    installBrowser->setSizePolicy(minExp, minExp);
    installBrowser->setMinimumSize(700, 300);
    installPageLayout->addWidget(installBrowser, 1, 0);
    widgetStack->addWidget(installPage); // index 1

    TorvexUpgradeLayout->addWidget(widgetStack, 0, 0, 1, 3);

    installBtn = new QPushButton(this);
    installBtn->setObjectName(QStringLiteral("installBtn"));
    installBtn->setSizePolicy(minExp, minExp);
    installBtn->setMaximumSize(32767, 40);
    TorvexUpgradeLayout->addWidget(installBtn, 1, 0);

    spacer = new QSpacerItem(301, 31, QSizePolicy::Expanding, QSizePolicy::Minimum);
    TorvexUpgradeLayout->addItem(spacer, 1, 1);

    exitButton = new QPushButton(this);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    exitButton->setSizePolicy(minExp, minExp);
    exitButton->setMaximumSize(32767, 40);
    TorvexUpgradeLayout->addWidget(exitButton, 1, 2);
}

void TorvexUpgrade::languageChange()
{
    setWindowTitle(QCoreApplication::translate("TorvexUpgrade", "Aggiornamenti Torvex"));
    installBtn->setText(QCoreApplication::translate("TorvexUpgrade", "Installa"));
    exitButton->setText(QCoreApplication::translate("TorvexUpgrade", "Esci"));
    groupBox4->setTitle(
        QCoreApplication::translate("TorvexUpgrade", "Informazioni sul aggiornamento"));
    textLabel1_2->setText(QCoreApplication::translate("TorvexUpgrade", "Legenda:"));
    textLabel2_2->setText(QCoreApplication::translate("TorvexUpgrade", "Nuovo"));
    textLabel3_2->setText(QCoreApplication::translate("TorvexUpgrade", "BugFix"));
    textLabel4_2->setText(QCoreApplication::translate("TorvexUpgrade", "Miglioramento"));
    textLabel5_2->setText(QCoreApplication::translate("TorvexUpgrade", "Importante"));
    versionGroupBox->setTitle(QCoreApplication::translate("TorvexUpgrade", "Versioni disponibili"));
    installLabel->setText(QCoreApplication::translate("TorvexUpgrade", "Download in corso"));
    statusLabel->setText(QString());
    preliminaryButton->setText(QString());
}

void TorvexUpgrade::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        languageChange();
    QWidget::changeEvent(event);
}

void TorvexUpgrade::init()
{
    internalMode = false;
    completed = false;
    criticalMode = false;
    criticalVersion = QString();
    serverHost = InstallSettings::instance().defaultUpdateHost();
    detailBrowser->setReadOnly(true);
    statusLabel->setText(QStringLiteral("Verifica del collegamento a internet in corso......"));
    installBtn->setEnabled(false);
    installedVersion = readInstalledVersion();
    qDebug("Got current version: %s", local8(installedVersion).constData());
    VersionLabel->setText(QStringLiteral("Versione installata: ") + installedVersion);
    selectedVersion = QString();
    packagePrefix = QStringLiteral("torvex-bp-");
    packageSuffix = QStringLiteral("-i386.deb");
}

bool TorvexUpgrade::is_completed()
{
    return completed;
}

void TorvexUpgrade::check_critical(bool on)
{
    criticalMode = on;
}

bool TorvexUpgrade::is_older_version(QString a, QString b)
{
    return isOlderVersion(a, b);
}

QUrl TorvexUpgrade::serverUrl(const QString &path) const
{
    return QUrl(QStringLiteral("http://") + serverHost + path);
}

void TorvexUpgrade::startRequest(const QUrl &url, const QString &filePath)
{
    const InstallSettings &settings = InstallSettings::instance();
    webClient.start(url, filePath, settings.updatePort(), settings.stallTimeoutSeconds() * 1000);
}

bool TorvexUpgrade::start_check()
{
    if (runShell(QStringLiteral("systools/get_corvana_vpn_addr")) != 0) {
        qDebug("Corvana intranet @ %s ( missing internet connection )",
               local8(serverHost).constData());
        statusLabel->setText(QStringLiteral("Collegamento a internet mancante"));
        if (criticalMode) {
            completed = true;
            close();
        }
        return false;
    }

    QFile addressFile{FixedPaths::serverAddressFile()};
    serverHost = serverHostFromFile(addressFile, serverHost);
    qDebug("Corvana intranet @ %s", local8(serverHost).constData());
    statusLabel->setText(QStringLiteral("Verifica degli aggiornamenti in corso......"));

    QFile::remove(FixedPaths::releaseInfoFile());
    requestPhase = 1;
    transferFile.setFileName(FixedPaths::releaseInfoFile());
    connect(&webClient, &FileDownload::finished, this, &TorvexUpgrade::http_request_done,
            Qt::UniqueConnection);
    startRequest(serverUrl(QLatin1String(releaseInfoPath)), transferFile.fileName());
    return true;
}

void TorvexUpgrade::http_request_done(bool error)
{
    disconnect(progressConnection);

    if (error) {
        qDebug("Request of phase %d failed: %s", requestPhase,
               local8(webClient.errorString()).constData());
        if (requestPhase == 1 || requestPhase == 2) {
            transferFile.close();
            statusLabel->setText(
                QStringLiteral("Errore di connessione - verifica degli aggiornamenti fallita."));
        } else if (requestPhase == 3) {
            downloadFailed();
        }
        if (criticalMode) {
            completed = true;
            close();
        } else {
            showFullScreen();
        }
        return;
    }

    switch (requestPhase) {
    case 1: {
        transferFile.close();
        QFile::remove(FixedPaths::updateListFile());
        requestPhase = 2;
        transferFile.setFileName(FixedPaths::updateListFile());
        QString url = QStringLiteral("http://") + serverHost + QLatin1String(updateListPath);
        if (internalMode)
            url += QStringLiteral("?mode=internal");
        qDebug("Retrieve package list from %s", local8(url).constData());
        startRequest(QUrl(url), transferFile.fileName());
        break;
    }
    case 2:
        decideAfterUpdateList();
        break;
    case 3:
        startInstallation();
        break;
    default:
        break;
    }
}

void TorvexUpgrade::decideAfterUpdateList()
{
    ConfigQuery config;
    transferFile.close();
    retrieve_update_list();

    const QString lastCritical = config.getString(QStringLiteral("LastCriticalUpdate"), QString());
    qDebug("LastCriticalUpdate=%s", local8(lastCritical).constData());
    const bool nothingPending = criticalVersion.isEmpty() || criticalVersion == lastCritical;

    if (selectedVersion.isEmpty()) {
        if (criticalMode && nothingPending) {
            completed = true;
            close();
            return;
        }
        showFullScreen();
        versionGroupBox->setMaximumWidth(detailBrowser->width() / 2);
        informationBox(QStringLiteral("Verifica aggiornamenti"),
                       QStringLiteral("Nessun aggiornamento disponibile."));
        return;
    }

    installBtn->setEnabled(true);
    if (criticalMode && nothingPending) {
        completed = true;
        close();
        return;
    }
    showFullScreen();
    versionGroupBox->setMaximumWidth(detailBrowser->width() / 2);
    if (!criticalVersion.isEmpty()) {
        informationBox(
            QStringLiteral("Verifica aggiornamenti"),
            QStringLiteral(
                "E' disponibile uno o piu' aggiornamenti\nche correggono un errore critico."));
    }
    if (QListWidgetItem *item = findVersionItem(selectedVersion)) {
        VersionList->setCurrentItem(item);
        update_selected(item);
    }
}

// The entry of a version: the list's own search of old (case-insensitive, the first entry that
// begins with the text, looking from the current entry on and wrapping round), except that an
// entry that is exactly the version wins over one that merely begins with it ("3.13-1" must
// not land on "3.13-10").
QListWidgetItem *TorvexUpgrade::findVersionItem(const QString &text) const
{
    const int count = VersionList->count();
    if (count == 0)
        return nullptr;
    const int start = qMax(0, VersionList->currentRow());
    QListWidgetItem *beginsWith = nullptr;
    for (int i = 0; i < count; ++i) {
        QListWidgetItem *item = VersionList->item((start + i) % count);
        if (item->text() == text)
            return item;
        if (!beginsWith && item->text().startsWith(text, Qt::CaseInsensitive))
            beginsWith = item;
    }
    return beginsWith;
}

void TorvexUpgrade::retrieve_update_list()
{
    VersionList->clear();
    statusLabel->setText(
        QStringLiteral("Ultima sincronizzazione - ") +
        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));

    QFile page{FixedPaths::updateListFile()};
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const UpdateListResult list =
        parseUpdateList(page, packagePrefix, packageSuffix, installedVersion, criticalVersion);
    page.close();
    criticalVersion = list.criticalVersion;
    for (const UpdateListRow &row : list.rows)
        got_package(row.version, row.date, row.url);
}

void TorvexUpgrade::got_package(QString pname, QString pdate, QString purl)
{
    // Older versions are listed only once the internal list is unlocked; the installed one
    // always is.
    if (pname != installedVersion && is_older_version(pname, installedVersion) && !internalMode)
        return;

    auto *item = new VersionBoxItem;
    item->setText(pname);
    item->setVersionText(pname);
    packageDates[pname] = pdate;
    packageUrls[pname] = purl;

    QString reference = QStringLiteral("01/01/1970");
    if (!selectedVersion.isEmpty() && packageDates.contains(selectedVersion))
        reference = packageDates.value(selectedVersion);

    if (parseDayMonthYear(pdate) < parseDayMonthYear(reference)) {
        item->setBackColor(QColor(248, 222, 222));
    } else {
        selectedVersion = pname;
        item->setBackColor(QColor(222, 248, 222));
    }
    VersionList->addItem(item);
    qDebug("Version installable: %s", selectedVersion == pname ? "YES" : "NO");
}

void TorvexUpgrade::update_selected(QListWidgetItem *item)
{
    if (!item)
        return;
    const int index = VersionList->row(item);
    const QListWidgetItem *atIndex = VersionList->item(index);
    const QString text = atIndex ? atIndex->text() : QString();
    qDebug("Selected index %d --> [%s]", index, local8(text).constData());
    if (packageDates.contains(text)) {
        updateInfo(installedVersion, text, QString(), detailBrowser);
        selectedVersion = text;
    }
}

void TorvexUpgrade::updateInfo(QString from, QString to, QString hdr, QTextBrowser *dst)
{
    QFile file{FixedPaths::releaseInfoFile()};
    showReleaseNotes(dst, file, from, to, hdr);
}

void TorvexUpgrade::install_clicked()
{
    if (widgetStack->currentIndex() == 0) {
        if (is_older_version(selectedVersion, installedVersion)) {
            criticalBox(QStringLiteral("Aggiornamento non installabile"),
                        QStringLiteral("Non e' possibile installare questo aggiornamento "
                                       "perche' e' piu' vecchio della versione attuale"));
            return;
        }
        if (selectedVersion == installedVersion) {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Aggiornamento gia' installato"),
                            QStringLiteral("Aggiornamento selezionato corrisponde alla versione "
                                           "attualmente installata.\nSiete sicuri di volerlo "
                                           "reinstallare"),
                            QMessageBox::NoButton, this);
            QPushButton *yes = box.addButton(QStringLiteral(" Si "), QMessageBox::YesRole);
            QPushButton *no = box.addButton(QStringLiteral(" No "), QMessageBox::NoRole);
            box.setDefaultButton(yes);
            box.setEscapeButton(no);
            box.exec();
            if (box.clickedButton() != yes)
                return;
        }

        widgetStack->setCurrentIndex(1);
        installBtn->setText(QStringLiteral("Annulla"));
        installLabel->setText(QStringLiteral("Download in corso"));

        const QString url = packageUrls.value(selectedVersion);
        const QString fileName = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
        const QString localFile = FixedPaths::packageFile(fileName);
        const QString host = url.section(QLatin1Char('/'), 2, 2);

        disconnect(progressConnection);
        progressConnection = connect(
            &webClient, &FileDownload::progress, installProgBar,
            [this](qint64 received, qint64 total) { showDownloadProgress(received, total); });
        requestPhase = 3;
        transferFile.setFileName(localFile);

        QUrl target(url);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("from"),
                           QString::fromLatin1(QUrl::toPercentEncoding(installedVersion)));
        target.setQuery(query);
        qDebug("Download [%s][%s] --> [%s]", local8(host).constData(),
               target.toEncoded().constData(), local8(localFile).constData());

        // The name comes from the server: anything but a plain file name in /tmp fails the
        // download instead of touching another path.
        if (fileName.isEmpty() || fileName == QLatin1String(".") ||
            fileName == QLatin1String("..") || fileName.contains(QLatin1Char('/'))) {
            qDebug("Download refused: [%s] is not a package file name",
                   local8(fileName).constData());
            QTimer::singleShot(0, this, [this] { http_request_done(true); });
            return;
        }
        startRequest(target, localFile);
        return;
    }

    if (widgetStack->currentIndex() == 1 && requestPhase == 3) {
        webClient.abort();
        disconnect(progressConnection);
        installProgBar->reset();
        widgetStack->setCurrentIndex(0);
        installBtn->setText(QStringLiteral("Installa"));
    }
}

void TorvexUpgrade::showDownloadProgress(qint64 received, qint64 total)
{
    if (total <= 0) {
        installProgBar->setRange(0, 0);
        return;
    }
    // The bar counts in int; very large packages are shown in KiB.
    while (total > INT_MAX) {
        total /= 1024;
        received /= 1024;
    }
    installProgBar->setRange(0, int(total));
    installProgBar->setValue(int(qMin(received, total)));
}

void TorvexUpgrade::downloadFailed()
{
    transferFile.close();
    criticalBox(QStringLiteral("Download del aggiornamento"),
                QStringLiteral("Errore durante download del aggiornamento.\n Installazione "
                               "viene interrotta."));
    widgetStack->setCurrentIndex(0);
    installBtn->setText(QStringLiteral("Installa"));
}

void TorvexUpgrade::startInstallation()
{
    transferFile.close();
    const QString packagePath = transferFile.fileName();
    QString diagnostic;
    if (!verifyPackageSignature(packagePath, &diagnostic)) {
        qDebug("Package signature not valid: %s", local8(diagnostic.simplified()).constData());
        downloadFailed();
        return;
    }

    installBtn->setEnabled(false);
    exitButton->setEnabled(false);
    installLabel->setText(QStringLiteral("Installazione in corso"));
    installProgBar->reset();
    installProgBar->setRange(0, 0); // busy
    installProgBar->setValue(1);

    const InstallerCommand command = installerCommand(packagePath);
    installProcess = new QProcess(this);
    installProcess->setProgram(command.program);
    installProcess->setArguments(command.arguments);
    // Error output that the command line leaves on the error channel (apt's) is shown with
    // the rest instead of piling up unread.
    installProcess->setProcessChannelMode(QProcess::MergedChannels);
    qDebug("QProcess.start %s",
           local8((QStringList{command.program} + command.arguments).join(QLatin1Char(' ')))
               .constData());

    processFinished = false;
    connect(installProcess, &QProcess::readyReadStandardOutput, this,
            &TorvexUpgrade::read_process_output);
    connect(installProcess, &QProcess::finished, this, &TorvexUpgrade::install_done);
    installProcess->start();
    if (!installProcess->waitForStarted(-1)) {
        criticalBox(QStringLiteral("Errore critico"),
                    QStringLiteral("Impossibile avviare la procedura di installazione.\nSe il "
                                   "problema persiste, contattare l'assistenza tecnica."));
        qDebug("Failed to start QProcess");
        return;
    }

    // Events go on being delivered (output, the end of the process) while we wait here.
    if (!processFinished) {
        QEventLoop wait;
        installWait = &wait;
        wait.exec();
        installWait = nullptr;
    }
    qDebug("Got process finished signal!");
    readProcessLines(true);
}

void TorvexUpgrade::read_process_output()
{
    readProcessLines(false);
}

void TorvexUpgrade::readProcessLines(bool atEnd)
{
    if (!installProcess)
        return;
    while (installProcess->canReadLine() || (atEnd && installProcess->bytesAvailable() > 0)) {
        QByteArray raw = installProcess->readLine();
        if (raw.endsWith('\n'))
            raw.chop(1);
        const QString line = QString::fromLocal8Bit(raw);
        qDebug("Process response: %s", local8(line).constData());
        if (line.isEmpty())
            continue;
        appendPlain(installBrowser, cleanInstallerLine(line));
    }
}

void TorvexUpgrade::install_done()
{
    processFinished = true;
    exitButton->setEnabled(true);

    const bool ok = installProcess && installProcess->exitStatus() == QProcess::NormalExit &&
                    installProcess->exitCode() == 0;
    if (!ok) {
        installProgBar->reset();
        installProgBar->setRange(0, 100);
        installProgBar->setValue(100);
        installLabel->setText(QStringLiteral("Installazione fallita"));
        criticalBox(QStringLiteral("Errore critico"),
                    QStringLiteral("Errore durante installazione dell'aggiornamento.\nControllare "
                                   "messaggi diagnostici del processo d'installazione.\nSe il "
                                   "problema persiste, contattare l'assistenza tecnica."));
    } else {
        if (!criticalVersion.isEmpty())
            ConfigQuery().setString(QStringLiteral("LastCriticalUpdate"), criticalVersion);
        installProgBar->reset();
        installProgBar->setRange(0, 100);
        installProgBar->setValue(100);
        installLabel->setText(QStringLiteral("Installazione terminata"));
        informationBox(QStringLiteral("Operazione terminata"),
                       QStringLiteral("Aggiornamento installato correttamente.\nPremere [OK] per "
                                      "concludere l'installazione.\n\nIl sistema verra' "
                                      "riavviato"));
        runShell(QStringLiteral("./finalize_upgrade"));
        completed = true;
    }
    if (installWait)
        installWait->quit();
}

void TorvexUpgrade::show_preliminary()
{
    const qint64 elapsed = clickTimer.isValid() ? clickTimer.elapsed() : -1;
    qDebug("show_preliminary slot pt=%d", int(qMin<qint64>(elapsed, INT_MAX)));
    if (!clickTimer.isValid() || elapsed > 500) {
        clickCount = 0;
        clickTimer.start();
        return;
    }
    ++clickCount;
    if (clickCount <= 4) {
        clickTimer.start();
        return;
    }

    qDebug("show_preliminary chalenge activation");
    int challenge = int(QRandomGenerator::global()->generate() % 10000);
    if (challenge < 1000)
        challenge += 1000;

    auto *dialog = new MyUserInput(this, "CorvanaPassword", true, {});
    dialog->set_title(QCoreApplication::translate(
        "TorvexUpgrade", " Accesso alle versioni preliminari o ritirate "));
    dialog->set_password_mode(true);
    dialog->set_prompt(QCoreApplication::translate("TorvexUpgrade", "CHAL %1").arg(challenge));
    if (dialog->exec() != QDialog::Accepted)
        return;

    bool ok = false;
    const qint64 answer = dialog->value().trimmed().toLongLong(&ok, 10);
    const InstallSettings &settings = InstallSettings::instance();
    const qint64 expected =
        (qint64(challenge) * settings.accessMultiplier()) % settings.accessModulus();
    if (ok && answer == expected) {
        internalMode = true;
        start_check();
        return;
    }
    QMessageBox box(
        QMessageBox::Critical, QCoreApplication::translate("TorvexUpgrade", "Corvana override"),
        QCoreApplication::translate("TorvexUpgrade", "Codice d'accesso non corrisponde"),
        QMessageBox::NoButton, this);
    box.addButton(QCoreApplication::translate("TorvexUpgrade", "Accetto"), QMessageBox::AcceptRole);
    box.exec();
}

void TorvexUpgrade::informationBox(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, this);
    box.addButton(QStringLiteral(" OK "), QMessageBox::AcceptRole);
    box.exec();
}

void TorvexUpgrade::criticalBox(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, this);
    box.addButton(QStringLiteral(" OK "), QMessageBox::AcceptRole);
    box.exec();
}

/*
 * Runs the updater window from the check for versions to the end of the installer. start_check()
 * leads to http_request_done(), which fills the list and decides whether the window shows or
 * closes; the button then starts a download, whose result in download_done() leads to
 * startInstallation() and install_done(). requestPhase and the visible page tell what the button
 * and a close mean at the moment, m_choice holds the versions and the selection, and m_outcome is
 * rewritten along the way to describe how the run ended. Once m_left is set, late results of the
 * check and the download are ignored.
 */
#include "torvexupgrade.h"

#include "common/fixedpaths.h"
#include "common/installsettings.h"
#include "common/shell.h"
#include "common/tmpfiles.h"
#include "config/configquery.h"
#include "failurereasons.h"
#include "installpage.h"
#include "installrecord.h"
#include "listnote.h"
#include "messageboxes.h"
#include "notesbrowser.h"
#include "notesdocument.h"
#include "rolloutshop.h"
#include "screenfit.h"
#include "setup/networkplan.h"
#include "ui_torvexupgrade.h"
#include "updater/core/afterlist.h"
#include "updater/core/installedversion.h"
#include "updater/core/packageurl.h"
#include "updater/core/runoutcome.h"
#include "updater/core/updatelist.h"
#include "updater/core/versions.h"
#include "versionboxitem.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QEventLoop>

// The legend icons live in this static library's resources.
static void initLegendResources()
{
    // The linker may drop a static library's resource initialiser that nothing refers to, so it is
    // called by hand, and before setupUi() loads the form's pixmaps.
    Q_INIT_RESOURCE(legend);
}

TorvexUpgrade::TorvexUpgrade(QWidget *parent, const char *name, Qt::WindowFlags fl)
    : QWidget(parent, fl), m_ui(std::make_unique<Ui::TorvexUpgrade>()), m_download(this)
{
    initLegendResources();
    if (name)
        setObjectName(QString::fromLatin1(name));
    m_ui->setupUi(this);
    image0 = m_ui->pixmapLabel1_2->pixmap();
    image1 = m_ui->pixmapLabel2_2->pixmap();
    image2 = m_ui->pixmapLabel3_2->pixmap();
    image3 = m_ui->pixmapLabel4_2->pixmap();
    // Needs the widgets setupUi() has just made, and comes before resize() so that
    // minimumSizeHint() sees the reduced widths.
    completeForm(*m_ui, screen()->virtualSize());
    m_access = new TechnicianAccess(this);
    m_install = new InstallRun(this);
    m_page = new InstallPage(m_ui->installLabel, m_ui->installProgBar, m_ui->downloadDetailLabel,
                             m_ui->installBrowser, this);
    // These two take the address of the member; init() later assigns the configured cache into
    // that same object, so the pointers stay good.
    m_check.setShopCache(&m_shopCache);
    m_download.setShopCache(&m_shopCache);
    m_check.setClient(&webClient);
    m_download.setClient(&webClient);

    languageChange();
    resize(QSize(927, 462).expandedTo(minimumSizeHint()));

    connect(m_ui->exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_ui->installBtn, &QPushButton::clicked, this, &TorvexUpgrade::install_clicked);
    connect(m_ui->VersionList, &QListWidget::itemClicked, this, &TorvexUpgrade::update_selected);
    connect(m_ui->preliminaryButton, &QPushButton::clicked, this, &TorvexUpgrade::show_preliminary);

    connect(&m_check, &UpdateCheck::finished, this, &TorvexUpgrade::http_request_done);
    m_page->follow(m_download);
    connect(&m_download, &PackageDownload::finished, this, &TorvexUpgrade::download_done);
    connect(m_install, &InstallRun::outputReady, this, &TorvexUpgrade::read_process_output);
    connect(m_install, &InstallRun::lines, m_page, &InstallPage::appendOutput);
    connect(m_install, &InstallRun::finished, this, &TorvexUpgrade::install_done);
    // A right access code repeats the check in internal mode, and the new list replaces the rows
    // on show.
    connect(m_access, &TechnicianAccess::unlocked, this, [this] {
        m_choice.setInternalMode(true);
        start_check();
    });

    // Last, because languageChange() empties the status line that init() writes.
    init();
}

TorvexUpgrade::~TorvexUpgrade() = default;

void TorvexUpgrade::languageChange()
{
    m_ui->retranslateUi(this);
    // Emptied after retranslateUi(), which may write the form's own texts again. A language change
    // while the window is open therefore clears the status line too.
    m_ui->statusLabel->setText(QString());
    m_ui->preliminaryButton->setText(QString());
}

void TorvexUpgrade::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        languageChange();
    QWidget::changeEvent(event);
}

void TorvexUpgrade::init()
{
    m_choice.setInternalMode(false);
    // Holds until a later step replaces it, so a window closed early already has its outcome.
    m_outcome = RunOutcome::leftBeforeTheCheckEnded();
    completed = false;
    criticalMode = false;
    m_choice.setCriticalVersion(QString());
    m_check.setServerHost(InstallSettings::instance().defaultUpdateHost());
    m_shopCache =
        ShopCache::fromSetting(InstallSettings::instance().shopCache(), stationMasterAddress);
    if (!m_shopCache.problem().isEmpty())
        qDebug("Shop cache not used: %s", qPrintable(m_shopCache.problem()));
    m_ui->detailBrowser->setReadOnly(true);
    m_ui->statusLabel->setText(QCoreApplication::translate(
        "TorvexUpgrade", "Verifica del collegamento a internet in corso......"));
    m_ui->installBtn->setEnabled(false);
    m_choice.setInstalledVersion(readInstalledVersion(FixedPaths::installedVersionFile()));
    qDebug("Got current version: %s", qPrintable(m_choice.installedVersion()));
    m_ui->VersionLabel->setText(
        QCoreApplication::translate("TorvexUpgrade", "Versione installata: %1")
            .arg(m_choice.installedVersion()));
    m_choice.setSelectedVersion(QString());
    packagePrefix = QStringLiteral("torvex-bp-");
    packageSuffix = QStringLiteral("-i386.deb");
}

bool TorvexUpgrade::start_check()
{
    // Without a server a critical run closes itself; a normal one leaves the message in the window
    // and the caller gets false.
    if (!m_check.findServer()) {
        m_ui->statusLabel->setText(
            QCoreApplication::translate("TorvexUpgrade", "Collegamento a internet mancante"));
        m_outcome = RunOutcome::noNetwork();
        if (criticalMode) {
            completed = true;
            close();
        }
        return false;
    }
    m_ui->statusLabel->setText(QCoreApplication::translate(
        "TorvexUpgrade", "Verifica degli aggiornamenti in corso......"));
    // Nothing can be installed while the list is fetched again.
    m_ui->installBtn->setEnabled(false);
    m_ui->checkBusyBar->show();
    // install_clicked() and closeEvent() compare this number with 3, the download, to tell it from
    // the check.
    requestPhase = 1;
    m_check.start(m_choice.internalMode());
    return true;
}

void TorvexUpgrade::http_request_done(const UpdateCheckResult &result)
{
    // The window was left while the search ran: nothing more is shown or started.
    if (m_left)
        return;
    requestPhase = result.phase;
    if (result.ok()) {
        // Kept before the decision, which needs the rollouts for the rows; the trust flag is read
        // later, by downloadRequest().
        m_listTrusted = result.listTrusted;
        m_rollouts = result.rollouts;
        decideAfterUpdateList();
        return;
    }
    qDebug("Request of phase %d failed: %s", result.phase, qPrintable(result.reason));
    m_outcome = RunOutcome::checkFailed(result.reason);
    m_ui->checkBusyBar->hide();
    // A page too large, a server too slow or a list not proven is no connection error: the
    // line says which.
    m_ui->statusLabel->setText(result.outcome == UpdateCheckResult::Outcome::Refused
                                   ? FailureReasons::checkNotVerified()
                                   : FailureReasons::checkStatus(result.failure));
    requestFailedEnd();
}

// The common end of a failed request: a critical run ends, otherwise the window shows.
void TorvexUpgrade::requestFailedEnd()
{
    if (criticalMode) {
        // Set before close(), so that it already holds when the window goes.
        completed = true;
        close();
    } else {
        showFullScreen();
    }
}

// The package download's one result: the download failure steps, or on to the installation.
void TorvexUpgrade::download_done(const DownloadResult &result)
{
    if (m_left)
        return;
    if (result.ok()) {
        // transferFile carries the path from here on: startInstallation() and install_done() take
        // the package's name from it.
        transferFile.setFileName(result.localFile);
        startInstallation();
        return;
    }
    const QString selected = m_choice.selectedVersion();
    // A refused package just brings the user back to the version list; a failed transfer also goes
    // through requestFailedEnd(), which closes a critical run.
    if (result.refused) {
        m_outcome = RunOutcome::packageRefused(selected, result.verdict.detail);
        downloadFailed(result);
        return;
    }
    qDebug("Request of phase 3 failed: %s", qPrintable(result.reason));
    m_outcome = RunOutcome::downloadFailed(selected, result.reason);
    downloadFailed(result);
    requestFailedEnd();
}

void TorvexUpgrade::decideAfterUpdateList()
{
    ConfigQuery config;
    m_ui->checkBusyBar->hide();
    // Must come before the decision: it sets the critical version and offers the rows to m_choice,
    // from which decideAfterList() is fed.
    retrieve_update_list();

    const QString lastCritical = config.getString(QStringLiteral("LastCriticalUpdate"), QString());
    qDebug("LastCriticalUpdate=%s", qPrintable(lastCritical));
    const AfterListDecision decision = decideAfterList(criticalMode, m_choice.selectedVersion(),
                                                       m_choice.criticalVersion(), lastCritical);
    if (decision.enableInstall)
        m_ui->installBtn->setEnabled(true);
    m_outcome = afterListOutcome(decision, m_choice.selectedVersion(), m_choice.installedVersion());
    if (decision.action == AfterListDecision::Close) {
        completed = true;
        close();
        return;
    }
    showFullScreen();
    // The layout settles the browser's width once the window is shown, so the half is taken after
    // showFullScreen().
    m_ui->versionGroupBox->setMaximumWidth(m_ui->detailBrowser->width() / 2);
    // This case ends without selecting a row, while the critical notice goes on to the selection
    // below.
    if (decision.action == AfterListDecision::ShowNoUpdate) {
        UpdaterBoxes::noUpdate(this);
        return;
    }
    if (decision.action == AfterListDecision::ShowCriticalNotice) {
        UpdaterBoxes::criticalNotice(this);
    }
    if (QListWidgetItem *item = findVersionItem(m_ui->VersionList, m_choice.selectedVersion())) {
        m_ui->VersionList->setCurrentItem(item);
        // setCurrentItem() does not emit itemClicked, so the notes and the selection are brought
        // up to date by a direct call.
        update_selected(item);
    }
}

void TorvexUpgrade::retrieve_update_list()
{
    m_ui->VersionList->clear();
    m_ui->statusLabel->setText(
        QCoreApplication::translate("TorvexUpgrade", "Ultima sincronizzazione - %1")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))));

    QFile page;
    // When the file does not open the list stays empty, and the critical version and the rollout
    // states keep their earlier values.
    if (!TmpFiles::openOwned(page, FixedPaths::updateListFile(), QIODevice::Text))
        return;
    // The critical version known so far goes into both the parsing and the rollouts; what comes
    // back replaces it.
    const RolledOutList list =
        RolloutShop::apply(parseUpdateList(page, packagePrefix, packageSuffix,
                                           m_choice.installedVersion(), m_choice.criticalVersion()),
                           m_rollouts, m_choice.internalMode(), m_choice.installedVersion(),
                           m_choice.criticalVersion());
    page.close();
    m_choice.setCriticalVersion(list.criticalVersion);
    // Before the loop, because got_package() looks up the row's state in it.
    m_rolloutStates = list.states;
    for (const UpdateListRow &row : list.rows)
        got_package(row.version, row.date, row.url);
    ListNote::show(*m_ui, m_choice.internalMode(), m_choice.installedVersion(), list.rows);
}

void TorvexUpgrade::got_package(QString pname, QString pdate, QString purl)
{
    const VersionChoice::Offer offer = m_choice.add(pname, pdate, purl);
    if (offer == VersionChoice::Offer::Hidden)
        return;
    auto *item = new VersionBoxItem;
    // The plain version stays as the item's text, since update_selected() looks that text up in
    // m_choice; the rollout state goes into the drawn text alone. Version 2.4.1 in state X keeps
    // the text 2.4.1 and is drawn with (X) beside it.
    item->setText(pname);
    item->setVersionText(RolloutShop::rowText(pname, m_rolloutStates));
    const bool installable = offer == VersionChoice::Offer::Installable;
    // Pale green for an installable version, pale red for the others shown.
    item->setBackColor(installable ? QColor(222, 248, 222) : QColor(248, 222, 222));
    m_ui->VersionList->addItem(item);
    qDebug("Version installable: %s", installable ? "YES" : "NO");
}

// Reached by a click on a row and from decideAfterUpdateList(). A text that m_choice does not list
// leaves both the notes and the earlier selection as they were.
void TorvexUpgrade::update_selected(QListWidgetItem *item)
{
    if (!item)
        return;
    const int index = m_ui->VersionList->row(item);
    const QListWidgetItem *atIndex = m_ui->VersionList->item(index);
    const QString text = atIndex ? atIndex->text() : QString();
    qDebug("Selected index %d --> [%s]", index, qPrintable(text));
    if (m_choice.isListed(text)) {
        updateInfo(m_choice.installedVersion(), text, QString(), m_ui->detailBrowser);
        m_choice.setSelectedVersion(text);
    }
}

void TorvexUpgrade::updateInfo(QString from, QString to, QString hdr, QTextBrowser *dst)
{
    // Only a release-information file of the program's own is read; none opened, no notes.
    QFile file;
    (void)TmpFiles::openOwned(file, FixedPaths::releaseInfoFile(), QIODevice::Text);
    showReleaseNotes(dst, file, from, to, hdr);
}

// One button serves both pages: on page 0 it starts the download, on page 1 it cancels, and that
// just in phase 3. startInstallation() disables the button, so the installer cannot be cancelled
// from here.
void TorvexUpgrade::install_clicked()
{
    if (m_ui->widgetStack->currentIndex() == 0)
        startDownload();
    else if (m_ui->widgetStack->currentIndex() == 1 && requestPhase == 3)
        cancelDownload();
}

void TorvexUpgrade::startDownload()
{
    const QString selected = m_choice.selectedVersion();
    const QString installed = m_choice.installedVersion();
    // An older version is refused outright. The same version asks first, and the question is put
    // just when the two are equal.
    if (is_older_version(selected, installed)) {
        UpdaterBoxes::olderThanInstalled(this);
        return;
    }
    if (selected == installed && !UpdaterBoxes::confirmReinstall(this))
        return;

    m_ui->widgetStack->setCurrentIndex(1);
    m_ui->installBtn->setText(QCoreApplication::translate("TorvexUpgrade", "Annulla"));
    m_page->showDownloading(selected);
    // Set before start(), so that a click or a close from here on is taken as belonging to the
    // download.
    requestPhase = 3;
    m_download.start(downloadRequest());
    transferFile.setFileName(m_download.localFile());
}

PackageDownload::Request TorvexUpgrade::downloadRequest() const
{
    // The fields are filled by position and several are strings, so a swapped pair would still
    // compile. The trust flag is the one kept from the last successful check.
    const QString selected = m_choice.selectedVersion();
    return {packageUrlToFollow(m_choice.packageUrls().value(selected), m_listTrusted,
                               m_check.serverHost()),
            selected,
            m_choice.installedVersion(),
            packagePrefix,
            packageSuffix,
            m_choice.internalMode()};
}

void TorvexUpgrade::cancelDownload()
{
    // During the package's checks "Annulla" stops them as it stops the transfer.
    m_download.cancel();
    m_page->resetProgress();
    // Page and label change together: on page 0 install_clicked() starts a download again.
    m_ui->widgetStack->setCurrentIndex(0);
    m_ui->installBtn->setText(QCoreApplication::translate("TorvexUpgrade", "Installa"));
}

void TorvexUpgrade::downloadFailed(const DownloadResult &result)
{
    // The outcome is already set by download_done(). What follows undoes the page and the button's
    // text that startDownload() changed, so another try can start from the list.
    transferFile.close();
    m_ui->statusLabel->setText(FailureReasons::downloadStatus(result, m_choice.selectedVersion()));
    UpdaterBoxes::downloadFailed(this, FailureReasons::downloadBoxReason(result));
    m_ui->widgetStack->setCurrentIndex(0);
    m_ui->installBtn->setText(QCoreApplication::translate("TorvexUpgrade", "Installa"));
}

// The package passed its checks (the download's): the installer runs.
void TorvexUpgrade::startInstallation()
{
    transferFile.close();
    const QString packagePath = transferFile.fileName();

    // Neither button may act while the installer runs: no second start and no leaving by the exit
    // button. install_done() gives back the exit button alone.
    m_ui->installBtn->setEnabled(false);
    m_ui->exitButton->setEnabled(false);
    m_page->showInstalling();

    if (!m_install->start(packagePath)) {
        UpdaterBoxes::installerNotStarted(this);
        qDebug("Failed to start QProcess");
        m_outcome = RunOutcome::installerNotStarted(m_choice.selectedVersion());
        return;
    }

    // Events go on being delivered (output, the end of the process) while we wait here.
    if (!m_install->isFinished()) {
        // Entered just while the installer has not finished; after its end no signal would come to
        // quit the loop. The loop lives on the stack, so m_installWait points to it during exec()
        // and is null again before it goes.
        QEventLoop wait;
        m_installWait = &wait;
        wait.exec();
        m_installWait = nullptr;
    }
    qDebug("Got process finished signal!");
    // Output may still be unread when the wait ends, so it is read and flushed once more.
    m_install->readOutput(true);
    m_page->flushOutput();
}

void TorvexUpgrade::read_process_output()
{
    m_install->readOutput(false);
}

void TorvexUpgrade::install_done(const InstallResult &result)
{
    m_ui->exitButton->setEnabled(true);
    // What the installer said last is in view before any box asks the user to read it.
    m_install->readOutput(false);
    m_page->flushOutput();
    m_page->showResult(result.succeeded);
    const QString version = m_choice.selectedVersion();
    if (!result.succeeded) {
        m_outcome = RunOutcome::installerFailed(version, result.howItEnded());
        UpdaterBoxes::installFailed(this,
                                    FailureReasons::installer(result.crashed, result.exitCode));
    } else {
        // Recorded before the box opens, so that the record does not wait for the user. The path
        // is the one download_done() stored.
        recordInstallation(transferFile.fileName(), version, m_choice.criticalVersion());
        UpdaterBoxes::installed(this);
        // installedVersion() is still what init() read, so the outcome gets the version from
        // before this installation beside the new one.
        m_outcome = RunOutcome::installed(version, m_choice.installedVersion());
        // A relative path, so what runs depends on the directory the command starts in.
        runShell(QStringLiteral("./finalize_upgrade"));
        completed = true;
    }
    // Null when startInstallation() is not waiting. Otherwise this lets it go on, with the outcome
    // already set.
    if (m_installWait)
        m_installWait->quit();
}

bool TorvexUpgrade::end_run()
{
    // The installer is never stopped halfway: the caller asks again once it has ended.
    if (m_install->isRunning())
        return false;
    // closeEvent() cancels a check or a download that is still running.
    close();
    return true;
}

void TorvexUpgrade::closeEvent(QCloseEvent *event)
{
    // "Esci" (or the end of a run) during a transfer or the package's checks stops them as a
    // cancel does, without a box: a page or a package under check is removed, a cut package
    // transfer stays only in the download's own directory for the next run to resume.
    if (!m_left && (m_check.isRunning() || m_download.isRunning())) {
        // Set before the cancels, so that http_request_done() and download_done() ignore the
        // results these bring and the outcome chosen here stands. A second close skips this block.
        m_left = true;
        // startDownload() sets phase 3 and a new check puts it back to 1, so the number tells
        // which of the two was cut short.
        if (requestPhase == 3)
            m_outcome = RunOutcome::leftDuringTheDownload(m_choice.selectedVersion());
        else
            m_outcome = RunOutcome::leftBeforeTheCheckEnded();
        m_check.cancel(QStringLiteral("the window was left"));
        m_download.cancel();
    }
    // With nothing running, the outcome set by the earlier step is left alone.
    QWidget::closeEvent(event);
}

void TorvexUpgrade::show_preliminary()
{
    // The click is just passed on; the check starts again when m_access emits unlocked(), through
    // the connection made in the constructor.
    m_access->click();
}

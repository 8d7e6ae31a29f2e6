#pragma once

#include "fetch/packagedownload.h"
#include "fetch/updatecheck.h"
#include "technicianaccess.h"
#include "transfer/installrun.h"
#include "updater/core/shopcache.h"
#include "updater/core/versionchoice.h"
#include "updater/core/versions.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

class InstallPage;
class QEventLoop;
class QListWidgetItem;
class QTextBrowser;
namespace Ui {
class TorvexUpgrade;
}

// The updater window: finds the update server, lists the available versions with their
// release notes, downloads the chosen package and installs it. The window reacts to its steps
// (the check, the version choice, the download, the installation run, the technician's access)
// and tells the user through its widgets and message boxes.
class TorvexUpgrade : public QWidget
{
    Q_OBJECT
public:
    explicit TorvexUpgrade(QWidget *parent = nullptr, const char *name = nullptr,
                           Qt::WindowFlags fl = {});
    ~TorvexUpgrade() override;

    virtual bool is_completed() { return completed; }
    virtual bool start_check();
    virtual bool is_older_version(QString a, QString b) { return isOlderVersion(a, b); }

    // What the window holds, for those who watch it.
    const VersionChoice &versionChoice() const { return m_choice; }
    VersionChoice &versionChoice() { return m_choice; }
    QString serverHost() const { return m_check.serverHost(); }
    // The search for updates, whose finished() a watcher may wait on.
    UpdateCheck *updateCheck() { return &m_check; }
    // The other steps whose results the run's report follows, and the shop cache as the run
    // left it.
    PackageDownload *packageDownload() { return &m_download; }
    InstallRun *installRun() { return m_install; }
    const ShopCache &shopCache() const { return m_shopCache; }
    bool isCriticalMode() const { return criticalMode; }
    int currentRequestPhase() const { return requestPhase; }
    QString packageFilePrefix() const { return packagePrefix; }
    QString packageFileSuffix() const { return packageSuffix; }
    // What the run came to, in a few words, for the technician's log.
    QString outcome() const { return m_outcome; }

public Q_SLOTS:
    virtual void check_critical(bool on) { criticalMode = on; }
    virtual void show_preliminary();
    // Ends the run as "Esci" does, for a request from outside the window (a termination
    // signal): the transfer in flight stops, removing its partial file, and the window
    // closes. False, with nothing done, while the installer runs.
    bool end_run();

protected:
    virtual void init();
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

protected Q_SLOTS:
    virtual void languageChange();

private Q_SLOTS:
    virtual void update_selected(QListWidgetItem *item);
    virtual void install_clicked();
    // The search for updates ended: its one result.
    virtual void http_request_done(const UpdateCheckResult &result);
    virtual void retrieve_update_list();
    virtual void got_package(QString pname, QString pdate, QString purl);
    virtual void install_done(const InstallResult &result);
    virtual void read_process_output();
    virtual void updateInfo(QString from, QString to, QString hdr, QTextBrowser *dst);

private:
    void requestFailedEnd();
    void download_done(const DownloadResult &result);
    void decideAfterUpdateList();
    void startDownload();
    PackageDownload::Request downloadRequest() const;
    void cancelDownload();
    void downloadFailed(const DownloadResult &result);
    void startInstallation();

    std::unique_ptr<Ui::TorvexUpgrade> m_ui;

    // The one HTTP client of the run's requests, the check's and the download's; declared
    // before them, so that it outlives both.
    QNetworkAccessManager webClient;
    QFile transferFile;
    int requestPhase = 0;
    bool criticalMode = false;
    bool completed = false;
    QPixmap image0;
    QPixmap image1;
    QPixmap image2;
    QPixmap image3;

    QString packagePrefix;
    QString packageSuffix;
    VersionChoice m_choice;
    UpdateCheck m_check;
    PackageDownload m_download;
    ShopCache m_shopCache;
    InstallRun *m_install;
    TechnicianAccess *m_access;
    InstallPage *m_page;
    QEventLoop *m_installWait = nullptr;
    bool m_listTrusted = false; // the package URLs of the list may be followed as they stand
    // The staged rollouts of the index the last list was checked against, and of the internal
    // list the state of each version in one.
    QHash<QString, Rollout> m_rollouts;
    QHash<QString, QString> m_rolloutStates;
    bool m_left = false; // the window was closed while something ran
    QString m_outcome;
};

#pragma once

#include "transfer/filedownload.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMetaObject>
#include <QPixmap>
#include <QString>
#include <QWidget>

class NotesBrowser;
class QEventLoop;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProcess;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QTextBrowser;
class QVBoxLayout;

// The updater window: finds the update server, lists the available versions with their
// release notes, downloads the chosen package and installs it.
class TorvexUpgrade : public QWidget
{
    Q_OBJECT
public:
    explicit TorvexUpgrade(QWidget *parent = nullptr, const char *name = nullptr,
                           Qt::WindowFlags fl = {});
    ~TorvexUpgrade() override;

    QStackedWidget *widgetStack;
    QWidget *statusPage;
    QLabel *statusLabel;
    QPushButton *preliminaryButton;
    QLabel *VersionLabel;
    QGroupBox *groupBox4;
    QLabel *textLabel1_2;
    QLabel *pixmapLabel1_2;
    QLabel *textLabel2_2;
    QLabel *pixmapLabel2_2;
    QLabel *textLabel3_2;
    QLabel *pixmapLabel3_2;
    QLabel *textLabel4_2;
    QLabel *pixmapLabel4_2;
    QLabel *textLabel5_2;
    NotesBrowser *detailBrowser;
    QGroupBox *versionGroupBox;
    QListWidget *VersionList;
    QWidget *installPage;
    QLabel *installLabel;
    QProgressBar *installProgBar;
    NotesBrowser *installBrowser;
    QPushButton *installBtn;
    QPushButton *exitButton;

    virtual bool is_completed();
    // What the run came to, in a few words, for the technician's log.
    QString outcome() const { return m_outcome; }
    virtual bool start_check();
    virtual bool is_older_version(QString a, QString b);

public Q_SLOTS:
    virtual void check_critical(bool on);
    virtual void show_preliminary();

protected:
    QGridLayout *TorvexUpgradeLayout;
    QGridLayout *statusPageLayout;
    QHBoxLayout *layout25;
    QVBoxLayout *groupBox4Layout;
    QHBoxLayout *layout7_2;
    QHBoxLayout *layout5_2;
    QHBoxLayout *layout4_2;
    QHBoxLayout *layout3_2;
    QHBoxLayout *layout6_2;
    QGridLayout *versionGroupBoxLayout;
    QGridLayout *installPageLayout;
    QHBoxLayout *layout5;
    QSpacerItem *spacer;

    virtual void init();
    void changeEvent(QEvent *event) override;

protected Q_SLOTS:
    virtual void languageChange();

private Q_SLOTS:
    virtual void update_selected(QListWidgetItem *item);
    virtual void install_clicked();
    virtual void http_request_done(bool error);
    virtual void retrieve_update_list();
    virtual void got_package(QString pname, QString pdate, QString purl);
    virtual void install_done();
    virtual void read_process_output();
    virtual void updateInfo(QString from, QString to, QString hdr, QTextBrowser *dst);

private:
    friend class UpdaterTestAccess;

    void buildForm();
    QUrl serverUrl(const QString &path) const;
    void startRequest(const QUrl &url, const QString &filePath);
    void decideAfterUpdateList();
    void downloadFailed();
    void startInstallation();
    void readProcessLines(bool atEnd);
    void showDownloadProgress(qint64 received, qint64 total);
    QListWidgetItem *findVersionItem(const QString &text) const;
    void informationBox(const QString &title, const QString &text);
    void criticalBox(const QString &title, const QString &text);

    QString serverHost;
    FileDownload webClient;
    QFile transferFile;
    int requestPhase = 0;
    QString packagePrefix;
    QString packageSuffix;
    QMap<QString, QString> packageDates;
    QMap<QString, QString> packageUrls;
    QString selectedVersion;
    QString installedVersion;
    QString criticalVersion;
    bool criticalMode = false;
    bool processFinished = false;
    QProcess *installProcess = nullptr;
    bool completed = false;
    QString m_outcome;
    bool internalMode = false;
    QElapsedTimer clickTimer;
    int clickCount = 0;
    QPixmap image0;
    QPixmap image1;
    QPixmap image2;
    QPixmap image3;

    QMetaObject::Connection progressConnection;
    QEventLoop *installWait = nullptr;
};

#pragma once

#include "networkplan.h"
#include "ui_connectdialog.h"

#include <QDialog>
#include <QString>

class QEvent;
class QLabel;

// The station set-up dialog shown when the database cannot be reached: the work mode of the
// station on the shop network, the database parameters, the emergency reprint and the
// give-up button. It writes nothing itself; the code that runs it reads the fields back.
// The widget tree is the form connectdialog.ui; this class adds its behaviour.
class ConnectDialog : public QDialog, protected Ui::ConnectDialog
{
    Q_OBJECT
public:
    explicit ConnectDialog(QWidget *parent = nullptr, const char *name = nullptr,
                           bool modal = false, Qt::WindowFlags fl = {});
    ~ConnectDialog() override;

    // Why the last attempt to open the database failed, in the driver's words, on the status
    // line below the buttons; an empty reason hides the line.
    void showFailure(const QString &reason);
    QLabel *statusLine() const { return m_statusLine; }

    // The form's widgets that the code embedding the dialog works with.
    using Ui::ConnectDialog::AdvancedPage;
    using Ui::ConnectDialog::comboDriver;
    using Ui::ConnectDialog::ConfDescrLabel;
    using Ui::ConnectDialog::ConfirmButton;
    using Ui::ConnectDialog::editDatabase;
    using Ui::ConnectDialog::editHostname;
    using Ui::ConnectDialog::editPassword;
    using Ui::ConnectDialog::editUsername;
    using Ui::ConnectDialog::MainToolBox;
    using Ui::ConnectDialog::page1;
    using Ui::ConnectDialog::PowerOffButton;
    using Ui::ConnectDialog::PreselectComboBox;
    using Ui::ConnectDialog::TextLabel2_2;

public Q_SLOTS:
    virtual void setConfigMode(int st);
    virtual void configChanged(int st);
    virtual bool shouldReboot();
    virtual void setCurrIP(int ip);
    virtual int getNewIP();
    virtual void selectAdvancedConfig();
    virtual void confirmClicked();
    virtual void poweroffClicked();

protected:
    virtual void init();
    virtual void destroy();
    void changeEvent(QEvent *event) override;

    // Last octet of the station's current address and of its address under the chosen mode.
    int currIP = masterStationOctet;
    int newIP = masterStationOctet;
    // Once a chosen mode needed a new address, the station must be re-addressed: stays set.
    bool rebootFlag = false;
    // Dotted address of the master station, last octet always 128.
    QString masterAddress;

private:
    void showStatus();

    QLabel *m_statusLine = nullptr;
    QString m_failure;

protected Q_SLOTS:
    virtual void languageChange();
};

#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QEvent;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBox;

// The station set-up dialog shown when the database cannot be reached: the work mode of the
// station on the shop network, the database parameters, the emergency reprint and the
// give-up button. It writes nothing itself; the code that runs it reads the fields back.
class ConnectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConnectDialog(QWidget *parent = nullptr, const char *name = nullptr,
                           bool modal = false, Qt::WindowFlags fl = {});
    ~ConnectDialog() override;

    QToolBox *MainToolBox;
    QWidget *page1;
    QLabel *TextLabel2_2;
    QComboBox *PreselectComboBox;
    QLabel *ConfDescrLabel;
    QWidget *AdvancedPage;
    QComboBox *comboDriver;
    QLineEdit *editDatabase;
    QLineEdit *editUsername;
    QLineEdit *editPassword;
    QLineEdit *editHostname;
    QPushButton *ConfirmButton;
    QPushButton *PowerOffButton;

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

    QGridLayout *ConnectDialogLayout;
    QGridLayout *page1Layout;
    QHBoxLayout *layout1;
    QGridLayout *AdvancedPageLayout;
    // Labels of the five database parameters, in the order of their grid rows.
    QLabel *fieldLabels[5];

    // Last octet of the station's current address and of its address under the chosen mode.
    int currIP = 128;
    int newIP = 128;
    // Once a chosen mode needed a new address, the station must be re-addressed: stays set.
    bool rebootFlag = false;
    // Dotted address of the master station, last octet always 128.
    QString masterAddress;

protected Q_SLOTS:
    virtual void languageChange();
};

#include "connectdialog.h"

#include "common/installsettings.h"
#include "common/shell.h"
#include "networkplan.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolBox>

#include <iterator>

namespace {

// The work-mode list; the index is what the slots receive. The reprint is always last.
constexpr const char *presetTexts[] = {
    QT_TRANSLATE_NOOP("ConnectDialog", "Avvio precedente"),
    QT_TRANSLATE_NOOP("ConnectDialog", "Postazione singola"),
    QT_TRANSLATE_NOOP("ConnectDialog", "Rete - Master"),
    QT_TRANSLATE_NOOP("ConnectDialog", "Rete - Client1"),
    QT_TRANSLATE_NOOP("ConnectDialog", "Rete - Client2"),
    QT_TRANSLATE_NOOP("ConnectDialog", "Rete - Client3"),
    QT_TRANSLATE_NOOP("ConnectDialog", "Rete - Client4"),
    QT_TRANSLATE_NOOP("ConnectDialog", "Rete - Client5"),
    QT_TRANSLATE_NOOP("ConnectDialog", "Rete - Client6"),
    QT_TRANSLATE_NOOP("ConnectDialog", "Ristampa di emergenza"),
};

// The rows of the database parameters page: label and field, one grid row each.
struct FieldRow
{
    const char *labelName;
    const char *labelText;
    const char *fieldName;
};

constexpr FieldRow fieldRows[] = {
    {"TextLabel2", QT_TRANSLATE_NOOP("ConnectDialog", "D&river del Database"), "comboDriver"},
    {"TextLabel3", QT_TRANSLATE_NOOP("ConnectDialog", "Nome del &Database"), "editDatabase"},
    {"TextLabel4", QT_TRANSLATE_NOOP("ConnectDialog", "Nome del &Utente:"), "editUsername"},
    {"TextLabel4_2", QT_TRANSLATE_NOOP("ConnectDialog", "&Parola di Accesso:"), "editPassword"},
    {"TextLabel5", QT_TRANSLATE_NOOP("ConnectDialog", "Nome del &Host:"), "editHostname"},
};

// The shop network plan: the master and a stand-alone station end in 128, client N in 128 + N.
constexpr int masterOctet = 128;
constexpr int firstClientMode = 3;
constexpr int lastClientMode = 8;
constexpr int clientOctetOffset = 126;

QString translated(const char *text)
{
    return QCoreApplication::translate("ConnectDialog", text);
}

QGridLayout *gridLayout(QWidget *on, const char *name)
{
    auto *layout = new QGridLayout(on);
    layout->setObjectName(QLatin1String(name));
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setSpacing(6);
    return layout;
}

} // namespace

ConnectDialog::ConnectDialog(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setObjectName(QLatin1String(name ? name : "ConnectDialog"));
    setModal(modal);

    QFont f(font());
    f.setPointSize(14);
    f.setBold(true);
    setFont(f);

    ConnectDialogLayout = gridLayout(this, "ConnectDialogLayout");

    ConfirmButton = new QPushButton(this);
    ConfirmButton->setObjectName(QStringLiteral("ConfirmButton"));
    ConfirmButton->setDefault(true);
    PowerOffButton = new QPushButton(this);
    PowerOffButton->setObjectName(QStringLiteral("PowerOffButton"));
    ConnectDialogLayout->addWidget(ConfirmButton, 1, 1);
    ConnectDialogLayout->addWidget(PowerOffButton, 1, 2);
    ConnectDialogLayout->addItem(
        new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);

    MainToolBox = new QToolBox(this);
    MainToolBox->setObjectName(QStringLiteral("MainToolBox"));
    // The tool box's own layout carries the margin between its frame and the pages.
    if (MainToolBox->layout())
        MainToolBox->layout()->setContentsMargins(4, 4, 4, 4);

    page1 = new QWidget(MainToolBox);
    page1->setObjectName(QStringLiteral("page1"));
    page1->setBackgroundRole(QPalette::Window);
    page1Layout = gridLayout(page1, "page1Layout");
    layout1 = new QHBoxLayout();
    layout1->setObjectName(QStringLiteral("layout1"));
    layout1->setContentsMargins(0, 0, 0, 0);
    layout1->setSpacing(6);

    TextLabel2_2 = new QLabel(page1);
    TextLabel2_2->setObjectName(QStringLiteral("TextLabel2_2"));
    QSizePolicy labelPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    labelPolicy.setVerticalStretch(1);
    TextLabel2_2->setSizePolicy(labelPolicy);
    layout1->addWidget(TextLabel2_2);

    PreselectComboBox = new QComboBox(page1);
    PreselectComboBox->setObjectName(QStringLiteral("PreselectComboBox"));
    PreselectComboBox->setEditable(false);
    QSizePolicy comboPolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    comboPolicy.setVerticalStretch(2);
    PreselectComboBox->setSizePolicy(comboPolicy);
    layout1->addWidget(PreselectComboBox);
    page1Layout->addLayout(layout1, 0, 0);

    ConfDescrLabel = new QLabel(page1);
    ConfDescrLabel->setObjectName(QStringLiteral("ConfDescrLabel"));
    ConfDescrLabel->setAlignment(Qt::AlignCenter);
    ConfDescrLabel->setWordWrap(true);
    page1Layout->addWidget(ConfDescrLabel, 1, 0);
    MainToolBox->addItem(page1, QString());

    AdvancedPage = new QWidget(MainToolBox);
    AdvancedPage->setObjectName(QStringLiteral("AdvancedPage"));
    AdvancedPage->setBackgroundRole(QPalette::Window);
    AdvancedPageLayout = gridLayout(AdvancedPage, "AdvancedPageLayout");

    comboDriver = new QComboBox(AdvancedPage);
    comboDriver->setEditable(true);
    editDatabase = new QLineEdit(AdvancedPage);
    editUsername = new QLineEdit(AdvancedPage);
    editPassword = new QLineEdit(AdvancedPage);
    editPassword->setEchoMode(QLineEdit::Password);
    editHostname = new QLineEdit(AdvancedPage);
    QWidget *const fields[] = {comboDriver, editDatabase, editUsername, editPassword, editHostname};
    for (int row = 0; row < int(std::size(fieldRows)); ++row) {
        fieldLabels[row] = new QLabel(AdvancedPage);
        fieldLabels[row]->setObjectName(QLatin1String(fieldRows[row].labelName));
        fields[row]->setObjectName(QLatin1String(fieldRows[row].fieldName));
        AdvancedPageLayout->addWidget(fieldLabels[row], row, 0);
        AdvancedPageLayout->addWidget(fields[row], row, 1);
    }
    MainToolBox->addItem(AdvancedPage, QString());
    MainToolBox->setCurrentIndex(0);
    ConnectDialogLayout->addWidget(MainToolBox, 0, 0, 1, 3);

    languageChange();
    resize(QSize(627, 340).expandedTo(minimumSizeHint()));

    connect(ConfirmButton, &QPushButton::clicked, this, &ConnectDialog::confirmClicked);
    connect(PowerOffButton, &QPushButton::clicked, this, &ConnectDialog::poweroffClicked);
    connect(PreselectComboBox, &QComboBox::activated, this, &ConnectDialog::configChanged);

    setTabOrder(ConfirmButton, PowerOffButton);
    for (int row = 0; row < int(std::size(fieldRows)); ++row)
        fieldLabels[row]->setBuddy(fields[row]);

    init();
}

ConnectDialog::~ConnectDialog()
{
    destroy();
}

void ConnectDialog::languageChange()
{
    setWindowTitle(QCoreApplication::translate("ConnectDialog", "Configurazione del DataBase"));
    TextLabel2_2->setText(QCoreApplication::translate("ConnectDialog", "Modalità di lavoro"));
    PreselectComboBox->clear();
    for (const char *text : presetTexts)
        PreselectComboBox->addItem(translated(text));
    ConfDescrLabel->setText(QString());
    MainToolBox->setItemText(
        MainToolBox->indexOf(page1),
        QCoreApplication::translate("ConnectDialog", "Configurazioni Standard"));
    for (int row = 0; row < int(std::size(fieldRows)); ++row)
        fieldLabels[row]->setText(translated(fieldRows[row].labelText));
    MainToolBox->setItemText(
        MainToolBox->indexOf(AdvancedPage),
        QCoreApplication::translate("ConnectDialog", "Impostazioni Avvanzate"));
    ConfirmButton->setText(QCoreApplication::translate("ConnectDialog", "&OK"));
    ConfirmButton->setShortcut(QKeySequence(QCoreApplication::translate("ConnectDialog", "Alt+O")));
    PowerOffButton->setText(QCoreApplication::translate("ConnectDialog", "&Spegni"));
    PowerOffButton->setShortcut(
        QKeySequence(QCoreApplication::translate("ConnectDialog", "Alt+S")));
}

void ConnectDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        languageChange();
    QDialog::changeEvent(event);
}

void ConnectDialog::setConfigMode(int st)
{
    ConfDescrLabel->setText(QString());
    if (st == 1 || st == 2) {
        editHostname->setText(QStringLiteral("127.0.0.1"));
        newIP = masterOctet;
    } else if (st >= firstClientMode && st <= lastClientMode) {
        editHostname->setText(masterAddress);
        newIP = st + clientOctetOffset;
    } else {
        return;
    }
    rebootFlag = rebootFlag || newIP != currIP;
}

void ConnectDialog::configChanged(int st)
{
    setConfigMode(st);
}

bool ConnectDialog::shouldReboot()
{
    return rebootFlag;
}

void ConnectDialog::setCurrIP(int ip)
{
    currIP = newIP = ip;
    if (ip >= firstClientMode + clientOctetOffset && ip <= lastClientMode + clientOctetOffset)
        setConfigMode(ip - clientOctetOffset);
}

int ConnectDialog::getNewIP()
{
    return newIP;
}

void ConnectDialog::selectAdvancedConfig()
{
    MainToolBox->setCurrentWidget(AdvancedPage);
    editHostname->setFocus();
}

void ConnectDialog::confirmClicked()
{
    if (PreselectComboBox->currentIndex() == PreselectComboBox->count() - 1) {
        // The reprint's outcome is in its log; the operator stays in the dialog.
        runShell(QStringLiteral("./emergency_bill > log/emergency_bill.log"));
        return;
    }
    accept();
}

void ConnectDialog::poweroffClicked()
{
    reject();
}

void ConnectDialog::init()
{
    rebootFlag = false;
    currIP = newIP = masterOctet;

    // The station's own network files, relative to the working directory; only read.
    QFile network(QStringLiteral("system_etc/sysconfig/network"));
    QFile hosts(QStringLiteral("system_etc/hosts"));
    masterAddress =
        masterAddressFrom(&network, &hosts, InstallSettings::instance().masterHostName());
}

void ConnectDialog::destroy() {}

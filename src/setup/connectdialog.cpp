#include "connectdialog.h"

#include "common/shell.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>

ConnectDialog::ConnectDialog(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setObjectName(QLatin1String(name ? name : "ConnectDialog"));
    setModal(modal);

    setupUi(this);
    // What the form cannot hold: the margin between the tool box's frame and its pages (its
    // own layout carries it), and the pages' background, which the tool box would otherwise
    // give them from its button colour.
    if (QLayout *pages = MainToolBox->layout())
        pages->setContentsMargins(4, 4, 4, 4);
    page1->setBackgroundRole(QPalette::Window);
    AdvancedPage->setBackgroundRole(QPalette::Window);
    // A row of its own under the buttons, so the form's rows stay as they are.
    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setWordWrap(true);
    m_statusLine->setTextFormat(Qt::PlainText);
    QFont plain = m_statusLine->font();
    plain.setBold(false);
    m_statusLine->setFont(plain);
    m_statusLine->hide();
    ConnectDialogLayout->addWidget(m_statusLine, 2, 0, 1, 3);
    // The form's 627 x 340, raised to what the layout needs.
    resize(size().expandedTo(minimumSizeHint()));

    connect(ConfirmButton, &QPushButton::clicked, this, &ConnectDialog::confirmClicked);
    connect(PowerOffButton, &QPushButton::clicked, this, &ConnectDialog::poweroffClicked);
    connect(PreselectComboBox, &QComboBox::activated, this, &ConnectDialog::configChanged);

    init();
}

ConnectDialog::~ConnectDialog()
{
    destroy();
}

void ConnectDialog::languageChange()
{
    // The form's texts, the description label emptied among them.
    retranslateUi(this);
    showStatus();
    // The list starts again on "Avvio precedente"; being no pick of the operator's, this
    // emits no activated() and leaves the fields and the network state as they are.
    PreselectComboBox->setCurrentIndex(0);
}

void ConnectDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        languageChange();
    QDialog::changeEvent(event);
}

void ConnectDialog::showFailure(const QString &reason)
{
    m_failure = reason;
    showStatus();
}

void ConnectDialog::showStatus()
{
    if (!m_statusLine)
        return; // languageChange() from the form, before the line exists
    m_statusLine->setVisible(!m_failure.isEmpty());
    m_statusLine->setText(m_failure.isEmpty()
                              ? QString()
                              : tr("Connessione al database non riuscita: %1").arg(m_failure));
}

void ConnectDialog::setConfigMode(int st)
{
    ConfDescrLabel->setText(QString());
    const std::optional<PlannedStation> station = plannedStation(st, masterAddress);
    if (!station)
        return;
    editHostname->setText(station->databaseHost);
    newIP = station->octet;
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
    if (const std::optional<int> mode = clientModeOfOctet(ip))
        setConfigMode(*mode);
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
    currIP = newIP = masterStationOctet;

    masterAddress = stationMasterAddress();
}

void ConnectDialog::destroy() {}

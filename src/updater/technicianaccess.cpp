#include "technicianaccess.h"

#include "common/installsettings.h"
#include "input/myuserinput.h"
#include "updater/core/accesscode.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QRandomGenerator>

#include <climits>

TechnicianAccess::TechnicianAccess(QWidget *window) : QObject(window), m_window(window) {}

void TechnicianAccess::click()
{
    const qint64 elapsed = m_clickTimer.isValid() ? m_clickTimer.elapsed() : -1;
    qDebug("show_preliminary slot pt=%d", int(qMin<qint64>(elapsed, INT_MAX)));
    if (!m_clickTimer.isValid() || elapsed > 500) {
        m_clickCount = 0;
        m_clickTimer.start();
        return;
    }
    ++m_clickCount;
    if (m_clickCount <= 4) {
        m_clickTimer.start();
        return;
    }
    askForCode();
}

qint64 TechnicianAccess::expectedCode(int challenge)
{
    const InstallSettings &settings = InstallSettings::instance();
    return accessCode(challenge, settings.accessMultiplier(), settings.accessModulus());
}

void TechnicianAccess::askForCode()
{
    qDebug("show_preliminary chalenge activation");
    int challenge = int(QRandomGenerator::global()->generate() % 10000);
    if (challenge < 1000)
        challenge += 1000;

    // Left to the window, its parent, as the dialogs of the updater are.
    auto *dialog = new MyUserInput(m_window, "CorvanaPassword", true, {});
    dialog->set_title(QCoreApplication::translate(
        "TorvexUpgrade", " Accesso alle versioni preliminari o ritirate "));
    dialog->set_password_mode(true);
    dialog->set_prompt(QCoreApplication::translate("TorvexUpgrade", "CHAL %1").arg(challenge));
    if (dialog->exec() != QDialog::Accepted)
        return;

    bool ok = false;
    const qint64 answer = dialog->value().trimmed().toLongLong(&ok, 10);
    if (ok && answer == expectedCode(challenge)) {
        Q_EMIT unlocked();
        return;
    }
    QMessageBox box(
        QMessageBox::Critical, QCoreApplication::translate("TorvexUpgrade", "Corvana override"),
        QCoreApplication::translate("TorvexUpgrade", "Codice d'accesso non corrisponde"),
        QMessageBox::NoButton, m_window);
    box.addButton(QCoreApplication::translate("TorvexUpgrade", "Accetto"), QMessageBox::AcceptRole);
    box.exec();
}

#include "technicianaccess.h"

#include "common/installsettings.h"
#include "input/myuserinput.h"
#include "updater/core/accesscode.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QRandomGenerator>

#include <climits>

TechnicianAccess::TechnicianAccess(QWidget *window)
    : QObject(window), m_window(window),
      m_random([] { return QRandomGenerator::global()->generate(); }),
      m_now([] { return QDeadlineTimer::current(Qt::PreciseTimer).deadline(); })
{
}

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

qint64 TechnicianAccess::pauseLeftMs() const
{
    return m_wrong > 0 ? qMax<qint64>(0, m_nextChallengeAt - m_now()) : 0;
}

void TechnicianAccess::askForCode()
{
    qDebug("show_preliminary chalenge activation");
    if (const qint64 left = pauseLeftMs(); left > 0) {
        const qint64 seconds = (left + 999) / 1000;
        qDebug("Access challenge refused: %d wrong codes in a row, %lld s to wait", m_wrong,
               seconds);
        QMessageBox box(QMessageBox::Critical,
                        QCoreApplication::translate("TorvexUpgrade", "Corvana override"),
                        QCoreApplication::translate("TorvexUpgrade",
                                                    "Troppi codici d'accesso errati.\nRiprovare "
                                                    "tra %1 s.")
                            .arg(seconds),
                        QMessageBox::NoButton, m_window);
        box.addButton(QCoreApplication::translate("TorvexUpgrade", "Accetto"),
                      QMessageBox::AcceptRole);
        box.exec();
        return;
    }
    const int challenge = challengeFor(m_random());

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
        m_wrong = 0;
        Q_EMIT unlocked();
        return;
    }
    // What was typed never reaches the log; that a wrong code was tried does.
    ++m_wrong;
    const qint64 pause = accessPauseMs(m_wrong);
    m_nextChallengeAt = m_now() + pause;
    qDebug("Wrong access code (%d in a row); the next challenge waits %lld s", m_wrong,
           pause / 1000);
    QMessageBox box(
        QMessageBox::Critical, QCoreApplication::translate("TorvexUpgrade", "Corvana override"),
        QCoreApplication::translate("TorvexUpgrade", "Codice d'accesso non corrisponde"),
        QMessageBox::NoButton, m_window);
    box.addButton(QCoreApplication::translate("TorvexUpgrade", "Accetto"), QMessageBox::AcceptRole);
    box.exec();
}

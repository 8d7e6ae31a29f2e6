/*
 * Guards a hidden function with a challenge and its answer. click() counts quick clicks and in the
 * end calls askForCode(), which refuses while a pause lasts, then compares the typed number with
 * expectedCode() and either emits unlocked() or starts a new pause. The wrong codes and the time
 * of the next challenge are read on first need by load() and written by save(). In memory that
 * time is on the monotonic clock and on disk on the wall clock, because a monotonic value need not
 * mean anything to a later run.
 */
#include "technicianaccess.h"

#include "common/cachedir.h"
#include "common/installsettings.h"
#include "input/myuserinput.h"
#include "updater/core/accesscode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSaveFile>

#include <climits>

TechnicianAccess::TechnicianAccess(QWidget *window)
    : QObject(window), m_window(window),
      m_random([] { return QRandomGenerator::global()->generate(); }),
      m_now([] { return QDeadlineTimer::current(Qt::PreciseTimer).deadline(); })
{
}

void TechnicianAccess::click()
{
    const qint64 now = m_now();
    const qint64 elapsed = m_lastClickAt >= 0 ? now - m_lastClickAt : -1;
    // Capped so that a gap of more than about 24 days does not overflow the int; -1 marks the
    // first click.
    qDebug("show_preliminary slot pt=%d", int(qMin<qint64>(elapsed, INT_MAX)));
    // The first click of a series counts as 0 and clicks two to five make 1 to 4, so the sixth
    // asks for the code. The gap is measured between neighbouring clicks: 500 ms still belongs to
    // the series, 501 starts a new one.
    if (m_lastClickAt < 0 || elapsed > 500) {
        m_clickCount = 0;
        m_lastClickAt = now;
        return;
    }
    ++m_clickCount;
    if (m_clickCount <= 4) {
        m_lastClickAt = now;
        return;
    }
    askForCode();
}

qint64 TechnicianAccess::expectedCode(int challenge)
{
    const InstallSettings &settings = InstallSettings::instance();
    return accessCode(challenge, settings.accessMultiplier(), settings.accessModulus());
}

int TechnicianAccess::wrongInARow() const
{
    load();
    return m_wrong;
}

qint64 TechnicianAccess::pauseLeftMs() const
{
    load();
    return m_wrong > 0 ? qMax<qint64>(0, m_nextChallengeAt - m_now()) : 0;
}

// What an earlier run left: the wrong codes in a row and, by the wall clock, when the next
// challenge may come, taken onto this run's clock (never further off than the longest pause,
// whatever the wall clock did meanwhile).
void TechnicianAccess::load() const
{
    if (m_loaded)
        return;
    // Set before anything is read, so a missing or broken file counts as no wrong codes and is not
    // tried again.
    m_loaded = true;
    const QString dir = CacheDir::sub("state");
    QFile f(dir + QStringLiteral("/access"));
    if (dir.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject o = QJsonDocument::fromJson(f.read(4096)).object();
    const int wrong = o.value(QStringLiteral("wrong")).toInt();
    if (wrong <= 0)
        return;
    m_wrong = qMin(wrong, 1000);
    const qint64 left =
        o.value(QStringLiteral("next_at_ms")).toInteger() - QDateTime::currentMSecsSinceEpoch();
    m_nextChallengeAt = m_now() + qBound<qint64>(0, left, accessPauseMaxMs);
}

void TechnicianAccess::save() const
{
    const QString dir = CacheDir::sub("state");
    if (dir.isEmpty())
        return;
    const QString path = dir + QStringLiteral("/access");
    if (m_wrong == 0) {
        QFile::remove(path);
        return;
    }
    // QSaveFile puts the new file in place at commit(), so an interrupted write leaves the earlier
    // count whole.
    QSaveFile f(path);
    // The pause goes out as wall time: with 30000 ms left it is now plus 30000, which load() turns
    // back into what remains.
    const QJsonObject o{
        {QStringLiteral("wrong"), m_wrong},
        {QStringLiteral("next_at_ms"),
         QDateTime::currentMSecsSinceEpoch() + qMax<qint64>(0, m_nextChallengeAt - m_now())}};
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        f.commit();
    }
}

void TechnicianAccess::askForCode()
{
    qDebug("show_preliminary chalenge activation");
    // pauseLeftMs() also loads the stored count, so it must come before m_wrong is used or raised
    // below.
    if (const qint64 left = pauseLeftMs(); left > 0) {
        // Rounded up, so 1 ms left reads as 1 s and not as 0.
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

    // A dialog of this challenge only, gone with it: one left behind per challenge would pile
    // up under the window for the rest of the run.
    MyUserInput dialog(m_window, "CorvanaPassword", true, {});
    dialog.set_title(QCoreApplication::translate("TorvexUpgrade",
                                                 " Accesso alle versioni preliminari o ritirate "));
    dialog.set_password_mode(true);
    dialog.set_prompt(QCoreApplication::translate("TorvexUpgrade", "CHAL %1").arg(challenge));
    // Leaving the dialog does not count as a wrong code.
    if (dialog.exec() != QDialog::Accepted)
        return;

    bool ok = false;
    const qint64 answer = dialog.value().trimmed().toLongLong(&ok, 10);
    // toLongLong() gives 0 for text that is no number, so ok is needed too, or such text could
    // match a code of 0.
    if (ok && answer == expectedCode(challenge)) {
        m_wrong = 0;
        save();
        Q_EMIT unlocked();
        return;
    }
    // What was typed never reaches the log; that a wrong code was tried does.
    ++m_wrong;
    const qint64 pause = accessPauseMs(m_wrong);
    m_nextChallengeAt = m_now() + pause;
    // Written before the box opens, so ending the program there does not lose the wrong code.
    save();
    qDebug("Wrong access code (%d in a row); the next challenge waits %lld s", m_wrong,
           pause / 1000);
    QMessageBox box(
        QMessageBox::Critical, QCoreApplication::translate("TorvexUpgrade", "Corvana override"),
        QCoreApplication::translate("TorvexUpgrade", "Codice d'accesso non corrisponde"),
        QMessageBox::NoButton, m_window);
    box.addButton(QCoreApplication::translate("TorvexUpgrade", "Accetto"), QMessageBox::AcceptRole);
    box.exec();
}

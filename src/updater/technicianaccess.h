#pragma once

#include <QObject>

#include <functional>

class QWidget;

// The technician's way to the preliminary and withdrawn versions: five quick clicks on the
// hidden button ask for the access code of a random challenge. After a wrong code the next
// challenge waits a pause that doubles with each wrong code in a row, so codes cannot be tried
// at leisure. The count and the pause are kept in the program's own cache folder, so that
// starting the program again does not start them over.
class TechnicianAccess : public QObject
{
    Q_OBJECT
public:
    // window: the parent of the access dialog and of its message boxes.
    explicit TechnicianAccess(QWidget *window);

    // One click on the hidden button.
    void click();
    int clickCount() const { return m_clickCount; }

    // The code that answers a challenge with the installation's constants.
    static qint64 expectedCode(int challenge);

    // Where the challenges, the pauses and the clicks' timing come from: the random source (by
    // default the system's) and a monotonic clock in milliseconds (by default the steady clock),
    // so that both can be set for a test.
    void setRandomSource(std::function<quint32()> source) { m_random = std::move(source); }
    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }

    // Wrong codes in a row, and how long the next challenge still waits.
    int wrongInARow() const;
    qint64 pauseLeftMs() const;

Q_SIGNALS:
    void unlocked();

private:
    void askForCode();
    void load() const;
    void save() const;

    QWidget *m_window;
    qint64 m_lastClickAt = -1; // on the clock below; -1: no click yet
    int m_clickCount = 0;
    std::function<quint32()> m_random;
    std::function<qint64()> m_now;
    mutable bool m_loaded = false;
    mutable int m_wrong = 0;
    mutable qint64 m_nextChallengeAt = 0;
};

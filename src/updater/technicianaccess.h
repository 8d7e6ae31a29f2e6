#pragma once

#include <QElapsedTimer>
#include <QObject>

class QWidget;

// The technician's way to the preliminary and withdrawn versions: five quick clicks on the
// hidden button ask for the access code of a random challenge.
class TechnicianAccess : public QObject
{
    Q_OBJECT
public:
    // window: the parent of the access dialog and of its message box.
    explicit TechnicianAccess(QWidget *window);

    // One click on the hidden button.
    void click();
    int clickCount() const { return m_clickCount; }

    // The code that answers a challenge with the installation's constants.
    static qint64 expectedCode(int challenge);

Q_SIGNALS:
    void unlocked();

private:
    void askForCode();

    QWidget *m_window;
    QElapsedTimer m_clickTimer;
    int m_clickCount = 0;
};

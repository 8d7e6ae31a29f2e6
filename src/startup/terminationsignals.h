#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// SIGTERM and SIGINT as a Qt signal, delivered by the event loop. The handler itself only
// notes the signal and writes its number into a socket pair, the one thing it may safely do;
// a socket notifier reads it on the GUI thread. While an object lives its handlers are
// installed; one object at a time.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    // Puts the dispositions found back.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // The first termination signal the process got while an object lived, 0 for none. Set in
    // the handler already, so it shows at once, before the event loop delivers received().
    static int first();
    // "SIGTERM", "SIGINT".
    static QString name(int signalNumber);

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readSocket();

    QSocketNotifier *m_notifier = nullptr;
};

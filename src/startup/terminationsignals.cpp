#include "terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGINT};

// Written by the handler, read by the object: [0] is the handler's end, [1] the notifier's.
int s_fds[2] = {-1, -1};
volatile std::sig_atomic_t s_first = 0;
struct sigaction s_previous[std::size(handled)];

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (s_first == 0)
        s_first = signalNumber;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: should the socket be full, the signals already in it say enough.
    [[maybe_unused]] const ssize_t n = ::write(s_fds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    // Close-on-exec: no shell command or installer started later holds the pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s_fds) != 0) {
        qWarning("No handling of SIGTERM and SIGINT: %s", qPrintable(qt_error_string(errno)));
        s_fds[0] = s_fds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSocket);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on, so that nothing of the program sees EINTR for this.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handled); ++i)
        ::sigaction(handled[i], &action, &s_previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (s_fds[0] < 0)
        return;
    for (std::size_t i = 0; i < std::size(handled); ++i)
        ::sigaction(handled[i], &s_previous[i], nullptr);
    delete m_notifier;
    ::close(s_fds[0]);
    ::close(s_fds[1]);
    s_fds[0] = s_fds[1] = -1;
}

int TerminationSignals::first()
{
    return s_first;
}

QString TerminationSignals::name(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}

void TerminationSignals::readSocket()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(s_fds[1], bytes, sizeof bytes);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT received(bytes[i]);
    }
}

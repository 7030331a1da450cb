/*
 * Turns watched POSIX signals into the received Qt signal through a socket pair. The handler
 * writes the signal number as one byte into the non-blocking pair, and a QSocketNotifier on the
 * other end calls readSignal on the event-loop thread, which drains the socket and emits once. The
 * handler and the object share file-scope descriptors and flags.
 */
#include "util/SignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace util
{

namespace
{

int g_fds[2] = {-1, -1};                     // [0] written by the handler, [1] read by the loop
volatile std::sig_atomic_t g_endsAtOnce = 0; // Repeat::EndsAtOnce
volatile std::sig_atomic_t g_received = 0;   // a first signal has come

extern "C" void onWatchedSignal(int signalNumber)
{
    // When a second signal arrives with EndsAtOnce, the default action is restored and the signal
    // raised again, so the process ends as if nothing were installed.
    if (g_received && g_endsAtOnce) {
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    g_received = 1;
    // write may change errno, which the interrupted code may be reading.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: a full socket already holds a pending signal, and the first one counts.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

SignalWatcher::SignalWatcher(std::initializer_list<int> signalNumbers, Repeat repeat,
                             QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    for (int fd : g_fds)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    g_endsAtOnce = repeat == Repeat::EndsAtOnce;
    g_received = 0;
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::readSignal);

    struct sigaction action = {};
    action.sa_handler = onWatchedSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: a blocking read of the instrument is not cut short.
    action.sa_flags = SA_RESTART;
    for (int s : signalNumbers) {
        struct sigaction previous = {};
        // A signal that was already ignored stays ignored and is left out of m_installed, so the
        // destructor does not reset it to its default.
        if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &action, nullptr);
        m_installed.append(s);
    }
}

SignalWatcher::~SignalWatcher()
{
    if (!m_notifier)
        return;
    for (int s : m_installed)
        std::signal(s, SIG_DFL);
    delete m_notifier;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

bool SignalWatcher::checkPending()
{
    readSignal();
    return m_signal != 0;
}

void SignalWatcher::readSignal()
{
    if (!m_notifier)
        return;
    unsigned char buffer[16];
    int first = 0;
    ssize_t n = 0;
    // Reads until the non-blocking socket is empty, so old bytes do not wake the notifier again;
    // only the first byte of the drain is kept.
    while ((n = ::read(g_fds[1], buffer, sizeof buffer)) > 0)
        if (first == 0)
            first = buffer[0];
    // Later signals are drained but never emitted: only the first one is reported.
    if (first == 0 || m_signal != 0)
        return;
    m_signal = first;
    emit received(m_signal);
}

} // namespace util

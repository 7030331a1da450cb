#include "quorvian/Connection.h"

#include "quorvian/Errors.h"
#include "quorvian/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvian
{

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kChunk = 4096;

QString describe(const QString& host, quint16 port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

[[noreturn]] void raise(const QString& what, int err)
{
    throw SocketError(QStringLiteral("%1: %2")
                          .arg(what, QString::fromLocal8Bit(std::strerror(err)))
                          .toStdString());
}

int msUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

// Waits until the descriptor is ready for `events` or the time is up; retries interrupted
// waits against the same deadline. False on time-out.
bool waitFor(int fd, short events, Clock::time_point deadline, const QString& what)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, msUntil(deadline));
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            raise(what, errno);
    }
}

} // namespace

SocketConnection::SocketConnection(const QString& host, quint16 port, double timeout)
    : host(host), port(port), m_timeout(timeout)
{
    const QString where = describe(host, port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found);
    if (gai != 0 || !found)
        throw SocketError(QStringLiteral("cannot resolve %1: %2")
                              .arg(host, QString::fromLocal8Bit(::gai_strerror(gai)))
                              .toStdString());
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    ::freeaddrinfo(found);
    addr.sin_port = htons(port);

    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        raise(QStringLiteral("cannot create a socket for %1").arg(where), errno);

    // Connect without blocking and wait a bounded time: an unreachable address would otherwise
    // hold the caller for the system's minutes-long connect time-out.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    const QString what = QStringLiteral("cannot connect to %1").arg(where);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            const int err = errno;
            close();
            raise(what, err);
        }
        // A peer whose listen queue is full drops the handshake and never completes it.
        const std::chrono::milliseconds bound = connectTimeout();
        bool ready = false;
        try {
            ready = waitFor(socket, POLLOUT, Clock::now() + bound, what);
        } catch (...) {
            close();
            throw;
        }
        if (!ready) {
            close();
            throw SocketError(QStringLiteral("%1: no connection within %2 s")
                                  .arg(what, QString::number(double(bound.count()) / 1000.0))
                                  .toStdString());
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            close();
            raise(what, err);
        }
    }
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

SocketConnection::~SocketConnection()
{
    close();
}

void SocketConnection::write(const QByteArray& bytes)
{
    m_lastCommand = QString::fromUtf8(bytes);
    m_replyRead = false;
    const QString what = QStringLiteral("cannot send to %1").arg(describe(host, port));
    const auto deadline = Clock::now() + firstByteTimeout();
    qint64 sent = 0;
    while (sent < bytes.size()) {
        if (socket < 0)
            raise(what, EBADF);
        const ssize_t n =
            ::send(socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            raise(what, errno);
        if (!waitFor(socket, POLLOUT, deadline, what))
            raise(what, ETIMEDOUT);
    }
}

QString SocketConnection::read(bool wait, ReplyForm form)
{
    if (socket < 0)
        raise(QStringLiteral("cannot receive from %1").arg(describe(host, port)), EBADF);
    const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(m_timeout));
    // A "get error" reply that ends with its NUL is complete there: the 70 ms of silence would
    // be most of a polling pass. One without a NUL still ends at the silence.
    m_replyRead = false;
    const QString reply = readReply(*this, ReadRules{silence, silence, true, true, host}, m_held,
                                    m_lastCommand, wait, form);
    // An answer shows the instrument has read the command: nothing of ours is left for it.
    m_replyRead = wait && !reply.isEmpty();
    return reply;
}

bool SocketConnection::waitReadable(Clock::time_point deadline)
{
    // An error or the end of the stream counts as readable: the receive reports it.
    return waitFor(socket, POLLIN, deadline,
                   QStringLiteral("cannot receive from %1").arg(describe(host, port)));
}

QByteArray SocketConnection::readWaiting(bool& ended)
{
    char buf[kChunk];
    for (;;) {
        const ssize_t n = ::recv(socket, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            return QByteArray(buf, int(n));
        if (n == 0) {
            ended = true; // the far end closed the stream
            m_peerEnded = true;
            return QByteArray();
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return QByteArray();
        raise(QStringLiteral("cannot receive from %1").arg(describe(host, port)), errno);
    }
}

void SocketConnection::fail(const QString& message) const
{
    throw SocketError(message.toStdString());
}

void SocketConnection::close()
{
    if (socket >= 0) {
        // Whoever closes first keeps the connection in TIME_WAIT for a minute, and every exchange
        // has a connection of its own: hundreds a second would fill the ports towards the
        // instrument (only loopback recycles them). Once the whole reply is in, nothing is lost
        // by a reset, which leaves no TIME_WAIT on either side. A reset alone: after an end of
        // the stream, the instrument's own close could reach us first and put us in TIME_WAIT
        // all the same.
        if (m_replyRead && !m_peerEnded && resetAfterReply()) {
            const linger abortive{1, 0};
            ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(socket);
        socket = -1;
    }
    m_replyRead = false;
    m_held.clear();
}

} // namespace quorvian

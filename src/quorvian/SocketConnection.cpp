#include "Connection.h"

#include "Errors.h"
#include "Log.h"

#include <QTextCodec>
#include <QTextDecoder>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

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

constexpr int kChunk = 576;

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

// A "[...]" reply is complete at its "]"; line-end characters after it do not matter.
bool bracketComplete(const QString& text)
{
    int end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char('\n') || text[end - 1] == QLatin1Char('\r')))
        --end;
    return end > 0 && text[end - 1] == QLatin1Char(']');
}

// A reply that has begun its "[...]" form but not closed it yet.
bool bracketOpen(const QString& text)
{
    return text.startsWith(QLatin1Char('[')) && !bracketComplete(text);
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
        bool ready = false;
        try {
            ready = waitFor(socket, POLLOUT, Clock::now() + kConnectTimeout, what);
        } catch (...) {
            close();
            throw;
        }
        if (!ready) {
            close();
            raise(what, ETIMEDOUT);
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
    const QString what = QStringLiteral("cannot receive from %1").arg(describe(host, port));
    if (socket < 0)
        raise(what, EBADF);
    const auto silence =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_timeout));
    const auto firstByteDeadline = Clock::now() + firstByteTimeout();
    // Decoded as one stream, so a character split between two segments is not an error.
    std::unique_ptr<QTextDecoder> decoder(QTextCodec::codecForName("UTF-8")->makeDecoder());
    QString result;
    bool gotAny = false;
    char buf[kChunk];
    for (;;) {
        const bool firstByte = wait && !gotAny;
        const auto deadline = firstByte ? firstByteDeadline : Clock::now() + silence;
        if (!waitFor(socket, POLLIN, deadline, what)) {
            if (firstByte)
                throw SocketError(noReplyMessage().toStdString());
            // A reply cut in two by a pause is still read whole, within the bound of the read.
            if (form == ReplyForm::Bracketed && formCompletion() && bracketOpen(result) &&
                Clock::now() < firstByteDeadline) {
                if (!waitFor(socket, POLLIN, firstByteDeadline, what))
                    break;
                continue;
            }
            break; // the silence that ends every reply
        }
        const ssize_t n = ::recv(socket, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            break; // the far end closed: the reply is what came
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            raise(what, errno);
        }
        gotAny = true;
        result += decoder->toUnicode(buf, int(n));
        if (decoder->hasFailure())
            throw SocketError(QStringLiteral("reply from %1 is not valid UTF-8")
                                  .arg(describe(host, port))
                                  .toStdString());
        if (form == ReplyForm::Bracketed && bracketComplete(result))
            break;
    }
    qCDebug(log) << "received" << result << "from" << describe(host, port);
    return result;
}

void SocketConnection::close()
{
    if (socket >= 0) {
        ::close(socket);
        socket = -1;
    }
}

} // namespace quorvian

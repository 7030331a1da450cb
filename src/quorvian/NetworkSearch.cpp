/*
 * Sends a four-byte UDP probe to an IPv4 address and collects the IPv4 address of every datagram
 * that comes back. Two environment variables can redirect the probe's address and port. A socket
 * with broadcast allowed is bound to a random local port. Receiving stops once `quiet` seconds
 * pass with no datagram. Every failing system call throws SocketError, and the descriptor is
 * closed on each exit path.
 */
#include "quorvian/NetworkSearch.h"

#include "quorvian/Errors.h"

#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvian
{

namespace
{
constexpr quint16 kDiscoveryPort = 8889;

[[noreturn]] void udpFailure(const char* what, int err)
{
    throw SocketError(std::string("network search: ") + what + ": " + std::strerror(err));
}

// Owns the descriptor, so it is closed after every throw once the socket exists; a failed socket()
// leaves -1, which the destructor skips.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

QStringList searchNetwork(const QString& broadcast, double quiet)
{
    QString target = broadcast;
    // Only the limited broadcast is replaced; any other explicit address is used as given.
    if (target == QLatin1String("255.255.255.255") &&
        !qEnvironmentVariable("VELMOR_DISCOVERY_ADDRESS").isEmpty())
        target = qEnvironmentVariable("VELMOR_DISCOVERY_ADDRESS");
    quint16 targetPort = kDiscoveryPort;
    bool okPort = false;
    const int envPort = qEnvironmentVariableIntValue("VELMOR_DISCOVERY_PORT", &okPort);
    // An unparsable value, or one outside 1..65535, keeps 8889.
    if (okPort && envPort > 0 && envPort < 65536)
        targetPort = quint16(envPort);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(targetPort);
    if (::inet_pton(AF_INET, target.toLatin1().constData(), &to.sin_addr) != 1)
        throw SocketError(QStringLiteral("network search: '%1' is not an IPv4 address")
                              .arg(target)
                              .toStdString());

    Fd sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0)
        udpFailure("socket", errno);
    const int one = 1;
    if (::setsockopt(sock.fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        udpFailure("broadcast", errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // The port is drawn from [6000, 50000); if it is already taken, bind fails and the search
    // throws rather than trying another.
    local.sin_port = htons(quint16(QRandomGenerator::global()->bounded(6000, 50000)));
    if (::bind(sock.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        udpFailure("bind", errno);

    static const char probe[] = "quor";
    // Only the four letters are sent, without the array's terminating NUL.
    if (::sendto(sock.fd, probe, 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 4)
        udpFailure("send", errno);

    using Clock = std::chrono::steady_clock;
    const auto window =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quiet));
    QStringList found;
    auto windowStart = Clock::now();
    // Each datagram restarts the window: with quiet 0.1, replies at 50 ms and 120 ms keep it open
    // until 220 ms.
    for (;;) {
        const auto left = windowStart + window - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        pollfd p{sock.fd, POLLIN, 0};
        // Rounded up, so 0.3 ms left still polls for 1 ms instead of returning at once.
        const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        const int r = ::poll(&p, 1, ms);
        if (r == 0)
            break; // the quiet time passed without an answer
        if (r < 0) {
            if (errno == EINTR)
                continue;
            udpFailure("receive", errno);
        }
        // Only the sender's address is kept, so a longer datagram is simply truncated and an empty
        // one still counts.
        char buf[4];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(sock.fd, buf, sizeof buf, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            udpFailure("receive", errno);
        }
        // The same sender answering twice is listed twice.
        windowStart = Clock::now();
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        found << QString::fromLatin1(text);
    }
    return found;
}

} // namespace quorvian

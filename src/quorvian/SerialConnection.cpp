// The serial transport on the POSIX terminal interface. QSerialPort took a lock file in
// /var/lock on every open, synced to disk and unlinked again at close: several milliseconds per
// exchange, and every command opens the port afresh. Exclusive use comes from TIOCEXCL and flock
// on the device instead, which cost nothing.
#include "Connection.h"

#include "Errors.h"
#include "Log.h"

#include <QFile>
#include <QTextCodec>
#include <QTextDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace quorvian
{

namespace
{

using Clock = std::chrono::steady_clock;

// After the input queue empties, a reply whose bytes arrive a little apart (a pty, a USB
// bridge flushing in pieces) gets this long before the read calls it complete.
constexpr int kSerialGraceMs = 2;
// Time on the wire per byte at 9600 8N1 (ten bits), rounded up: how long a drain waits between
// looks at the output queue.
constexpr int kMsPerByte = 2;

int msUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString& what, const QString& port, const QString& why)
{
    throw SerialPortError(QStringLiteral("%1 %2: %3").arg(what, port, why).toStdString());
}

// poll() on one descriptor, retried after a signal with the time that is left.
// Returns the revents, 0 on time-out.
short pollOne(int fd, short events, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, ms);
        if (n > 0)
            return p.revents;
        if (n == 0)
            return 0;
        if (errno != EINTR)
            return POLLERR;
        ms = msUntil(deadline);
    }
}

} // namespace

SerialConnection::SerialConnection(const QString& port, double timeout)
    : port(port), timeout(timeout)
{
    const QByteArray path = QFile::encodeName(port);
    int fd;
    do
        fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail(QStringLiteral("cannot open"), port,
             errno == EBUSY ? QStringLiteral("port busy") : errnoText(errno));
    // Owned from here on: every failure below closes it through close().
    connection = fd;

    // flock before TIOCEXCL: a failed flock must not leave (or clear) the other holder's flag.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(std::exchange(connection, -1));
        fail(QStringLiteral("cannot open"), port,
             error == EWOULDBLOCK ? QStringLiteral("port busy") : errnoText(error));
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const QString why = errnoText(errno);
        ::close(std::exchange(connection, -1));
        fail(QStringLiteral("cannot open"), port, why);
    }

    // Raw 9600 8N1, no flow control; CLOCAL so a missing carrier line never blocks us.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const QString why = errnoText(errno);
        close();
        fail(QStringLiteral("cannot open"), port, why);
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const QString why = errnoText(errno);
        close();
        fail(QStringLiteral("cannot open"), port, why);
    }
    // What an earlier connection left unread (a probe reads only part of a reply) must not
    // be taken for the start of the next reply.
    ::tcflush(fd, TCIFLUSH);
}

SerialConnection::~SerialConnection()
{
    close();
}

void SerialConnection::write(const QByteArray& bytes)
{
    m_lastCommand = QString::fromUtf8(bytes);
    if (connection < 0)
        fail(QStringLiteral("cannot write to"), port, QStringLiteral("the port is closed"));
    const auto deadline = Clock::now() + firstByteTimeout();
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(connection, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            fail(QStringLiteral("cannot write to"), port, errnoText(errno));
        // The output queue is full: wait for room, within the bound.
        const short ev = pollOne(connection, POLLOUT, msUntil(deadline));
        if (ev & (POLLERR | POLLHUP | POLLNVAL))
            fail(QStringLiteral("cannot write to"), port, QStringLiteral("the port vanished"));
        if (ev == 0 && Clock::now() >= deadline)
            fail(QStringLiteral("cannot write to"), port, QStringLiteral("output did not drain"));
    }
    // Wait until the bytes are on the wire. tcdrain would do, but has no bound: look at the
    // queue instead and sleep about as long as its bytes need (a pty's queue is empty at once).
    for (;;) {
        int queued = 0;
        if (::ioctl(connection, TIOCOUTQ, &queued) != 0)
            fail(QStringLiteral("cannot write to"), port, errnoText(errno));
        if (queued <= 0)
            return;
        if (Clock::now() >= deadline)
            fail(QStringLiteral("cannot write to"), port, QStringLiteral("output did not drain"));
        ::poll(nullptr, 0, std::min(queued * kMsPerByte, std::max(1, msUntil(deadline))));
    }
}

QString SerialConnection::read(bool wait, ReplyForm form)
{
    if (connection < 0)
        fail(QStringLiteral("cannot read from"), port, QStringLiteral("the port is closed"));
    const auto deadline = Clock::now() + firstByteTimeout();
    std::unique_ptr<QTextDecoder> decoder(QTextCodec::codecForName("UTF-8")->makeDecoder());
    QString result;

    // The count of bytes waiting to be read: what an earlier step held back, and the system's.
    auto waiting = [&] {
        int count = 0;
        if (::ioctl(connection, FIONREAD, &count) != 0)
            fail(QStringLiteral("cannot read from"), port, errnoText(errno));
        return m_held.size() + count;
    };
    // Waits at most `ms` for bytes. False when nothing came; a vanished port is a link error.
    auto pull = [&](int ms) {
        if (waiting() > 0)
            return true;
        const short ev = pollOne(connection, POLLIN, ms);
        if ((ev & POLLIN) && waiting() > 0)
            return true;
        if (ev & (POLLERR | POLLHUP | POLLNVAL))
            fail(QStringLiteral("cannot read from"), port, QStringLiteral("the port vanished"));
        return false;
    };
    // Every byte that is waiting now.
    auto take = [&] {
        QByteArray chunk = std::exchange(m_held, QByteArray());
        int count = 0;
        if (::ioctl(connection, FIONREAD, &count) != 0)
            fail(QStringLiteral("cannot read from"), port, errnoText(errno));
        if (count <= 0)
            return chunk;
        const int start = chunk.size();
        chunk.resize(start + count);
        ssize_t n;
        do
            n = ::read(connection, chunk.data() + start, size_t(count));
        while (n < 0 && errno == EINTR);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            fail(QStringLiteral("cannot read from"), port,
                 n == 0 ? QStringLiteral("the port vanished") : errnoText(errno));
        chunk.resize(start + int(std::max<ssize_t>(n, 0)));
        return chunk;
    };
    // A "[...]" reply is complete at its "]"; line-end characters after it do not matter.
    auto complete = [&] {
        int end = result.size();
        while (end > 0 &&
               (result[end - 1] == QLatin1Char('\n') || result[end - 1] == QLatin1Char('\r')))
            --end;
        return end > 0 && result[end - 1] == QLatin1Char(']');
    };

    if (wait) {
        while (!pull(msUntil(deadline))) {
            if (Clock::now() >= deadline)
                throw SerialPortError(noReplyMessage().toStdString());
        }
    } else if (!pull(0)) {
        return result;
    }

    for (;;) {
        while (waiting() > 0) {
            const QByteArray chunk = take();
            const QString text = decoder->toUnicode(chunk);
            if (chunk.isEmpty() || decoder->hasFailure())
                return result; // an undecodable step ends the read; its bytes are lost
            result += text;
        }
        // Only a reply that has begun its "[...]" form waits for the rest of it; anything else
        // ends like every other reply, so a wrong answer costs no more than a right one.
        if (form == ReplyForm::Bracketed && result.startsWith(QLatin1Char('['))) {
            if (complete()) {
                // A newline that is already there belongs to the reply; anything else is
                // kept for a later read on this connection.
                if (pull(0)) {
                    m_held = take();
                    if (m_held.startsWith('\n') && !result.endsWith(QLatin1Char('\n'))) {
                        result += QLatin1Char('\n');
                        m_held.remove(0, 1);
                    }
                }
                return result;
            }
            // Not complete yet: keep waiting for the rest, within the bound of the read.
            if (!pull(msUntil(deadline)))
                return result;
            continue;
        }
        if (!pull(kSerialGraceMs))
            return result;
    }
}

void SerialConnection::close()
{
    if (connection < 0)
        return;
    // The exclusive flag belongs to the terminal, not to this descriptor: the simulator keeps
    // its pty open, so it would outlive the close and shut every later opener out.
    ::ioctl(connection, TIOCNXCL);
    ::close(std::exchange(connection, -1)); // also drops the flock
    m_held.clear();
}

} // namespace quorvian

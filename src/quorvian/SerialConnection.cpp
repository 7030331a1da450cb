// The serial transport on the POSIX terminal interface. QSerialPort took a lock file in
// /var/lock on every open, synced to disk and unlinked again at close: several milliseconds per
// exchange, and every command opens the port afresh. Exclusive use comes from TIOCEXCL and flock
// on the device instead, which cost nothing.
#include "quorvian/Connection.h"

#include "quorvian/Errors.h"
#include "quorvian/Log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quorvian
{

namespace
{

using Clock = std::chrono::steady_clock;

// After the input queue empties, a reply whose bytes arrive a little apart (a pty, a USB
// bridge flushing in pieces) gets this long before the read calls it complete.
constexpr std::chrono::milliseconds kSerialGrace{2};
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

[[noreturn]] void portFailure(const QString& what, const QString& port, const QString& why)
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

// When each port may next be written: the end of the quiet gap after its last command. Kept
// for the whole process, so the gap holds across connections, handles and threads.
struct QuietLines {
    std::mutex mutex;
    std::map<QString, Clock::time_point> until;
};

QuietLines& quietLines()
{
    static QuietLines lines;
    return lines;
}

void waitForQuietLine(const QString& line)
{
    Clock::time_point until;
    {
        QuietLines& q = quietLines();
        std::lock_guard<std::mutex> lock(q.mutex);
        const auto it = q.until.find(line);
        if (it == q.until.end())
            return;
        until = it->second;
    }
    std::this_thread::sleep_until(until);
}

void lineWritten(const QString& line)
{
    QuietLines& q = quietLines();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.until[line] = Clock::now() + serialCommandGap();
}

// The instrument answered, so it has told the command apart: no gap is owed.
void lineTaken(const QString& line)
{
    QuietLines& q = quietLines();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.until.erase(line);
}

// One key per device, whichever name (a link, /dev/serial/by-id/...) opened it. Resolved once
// per name: resolving walks the path with a system call per component, at every exchange.
QString lineKey(const QString& port)
{
    static std::mutex mutex;
    static std::map<QString, QString> keys;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = keys.find(port);
    if (it != keys.end())
        return it->second;
    const QString canonical = QFileInfo(port).canonicalFilePath();
    if (canonical.isEmpty())
        return port; // not there (yet): not remembered
    return keys.emplace(port, canonical).first->second;
}

} // namespace

SerialConnection::SerialConnection(const QString& port, double timeout)
    : port(port), timeout(timeout), m_line(lineKey(port))
{
    const QByteArray path = QFile::encodeName(port);
    int fd;
    do
        fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        portFailure(QStringLiteral("cannot open"), port,
                    errno == EBUSY ? QStringLiteral("port busy") : errnoText(errno));
    // Owned from here on: every failure below closes it through close().
    connection = fd;

    // flock before TIOCEXCL: a failed flock must not leave (or clear) the other holder's flag.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(std::exchange(connection, -1));
        portFailure(QStringLiteral("cannot open"), port,
                    error == EWOULDBLOCK ? QStringLiteral("port busy") : errnoText(error));
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const QString why = errnoText(errno);
        ::close(std::exchange(connection, -1));
        portFailure(QStringLiteral("cannot open"), port, why);
    }

    // Raw 9600 8N1, no flow control; CLOCAL so a missing carrier line never blocks us.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const QString why = errnoText(errno);
        close();
        portFailure(QStringLiteral("cannot open"), port, why);
    }
    termios wanted = tio;
    ::cfmakeraw(&wanted);
    wanted.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    wanted.c_cflag |= CS8 | CLOCAL | CREAD;
    wanted.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    wanted.c_cc[VMIN] = 0;
    wanted.c_cc[VTIME] = 0;
    ::cfsetispeed(&wanted, B9600);
    ::cfsetospeed(&wanted, B9600);
    // The settings stay with the terminal after a close: from the second opening on (every
    // exchange opens the port) they are already there.
    if (std::memcmp(&wanted, &tio, sizeof tio) != 0 && ::tcsetattr(fd, TCSANOW, &wanted) != 0) {
        const QString why = errnoText(errno);
        close();
        portFailure(QStringLiteral("cannot open"), port, why);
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
        portFailure(QStringLiteral("cannot write to"), port, QStringLiteral("the port is closed"));
    waitForQuietLine(m_line);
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
            portFailure(QStringLiteral("cannot write to"), port, errnoText(errno));
        // The output queue is full: wait for room, within the bound.
        const short ev = pollOne(connection, POLLOUT, msUntil(deadline));
        if (ev & (POLLERR | POLLHUP | POLLNVAL))
            portFailure(QStringLiteral("cannot write to"), port,
                        QStringLiteral("the port vanished"));
        if (ev == 0 && Clock::now() >= deadline)
            portFailure(QStringLiteral("cannot write to"), port,
                        QStringLiteral("output did not drain"));
    }
    // Wait until the bytes are on the wire. tcdrain would do, but has no bound: look at the
    // queue instead and sleep about as long as its bytes need (a pty's queue is empty at once).
    for (;;) {
        int queued = 0;
        if (::ioctl(connection, TIOCOUTQ, &queued) != 0)
            portFailure(QStringLiteral("cannot write to"), port, errnoText(errno));
        if (queued <= 0) {
            lineWritten(m_line);
            return;
        }
        if (Clock::now() >= deadline)
            portFailure(QStringLiteral("cannot write to"), port,
                        QStringLiteral("output did not drain"));
        ::poll(nullptr, 0, std::min(queued * kMsPerByte, std::max(1, msUntil(deadline))));
    }
}

QString SerialConnection::read(bool wait, ReplyForm form)
{
    if (connection < 0)
        portFailure(QStringLiteral("cannot read from"), port, QStringLiteral("the port is closed"));
    // A "get error" reply ends at its NUL here too: the grace after it would be a tenth of a
    // four-channel pass. One without a NUL still ends once the line is quiet.
    const QString reply =
        readReply(*this, ReadRules{kSerialGrace, std::chrono::milliseconds(0), false, true, port},
                  m_held, m_lastCommand, wait, form);
    if (wait && !reply.isEmpty())
        lineTaken(m_line);
    return reply;
}

bool SerialConnection::waitReadable(Clock::time_point deadline)
{
    // poll() alone: it reports waiting bytes at once, so asking for their count first (as a
    // read of "what is waiting" suggests) would only add a system call to every wait.
    // Whole milliseconds, rounded down as poll() takes them: a deadline less than one away has
    // passed (the 2 ms grace lasts one to two).
    for (int ms = msUntil(deadline);; ms = msUntil(deadline)) {
        const short ev = pollOne(connection, POLLIN, ms);
        if (ev & POLLIN)
            return true; // bytes first, even from a port that has just gone: they are the reply's
        if (ev & (POLLERR | POLLHUP | POLLNVAL))
            portFailure(QStringLiteral("cannot read from"), port,
                        QStringLiteral("the port vanished"));
        if (ms == 0 || msUntil(deadline) == 0)
            return false;
    }
}

QByteArray SerialConnection::readBytes(qsizetype count, std::chrono::milliseconds within)
{
    if (connection < 0)
        portFailure(QStringLiteral("cannot read from"), port, QStringLiteral("the port is closed"));
    const auto deadline = Clock::now() + within;
    QByteArray out = m_held.left(count);
    m_held.remove(0, out.size());
    while (out.size() < count && waitReadable(deadline))
        out += readUpTo(count - out.size());
    if (!out.isEmpty())
        lineTaken(m_line);
    return out;
}

QByteArray SerialConnection::readWaiting(bool&)
{
    // A longer reply comes in several chunks.
    return readUpTo(4096);
}

QByteArray SerialConnection::readUpTo(qsizetype max)
{
    // Called once poll() has reported input: one read takes what is waiting, up to `max`.
    // Nothing to read then means the line has hung up.
    char chunk[4096];
    ssize_t n;
    do
        n = ::read(connection, chunk, size_t(std::min<qsizetype>(max, qsizetype(sizeof chunk))));
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return QByteArray();
    if (n <= 0)
        portFailure(QStringLiteral("cannot read from"), port,
                    n == 0 || errno == EIO ? QStringLiteral("the port vanished")
                                           : errnoText(errno));
    return QByteArray(chunk, int(n));
}

void SerialConnection::fail(const QString& message) const
{
    throw SerialPortError(message.toStdString());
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

/*
 * Serves the instrument over a pseudo-terminal. open creates the pair in raw mode and, when asked,
 * a symlink to the slave. A read notifier on the master then hands each burst of bytes to the
 * Session framing through feed, and replies go back through writeBytes on the non-blocking master.
 * Both ends stay open until destruction and closeLink refuses to hang up, so a close fault leaves
 * the line up.
 */
#include "PtySession.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace velmorsim
{

PtySession::PtySession(Instrument* instrument, QObject* parent) : Session(instrument, parent) {}

PtySession::~PtySession()
{
    m_notifier.reset(); // before its descriptor goes
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    if (!m_link.isEmpty())
        QFile::remove(m_link);
}

bool PtySession::open(const QString& link, QString* error)
{
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        *error =
            QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Raw, so nothing echoes our replies back to us as commands.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    // ttyname can fail, leaving slavePath empty.
    const char* name = ::ttyname(m_slave);
    m_slavePath = name ? QString::fromLocal8Bit(name) : QString();
    if (!link.isEmpty()) {
        const QFileInfo info(link);
        // Only an existing symlink is replaced. A regular file or directory at that path refuses
        // the open, and both descriptors stay held until the destructor.
        if (info.isSymLink())
            QFile::remove(link);
        else if (info.exists()) {
            *error = QStringLiteral("%1 exists and is not a link").arg(link);
            return false;
        }
        if (!QFile::link(m_slavePath, link)) {
            *error = QStringLiteral("cannot create the link %1").arg(link);
            return false;
        }
        m_link = link;
    }
    // Created only after every step above succeeded, so a refused open never reads.
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readAll(); });
    return true;
}

void PtySession::writeBytes(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // The master is non-blocking, so a full buffer returns -1 at once instead of stalling this
        // thread. A partial write advances p and loops for the rest.
        const ssize_t n = ::write(m_master, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Nobody reads the line and its buffer is full: the reply is lost, as on a wire.
            qCInfo(lcVelmorSim, "serial reply dropped: %s", std::strerror(errno));
            return;
        }
        p += n;
        left -= n;
    }
}

bool PtySession::holdsUnloggedBytes() const
{
    if (Session::holdsUnloggedBytes())
        return true;
    int queued = 0;
    // FIONREAD counts bytes the kernel holds on the master that readAll has not taken yet.
    // Server::settled treats any such byte as not yet logged.
    return m_master >= 0 && ::ioctl(m_master, FIONREAD, &queued) == 0 && queued > 0;
}

void PtySession::readAll()
{
    char buf[4096];
    for (;;) {
        // Reads until the master would block, so one notifier activation empties everything
        // queued. Each read of up to 4096 bytes goes to feed as it arrives.
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            feed(QByteArray(buf, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // EIO or end: no slave open any more (cannot happen while we hold it) or closed.
        m_notifier->setEnabled(false);
        return;
    }
}

} // namespace velmorsim

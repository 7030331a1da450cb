#include "Simulator.h"

#include "CommandParser.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QNetworkDatagram>
#include <QQueue>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

Q_LOGGING_CATEGORY(lcVelmorSim, "velmor.sim", QtWarningMsg)

namespace velmorsim
{

namespace
{

// The answer decided for one command, faults applied.
struct Outcome {
    Fault::Kind kind = Fault::Kind::None;
    bool answered = false;
    QByteArray bytes;
    int delayMs = 0;
    int chunk = 0;      // >0: send in pieces of this size ...
    int chunkDelay = 0; // ... this far apart
};

} // namespace

// Everything the public methods and the server thread share; guarded by `mutex`.
struct Shared {
    explicit Shared(const Options& o) : options(o), state(o) { clock.start(); }

    // std primitives rather than Qt's: the thread sanitizer sees through these.
    std::mutex mutex;
    std::condition_variable logged;
    Options options;
    State state;
    QStringList log;
    QMap<QString, Fault> faults;
    QElapsedTimer clock;
    QFile logFile;

    // Logs the command and runs it in one step, so a test that has seen it in the log also sees
    // its effect on the state. The reply itself may go out later.
    Outcome receive(const QByteArray& command)
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.append(QString::fromUtf8(command));
        if (logFile.isOpen()) {
            logFile.write(command + '\n');
            logFile.flush();
        }
        const Outcome out = execute(command);
        logged.notify_all();
        return out;
    }

private:
    Outcome execute(const QByteArray& command)
    {
        state.now = double(clock.nsecsElapsed()) * 1e-9;
        const Response r = respondFull(state, command);
        if (!r.known)
            qCInfo(lcVelmorSim, "unknown command '%s'", command.constData());

        Outcome out;
        out.answered = r.answered;
        out.bytes = r.bytes;
        const double busyMs = r.busySeconds * options.speed * 1000.0;
        out.delayMs = int(std::lround(std::min(busyMs, 3600e3)));

        // The longest matching prefix wins, so a specific fault can override a catch-all one.
        const QString text = QString::fromUtf8(command);
        auto chosen = faults.end();
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (text.startsWith(it.key()) &&
                (chosen == faults.end() || it.key().size() > chosen.key().size()))
                chosen = it;
        }
        if (chosen == faults.end())
            return out;
        const Fault f = chosen.value();
        if (f.count > 0 && --chosen.value().count == 0)
            faults.erase(chosen);
        out.kind = f.kind;
        switch (f.kind) {
        case Fault::Kind::None:
            break;
        case Fault::Kind::NoAnswer:
        case Fault::Kind::CloseWithoutAnswer:
            out.answered = false;
            break;
        case Fault::Kind::Slow:
            out.delayMs += std::max(0, f.delayMs);
            break;
        case Fault::Kind::Reply:
            out.answered = true;
            out.bytes = f.bytes;
            break;
        case Fault::Kind::Split:
            out.chunk = std::max(1, f.chunk);
            out.chunkDelay = std::max(0, f.delayMs);
            break;
        }
        return out;
    }
};

namespace
{

// One link to a client: frames commands by the quiet gap (at once where a command cannot grow)
// and answers them one at a time, in order, so a slow answer never overtakes the next's.
class Session : public QObject
{
public:
    Session(Shared* shared, QObject* parent) : QObject(parent), m_shared(shared)
    {
        m_quiet.setSingleShot(true);
        m_quiet.setTimerType(Qt::PreciseTimer);
        m_quiet.setInterval(std::max(0, shared->options.quietGapMs));
        QObject::connect(&m_quiet, &QTimer::timeout, this, [this] { endOfCommand(); });
    }

protected:
    virtual void writeBytes(const QByteArray& bytes) = 0;
    // Drops the link without an answer; false when the link stays (a serial line cannot be hung
    // up from this end). May delete this session later (deleteLater).
    virtual bool closeLink() = 0;

    void feed(const QByteArray& bytes)
    {
        // Framing is by silence only, as on a real line: bytes that follow a quiet gap start a
        // new command even when the timer that marks the gap has not run yet (this thread may
        // be late to look), and text that arrives run together stays one command.
        if (!m_buffer.isEmpty() && m_lastBytes.isValid() &&
            m_lastBytes.elapsed() >= m_quiet.interval())
            endOfCommand();
        m_lastBytes.start();
        m_buffer += bytes;
        // A newline ends a command at once, for people typing into nc.
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            enqueue(line);
        }
        // A buffer that is exactly one command without an argument cannot grow any more: it is
        // answered without waiting for the gap. Taken out of the buffer first: answering may
        // close the link, which frames what is left in the buffer once more.
        if (isCompleteWithoutArgument(m_buffer))
            enqueue(std::exchange(m_buffer, QByteArray()));
        if (m_buffer.isEmpty())
            m_quiet.stop();
        else
            m_quiet.start();
    }

    // The line went quiet, or the peer ended the stream: what is buffered is one command.
    void endOfCommand()
    {
        m_quiet.stop();
        QByteArray command = std::exchange(m_buffer, QByteArray());
        if (command.endsWith('\r'))
            command.chop(1);
        enqueue(command);
    }

private:
    void enqueue(const QByteArray& command)
    {
        if (command.isEmpty())
            return;
        m_pending.enqueue(m_shared->receive(command));
        processNext();
    }

    void processNext()
    {
        while (!m_busy && !m_closed && !m_pending.isEmpty()) {
            const Outcome out = m_pending.dequeue();
            if (out.kind == Fault::Kind::CloseWithoutAnswer) {
                if (closeLink()) {
                    m_closed = true;
                    m_pending.clear();
                    return;
                }
                continue;
            }
            if (out.delayMs == 0 && (!out.answered || out.chunk == 0)) {
                if (out.answered)
                    writeBytes(out.bytes);
                continue;
            }
            m_busy = true;
            QTimer::singleShot(out.delayMs, Qt::PreciseTimer, this, [this, out] {
                if (!out.answered)
                    return finish();
                if (out.chunk > 0)
                    return sendChunks(out.bytes, out.chunk, out.chunkDelay);
                writeBytes(out.bytes);
                finish();
            });
        }
    }

    void sendChunks(QByteArray rest, int chunk, int delayMs)
    {
        writeBytes(rest.left(chunk));
        rest.remove(0, chunk);
        if (rest.isEmpty())
            return finish();
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this,
                           [this, rest, chunk, delayMs] { sendChunks(rest, chunk, delayMs); });
    }

    void finish()
    {
        m_busy = false;
        processNext();
    }

    Shared* m_shared;
    QByteArray m_buffer;
    QTimer m_quiet;
    QElapsedTimer m_lastBytes; // when bytes last arrived
    QQueue<Outcome> m_pending; // decided answers, sent in order
    bool m_busy = false;
    bool m_closed = false;
};

class TcpSession : public Session
{
public:
    TcpSession(Shared* shared, QTcpSocket* socket, QObject* parent)
        : Session(shared, parent), m_socket(socket)
    {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this,
                         [this] { feed(m_socket->readAll()); });
        // A client that closes right after writing still has its command carried out.
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] {
            endOfCommand();
            deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            feed(socket->readAll());
    }

protected:
    void writeBytes(const QByteArray& bytes) override
    {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(bytes);
    }
    bool closeLink() override
    {
        // A clean close: the client's read sees the end of the stream with nothing in it.
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
        return true;
    }

private:
    QTcpSocket* m_socket;
};

class SerialSession : public Session
{
public:
    SerialSession(Shared* shared, int masterFd, QObject* parent)
        : Session(shared, parent), m_fd(masterFd), m_notifier(masterFd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readAll(); });
    }

protected:
    void writeBytes(const QByteArray& bytes) override
    {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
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
    bool closeLink() override { return false; }

private:
    void readAll()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                feed(QByteArray(buf, int(n)));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            // EIO or end: no slave open any more (cannot happen while we hold it) or closed.
            m_notifier.setEnabled(false);
            return;
        }
    }

    int m_fd;
    QSocketNotifier m_notifier;
};

// Lives on the simulator's thread; owns every socket and the pseudo-terminal.
class Server : public QObject
{
public:
    explicit Server(Shared* shared) : m_shared(shared) {}
    ~Server() override { shutdown(); }

    bool startServers(QString* error)
    {
        const Options& o = m_shared->options;
        if (!o.logFile.isEmpty()) {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->logFile.setFileName(o.logFile);
            if (!m_shared->logFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
                *error = QStringLiteral("cannot open log file %1: %2")
                             .arg(o.logFile, m_shared->logFile.errorString());
                return false;
            }
        }
        if (o.tcp) {
            m_tcp = new QTcpServer(this);
            QObject::connect(m_tcp, &QTcpServer::newConnection, this, [this] { accept(); });
            if (!m_tcp->listen(o.listenAddress, o.tcpPort)) {
                *error = QStringLiteral("cannot listen on TCP %1:%2: %3")
                             .arg(o.listenAddress.toString())
                             .arg(o.tcpPort)
                             .arg(m_tcp->errorString());
                return false;
            }
            tcpPort = m_tcp->serverPort();
        }
        if (o.udp) {
            m_udp = new QUdpSocket(this);
            if (!m_udp->bind(o.listenAddress, o.udpPort)) {
                *error = QStringLiteral("cannot bind UDP %1:%2: %3")
                             .arg(o.listenAddress.toString())
                             .arg(o.udpPort)
                             .arg(m_udp->errorString());
                return false;
            }
            udpPort = m_udp->localPort();
            QObject::connect(m_udp, &QUdpSocket::readyRead, this, [this] { answerProbes(); });
        }
        if (o.serial && !openSerial(error))
            return false;
        return true;
    }

    void setRefuse(bool refuse)
    {
        if (!m_tcp)
            return;
        if (refuse) {
            m_tcp->close();
        } else if (!m_tcp->isListening()) {
            if (!m_tcp->listen(m_shared->options.listenAddress, tcpPort))
                qCWarning(lcVelmorSim, "cannot listen again: %s", qPrintable(m_tcp->errorString()));
        }
    }

    void closeSerial()
    {
        delete m_serial;
        m_serial = nullptr;
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
        if (!m_link.isEmpty()) {
            QFile::remove(m_link);
            m_link.clear();
        }
    }

    void shutdown()
    {
        closeSerial();
        delete m_tcp;
        m_tcp = nullptr;
        delete m_udp;
        m_udp = nullptr;
        // Deleting the sessions closes their sockets.
        const QObjectList sessions = children();
        qDeleteAll(sessions);
    }

    // Known once startServers() returned; the reopened listener keeps the port.
    quint16 tcpPort = 0;
    quint16 udpPort = 0;
    QString ptyPath;

private:
    void accept()
    {
        while (QTcpSocket* socket = m_tcp->nextPendingConnection())
            new TcpSession(m_shared, socket, this);
    }

    void answerProbes()
    {
        while (m_udp->hasPendingDatagrams()) {
            const QNetworkDatagram d = m_udp->receiveDatagram();
            // Only the sender's address matters to the finder; the content is a courtesy.
            if (d.data() == "quor")
                m_udp->writeDatagram(QByteArrayLiteral("Q-410"), d.senderAddress(), d.senderPort());
        }
    }

    bool openSerial(QString* error)
    {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
            *error = QStringLiteral("openpty failed: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // Raw, so nothing echoes our replies back to us as commands; and we keep the slave open
        // so the line stays up when a client closes the port.
        termios tio{};
        if (::tcgetattr(m_slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_slave, TCSANOW, &tio);
        }
        const char* name = ::ttyname(m_slave);
        ptyPath = name ? QString::fromLocal8Bit(name) : QString();
        const QString link = m_shared->options.serialLink;
        if (!link.isEmpty()) {
            const QFileInfo info(link);
            if (info.isSymLink())
                QFile::remove(link);
            else if (info.exists()) {
                *error = QStringLiteral("%1 exists and is not a link").arg(link);
                return false;
            }
            if (!QFile::link(ptyPath, link)) {
                *error = QStringLiteral("cannot create the link %1").arg(link);
                return false;
            }
            m_link = link;
        }
        m_serial = new SerialSession(m_shared, m_master, this);
        return true;
    }

    Shared* m_shared;
    QTcpServer* m_tcp = nullptr;
    QUdpSocket* m_udp = nullptr;
    SerialSession* m_serial = nullptr;
    int m_master = -1;
    int m_slave = -1;
    QString m_link;
};

// The simulator's thread: a plain std::thread running a Qt event loop. Work from other threads
// reaches it through a task queue under a std::mutex and a wake-up pipe, and the thread is
// joined at the end, so every hand-over is one the thread sanitizer can see (Qt's own blocking
// calls synchronise through primitives it cannot).
class Runner
{
public:
    explicit Runner(Shared* shared) : m_shared(shared) {}
    ~Runner() { stop(); }

    bool start()
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        m_thread = std::thread([this] { main(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_server != nullptr; });
        return true;
    }

    // Runs fn on the simulator's thread and waits for it.
    void run(const std::function<void(Server*)>& fn)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_server || m_stopping)
            return;
        const quint64 ticket = ++m_posted;
        m_tasks.push_back([this, &fn] { fn(m_server); });
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
        m_cv.wait(lock, [&] { return m_done >= ticket; });
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        run([this](Server* s) {
            s->shutdown();
            m_loop->quit();
        });
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_thread.join();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

private:
    void main()
    {
        QEventLoop loop; // also gives this adopted thread its event dispatcher
        Server server(m_shared);
        QSocketNotifier wake(m_wake[0], QSocketNotifier::Read);
        QObject::connect(&wake, &QSocketNotifier::activated, &wake, [this] { drain(); });
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_loop = &loop;
            m_server = &server;
        }
        m_cv.notify_all();
        loop.exec();
        server.shutdown();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_server = nullptr;
    }

    void drain()
    {
        char buf[64];
        while (::read(m_wake[0], buf, sizeof buf) > 0) {
        }
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_done;
            }
            m_cv.notify_all();
        }
    }

    Shared* m_shared;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    quint64 m_posted = 0;
    quint64 m_done = 0;
    bool m_stopping = false;
    Server* m_server = nullptr;
    QEventLoop* m_loop = nullptr;
};

QByteArray unescape(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (int k = 0; k < in.size(); ++k) {
        const char c = in[k];
        if (c != '\\' || k + 1 >= in.size()) {
            out += c;
            continue;
        }
        const char e = in[++k];
        switch (e) {
        case '0':
            out += '\0';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            bool ok = false;
            const int v = in.mid(k + 1, 2).toInt(&ok, 16);
            if (ok && k + 2 < in.size()) {
                out += char(v);
                k += 2;
            } else {
                out += "\\x";
            }
            break;
        }
        default:
            out += e;
        }
    }
    return out;
}

} // namespace

bool parseFaultRule(const QString& rule, QString* prefix, Fault* fault, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("bad fault '%1': %2").arg(rule, why);
        return false;
    };
    const int eq = rule.indexOf(QLatin1Char('='));
    if (eq < 0)
        return fail(QStringLiteral("expected PREFIX=KIND"));
    Fault f;
    QString rest = rule.mid(eq + 1);
    const int star = rest.indexOf(QLatin1Char('*'));
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (star > 0 && (colon < 0 || star < colon)) {
        bool ok = false;
        f.count = rest.left(star).toInt(&ok);
        if (!ok || f.count <= 0)
            return fail(QStringLiteral("the count must be a positive number"));
        rest = rest.mid(star + 1);
    }
    const QString kind = rest.section(QLatin1Char(':'), 0, 0).toLower();
    const QStringList args = rest.section(QLatin1Char(':'), 1).split(QLatin1Char(':'));
    auto intArg = [&](int i, int* v) {
        bool ok = false;
        *v = i < args.size() ? args[i].toInt(&ok) : 0;
        return ok && *v >= 0;
    };
    if (kind == QLatin1String("noanswer")) {
        f.kind = Fault::Kind::NoAnswer;
    } else if (kind == QLatin1String("close")) {
        f.kind = Fault::Kind::CloseWithoutAnswer;
    } else if (kind == QLatin1String("slow")) {
        f.kind = Fault::Kind::Slow;
        if (!intArg(0, &f.delayMs))
            return fail(QStringLiteral("slow:MILLISECONDS"));
    } else if (kind == QLatin1String("reply")) {
        f.kind = Fault::Kind::Reply;
        f.bytes = unescape(rest.section(QLatin1Char(':'), 1));
    } else if (kind == QLatin1String("split")) {
        f.kind = Fault::Kind::Split;
        if (!intArg(0, &f.chunk) || f.chunk < 1 || !intArg(1, &f.delayMs))
            return fail(QStringLiteral("split:CHUNK:MILLISECONDS"));
    } else {
        return fail(QStringLiteral("unknown kind '%1'").arg(kind));
    }
    *prefix = rule.left(eq);
    *fault = f;
    return true;
}

struct Simulator::Impl {
    explicit Impl(const Options& o) : shared(o) {}
    Shared shared;
    std::unique_ptr<Runner> runner;
    mutable std::mutex control; // serialises start/stop and the calls into the server thread
    quint16 tcpPort = 0;
    quint16 udpPort = 0;
    QString ptyPath;
    bool refuse = false; // also asked before start(): applied as soon as the port is known

    void onServer(const std::function<void(Server*)>& fn)
    {
        if (runner)
            runner->run(fn);
    }
};

Simulator::Simulator(const Options& options) : d(std::make_unique<Impl>(options)) {}

Simulator::~Simulator()
{
    stop();
}

bool Simulator::start(QString* error)
{
    std::lock_guard<std::mutex> lock(d->control);
    if (d->runner)
        return true;
    d->runner = std::make_unique<Runner>(&d->shared);
    if (!d->runner->start()) {
        d->runner.reset();
        if (error)
            *error = QStringLiteral("cannot start the simulator thread");
        return false;
    }
    bool ok = false;
    QString why;
    d->onServer([&](Server* s) {
        ok = s->startServers(&why);
        if (ok && d->refuse)
            s->setRefuse(true);
        d->tcpPort = s->tcpPort;
        d->udpPort = s->udpPort;
        d->ptyPath = s->ptyPath;
    });
    if (!ok) {
        d->runner.reset();
        if (error)
            *error = why;
    }
    return ok;
}

void Simulator::stop()
{
    std::lock_guard<std::mutex> lock(d->control);
    if (!d->runner)
        return;
    d->runner.reset();
    std::lock_guard<std::mutex> state(d->shared.mutex);
    d->shared.logFile.close();
}

quint16 Simulator::tcpPort() const
{
    std::lock_guard<std::mutex> lock(d->control);
    return d->runner ? d->tcpPort : 0;
}

quint16 Simulator::udpPort() const
{
    std::lock_guard<std::mutex> lock(d->control);
    return d->runner ? d->udpPort : 0;
}

QString Simulator::ptyPath() const
{
    std::lock_guard<std::mutex> lock(d->control);
    if (!d->runner)
        return QString();
    const QString link = d->shared.options.serialLink;
    return link.isEmpty() ? d->ptyPath : link;
}

QString Simulator::address() const
{
    return d->shared.options.listenAddress.toString();
}

QStringList Simulator::commandLog() const
{
    std::lock_guard<std::mutex> lock(d->shared.mutex);
    return d->shared.log;
}

void Simulator::clearLog()
{
    std::lock_guard<std::mutex> lock(d->shared.mutex);
    d->shared.log.clear();
}

bool Simulator::waitForCommands(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(d->shared.mutex);
    return d->shared.logged.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                     [&] { return d->shared.log.size() >= n; });
}

void Simulator::setFault(const QString& prefix, const Fault& fault)
{
    std::lock_guard<std::mutex> lock(d->shared.mutex);
    if (fault.kind == Fault::Kind::None || fault.count == 0)
        d->shared.faults.remove(prefix);
    else
        d->shared.faults.insert(prefix, fault);
}

void Simulator::clearFaults()
{
    std::lock_guard<std::mutex> lock(d->shared.mutex);
    d->shared.faults.clear();
}

void Simulator::setRefuseConnections(bool refuse)
{
    std::lock_guard<std::mutex> lock(d->control);
    d->refuse = refuse;
    d->onServer([refuse](Server* s) { s->setRefuse(refuse); });
}

void Simulator::closeSerial()
{
    std::lock_guard<std::mutex> lock(d->control);
    d->onServer([](Server* s) { s->closeSerial(); });
}

Identity Simulator::identity() const
{
    std::lock_guard<std::mutex> lock(d->shared.mutex);
    return d->shared.state.identity();
}

void Simulator::setIdentity(const Identity& identity)
{
    std::lock_guard<std::mutex> lock(d->shared.mutex);
    d->shared.state.setIdentity(identity);
}

QString Simulator::setting(const QString& channel, const QString& name) const
{
    std::lock_guard<std::mutex> lock(d->shared.mutex);
    const State& s = d->shared.state;
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    auto num = [](double v) { return QString::fromLatin1(numberText(v)); };
    if (channel == QLatin1String("smu1") || channel == QLatin1String("smu2")) {
        const SmuState& m = s.smu[channel == QLatin1String("smu1") ? 0 : 1];
        if (name == QLatin1String("enabled"))
            return flag(m.enabled);
        if (name == QLatin1String("voltage"))
            return num(m.voltage);
        if (name == QLatin1String("autorange"))
            return flag(m.autorange);
        if (name == QLatin1String("range"))
            return QString::number(m.range);
        if (name == QLatin1String("osr"))
            return QString::number(m.osr);
        if (name == QLatin1String("limitv"))
            return num(m.limitv);
        if (name == QLatin1String("limiti"))
            return num(m.limiti);
    } else if (channel == QLatin1String("vsense1") || channel == QLatin1String("vsense2")) {
        const VsenseState& m = s.vsense[channel == QLatin1String("vsense1") ? 0 : 1];
        if (name == QLatin1String("enabled"))
            return flag(m.enabled);
        if (name == QLatin1String("osr"))
            return QString::number(m.osr);
    } else if (channel == QLatin1String("system") || channel.isEmpty()) {
        if (name == QLatin1String("fan"))
            return flag(s.fan);
        if (name == QLatin1String("darkmode"))
            return flag(s.darkmode);
        if (name == QLatin1String("shutter"))
            return flag(s.shutter);
        if (name == QLatin1String("precision"))
            return QString::number(s.precision);
    }
    return QString();
}

void Simulator::setCompliance(const QString& smu, bool on)
{
    std::lock_guard<std::mutex> lock(d->shared.mutex);
    if (smu == QLatin1String("smu1") || smu == QLatin1String("smu2"))
        d->shared.state.smu[smu == QLatin1String("smu1") ? 0 : 1].forcedCompliance = on;
}

} // namespace velmorsim

#pragma once
// Transports. A transport is created, used and destroyed on one thread, with blocking
// waits on the port or socket (no event loop, no spinning).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace quorvian
{

using namespace std::chrono_literals;

// A read that expects a reply gives up after this long without a first byte.
constexpr std::chrono::milliseconds kFirstByteTimeout = 10s;
// A TCP connect gives up after this long (instead of the OS's minutes).
constexpr std::chrono::milliseconds kConnectTimeout = 3s;
// TCP: a reply is complete after this much silence.
constexpr std::chrono::milliseconds kSocketSilence = 70ms;

// How a read knows a reply is complete besides silence: a reply of a closing form ("[...]",
// the reply to "measure" and "oneshot") is complete at its "]" (one optional newline after it).
enum class ReplyForm { Open, Bracketed };

// Process-wide switch for ending bracketed reads at "]" (on by default; the benchmark
// turns it off for the side-by-side run). Also VELMOR_FORM_COMPLETION=0 in the environment.
void setFormCompletion(bool on);
bool formCompletion();
// The form a command's reply takes: Bracketed when its last word is "measure" or a word is
// "oneshot" and form completion is on; Open otherwise.
ReplyForm replyFormFor(const QString& command);

// Overrides kFirstByteTimeout process-wide (tests use a short one); firstByteTimeout() is
// what the transports apply.
void setFirstByteTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds firstByteTimeout();

// While it lives, firstByteTimeout() gives `timeout` on the constructing thread only (the
// thread-local bound wins over the process-wide one); the previous bound returns when it goes.
// Discovery uses it so that a device that never answers costs a second, not ten.
class ScopedFirstByteTimeout
{
public:
    explicit ScopedFirstByteTimeout(std::chrono::milliseconds timeout);
    ~ScopedFirstByteTimeout();
    ScopedFirstByteTimeout(const ScopedFirstByteTimeout&) = delete;
    ScopedFirstByteTimeout& operator=(const ScopedFirstByteTimeout&) = delete;

private:
    long long m_previousMs; // the thread's bound before this one; negative: none
};

class Connection
{
public:
    Connection() = default;
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Base versions log "Method not implemented (...)" and do nothing.
    virtual QString read(bool wait = true, ReplyForm form = ReplyForm::Open);
    virtual void write(const QByteArray& bytes);
    void write(const QString& text) { write(text.toUtf8()); }
    virtual void close();

protected:
    // The last command written, so a reply that never comes can be named in the error.
    QString m_lastCommand;
    QString noReplyMessage() const;
};

class SerialConnection : public Connection
{
public:
    // Opens at once for exclusive use (TIOCEXCL and flock; "port busy" when another holds it):
    // raw 9600 8N1, no flow control, stale input discarded. Throws SerialPortError.
    explicit SerialConnection(const QString& port, double timeout = 0.1);
    ~SerialConnection() override;
    QString read(bool wait = true, ReplyForm form = ReplyForm::Open) override;
    void write(const QByteArray& bytes) override;
    void close() override;

    const QString port;
    // The read timeout as given; reads only take bytes that are already waiting, so nothing
    // waits on it.
    const double timeout;
    int connection = -1; // the open terminal's descriptor, owned; -1 once closed

private:
    QByteArray m_held; // read from the port after a reply's "]" but not part of it
};

class SocketConnection : public Connection
{
public:
    // Connects at once within kConnectTimeout. Throws SocketError.
    SocketConnection(const QString& host, quint16 port, double timeout = 0.07);
    ~SocketConnection() override;
    QString read(bool wait = true, ReplyForm form = ReplyForm::Open) override;
    void write(const QByteArray& bytes) override;
    void close() override;

    const QString host;
    const quint16 port;
    int socket = -1; // the connected stream socket's descriptor, owned
private:
    double m_timeout;
};

// Names of the serial ports that can be opened. VELMOR_SERIAL_PORTS (colon-separated), when
// set, is exactly the candidate list. Linux never lists /dev/tty or /dev/tty<digits>.
QStringList serial_ports();

} // namespace quorvian

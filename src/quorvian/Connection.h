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
// A "[...]" reply that has begun but not closed gets this long after its last byte for the
// "]" before it ends like any other reply (a wrong answer must not cost the whole bound).
constexpr std::chrono::milliseconds kBracketGrace = 500ms;
// A reply longer than this is a peer that never stops talking: a link error.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;
// Serial: after a command that waits for no reply, the line stays quiet this long before the
// next write to that port. An instrument tells commands apart only by a pause on the line, so
// setters written back to back would reach it as one command. The simulator frames at 5 ms of
// quiet; four times that leaves room for an instrument (or a simulator thread) that is late
// to look at its input.
constexpr std::chrono::milliseconds kSerialCommandGap = 20ms;

// How a read knows a reply is complete besides silence: a reply of a closing form ("[...]",
// the reply to "measure" and "oneshot") is complete at its "]" (one optional newline after it);
// a "get error" reply at its first NUL where the transport's rules say so (ReadRules::nulEnds).
enum class ReplyForm { Open, Bracketed, NulEnded };

// Process-wide switch for ending reads by their form, at "]" and at the NUL (on by default; the
// benchmark turns it off for the side-by-side run). Also VELMOR_FORM_COMPLETION=0 in the
// environment.
void setFormCompletion(bool on);
bool formCompletion();
// The form a command's reply takes while form completion is on: Bracketed when its last word is
// "measure" or a word is "oneshot", NulEnded when it ends in "get error"; Open otherwise and
// whenever form completion is off.
ReplyForm replyFormFor(const QString& command);

// Overrides kSerialCommandGap process-wide (the benchmark measures what the gap costs against
// none); serialCommandGap() is what the serial transport applies.
void setSerialCommandGap(std::chrono::milliseconds gap);
std::chrono::milliseconds serialCommandGap();

// Whether a TCP link whose reply was read whole closes with a reset instead of the usual close
// (on by default; the benchmark turns it off to show what the usual close costs). See
// SocketConnection::close().
void setResetAfterReply(bool on);
bool resetAfterReply();

// Overrides kFirstByteTimeout process-wide (tests use a short one); firstByteTimeout() is
// what the transports apply.
void setFirstByteTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds firstByteTimeout();

// While it lives, firstByteTimeout() gives `timeout` on the constructing thread only (the
// thread-local bound wins over the process-wide one); the previous bound returns when it goes.
// It bounds that thread's TCP connects as well (connectTimeout()). Discovery uses it so that a
// device that never answers, or whose port never completes a connection (its listen queue
// full), costs a second, not ten or three.
// How long a TCP connect waits: kConnectTimeout, or the thread's scoped bound when that is
// shorter. The process-wide first-byte bound leaves it alone.
std::chrono::milliseconds connectTimeout();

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

// What the one reply reader (readReply) needs of a transport.
class ReplySource
{
public:
    using Clock = std::chrono::steady_clock;
    virtual ~ReplySource() = default;
    // Blocks until bytes or the end of the stream can be read (true) or `deadline` passes.
    virtual bool waitReadable(Clock::time_point deadline) = 0;
    // The bytes that can be read now without blocking, perhaps none; `ended` becomes true when
    // the peer has closed the stream.
    virtual QByteArray readWaiting(bool& ended) = 0;
    // Throws the transport's own link error.
    [[noreturn]] virtual void fail(const QString& message) const = 0;
};

// The differences between the transports that a read must keep.
struct ReadRules {
    // A reply is complete after this long without data (serial: a small grace once nothing is
    // waiting; TCP: 70 ms).
    std::chrono::milliseconds silence;
    // How long a read that does not wait for a reply looks for a first byte (serial: none, it
    // takes only what is already waiting; TCP: the silence).
    std::chrono::milliseconds unwaited;
    // True: bytes that are not UTF-8 are a link error (TCP); false: they end the read with
    // what was gathered before them (serial).
    bool undecodableIsLinkError;
    // True: a NulEnded reply is complete at its first NUL, so it need not wait out the silence
    // (both transports: 70 ms over TCP, the grace of a quiet line over serial). False: it ends
    // like an Open one.
    bool nulEnds;
    // Names the far end in messages ("192.168.1.20", "/dev/ttyACM0").
    QString peer;
};

// Reads one reply. With `wait`, the first byte must come within firstByteTimeout() (else a link
// error naming `command`); a peer that closes before it is a link error too. The reply ends at
// `rules.silence` without data, at its "]" for a Bracketed form, at its first NUL (kept as its
// last character) for a NulEnded form when `rules.nulEnds`, kBracketGrace after the last
// byte of a "[" that never closes, or at the end of the stream. A reply still coming
// firstByteTimeout() after its first byte, or longer than kMaxReplyBytes, is a link error.
// `held` carries bytes read past a complete reply into the next read on the same link.
QString readReply(ReplySource& source, const ReadRules& rules, QByteArray& held,
                  const QString& command, bool wait, ReplyForm form);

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
};

class SerialConnection : public Connection, private ReplySource
{
public:
    // Opens at once for exclusive use (TIOCEXCL and flock; "port busy" when another holds it):
    // raw 9600 8N1, no flow control, stale input discarded. Throws SerialPortError.
    explicit SerialConnection(const QString& port, double timeout = 0.1);
    ~SerialConnection() override;
    // A reply to a read with `wait` shows the instrument has taken the command: the next write
    // to the port need not wait for the quiet gap.
    QString read(bool wait = true, ReplyForm form = ReplyForm::Open) override;
    // Waits first until the port's quiet gap after the previous command has passed (also one
    // written through another SerialConnection or thread), then starts the gap afresh.
    void write(const QByteArray& bytes) override;
    void close() override;
    // For a probe that knows how long its answer is: up to `count` raw bytes, whatever arrived
    // within `within` of the call (less, perhaps none, when the peer is slower or mute; no
    // decoding, no first-byte error). Bytes beyond `count` stay unread. Throws SerialPortError
    // when the port vanishes.
    QByteArray readBytes(qsizetype count, std::chrono::milliseconds within);

    const QString port;
    // The read timeout as given; reads only take bytes that are already waiting, so nothing
    // waits on it.
    const double timeout;
    int connection = -1; // the open terminal's descriptor, owned; -1 once closed

private:
    bool waitReadable(Clock::time_point deadline) override;
    QByteArray readWaiting(bool& ended) override;
    [[noreturn]] void fail(const QString& message) const override;
    // One read of at most `max` bytes once poll() has reported input.
    QByteArray readUpTo(qsizetype max);

    QByteArray m_held; // read from the port after a reply's "]" but not part of it
    QString m_line;    // the port's key in the process-wide table of quiet gaps
};

class SocketConnection : public Connection, private ReplySource
{
public:
    // Connects at once within connectTimeout(). Throws SocketError.
    SocketConnection(const QString& host, quint16 port, double timeout = 0.07);
    ~SocketConnection() override;
    QString read(bool wait = true, ReplyForm form = ReplyForm::Open) override;
    void write(const QByteArray& bytes) override;
    // After an expected reply was read whole (and the instrument has not closed first): a
    // reset, so the connection leaves no TIME_WAIT behind. Otherwise
    // (a command without a reply, a failed read) the usual close, which loses nothing the
    // instrument has yet to read.
    void close() override;

    const QString host;
    const quint16 port;
    int socket = -1; // the connected stream socket's descriptor, owned
private:
    bool waitReadable(Clock::time_point deadline) override;
    QByteArray readWaiting(bool& ended) override;
    [[noreturn]] void fail(const QString& message) const override;

    double m_timeout;
    QByteArray m_held;        // read after a reply's "]" but not part of it
    bool m_replyRead = false; // the last command's expected reply has been read
    bool m_peerEnded = false; // the instrument closed its side
};

// Names of the serial ports that can be opened. VELMOR_SERIAL_PORTS (colon-separated), when
// set, is exactly the candidate list. Linux never lists /dev/tty or /dev/tty<digits>.
QStringList serial_ports();

} // namespace quorvian

/*
 * Turns collected command words into text and sends it over the handle's first transport, reading
 * the reply and decoding it when a format is given. Words gather in current_selection through sel
 * and operator[]. call renders them and clears them, then either exchanges on the calling thread
 * or starts a thread that waits for in_progress to be free. transfer pauses, writes, and reads
 * with the reply form that replyFormFor gives for the text. DeviceDuplicate keeps a rendered
 * prefix and hands its words to the Device as one leading word.
 */
#include "quorvian/Device.h"

#include "quorvian/Errors.h"
#include "quorvian/Log.h"
#include "quorvian/NetworkSearch.h"
#include "util/NumberText.h"

#include <chrono>
#include <stdexcept>

namespace quorvian
{

namespace
{

// The TCP port of every handle made by Network and discover; a nonzero port is what makes the
// constructor choose a socket.
constexpr quint16 kInstrumentPort = 8888;

// Nullopt, zero or a negative value means no pause; 0.001 sleeps 1 ms.
void pause(std::optional<double> seconds)
{
    if (seconds && *seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(*seconds));
}

// Clears in_progress when an exchange ends, also through a failure: a link error must not
// leave a later callback-mode exchange waiting for ever.
struct InProgress {
    // In a callback thread the flag is already true from its compare-exchange, so there the guard
    // only matters for clearing it on exit.
    explicit InProgress(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~InProgress() { flag = false; }
    std::atomic<bool>& flag;
};

} // namespace

// Booleans render as True/False, not 1/0, so a bool word and an integer word differ in the sent
// text.
QString renderWord(const Word& w)
{
    struct {
        QString operator()(const QString& s) const { return s; }
        QString operator()(bool b) const
        {
            return b ? QStringLiteral("True") : QStringLiteral("False");
        }
        QString operator()(qint64 i) const { return QString::number(i); }
        QString operator()(double d) const { return util::numberText(d); }
    } visitor;
    return std::visit(visitor, w);
}

// An empty vector gives an empty string, and a text word that holds spaces passes through whole,
// which DeviceDuplicate::call relies on for its prefix.
QString renderCommand(const QVector<Word>& words)
{
    QStringList texts;
    texts.reserve(words.size());
    for (const Word& w : words)
        texts << renderWord(w);
    return texts.join(QLatin1Char(' '));
}

// A nonzero port selects TCP; no port or port 0 with an address selects serial; an empty address
// without a port leaves no transport, so exchanges only log.
Device::Device(const QString& address, std::optional<int> port, double timeout)
{
    if (port && *port != 0)
        connections.push_back(std::make_unique<SocketConnection>(address, quint16(*port)));
    else if (!address.isEmpty())
        connections.push_back(std::make_unique<SerialConnection>(address, timeout));
}

// Callback threads use this handle's connections, so they are joined before the connections close.
Device::~Device()
{
    joinCallbacks();
    close();
}

// The source's callback threads captured the source's this, so they must finish before its
// connections move away; this object starts with no callback threads.
Device::Device(Device&& other) noexcept
{
    other.joinCallbacks();
    connections = std::move(other.connections);
    current_selection = std::move(other.current_selection);
    in_progress = other.in_progress.load();
}

// Both sides' threads are joined and this handle's own connections are closed before they are
// replaced.
Device& Device::operator=(Device&& other) noexcept
{
    if (this != &other) {
        joinCallbacks();
        other.joinCallbacks();
        close();
        connections = std::move(other.connections);
        current_selection = std::move(other.current_selection);
        in_progress = other.in_progress.load();
    }
    return *this;
}

void Device::joinCallbacks()
{
    for (std::thread& t : m_callbacks)
        if (t.joinable())
            t.join();
    m_callbacks.clear();
}

const QStringList& Device::memberNames()
{
    static const QStringList names{
        QStringLiteral("connections"), QStringLiteral("current_selection"),
        QStringLiteral("in_progress"), QStringLiteral("formatters"),
        QStringLiteral("connection"),  QStringLiteral("add_connection"),
        QStringLiteral("command"),     QStringLiteral("close"),
        QStringLiteral("serial"),      QStringLiteral("discover"),
        QStringLiteral("dup"),         QStringLiteral("USB"),
        QStringLiteral("fromUSB"),     QStringLiteral("openUSB"),
        QStringLiteral("COM"),         QStringLiteral("fromCOM"),
        QStringLiteral("openCOM"),     QStringLiteral("Network"),
        QStringLiteral("fromNetwork"), QStringLiteral("openNetwork"),
        QStringLiteral("first")};
    return names;
}

Device& Device::sel(const QString& name)
{
    // sel("close") or sel("a__b") throws, while dev["close"] goes through operator[] and is
    // accepted as a word.
    if (memberNames().contains(name) || name.contains(QLatin1String("__")))
        throw std::invalid_argument(
            QStringLiteral("'%1' is a member of Device, not a command word; select it by index")
                .arg(name)
                .toStdString());
    current_selection << Word(name);
    return *this;
}

Device& Device::operator[](const Word& value)
{
    current_selection << value;
    return *this;
}

Reply Device::call(const QVector<Word>& args, const CallOptions& options)
{
    QVector<Word> words = current_selection;
    words += args;
    // Emptied before the exchange, so a failed exchange leaves nothing for the next command.
    current_selection.clear();
    const QString text = renderCommand(words);

    if (options.callback) {
        const auto callback = options.callback;
        const auto format = options.format;
        // The thread captures this, so it is only safe while the handle lives and stays in place;
        // the destructor and both moves join it.
        m_callbacks.emplace_back([this, text, callback, format] {
            bool expected = false;
            // Polls every 1 ms until no exchange holds in_progress, then claims it;
            // compare_exchange_weak can fail spuriously and overwrites expected, so expected is
            // reset each turn.
            while (!in_progress.compare_exchange_weak(expected, true)) {
                expected = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            Reply reply;
            try {
                InProgress guard(in_progress);
                // A callback exchange always waits for a reply and uses the default sleep time,
                // whatever options.response and options.sleep_time say.
                reply = exchange(text, true, format, CallOptions().sleep_time);
            } catch (const std::exception& e) {
                // A failed exchange is only logged; the callback is not called.
                qCCritical(log) << "exchange of" << text << "failed:" << e.what();
                return;
            }
            callback(reply);
        });
        return {};
    }

    InProgress guard(in_progress);
    return exchange(text, options.response, options.format, options.sleep_time);
}

// Assumes a connection exists, which both callers check first. An unawaited read uses the Open
// form, so only an awaited reply can end at its "]" or NUL.
QString Device::transfer(const QString& text, bool wait, std::optional<double> sleep_time)
{
    pause(sleep_time);
    Connection* link = connection();
    link->write(text.toUtf8());
    return link->read(wait, wait ? replyFormFor(text) : ReplyForm::Open);
}

Reply Device::exchange(const QString& text, bool expectReply, const std::optional<QString>& format,
                       std::optional<double> sleep_time)
{
    if (connections.empty()) {
        pause(sleep_time);
        qCCritical(log) << "no connection to send" << text << "on";
        return {};
    }
    const QString raw = transfer(text, expectReply, sleep_time);
    if (!expectReply || !format)
        return raw;
    return decode(*format, raw);
}

// Unlike call, neither decodes the reply nor touches current_selection or in_progress.
QString Device::command(const QString& text, bool returns, std::optional<double> sleep_time)
{
    if (connections.empty()) {
        pause(sleep_time);
        qCCritical(log) << "no connection to send" << text << "on";
        return QString();
    }
    return transfer(text, returns, sleep_time);
}

Connection* Device::connection() const
{
    // Only the first connection carries exchanges; those added later are only closed.
    return connections.empty() ? nullptr : connections.front().get();
}

void Device::add_connection(std::unique_ptr<Connection> c)
{
    connections.push_back(std::move(c));
}

void Device::close()
{
    for (auto& c : connections)
        c->close();
}

BoardIdentity Device::serial()
{
    CallOptions raw;
    // Raw format, so parseBoardIdentity sees the reply text undecoded; without a transport call
    // returns monostate and the check below throws.
    raw.format = std::nullopt;
    const Reply reply = call({QStringLiteral("serial")}, raw);
    const QString* text = std::get_if<QString>(&reply);
    if (!text)
        throw ValueError("no board identity: the handle has no transport");
    return parseBoardIdentity(*text);
}

BoardIdentity Device::setSerial(const BoardIdentityInput& identity)
{
    const quint64 word = packBoardIdentity(identity);
    CallOptions noReply;
    noReply.response = false;
    // Writes the word's low six bytes, low byte first, to addresses 16383 down to 16378: i = 1
    // writes bits 8 to 15 to 16382. Each write is followed by a 0.1 s pause.
    for (int i = 0; i < 6; ++i) {
        const qint64 address = 16383 - i;
        const qint64 byte = qint64((word >> (8 * i)) & 0xFFu);
        call({QStringLiteral("eeprom"), QStringLiteral("set"), address, byte}, noReply);
        pause(0.1);
    }
    return serial();
}

DeviceDuplicate Device::dup()
{
    return DeviceDuplicate(*this);
}

Device Device::USB(const QString& port)
{
    // A given port opens as serial; an empty one takes the first name serial_ports() lists.
    if (!port.isEmpty())
        return Device(port, 0);
    const QStringList ports = serial_ports();
    if (ports.isEmpty())
        throw SerialPortError("no serial port can be opened");
    return Device(ports.first(), 0);
}

Device Device::COM(int number)
{
    // Number 3 gives the port name "COM3".
    return USB(QStringLiteral("COM%1").arg(number));
}

Device Device::Network(const QString& address)
{
    return Device(address, kInstrumentPort);
}

Device Device::first()
{
    const QStringList ports = serial_ports();
    // Listed serial ports win; the network is searched only when none is listed.
    if (!ports.isEmpty())
        return Device(ports.first(), 0);
    std::vector<Device> found = discover();
    if (found.empty())
        throw LinkError("no instrument found on the serial ports or the network");
    return std::move(found.front());
}

std::vector<Device> Device::discover(const QString& broadcast, double quiet)
{
    std::vector<Device> out;
    // Each address found connects at once in emplace_back, so one failing connect throws out of
    // discover.
    for (const QString& address : searchNetwork(broadcast, quiet))
        out.emplace_back(address, kInstrumentPort);
    return out;
}

// ---------------------------------------------------------------------------------------------

DeviceDuplicate::DeviceDuplicate(Device& device)
    : prefix(renderCommand(device.current_selection)), m_device(&device)
{
    // The collected words become the fixed prefix and are cleared, so the Device's next call does
    // not repeat them.
    device.current_selection.clear();
}

DeviceDuplicate& DeviceDuplicate::sel(const QString& name)
{
    if (Device::memberNames().contains(name) || name.contains(QLatin1String("__")))
        throw std::invalid_argument(QStringLiteral("'%1' is a member of Device, not a command word")
                                        .arg(name)
                                        .toStdString());
    m_words << Word(name);
    return *this;
}

DeviceDuplicate& DeviceDuplicate::operator[](const Word& value)
{
    m_words << value;
    return *this;
}

Reply DeviceDuplicate::call(const QVector<Word>& args, const CallOptions& options)
{
    QStringList parts;
    if (!prefix.isEmpty())
        parts << prefix;
    if (!m_words.isEmpty())
        parts << renderCommand(m_words);
    m_words.clear();
    QVector<Word> all;
    // Prefix "smu1 set" with word "voltage" and argument 1.5 sends "smu1 set voltage 1.5";
    // Device::call still puts any words collected on the Device since dup in front.
    if (!parts.isEmpty())
        all << Word(parts.join(QLatin1Char(' ')));
    all += args;
    return m_device->call(all, options);
}

} // namespace quorvian

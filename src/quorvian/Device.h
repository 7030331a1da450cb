#pragma once
// The handle every command exchange goes through. Created, used and destroyed on one thread;
// the transport lives exactly as long as the handle (RAII: leaving the scope closes it).
//
//   Device dev(address, port);                     // port 0: serial, otherwise TCP
//   dev["smu1"].sel("set").sel("voltage")(1.5);    // sends "smu1 set voltage 1.5"
//   double v = toNumber(dev.sel("tarn").sel("get").sel("precision")());
//   dev["smu1"].sel("set").sel("enabled").call({false}, {.response = false});
#include "quorvian/BoardIdentity.h"
#include "quorvian/Connection.h"
#include "quorvian/Reply.h"

#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace quorvian
{

// A command word; rendered to text only when the command is sent.
using Word = std::variant<QString, bool, qint64, double>;

inline Word toWord(const QString& s)
{
    return s;
}
inline Word toWord(const char* s)
{
    return QString::fromUtf8(s);
}
inline Word toWord(bool b)
{
    return b;
}
inline Word toWord(int i)
{
    return qint64(i);
}
inline Word toWord(long i)
{
    return qint64(i);
}
inline Word toWord(long long i)
{
    return qint64(i);
}
inline Word toWord(double d)
{
    return d;
}
inline Word toWord(const Word& w)
{
    return w;
}

// "True"/"False", decimal integers, number text for doubles.
QString renderWord(const Word& w);
QString renderCommand(const QVector<Word>& words);

struct CallOptions {
    bool response = true;                                   // a reply is expected (and decoded)
    std::optional<QString> format = QStringLiteral("auto"); // std::nullopt: the explicit null (raw)
    std::function<void(const Reply&)> callback;             // set: exchange on its own thread
    std::optional<double> sleep_time = 0.001;               // pause before writing; nullopt: none
};

class DeviceDuplicate;

class Device
{
public:
    // Throws LinkError when the port cannot be opened / the connection cannot be made.
    explicit Device(const QString& address = QString(), std::optional<int> port = std::nullopt,
                    double timeout = 0.1);
    ~Device();
    Device(Device&& other) noexcept;
    Device& operator=(Device&& other) noexcept;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Selection by name. A member name (see memberNames()) or a name containing "__" is not a
    // command word: it throws std::invalid_argument (call the member instead, or select by index).
    Device& sel(const QString& name);
    // Selection by index: any value is collected.
    Device& operator[](const Word& value);
    Device& operator[](const char* value) { return (*this)[toWord(value)]; }

    // A call: the arguments become further words; the collected words are emptied before the
    // exchange (also when it fails). Returns nothing (monostate) without a transport, or in
    // callback mode.
    Reply call(const QVector<Word>& args = {}, const CallOptions& options = {});
    template <class... A> Reply operator()(A&&... args)
    {
        return call(QVector<Word>{toWord(std::forward<A>(args))...});
    }

    // Exchange of an already composed text; the read waits only when `returns` is true.
    QString command(const QString& text, bool returns = false,
                    std::optional<double> sleep_time = 0.001);

    Connection* connection() const;
    void add_connection(std::unique_ptr<Connection> c);
    void close();

    // Board identity: sends "serial" (raw format), parses the hex word. Throws ValueError.
    BoardIdentity serial();
    // Writes the word with six "eeprom set" commands, then reads it back.
    BoardIdentity setSerial(const BoardIdentityInput& identity);

    DeviceDuplicate dup();

    static Device USB(const QString& port = QString());
    static Device fromUSB(const QString& port = QString()) { return USB(port); }
    static Device openUSB(const QString& port = QString()) { return USB(port); }
    static Device COM(int number);
    static Device fromCOM(int number) { return COM(number); }
    static Device openCOM(int number) { return COM(number); }
    static Device Network(const QString& address);
    static Device fromNetwork(const QString& address) { return Network(address); }
    static Device openNetwork(const QString& address) { return Network(address); }
    static Device first();
    static std::vector<Device>
    discover(const QString& broadcast = QStringLiteral("255.255.255.255"), double quiet = 0.1);

    static const QStringList& memberNames();

    std::vector<std::unique_ptr<Connection>> connections;
    QVector<Word> current_selection;
    std::atomic<bool> in_progress{false};

private:
    Reply exchange(const QString& text, bool expectReply, const std::optional<QString>& format,
                   std::optional<double> sleep_time);
    QString transfer(const QString& text, bool wait, std::optional<double> sleep_time);
    void joinCallbacks();
    // Callback-mode exchanges; joined before the handle closes or moves.
    std::vector<std::thread> m_callbacks;
};

// A handle with a fixed prefix of words (taken from the Device's collected words).
class DeviceDuplicate
{
public:
    explicit DeviceDuplicate(Device& device);
    DeviceDuplicate& sel(const QString& name);
    DeviceDuplicate& operator[](const Word& value);
    Reply call(const QVector<Word>& args = {}, const CallOptions& options = {});
    template <class... A> Reply operator()(A&&... args)
    {
        return call(QVector<Word>{toWord(std::forward<A>(args))...});
    }
    const QString prefix;

private:
    Device* m_device;
    QVector<Word> m_words;
};

} // namespace quorvian

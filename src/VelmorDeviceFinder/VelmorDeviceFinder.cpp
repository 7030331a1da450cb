#include "VelmorDeviceFinder/VelmorDeviceFinder.h"

#include "quorvian/Connection.h"
#include "quorvian/Device.h"
#include "quorvian/Errors.h"
#include "quorvian/Log.h"
#include "quorvian/NetworkSearch.h"

#include <QTextCodec>
#include <algorithm>
#include <chrono>
#include <exception>
#include <variant>

namespace VelmorDeviceFinder
{

namespace
{

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kProbeWriteTimeout = 100ms;
constexpr std::chrono::milliseconds kProbeReadTimeout = 100ms;
constexpr int kNetworkPort = 8888;
constexpr int kOtherBoardType = 67;
constexpr double kQuietTime = 0.1;
// Identification waits this long for the first byte of a reply instead of the link's 10 s, and
// for a TCP connection instead of its 3 s: an instrument connects and answers "serial" and
// "product id" at once, and the window waits for the search.
constexpr std::chrono::milliseconds kIdentifyFirstByte = 1s;

// Undecodable bytes (and a multi-byte sequence cut by the 5-byte read) give nullopt.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

// One probe; returns the decoded answer, or nullopt (with a warning) when the port is skipped.
std::optional<QString> probePort(const QString& name, int length)
{
    QByteArray answer;
    try {
        // Opened as for an exchange: raw 9600 8N1, no flow control, exclusive, stale input
        // discarded, so what an earlier exchange left unread cannot pass for the answer.
        quorvian::SerialConnection port(name,
                                        std::chrono::duration<double>(kProbeReadTimeout).count());
        {
            // The write drains within the probe's own bound, not the link's.
            const quorvian::ScopedFirstByteTimeout writeBound(
                std::min(kProbeWriteTimeout, quorvian::firstByteTimeout()));
            port.write(QByteArrayLiteral("product id"));
        }
        answer = port.readBytes(length, kProbeReadTimeout);
        // Closing (at the end of the scope) leaves any bytes of a longer answer unread; the next
        // opening discards them.
    } catch (const quorvian::SerialPortError& e) {
        qCWarning(quorvian::log).noquote()
            << "Discovery: skipping serial port" << name << "-" << e.what();
        return std::nullopt;
    }

    const std::optional<QString> text = decodeUtf8(answer);
    if (!text)
        qCWarning(quorvian::log).noquote()
            << "Discovery: skipping serial port" << name << "- answer is not UTF-8";
    return text;
}

// The board identity is read twice, as the instrument model does: the label from the first
// reading, the type code from the second.
struct Identification {
    QString label;
    qint64 typeCode = 0;
};

Identification identify(quorvian::Device& device)
{
    Identification id;
    id.label = device.serial().label();
    id.typeCode = device.serial().year;
    return id;
}

} // namespace

void DeviceMap::insert(const QString& address, const QString& label)
{
    const int i = indexOf(address);
    if (i >= 0)
        m_entries[i].second = label;
    else
        m_entries.append({address, label});
}

QString DeviceMap::value(const QString& address) const
{
    const int i = indexOf(address);
    return i >= 0 ? m_entries[i].second : QString();
}

QStringList DeviceMap::keys() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        out.append(e.first);
    return out;
}

int DeviceMap::indexOf(const QString& address) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].first == address)
            return i;
    return -1;
}

QString broadcastAddress()
{
    const QString env = qEnvironmentVariable("VELMOR_DISCOVERY_ADDRESS").trimmed();
    return env.isEmpty() ? QStringLiteral("255.255.255.255") : env;
}

QStringList searchTarnUsb(const QString& productId)
{
    QStringList found;
    const QStringList ports = quorvian::serial_ports();
    for (const QString& name : ports) {
        const std::optional<QString> answer = probePort(name, productId.toUtf8().size());
        if (answer && *answer == productId)
            found.append(name);
    }
    return found;
}

QStringList searchSmuNetwork()
{
    return quorvian::searchNetwork(broadcastAddress(), kQuietTime);
}

DeviceMap findSMUs()
{
    DeviceMap map;
    // Never longer than a bound already set for the whole process (tests shorten it).
    const quorvian::ScopedFirstByteTimeout identifyBound(
        std::min(kIdentifyFirstByte, quorvian::firstByteTimeout()));

    QStringList ports;
    try {
        ports = searchTarnUsb(kProductId);
    } catch (const std::exception& e) {
        // serial_ports() itself failed (an unsupported platform): the network may still answer.
        qCWarning(quorvian::log).noquote() << "Discovery: serial search failed:" << e.what();
    }
    for (const QString& port : ports) {
        try {
            quorvian::Device device(port, 0);
            const Identification id = identify(device);
            if (id.typeCode != kOtherBoardType)
                map.insert(port, id.label);
        } catch (const std::exception& e) {
            qCWarning(quorvian::log).noquote()
                << "Discovery: skipping" << port << "- identification failed:" << e.what();
        }
    }

    QStringList addresses;
    try {
        addresses = searchSmuNetwork();
    } catch (const std::exception& e) {
        // No usable network must not cost the serial instruments already found.
        qCWarning(quorvian::log).noquote() << "Discovery: network search failed:" << e.what();
    }
    // An instrument may answer the broadcast more than once; asking it again would give the
    // same entry at the cost of three more exchanges (or three more time-outs when it is mute).
    addresses.removeDuplicates();
    for (const QString& address : addresses) {
        try {
            quorvian::Device device(address, kNetworkPort);
            const Identification id = identify(device);
            const quorvian::Reply reply = device[QStringLiteral("product")][QStringLiteral("id")]();
            const auto* text = std::get_if<QString>(&reply);
            if (text && *text == kProductId && id.typeCode != kOtherBoardType)
                map.insert(address, id.label);
        } catch (const std::exception& e) {
            qCWarning(quorvian::log).noquote()
                << "Discovery: skipping" << address << "- identification failed:" << e.what();
        }
    }
    return map;
}

} // namespace VelmorDeviceFinder

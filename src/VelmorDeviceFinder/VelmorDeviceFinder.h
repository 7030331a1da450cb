#pragma once
// Instrument discovery: the "product id" probe of every serial port, the UDP "quor" broadcast,
// and the identification of every instrument found. Runs on the calling thread (the GUI thread
// in the program) and blocks it until done; never while an instrument is connected.
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace VelmorDeviceFinder
{

// Insertion-ordered map address -> board label ("Q1234"). An address inserted again keeps its
// first place and takes the new label. Iterates as QPair<address, label> in insertion order.
class DeviceMap
{
public:
    using Entry = QPair<QString, QString>;

    void insert(const QString& address, const QString& label);
    bool contains(const QString& address) const { return indexOf(address) >= 0; }
    QString value(const QString& address) const; // empty when absent
    QStringList keys() const;
    int size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QVector<Entry>& entries() const { return m_entries; }
    QVector<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QVector<Entry>::const_iterator end() const { return m_entries.cend(); }
    bool operator==(const DeviceMap& other) const { return m_entries == other.m_entries; }

private:
    int indexOf(const QString& address) const;
    QVector<Entry> m_entries;
};

// The product id the instrument returns to "product id"; the probe reads exactly its length.
inline const QString kProductId = QStringLiteral("Q-410");

// Where the "quor" probe goes: VELMOR_DISCOVERY_ADDRESS when set and not empty, otherwise the
// limited broadcast "255.255.255.255".
QString broadcastAddress();

// Serial ports (in serial_ports() order) whose device answers "product id" with `productId`.
// A port that cannot be opened, times out on the write or answers undecodable bytes is skipped
// with a warning on the "Quorvian" logger.
QStringList searchTarnUsb(const QString& productId = kProductId);

// IPv4 addresses that answered the broadcast, in order of arrival, repeats included.
// Throws quorvian::LinkError when the socket cannot be bound or the probe cannot be sent.
QStringList searchSmuNetwork();

// Serial instruments first, then network ones; boards of type code 67 and network answers
// whose "product id" is not "Q-410" are left out. A port or instrument that fails while it is
// probed or identified (and a network search that cannot run at all) is skipped with a warning;
// the others are still returned. Identification waits at most 1 s for the TCP connection and
// for the first byte of each reply, so a device that never answers, or answers the broadcast
// but never completes a connection, costs about a second; an address that answers the
// broadcast more than once is identified once.
DeviceMap findSMUs();

} // namespace VelmorDeviceFinder

#pragma once
// The UDP "quor" search, on the calling thread. Device::discover and the finder's
// searchSmuNetwork both use it, which is why it lives in this library and not the finder's.
#include <QString>
#include <QStringList>

namespace quorvian
{

// UDP search: sends "quor" to broadcast:8889 from a random port in [6000, 50000) and collects
// the senders' IPv4 addresses until `quiet` seconds pass without a datagram (repeats kept).
// VELMOR_DISCOVERY_PORT overrides 8889; VELMOR_DISCOVERY_ADDRESS, when set, replaces the
// limited broadcast 255.255.255.255 (tests keep the probe on loopback). Throws SocketError.
QStringList searchNetwork(const QString& broadcast, double quiet = 0.1);

} // namespace quorvian

/*
 * Builds the four-entry channel table once, as a function-local static, and looks channels up in
 * it by identifier; the returned pointers point into that static, so they stay valid while the
 * program runs.
 */
#include "instrument/Channels.h"

namespace channels
{

const QVector<Channel>& table()
{
    static const QVector<Channel> entries{
        {kSmu1, Kind::SMU, QStringLiteral("SMU 1"), kSmu1Volts, kSmu1Amps, false},
        {kSmu2, Kind::SMU, QStringLiteral("SMU 2"), kSmu2Volts, kSmu2Amps, true},
        {kVsense1, Kind::Vsense, QStringLiteral("Vsense 1"), kVsense1Volts, QString(), false},
        {kVsense2, Kind::Vsense, QStringLiteral("Vsense 2"), kVsense2Volts, QString(), true},
    };
    return entries;
}

const Channel* find(const QString& id)
{
    // A linear scan returns the first entry whose id matches; an unknown id, "all" among them,
    // gives nullptr.
    for (const Channel& c : table())
        if (c.id == id)
            return &c;
    return nullptr;
}

} // namespace channels

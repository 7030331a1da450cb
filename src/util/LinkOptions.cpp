/*
 * Reads and writes the reconnect flag and its minutes in the default QSettings store, reading
 * through storedSetting so damaged values fall back, and reconnectBound combines the two into what
 * the loop takes.
 */
#include "util/LinkOptions.h"

#include "util/StoredSetting.h"

#include <QSettings>

#include <algorithm>

namespace util
{
namespace
{
const QString kReconnectKey = QStringLiteral("link/reconnect");
const QString kMinutesKey = QStringLiteral("link/reconnectMinutes");
constexpr int kDefaultMinutes = 10;
constexpr int kMostMinutes = 24 * 60;
} // namespace

bool reconnectOption()
{
    const QSettings s;
    return storedSetting(s, kReconnectKey, false).toBool();
}

void setReconnectOption(bool on)
{
    QSettings s;
    s.setValue(kReconnectKey, on);
}

int reconnectMinutesOption()
{
    const QSettings s;
    bool ok = false;
    const int minutes = storedSetting(s, kMinutesKey, kDefaultMinutes).toInt(&ok);
    // A stored 0 reads as 1 and 5000 as 1440, while text that is not a number reads as 10.
    return ok ? std::clamp(minutes, 1, kMostMinutes) : kDefaultMinutes;
}

void setReconnectMinutesOption(int minutes)
{
    QSettings s;
    s.setValue(kMinutesKey, std::clamp(minutes, 1, kMostMinutes));
}

std::chrono::milliseconds reconnectBound()
{
    if (!reconnectOption())
        return std::chrono::milliseconds::zero();
    // With 10 minutes stored this gives 600000 ms.
    return std::chrono::minutes(reconnectMinutesOption());
}

} // namespace util

/*
 * Reads and writes the file-writing choices in QSettings, each under a fixed key, opening a fresh
 * QSettings per call. Getters fall back to their defaults through storedSetting. Rotation bounds
 * are stored clamped at 0 and read back so that anything not a positive whole number counts as
 * off, then combined into RotationBounds.
 */
#include "util/FileOptions.h"

#include "util/StoredSetting.h"

#include <QSettings>

#include <algorithm>

namespace util
{
namespace
{
const QString kTimeStampsKey = QStringLiteral("files/timeStamps");
const QString kMetadataKey = QStringLiteral("files/metadata");
const QString kPlotTimeKey = QStringLiteral("files/plotTime");
const QString kRotateHoursKey = QStringLiteral("files/streamRotateHours");
const QString kRotateMegabytesKey = QStringLiteral("files/streamRotateMB");

// A stored bound that is not a whole number of at least 0 is off.
int storedBound(const QString& key)
{
    const QSettings s;
    bool ok = false;
    const int value = storedSetting(s, key, 0).toInt(&ok);
    // A stored text such as "abc" fails toInt and a stored -3 is not above 0, so both read as 0,
    // off.
    return ok && value > 0 ? value : 0;
}
const QString kIso = QStringLiteral("iso8601");
const QString kClock = QStringLiteral("clock");
} // namespace

TimeStamps timeStampOption()
{
    const QSettings s;
    // Only the exact text "iso8601" selects ISO 8601; any other stored value gives the clock form.
    return storedSetting(s, kTimeStampsKey).toString() == kIso ? TimeStamps::Iso8601
                                                               : TimeStamps::Clock;
}

void setTimeStampOption(TimeStamps option)
{
    QSettings s;
    s.setValue(kTimeStampsKey, option == TimeStamps::Iso8601 ? kIso : kClock);
}

bool metadataOption()
{
    const QSettings s;
    return storedSetting(s, kMetadataKey, true).toBool();
}

void setMetadataOption(bool on)
{
    QSettings s;
    s.setValue(kMetadataKey, on);
}

bool plotTimeOption()
{
    const QSettings s;
    return storedSetting(s, kPlotTimeKey, false).toBool();
}

void setPlotTimeOption(bool on)
{
    QSettings s;
    s.setValue(kPlotTimeKey, on);
}

int streamRotateHoursOption()
{
    return storedBound(kRotateHoursKey);
}

void setStreamRotateHoursOption(int hours)
{
    QSettings s;
    // A negative request is stored as 0, which reads back as off.
    s.setValue(kRotateHoursKey, std::max(0, hours));
}

int streamRotateMegabytesOption()
{
    return storedBound(kRotateMegabytesKey);
}

void setStreamRotateMegabytesOption(int megabytes)
{
    QSettings s;
    s.setValue(kRotateMegabytesKey, std::max(0, megabytes));
}

RotationBounds streamRotationOption()
{
    RotationBounds bounds;
    bounds.age = std::chrono::hours(streamRotateHoursOption());
    // Widened to qint64 before multiplying: 3000 MB is 3,000,000,000 bytes, beyond a 32-bit int.
    bounds.bytes = qint64(streamRotateMegabytesOption()) * 1000000;
    return bounds;
}

} // namespace util

#include "util/FileOptions.h"

#include "util/StoredSetting.h"

#include <QSettings>

namespace util
{
namespace
{
const QString kTimeStampsKey = QStringLiteral("files/timeStamps");
const QString kMetadataKey = QStringLiteral("files/metadata");
const QString kPlotTimeKey = QStringLiteral("files/plotTime");
const QString kIso = QStringLiteral("iso8601");
const QString kClock = QStringLiteral("clock");
} // namespace

TimeStamps timeStampOption()
{
    const QSettings s;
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

} // namespace util

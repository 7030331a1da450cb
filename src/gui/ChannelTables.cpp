#include "ChannelTables.h"

namespace
{
const QString kMicro = QString(QChar(0x03BC)); // Greek mu, as the instrument's range names
} // namespace

QStringList newVersionRangeItems()
{
    return {QStringLiteral("200 mA"), QStringLiteral("20 mA"),
            QStringLiteral("2000 ") + kMicro + 'A', QStringLiteral("200 ") + kMicro + 'A',
            QStringLiteral("20 ") + kMicro + 'A'};
}

QStringList oldVersionRangeItems()
{
    QStringList items = newVersionRangeItems();
    items[0] = QStringLiteral("150 mA");
    return items;
}

QStringList osrItems()
{
    QStringList items;
    for (int code = 1; code <= 9; ++code)
        items << QString::number(1 << (code + 6));
    return items;
}

std::optional<CurrentLimitScale> currentLimitScale(int rangeIndex)
{
    switch (rangeIndex) {
    case 1:
    case 4:
        return CurrentLimitScale{0.001, 225.0, 3, 1.0, 225.0};
    case 2:
    case 5:
        return CurrentLimitScale{0.0001, 22.0, 4, 0.1, 21.0};
    case 3:
        return CurrentLimitScale{0.00001, 2.2, 5, 0.01, 2.1};
    default:
        return std::nullopt;
    }
}

double currentLimitUnitFactor(int rangeIndex)
{
    return (rangeIndex >= 1 && rangeIndex <= 3) ? 0.001 : 0.000001;
}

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

/*
 * Turns the instrument's numbered settings into names and counts. Range indices map to current
 * names, and only range 1 depends on the firmware. OSR codes map to sample counts through
 * samplesForCode. The lists walk the first-to-last constants, so item n - 1 always belongs to
 * index n.
 */
#include "instrument/Tables.h"

namespace instrument
{

QString rangeName(int rangeIndex, bool newFirmware)
{
    // The micro sign is built from its code point, so the source file's encoding cannot change it;
    // it is built once.
    static const QString microamps = QString(QChar(0x03BC)) + QLatin1Char('A');
    switch (rangeIndex) {
    case 1:
        // Range 1 is the only name that depends on the firmware.
        return newFirmware ? QStringLiteral("200 mA") : QStringLiteral("150 mA");
    case 2:
        return QStringLiteral("20 mA");
    case 3:
        return QStringLiteral("2000 ") + microamps;
    case 4:
        return QStringLiteral("200 ") + microamps;
    case 5:
        return QStringLiteral("20 ") + microamps;
    default:
        return QString();
    }
}

QStringList rangeNames(bool newFirmware)
{
    QStringList names;
    for (int range = kFirstRange; range <= kLastRange; ++range)
        names << rangeName(range, newFirmware);
    return names;
}

std::optional<int> codeForSamples(int samples)
{
    // Linear search over the nine codes: 4096 returns 6, 100 returns nothing.
    for (int code = kFirstOsrCode; code <= kLastOsrCode; ++code)
        if (samples == samplesForCode(code))
            return code;
    return std::nullopt;
}

QStringList samplesItems()
{
    QStringList items;
    for (int code = kFirstOsrCode; code <= kLastOsrCode; ++code)
        items << QString::number(samplesForCode(code));
    return items;
}

} // namespace instrument

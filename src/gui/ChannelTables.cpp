/*
 * Returns the channel box item lists straight from the instrument's tables, unchanged.
 */
#include "gui/ChannelTables.h"

QStringList newVersionRangeItems()
{
    return instrument::rangeNames(true);
}

QStringList oldVersionRangeItems()
{
    return instrument::rangeNames(false);
}

QStringList osrItems()
{
    return instrument::samplesItems();
}

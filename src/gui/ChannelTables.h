#pragma once
// The item lists of an SMU channel's boxes: the current-range names of old and new firmware and
// the samples-per-point items, as the instrument's tables spell them. Any thread.
#include "instrument/ChannelLimits.h" // the current-limit scale and unit per range
#include "instrument/Tables.h"

#include <QStringList>

// Current-range item texts; item n - 1 is range index n. "μ" is U+03BC.
QStringList newVersionRangeItems(); // firmware 2.4.0 and later: "200 mA", "20 mA", ...
QStringList oldVersionRangeItems(); // before 2.4.0: "150 mA", "20 mA", ...

// Samples-per-point items "128" ... "32768"; the instrument's OSR code is item index + 1.
QStringList osrItems();
constexpr int kDefaultOsrIndex = instrument::kDefaultOsrCode - 1; // "4096", code 6

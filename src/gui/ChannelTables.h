#pragma once
// The tables an SMU channel shares across the program: the current-range item texts of old and
// new firmware, the samples-per-point items and the scale of the current-limit field per range.
// Plain functions, no widgets; any thread.
#include <QStringList>

#include <optional>

// Current-range item texts; item n - 1 is range index n. "μ" is U+03BC.
QStringList newVersionRangeItems(); // firmware 2.4.0 and later: "200 mA", "20 mA", ...
QStringList oldVersionRangeItems(); // before 2.4.0: "150 mA", "20 mA", ...

// Samples-per-point items "128" ... "32768"; the instrument's OSR code is item index + 1.
QStringList osrItems();
constexpr int kDefaultOsrIndex = 5; // "4096", code 6

// Scale of the current-limit field for one range index.
struct CurrentLimitScale {
    double minimum;
    double maximum;
    int decimals;
    double step;
    double value; // the value setCurrentRange puts in
};
// The scale of range index 1..5 (1 and 4 share one, 2 and 5 another); nothing for other indices.
std::optional<CurrentLimitScale> currentLimitScale(int rangeIndex);
// Amperes per unit of the current-limit field: 0.001 (mA) for ranges 1 to 3, 0.000001 (μA)
// otherwise. Range 3 is named "2000 μA" but its limit is entered in mA.
double currentLimitUnitFactor(int rangeIndex);

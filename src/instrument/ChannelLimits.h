#pragma once
// What a user may enter for a channel: the bounds of the front panel's and the IV tab's boxes
// and the scale of the current-limit box per range. The boxes take them from here, and so does
// velmor-cli, so a script cannot send what the program's own boxes would refuse. Plain numbers,
// no widgets; any thread.
#include <optional>

namespace limits
{

struct Bounds {
    double minimum;
    double maximum;
};

// Front panel, per SMU.
constexpr Bounds kSetVoltage{-10.0, 10.0};    // "Set Voltage (V)"
constexpr Bounds kVoltageLimit{0.0, 10.5};    // "Voltage Limit (V)"
constexpr double kDefaultVoltageLimit = 10.5; // the voltage-limit box's value when built

// IV tab.
constexpr Bounds kSweepVoltage{-10.5, 10.5}; // start, end, step and secondary voltage
constexpr Bounds kSettleTime{0.0, 5.0};      // "Voltage Settle Time (s)"

} // namespace limits

// Scale of the current-limit box for one range index, in the box's unit.
struct CurrentLimitScale {
    double minimum;
    double maximum;
    int decimals;
    double step;
    double value; // the value setCurrentRange puts in
};

// The scale of range index 1..5 (1 and 4 share one, 2 and 5 another); nothing for other indices.
constexpr std::optional<CurrentLimitScale> currentLimitScale(int rangeIndex)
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

// Amperes per unit of the current-limit box: 0.001 (mA) up to range 3, 0.000001 (μA) from
// range 4 on. Range 3 is named "2000 μA" but its limit is entered in mA. An index of 0 (a range
// box with no selection) counts as mA, as the box's label shows it.
constexpr double currentLimitUnitFactor(int rangeIndex)
{
    return rangeIndex <= 3 ? 0.001 : 0.000001;
}

// The current-limit box of range 1..5 in amperes: its bounds and the value it takes when the
// range is chosen. These are the decimal numbers the box shows, turned into amperes (the plain
// product carries binary noise: 2.1 mA × 0.001 is 0.0021000000000000003 A).
struct CurrentLimitAmperes {
    limits::Bounds amperes;
    double preset;
};
std::optional<CurrentLimitAmperes> currentLimitAmperes(int rangeIndex);

// The current limit the instrument takes by itself (A): at start and after a range change.
constexpr double kInstrumentCurrentLimit = 0.105;
// The current limit (A) a request sends on range 1..5 when it names none: the instrument's own
// on range 1; elsewhere the value the box takes when that range is chosen (the instrument's
// 0.105 A would be 500 times the full scale of the 200 μA range). Nothing for other indices.
std::optional<double> defaultCurrentLimit(int rangeIndex);

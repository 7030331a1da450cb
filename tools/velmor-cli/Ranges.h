#pragma once
// What the program lets a user enter, so a script cannot send what the front panel and the IV
// tab would refuse. The boxes themselves live in the widget library, which this tool must not
// link; these are the same numbers (SMUDisplay's set-voltage, voltage-limit and current-limit
// boxes, IVSettingsBox's boxes), kept in one place here.
#include <optional>

namespace cli::ranges
{

struct Bounds {
    double minimum;
    double maximum;
};

// Front panel, per SMU.
constexpr Bounds kSetVoltage{-10.0, 10.0}; // "Set Voltage (V)"
constexpr Bounds kVoltageLimit{0.0, 10.5}; // "Voltage Limit (V)"
constexpr double kDefaultVoltageLimit = 10.5;

// The current-limit box for range 1..5, in amperes (the box shows mA for ranges 1 to 3 and μA
// for 4 and 5), and the limit sent when none is given: the instrument's own 0.105 A on range 1,
// elsewhere the value the box takes when that range is chosen; 0.105 A would be 500 times the
// full scale of the 200 μA range.
struct CurrentLimitBounds {
    Bounds amperes;
    double preset;
};
constexpr std::optional<CurrentLimitBounds> currentLimit(int range)
{
    switch (range) {
    case 1:
        return CurrentLimitBounds{{0.000001, 0.225}, 0.105};
    case 2:
        return CurrentLimitBounds{{0.0000001, 0.022}, 0.021};
    case 3:
        return CurrentLimitBounds{{0.00000001, 0.0022}, 0.0021};
    case 4:
        return CurrentLimitBounds{{0.000000001, 0.000225}, 0.000225};
    case 5:
        return CurrentLimitBounds{{0.0000000001, 0.000022}, 0.000021};
    default:
        return std::nullopt;
    }
}

// IV tab.
constexpr Bounds kSweepVoltage{-10.5, 10.5}; // start, end, step and secondary voltage
constexpr Bounds kSettleTime{0.0, 5.0};      // "Voltage Settle Time (s)"
// Below this a sweep is effectively endless (a step of 1e-17 V never leaves its start).
constexpr double kMinimumStep = 0.001;
constexpr int kMaximumPoints = 100000;

} // namespace cli::ranges

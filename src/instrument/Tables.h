#pragma once
// The instrument's numbered settings and their names: the current ranges (named per firmware)
// and the samples-per-point codes. Plain functions; any thread.
#include <QString>
#include <QStringList>

#include <optional>

namespace instrument
{

// Current ranges are numbered 1..5 as the instrument counts them.
constexpr int kFirstRange = 1;
constexpr int kLastRange = 5;

// "200 mA" ... "20 μA" for range 1..5 of the firmware's table (before 2.4.0: "150 mA" first);
// empty for other indices. "μ" is U+03BC, as the instrument names them.
QString rangeName(int rangeIndex, bool newFirmware);
// The five names in range order: item n - 1 is range n.
QStringList rangeNames(bool newFirmware);

// Samples per point: the instrument's OSR code 1..9 stands for 2^(code + 6) samples (128 ..
// 32768).
constexpr int kFirstOsrCode = 1;
constexpr int kLastOsrCode = 9;
constexpr int kDefaultOsrCode = 6; // 4096 samples

// 2^(code + 6): code 6 -> 4096. Only codes 1..9 name a setting of the instrument.
constexpr int samplesForCode(int osrCode)
{
    return 1 << (osrCode + 6);
}
// The code of a sample count; nothing for a count the instrument does not take.
std::optional<int> codeForSamples(int samples);
// "128" ... "32768", in code order: item n - 1 is code n.
QStringList samplesItems();

} // namespace instrument

#pragma once
// The checks of a request before anything is sent: what the program's own boxes would accept,
// so velmor-cli and a Python script refuse the same values. Each returns the refusal's text, or
// nothing when the value is accepted. Any thread.
//
// The two faces word their refusals differently, and scripts may match on either, so each keeps
// its own: velmor-cli names the option ("--voltage: 11 V is outside -10 to 10 V"), the Python
// module the keyword ("voltage 11 V is outside -10 to 10 V").
#include "instrument/ChannelLimits.h"

#include <QString>

#include <optional>

namespace instrument
{

enum class Face { Cli, Python };

// `value` within the bounds; `name` is the option or keyword, `unit` the value's ("V", "s").
std::optional<QString> checkWithin(Face face, const QString& name, double value,
                                   limits::Bounds bounds, const QString& unit);
// A current range 1..5.
std::optional<QString> checkRange(Face face, const QString& name, int range);
// A sample count the instrument takes (128 .. 32768, powers of two).
std::optional<QString> checkSamples(Face face, const QString& name, int samples);
// An OSR code 1..9 (the Python module takes one in place of a sample count).
std::optional<QString> checkOsrCode(const QString& name, int code);
// A current limit (A) within the limit box of `range`; a range outside 1..5 is refused as such.
std::optional<QString> checkCurrentLimit(Face face, const QString& name, double limiti, int range);
// One of the four channel identifiers.
std::optional<QString> checkChannel(Face face, const QString& name, const QString& channel);
// An SMU identifier, the channel an IV sweep steps.
std::optional<QString> checkSource(Face face, const QString& name, const QString& channel);

} // namespace instrument

#pragma once
// The one number-to-text rule shared by the wire (quorvian) and the data files:
// shortest round trip, positional for decimal exponents -4..15 with at least one
// fractional digit ("2.0"), otherwise "1e-05" / "1.5e-07" / "1e+16";
// "0.0", "-0.0", "inf", "-inf", "nan". Never depends on the locale.
#include <QString>

namespace util
{
QString numberText(double value);
} // namespace util

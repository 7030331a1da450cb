#pragma once
// SI-prefix number text for the readouts and the plot axes. Locale-independent.
#include <QString>

// The SI prefix that brings |value| into [1, 1000): its text and the power of ten it stands for.
// Micro is U+00B5. Zero, NaN and infinity take no prefix; magnitudes beyond the prefixes are
// clamped to the outermost ones (y and Y), which suits an axis title; a number's text beyond
// them is siParts' exponent form.
struct SIPrefix {
    QString prefix;
    int exponent = 0; // multiple of 3
    double scale() const;
};
SIPrefix siPrefixFor(double value);

// The two parts of siFormat's text: the scaled number and the prefix it was scaled by. A
// magnitude beyond the prefixes (below 1 y, or 1000 Y and above once rounded to the precision)
// takes no prefix and is written in exponent form: "1e-30", "-2.5e+27". Zero is "0", infinity
// and NaN "inf", "-inf", "nan", all without a prefix.
struct SIParts {
    QString number;
    SIPrefix prefix;
};
SIParts siParts(double value, int precision = 10);

// siParts for a readout of `width` characters: a prefixed number at ten significant digits cut
// to the width (the digits shown are the reading); one in exponent form with as many
// significant digits as fit beside its exponent ("-1.2e-30" in 8), never cut through it.
SIParts siReadoutParts(double value, int width);

// `value` scaled by its SI prefix, written with at most `precision` significant digits and no
// trailing zeros, a space, then the prefix and the unit: siFormat(0.0123456789, 10, "V") is
// "12.3456789 mV", siFormat(0, 10, "V") is "0 V".
QString siFormat(double value, int precision = 10, const QString& unit = {});

// A value as the front panel shows a reading of `precision` digits (siReadoutParts, one more
// character for a minus sign), then padded with zeros to those digits, at most the ten the
// readouts show: the digits say how finely the value was read. With 6 digits 0.6 is
// "600.000 mV", 1.5 "1.50000 V", 0.6499997 "649.999 mV" (cut as the readout cuts it, so a
// steady reading and its mean read alike). Zero is "0 V"; a number in exponent form, infinity
// and NaN are siFormat's.
QString siReadingText(double value, int precision, const QString& unit = {});
// One step of the last digit of siReadingText, in the unit: 1e-6 for "600.000 mV". 0 where the
// text has no such digit (zero, exponent form, infinity, NaN).
double siReadingStep(double value, int precision);

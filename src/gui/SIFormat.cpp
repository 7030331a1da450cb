#include "gui/SIFormat.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kMinExponent = -24;
constexpr int kMaxExponent = 24;
constexpr double kSmallestPrefixed = 1e-24; // 1 y, the literal: pow() need not hit it exactly

QString prefixText(int exponent)
{
    switch (exponent) {
    case -24:
        return QStringLiteral("y");
    case -21:
        return QStringLiteral("z");
    case -18:
        return QStringLiteral("a");
    case -15:
        return QStringLiteral("f");
    case -12:
        return QStringLiteral("p");
    case -9:
        return QStringLiteral("n");
    case -6:
        return QString(QChar(0x00B5)); // micro sign: the data logger keys on it
    case -3:
        return QStringLiteral("m");
    case 3:
        return QStringLiteral("k");
    case 6:
        return QStringLiteral("M");
    case 9:
        return QStringLiteral("G");
    case 12:
        return QStringLiteral("T");
    case 15:
        return QStringLiteral("P");
    case 18:
        return QStringLiteral("E");
    case 21:
        return QStringLiteral("Z");
    case 24:
        return QStringLiteral("Y");
    default:
        return {};
    }
}

SIPrefix makePrefix(int exponent)
{
    SIPrefix p;
    p.exponent = exponent;
    p.prefix = prefixText(exponent);
    return p;
}

// The multiple of three that brings `magnitude` into [1, 1000), not clamped to the prefixes.
int exponentOf(double magnitude)
{
    return static_cast<int>(std::floor(std::log10(magnitude) / 3.0)) * 3;
}

int exponentFor(double magnitude)
{
    return std::clamp(exponentOf(magnitude), kMinExponent, kMaxExponent);
}

// Beyond the prefixes: no prefix, and the number in exponent form without trailing zeros
// ("1e-30", "-2.5e+27"), as the files write such numbers.
SIParts exponentForm(double value, int precision)
{
    const QString text = QString::number(value, 'e', std::max(precision, 1) - 1);
    const int e = text.indexOf(QLatin1Char('e'));
    QString mantissa = text.left(e);
    if (mantissa.contains(QLatin1Char('.'))) {
        while (mantissa.endsWith(QLatin1Char('0')))
            mantissa.chop(1);
        if (mantissa.endsWith(QLatin1Char('.')))
            mantissa.chop(1);
    }
    return {mantissa + text.mid(e), makePrefix(0)};
}

bool inExponentForm(const QString& number)
{
    return number.contains(QLatin1Char('e'));
}
} // namespace

double SIPrefix::scale() const
{
    return std::pow(10.0, exponent);
}

SIPrefix siPrefixFor(double value)
{
    if (value == 0.0 || !std::isfinite(value))
        return makePrefix(0);
    return makePrefix(exponentFor(std::fabs(value)));
}

SIParts siParts(double value, int precision)
{
    if (value == 0.0) // also -0.0, which would otherwise print as "-0"
        return {QStringLiteral("0"), makePrefix(0)};
    if (!std::isfinite(value))
        return {QString::number(value, 'g', precision), makePrefix(0)};
    const int exponent = exponentOf(std::fabs(value));
    if (exponent > kMaxExponent)
        return exponentForm(value, precision);
    // Below the smallest prefix, unless rounding to the precision reaches it (9.9999999999e-25
    // at ten digits is 1 y).
    if (exponent < kMinExponent &&
        std::fabs(QString::number(value, 'g', precision).toDouble()) < kSmallestPrefixed)
        return exponentForm(value, precision);
    SIPrefix p = makePrefix(std::max(exponent, kMinExponent));
    QString number = QString::number(value / p.scale(), 'g', precision);
    // Rounding to the precision can carry into the next power of 1000 (999.99999999996 m), and
    // past the largest prefix into exponent form.
    if (std::fabs(number.toDouble()) >= 1000.0) {
        if (p.exponent == kMaxExponent)
            return exponentForm(value, precision);
        p = makePrefix(p.exponent + 3);
        number = QString::number(value / p.scale(), 'g', precision);
    }
    return {number, p};
}

SIParts siReadoutParts(double value, int width)
{
    SIParts parts = siParts(value, 10);
    if (!inExponentForm(parts.number)) {
        parts.number = parts.number.left(width);
        return parts;
    }
    // Cut, the exponent would go: fewer significant digits instead.
    for (int digits = 9; digits >= 1 && parts.number.size() > width; --digits)
        parts = siParts(value, digits);
    return parts;
}

QString siFormat(double value, int precision, const QString& unit)
{
    const SIParts parts = siParts(value, precision);
    return parts.number + QLatin1Char(' ') + parts.prefix.prefix + unit;
}

namespace
{
constexpr int kReadoutDigits = 10; // siReadoutParts reads at ten significant digits

struct ReadingParts {
    SIParts parts;
    int decimals = -1; // digits after the point; -1: no step (zero, exponent form, inf, NaN)
};

ReadingParts readingParts(double value, int precision)
{
    if (value == 0.0 || !std::isfinite(value))
        return {siParts(value, kReadoutDigits), -1};
    const int digits = std::clamp(precision, 1, kReadoutDigits);
    ReadingParts r{siReadoutParts(value, digits + (value < 0 ? 2 : 1)), -1};
    QString& number = r.parts.number;
    if (inExponentForm(number))
        return r;
    if (number.endsWith(QLatin1Char('.'))) // cut just after the point
        number.chop(1);
    int shown = 0;
    for (const QChar c : number)
        shown += c.isDigit() ? 1 : 0;
    if (shown < digits && !number.contains(QLatin1Char('.')))
        number += QLatin1Char('.');
    for (; shown < digits; ++shown)
        number += QLatin1Char('0');
    const int point = number.indexOf(QLatin1Char('.'));
    r.decimals = point < 0 ? 0 : number.size() - point - 1;
    return r;
}
} // namespace

QString siReadingText(double value, int precision, const QString& unit)
{
    const SIParts parts = readingParts(value, precision).parts;
    return parts.number + QLatin1Char(' ') + parts.prefix.prefix + unit;
}

double siReadingStep(double value, int precision)
{
    const ReadingParts r = readingParts(value, precision);
    if (r.decimals < 0)
        return 0.0;
    return std::pow(10.0, -r.decimals) * r.parts.prefix.scale();
}

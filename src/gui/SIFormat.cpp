#include "SIFormat.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kMinExponent = -24;
constexpr int kMaxExponent = 24;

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

int exponentFor(double magnitude)
{
    const int e = static_cast<int>(std::floor(std::log10(magnitude) / 3.0)) * 3;
    return std::clamp(e, kMinExponent, kMaxExponent);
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
    SIPrefix p = siPrefixFor(value);
    QString number = QString::number(value / p.scale(), 'g', precision);
    // Rounding to the precision can carry into the next power of 1000 (999.99999999996 m).
    if (std::isfinite(value) && p.exponent < kMaxExponent &&
        std::fabs(number.toDouble()) >= 1000.0) {
        p = makePrefix(p.exponent + 3);
        number = QString::number(value / p.scale(), 'g', precision);
    }
    return {number, p};
}

QString siFormat(double value, int precision, const QString& unit)
{
    const SIParts parts = siParts(value, precision);
    return parts.number + QLatin1Char(' ') + parts.prefix.prefix + unit;
}

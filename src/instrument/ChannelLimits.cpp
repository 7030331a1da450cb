#include "instrument/ChannelLimits.h"

#include <QString>

namespace
{
// The table's numbers have at most five significant digits; twelve keep them and drop the
// noise of the product.
double decimalProduct(double boxValue, double factor)
{
    return QString::number(boxValue * factor, 'g', 12).toDouble();
}
} // namespace

std::optional<CurrentLimitAmperes> currentLimitAmperes(int rangeIndex)
{
    const std::optional<CurrentLimitScale> scale = currentLimitScale(rangeIndex);
    if (!scale)
        return std::nullopt;
    const double factor = currentLimitUnitFactor(rangeIndex);
    return CurrentLimitAmperes{
        {decimalProduct(scale->minimum, factor), decimalProduct(scale->maximum, factor)},
        decimalProduct(scale->value, factor)};
}

std::optional<double> defaultCurrentLimit(int rangeIndex)
{
    const std::optional<CurrentLimitAmperes> box = currentLimitAmperes(rangeIndex);
    if (!box)
        return std::nullopt;
    return rangeIndex == 1 ? kInstrumentCurrentLimit : box->preset;
}

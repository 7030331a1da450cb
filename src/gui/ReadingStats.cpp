#include "gui/ReadingStats.h"

#include "gui/SIFormat.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace
{

// The deviation as shown: below one step of the readings' last digit it is rounding, not
// spread, and shows as 0.
double shownSd(const ReadingStats& s, int precision)
{
    const double largest = std::max(std::fabs(s.min), std::fabs(s.max));
    return s.sd < siReadingStep(largest, precision) ? 0.0 : s.sd;
}

// "600.000 mV ± 12.3 µV": the mean with the readings' digits, the spread to three.
QString meanText(const ReadingStats& s, const QString& unit, int precision)
{
    return siReadingText(s.mean, precision, unit) + QStringLiteral(" \u00B1 ") +
           siFormat(shownSd(s, precision), 3, unit);
}
QString quantityTip(const QString& name, const ReadingStats& s, const QString& unit, int precision)
{
    return QCoreApplication::translate("ReadingStats",
                                       "%1: mean %2, standard deviation %3, minimum %4, maximum %5")
        .arg(name, siReadingText(s.mean, precision, unit), siFormat(shownSd(s, precision), 3, unit),
             siReadingText(s.min, precision, unit), siReadingText(s.max, precision, unit));
}
QString countTip(const StatsFormat& format, int count)
{
    const QString since = format.since.isValid()
                              ? format.since.toString(QStringLiteral("HH:mm:ss"))
                              : QCoreApplication::translate("ReadingStats", "it was switched on");
    return QCoreApplication::translate("ReadingStats", "%1, the last %2 readings plotted since %3")
        .arg(format.channel)
        .arg(count)
        .arg(since);
}

} // namespace

std::optional<ReadingStats> readingStats(const QVector<double>& values, int from)
{
    from = std::max(from, 0);
    const int n = values.size() - from;
    if (n <= 0)
        return std::nullopt;
    ReadingStats s;
    s.count = n;
    s.min = s.max = values.at(from);
    // Welford's running mean and sum of squared deviations: each reading moves the mean by its
    // own deviation from it, so a steady reading leaves the mean exactly on it and the spread
    // exactly 0 (a plain sum divided by n is off by rounding: "600 mV ± 3.34 fV"), and a small
    // noise on a large reading is not lost to the squares of the readings.
    double mean = 0.0;
    double squares = 0.0;
    for (int k = from, seen = 1; k < values.size(); ++k, ++seen) {
        const double x = values.at(k);
        const double before = x - mean;
        mean += before / seen;
        squares += before * (x - mean);
        s.min = std::min(s.min, x);
        s.max = std::max(s.max, x);
    }
    s.mean = mean;
    s.sd = n > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
    return s;
}

StatsText smuStatsText(const std::optional<ReadingStats>& volts,
                       const std::optional<ReadingStats>& amperes, const StatsFormat& format)
{
    if (!volts || !amperes)
        return {};
    const int p = format.precision;
    const QString v = QStringLiteral("V"), a = QStringLiteral("A");
    const QString ratio = amperes->mean != 0.0
                              ? siFormat(volts->mean / amperes->mean, 6, QStringLiteral("\u03A9"))
                              : QStringLiteral("-");
    const QString power = siFormat(volts->mean * amperes->mean, 6, QStringLiteral("W"));
    StatsText t;
    t.lines = QStringList{meanText(*volts, v, p), meanText(*amperes, a, p),
                          QStringLiteral("V/I ") + ratio, QStringLiteral("V\u00B7I ") + power};
    t.tip =
        QStringList{
            countTip(format, volts->count),
            quantityTip(QCoreApplication::translate("ReadingStats", "Voltage"), *volts, v, p),
            quantityTip(QCoreApplication::translate("ReadingStats", "Current"), *amperes, a, p),
            QCoreApplication::translate("ReadingStats", "V/I (mean voltage / mean current): ") +
                ratio,
            QCoreApplication::translate("ReadingStats",
                                        "Power (mean voltage \u00D7 mean current): ") +
                power}
            .join(QLatin1Char('\n'));
    return t;
}

StatsText vsenseStatsText(const std::optional<ReadingStats>& volts, const StatsFormat& format)
{
    if (!volts)
        return {};
    const QString v = QStringLiteral("V");
    StatsText t;
    t.lines = QStringList{meanText(*volts, v, format.precision)};
    t.tip = countTip(format, volts->count) + QLatin1Char('\n') +
            quantityTip(QCoreApplication::translate("ReadingStats", "Voltage"), *volts, v,
                        format.precision);
    return t;
}

#include "gui/ReadingStats.h"

#include "gui/SIFormat.h"

#include <algorithm>
#include <cmath>

namespace
{

// "1.50001 V ± 12.3 µV": the mean to the instrument's six digits, the spread to three.
QString meanText(const ReadingStats& s, const QString& unit)
{
    return siFormat(s.mean, 6, unit) + QStringLiteral(" \u00B1 ") + siFormat(s.sd, 3, unit);
}
QString quantityTip(const QString& name, const ReadingStats& s, const QString& unit)
{
    return QStringLiteral("%1: mean %2, standard deviation %3, minimum %4, maximum %5")
        .arg(name, siFormat(s.mean, 6, unit), siFormat(s.sd, 3, unit), siFormat(s.min, 6, unit),
             siFormat(s.max, 6, unit));
}
QString countTip(const QString& channel, int count)
{
    return QStringLiteral("%1, the last %2 readings plotted since it was switched on")
        .arg(channel)
        .arg(count);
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
    double sum = 0.0;
    for (int k = from; k < values.size(); ++k) {
        sum += values.at(k);
        s.min = std::min(s.min, values.at(k));
        s.max = std::max(s.max, values.at(k));
    }
    s.mean = sum / n;
    // Two passes: the squares of the deviations, not of the readings, so a small noise on a
    // large reading (1.5 V +- 1 uV) is not lost to rounding.
    double squares = 0.0;
    for (int k = from; k < values.size(); ++k)
        squares += (values.at(k) - s.mean) * (values.at(k) - s.mean);
    s.sd = n > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
    return s;
}

StatsText smuStatsText(const std::optional<ReadingStats>& volts,
                       const std::optional<ReadingStats>& amperes, const QString& channel)
{
    if (!volts || !amperes)
        return {};
    const QString v = QStringLiteral("V"), a = QStringLiteral("A");
    const QString ratio = amperes->mean != 0.0
                              ? siFormat(volts->mean / amperes->mean, 6, QStringLiteral("\u03A9"))
                              : QStringLiteral("-");
    const QString power = siFormat(volts->mean * amperes->mean, 6, QStringLiteral("W"));
    StatsText t;
    t.lines = QStringList{meanText(*volts, v), meanText(*amperes, a),
                          QStringLiteral("V/I ") + ratio, QStringLiteral("V\u00B7I ") + power};
    t.tip = QStringList{countTip(channel, volts->count),
                        quantityTip(QStringLiteral("Voltage"), *volts, v),
                        quantityTip(QStringLiteral("Current"), *amperes, a),
                        QStringLiteral("V/I (mean voltage / mean current): ") + ratio,
                        QStringLiteral("Power (mean voltage \u00D7 mean current): ") + power}
                .join(QLatin1Char('\n'));
    return t;
}

StatsText vsenseStatsText(const std::optional<ReadingStats>& volts, const QString& channel)
{
    if (!volts)
        return {};
    const QString v = QStringLiteral("V");
    StatsText t;
    t.lines = QStringList{meanText(*volts, v)};
    t.tip = countTip(channel, volts->count) + QLatin1Char('\n') +
            quantityTip(QStringLiteral("Voltage"), *volts, v);
    return t;
}

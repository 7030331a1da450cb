#pragma once
// The live plots' statistics: of the readings plotted since a channel was switched on or its
// statistics were last reset, and the text its legend shows of them. Pure; GUI thread in use.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <utility>

// Mean, standard deviation, minimum and maximum of a run of readings.
struct ReadingStats {
    int count = 0;
    double mean = 0.0;
    double sd = 0.0; // sample standard deviation (divided by n - 1); 0 for a single value
    double min = 0.0;
    double max = 0.0;
};
// Of values[from], values[from + 1], ...; none when that is empty. A run of one value repeated
// has exactly that mean and a deviation of exactly 0.
std::optional<ReadingStats> readingStats(const QVector<double>& values, int from = 0);

// How the legend writes a channel's numbers: its name, the readings' digits (the front panel's
// `precision`) and since when the statistics run (invalid: since the channel was switched on).
struct StatsFormat {
    explicit StatsFormat(QString name, int digits = 6, QDateTime from = {})
        : channel(std::move(name)), precision(digits), since(std::move(from))
    {
    }
    QString channel;
    int precision;
    QDateTime since;
};

// What a legend says of its channel's readings. `lines`, shown beside the legend's rows: for an
// SMU the voltage and the current as mean ± standard deviation, then "V/I" (ohms) and "V·I"
// (watts) of the two means; for a Vsense the voltage. The means, minima and maxima are written
// with the readings' digits (siReadingText); a deviation finer than the readings' last digit
// is 0, for it is no more than rounding. `tip`, the legend's tooltip: the number of readings
// and since when, every quantity's mean, standard deviation, minimum and maximum, and the ratio
// and the power. Both empty for a channel that is off.
struct StatsText {
    QStringList lines;
    QString tip;
};
StatsText smuStatsText(const std::optional<ReadingStats>& volts,
                       const std::optional<ReadingStats>& amperes,
                       const StatsFormat& format = StatsFormat(QStringLiteral("SMU 1")));
StatsText vsenseStatsText(const std::optional<ReadingStats>& volts,
                          const StatsFormat& format = StatsFormat(QStringLiteral("Vsense 1")));

#pragma once
// The live plots' statistics: of the readings plotted since a channel was switched on, and the
// text its legend shows of them. Pure; GUI thread in use.
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Mean, standard deviation, minimum and maximum of a run of readings.
struct ReadingStats {
    int count = 0;
    double mean = 0.0;
    double sd = 0.0; // sample standard deviation (divided by n - 1); 0 for a single value
    double min = 0.0;
    double max = 0.0;
};
// Of values[from], values[from + 1], ...; none when that is empty.
std::optional<ReadingStats> readingStats(const QVector<double>& values, int from = 0);

// What a legend says of its channel's readings. `lines`, shown beside the legend's rows: for an
// SMU the voltage and the current as mean ± standard deviation, then "V/I" (ohms) and "V·I"
// (watts) of the two means; for a Vsense the voltage. `tip`, the legend's tooltip: the number of
// readings and every quantity's mean, standard deviation, minimum and maximum, and the ratio and
// the power. Both empty for a channel that is off.
struct StatsText {
    QStringList lines;
    QString tip;
};
StatsText smuStatsText(const std::optional<ReadingStats>& volts,
                       const std::optional<ReadingStats>& amperes,
                       const QString& channel = QStringLiteral("SMU 1"));
StatsText vsenseStatsText(const std::optional<ReadingStats>& volts,
                          const QString& channel = QStringLiteral("Vsense 1"));

#pragma once
// Parameter extraction from one IV curve: one call per model, a record that becomes the
// metadata's `fit` object, or the reason no fit was made. QtCore only, no state: any thread.
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

namespace analysis
{
enum class FitModel { Linear, Diode, Threshold, SolarCell };

// "Linear", "Diode", "Threshold", "Solar cell": the names shown and written.
QString modelName(FitModel model);
// The command-line words ("linear", "diode", "threshold", "solar") or the shown names, any case.
std::optional<FitModel> parseModel(const QString& text);

struct FitCurve {
    QVector<double> voltage; // V
    QVector<double> current; // A
    // Per point, true when the reading was clipped by the current limit; may be empty.
    QVector<bool> atLimit;
    // The limit in force (A, magnitude); 0 when unknown. A point whose current reaches it
    // (within 0.1 %) counts as at the limit even without a flag.
    double currentLimit = 0.0;
};

enum class ThresholdRegion { Saturation, Linear };

struct FitOptions {
    std::optional<QPair<double, double>> range; // voltage window, either order
    double temperatureK = 300.0;
    ThresholdRegion thresholdRegion = ThresholdRegion::Saturation;
};

struct FitResult {
    FitModel model = FitModel::Linear;
    QString refusal; // empty when the fit was made
    QPair<double, double> rangeV{0.0, 0.0};
    QVector<QPair<QString, double>> parameters; // in the order written
    QVector<QPair<QString, double>> standardErrors;
    std::optional<double> rSquared;
    int pointsUsed = 0;
    int pointsAtLimit = 0;
    double temperatureK = 300.0;

    bool ok() const { return refusal.isEmpty(); }
    double parameter(const QString& key) const;     // NaN when absent
    double standardError(const QString& key) const; // NaN when absent
    // {"model", "range_V", "parameters", "standard_errors", "r_squared", "points_used",
    //  "points_at_limit", "temperature_K"}; a refusal writes no numbers: {"model", "error"}.
    QJsonObject toJson() const;
};

FitResult fitLinear(const FitCurve& curve, const FitOptions& options = {});
FitResult fitDiode(const FitCurve& curve, const FitOptions& options = {});
FitResult fitThreshold(const FitCurve& curve, const FitOptions& options = {});
FitResult fitSolarCell(const FitCurve& curve, const FitOptions& options = {});
FitResult fit(FitModel model, const FitCurve& curve, const FitOptions& options = {});

// kT/q at the temperature, volts.
double thermalVoltage(double temperatureK);
} // namespace analysis

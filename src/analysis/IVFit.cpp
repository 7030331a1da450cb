/*
 * Extracts parameters from one IV curve for four models: a resistor line, a diode, a transistor
 * threshold and a solar cell. Every public fit goes through start(), then select() to keep the
 * finite, unclipped points in the window, sorted by voltage, which also records the counts and the
 * range. It then checks the point count with countRefusal() and either fits or returns refuse().
 * Straight lines come from gsl_fit_linear through fitLine(), and the diode comes from GSL's
 * trust-region nonlinear least squares on V(I). fit() dispatches by model, and the only shared
 * state is the one-time switch of GSL's error handler.
 */
#include "analysis/IVFit.h"

#include <QJsonArray>

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_fit.h>
#include <gsl/gsl_multifit_nlinear.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>

namespace analysis
{
namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kBoltzmann = 1.380649e-23; // J/K
constexpr double kCharge = 1.602176634e-19; // C
// Relative: with a 0.1 A limit, any |I| of at least 0.0999 A counts as clipped.
constexpr double kLimitTolerance = 1e-3;    // a reading this close to the limit was clipped

// GSL's default handler aborts the process on a singular matrix or a bad argument; a fit must
// report instead. Process-wide, so once.
void quietGsl()
{
    // call_once switches the handler exactly once, even when the first fits start on several
    // threads at the same time.
    static std::once_flag once;
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

// Parallel arrays of the kept points in voltage order, plus the count dropped as clipped.
struct Points {
    QVector<double> v;
    QVector<double> i;
    int atLimit = 0;
};

// The finite points in the window, sorted by voltage; those at the limit counted and left out.
Points select(const FitCurve& curve, const FitOptions& options, FitResult& result)
{
    Points p;
    // Only pairs present in both vectors are read; the longer vector's extra entries are ignored.
    const int n = std::min(curve.voltage.size(), curve.current.size());
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    if (options.range) {
        // Either order is accepted: a range of {2, -1} gives lo = -1 and hi = 2, with both ends
        // inclusive.
        lo = std::min(options.range->first, options.range->second);
        hi = std::max(options.range->first, options.range->second);
    }
    QVector<int> order;
    for (int k = 0; k < n; ++k) {
        const double v = curve.voltage[k];
        const double i = curve.current[k];
        // Non-finite or out-of-window points are dropped without being counted in either tally.
        if (!std::isfinite(v) || !std::isfinite(i) || v < lo || v > hi)
            continue;
        // atLimit may be shorter than the curve or empty; indexes past its end count as unflagged.
        const bool flagged = k < curve.atLimit.size() && curve.atLimit[k];
        // A currentLimit of 0 or less disables this test, so only the flags apply.
        const bool reached =
            curve.currentLimit > 0 && std::abs(i) >= curve.currentLimit * (1.0 - kLimitTolerance);
        if (flagged || reached) {
            ++p.atLimit;
            continue;
        }
        order.append(k);
    }
    // Indexes are sorted so each voltage stays paired with its current; a stable sort keeps
    // repeated voltages in acquisition order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return curve.voltage[a] < curve.voltage[b]; });
    for (int k : order) {
        p.v.append(curve.voltage[k]);
        p.i.append(curve.current[k]);
    }
    result.pointsAtLimit = p.atLimit;
    result.pointsUsed = p.v.size();
    // A requested window is reported as given even when the points span less; otherwise the span
    // of kept points is used, and with none it stays {0, 0}.
    if (options.range)
        result.rangeV = {lo, hi};
    else if (!p.v.isEmpty())
        result.rangeV = {p.v.first(), p.v.last()};
    return p;
}

// The refusal for too few points, or an empty text.
QString countRefusal(const FitResult& result, int needed)
{
    // Separates "the limit removed everything" from a plain shortage, which reads, for example,
    // "Too few points for the Linear fit: 2, at least 3 needed."
    if (result.pointsUsed == 0 && result.pointsAtLimit > 0)
        return QStringLiteral("Every point in the range is at the current limit.");
    if (result.pointsUsed < needed)
        return QStringLiteral("Too few points for the %1 fit: %2, at least %3 needed.")
            .arg(modelName(result.model))
            .arg(result.pointsUsed)
            .arg(needed);
    return {};
}

// Each fit starts here so GSL cannot abort before its first call, and so model and temperature are
// set even on a refusal.
FitResult start(FitModel model, const FitOptions& options)
{
    quietGsl();
    FitResult r;
    r.model = model;
    r.temperatureK = options.temperatureK;
    return r;
}

// Counts and range are kept, but all numbers are cleared, so ok() is false and toJson() writes
// only model and error.
FitResult refuse(FitResult r, const QString& why)
{
    r.refusal = why;
    r.parameters.clear();
    r.standardErrors.clear();
    r.rSquared.reset();
    return r;
}

// Defaults to NaN, so a failed fit shows up to callers through std::isfinite checks.
struct Line {
    double c0 = kNaN, c1 = kNaN, cov00 = kNaN, cov01 = kNaN, cov11 = kNaN, sumsq = kNaN;
};

Line fitLine(const double* x, const double* y, int n)
{
    Line l;
    if (gsl_fit_linear(x, 1, y, 1, static_cast<size_t>(n), &l.c0, &l.c1, &l.cov00, &l.cov01,
                       &l.cov11, &l.sumsq) != GSL_SUCCESS)
        return Line{};
    return l;
}

// R² = 1 − SSres/SStot about the mean of y; for y = {1, 2, 3} and sumsq 0.2 it gives 1 − 0.2/2 =
// 0.9. Constant y gives NaN, which toJson() omits.
double rSquared(const double* y, int n, double sumsq)
{
    const double mean = std::accumulate(y, y + n, 0.0) / n;
    double tot = 0;
    for (int k = 0; k < n; ++k)
        tot += (y[k] - mean) * (y[k] - mean);
    return tot > 0 ? 1.0 - sumsq / tot : kNaN;
}

// The diode as voltage from current: V = n Vt ln(1 + I/Is) + I Rs, explicit where I(V) is not;
// ln Is is fitted so the step sizes of the three parameters are alike.
struct DiodeData {
    // Points into fitDiode's local vectors, so it is valid only while that call runs.
    const double* v;
    const double* i;
    size_t n;
    double vt;
};

// Residual per point: model voltage at the measured current minus the measured voltage.
int diodeF(const gsl_vector* x, void* data, gsl_vector* f)
{
    const auto* d = static_cast<const DiodeData*>(data);
    // Parameter 0 is ln Is, so Is stays positive whatever step the solver tries.
    const double is = std::exp(gsl_vector_get(x, 0));
    const double n = gsl_vector_get(x, 1);
    const double rs = gsl_vector_get(x, 2);
    for (size_t k = 0; k < d->n; ++k)
        gsl_vector_set(f, k, n * d->vt * std::log1p(d->i[k] / is) + d->i[k] * rs - d->v[k]);
    return GSL_SUCCESS;
}

// Jacobian of diodeF: since da/d(ln Is) = −a, the ln Is column is −n·Vt·a/(1+a); the other columns
// are Vt·ln(1+a) and I.
int diodeDf(const gsl_vector* x, void* data, gsl_matrix* j)
{
    const auto* d = static_cast<const DiodeData*>(data);
    const double is = std::exp(gsl_vector_get(x, 0));
    const double n = gsl_vector_get(x, 1);
    for (size_t k = 0; k < d->n; ++k) {
        const double a = d->i[k] / is;
        gsl_matrix_set(j, k, 0, -n * d->vt * a / (1.0 + a));
        gsl_matrix_set(j, k, 1, d->vt * std::log1p(a));
        gsl_matrix_set(j, k, 2, d->i[k]);
    }
    return GSL_SUCCESS;
}
} // namespace

QString modelName(FitModel model)
{
    switch (model) {
    case FitModel::Linear:
        return QStringLiteral("Linear");
    case FitModel::Diode:
        return QStringLiteral("Diode");
    case FitModel::Threshold:
        return QStringLiteral("Threshold");
    case FitModel::SolarCell:
        return QStringLiteral("Solar cell");
    }
    // Reached only for a value outside the enum.
    return {};
}

std::optional<FitModel> parseModel(const QString& text)
{
    // Trimmed and lowercased, so " Solar Cell " parses as SolarCell.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("linear"))
        return FitModel::Linear;
    if (t == QLatin1String("diode"))
        return FitModel::Diode;
    if (t == QLatin1String("threshold"))
        return FitModel::Threshold;
    if (t == QLatin1String("solar") || t == QLatin1String("solar cell"))
        return FitModel::SolarCell;
    return std::nullopt;
}

double thermalVoltage(double temperatureK)
{
    // About 0.02585 V at 300 K.
    return kBoltzmann * temperatureK / kCharge;
}

// Linear search returning the first entry with the key.
double FitResult::parameter(const QString& key) const
{
    for (const auto& p : parameters)
        if (p.first == key)
            return p.second;
    return kNaN;
}

double FitResult::standardError(const QString& key) const
{
    for (const auto& p : standardErrors)
        if (p.first == key)
            return p.second;
    return kNaN;
}

QJsonObject FitResult::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("model"), modelName(model));
    if (!ok()) {
        o.insert(QStringLiteral("error"), refusal);
        return o;
    }
    // Written as the array [lo, hi].
    o.insert(QStringLiteral("range_V"), QJsonArray{rangeV.first, rangeV.second});
    // JSON has no NaN or infinity: a value that is not finite is left out, not written as null.
    auto object = [](const QVector<QPair<QString, double>>& values) {
        QJsonObject j;
        for (const auto& p : values)
            if (std::isfinite(p.second))
                j.insert(p.first, p.second);
        return j;
    };
    o.insert(QStringLiteral("parameters"), object(parameters));
    o.insert(QStringLiteral("standard_errors"), object(standardErrors));
    // Left out when unset (solar cell) or not finite (constant data).
    if (rSquared && std::isfinite(*rSquared))
        o.insert(QStringLiteral("r_squared"), *rSquared);
    o.insert(QStringLiteral("points_used"), pointsUsed);
    o.insert(QStringLiteral("points_at_limit"), pointsAtLimit);
    o.insert(QStringLiteral("temperature_K"), temperatureK);
    return o;
}

FitResult fitLinear(const FitCurve& curve, const FitOptions& options)
{
    FitResult r = start(FitModel::Linear, options);
    const Points p = select(curve, options, r);
    // A line needs at least 3 points.
    if (const QString why = countRefusal(r, 3); !why.isEmpty())
        return refuse(r, why);
    const Line l = fitLine(p.v.constData(), p.i.constData(), p.v.size());
    // R = 1/slope, so a zero or non-finite slope has no resistance.
    if (!std::isfinite(l.c1) || l.c1 == 0.0)
        return refuse(r, QStringLiteral("The current does not change with the voltage."));
    // I = V/R + offset; R = 1/slope, its error carried through the derivative.
    const double resistance = 1.0 / l.c1;
    r.parameters = {{QStringLiteral("resistance_ohm"), resistance},
                    {QStringLiteral("offset_A"), l.c0}};
    // dR/dc1 = −1/c1², so a slope of 0.001 ± 1e-5 S gives 1000 ± 10 Ω.
    r.standardErrors = {{QStringLiteral("resistance_ohm"), std::sqrt(l.cov11) / (l.c1 * l.c1)},
                        {QStringLiteral("offset_A"), std::sqrt(l.cov00)}};
    // R² is in current, the variable this line fitted.
    r.rSquared = rSquared(p.i.constData(), p.i.size(), l.sumsq);
    return r;
}

FitResult fitDiode(const FitCurve& curve, const FitOptions& options)
{
    FitResult r = start(FitModel::Diode, options);
    // !(T > 0) also rejects NaN; isfinite rejects infinity.
    if (!(options.temperatureK > 0) || !std::isfinite(options.temperatureK))
        return refuse(r, QStringLiteral("The temperature must be above 0 K."));
    Points all = select(curve, options, r);
    if (const QString why = countRefusal(r, 5); !why.isEmpty())
        return refuse(r, why);
    // Only forward bias carries the exponential; the rest is left out of the fit.
    QVector<double> v, i;
    for (int k = 0; k < all.v.size(); ++k)
        if (all.v[k] > 0 && all.i[k] > 0) {
            v.append(all.v[k]);
            i.append(all.i[k]);
        }
    // pointsUsed now counts only forward points, not everything select() kept.
    r.pointsUsed = v.size();
    if (v.size() < 5)
        return refuse(r, QStringLiteral("Too few points with forward current (positive current at "
                                        "positive voltage) for the Diode fit: %1, at least 5 "
                                        "needed.")
                             .arg(v.size()));
    const double vt = thermalVoltage(options.temperatureK);

    // Start: ln I against V over the lower half, where the series resistance hardly shows.
    QVector<double> lnI(v.size());
    for (int k = 0; k < v.size(); ++k)
        lnI[k] = std::log(i[k]);
    // Points are sorted by voltage, so this takes the lowest half but never fewer than 3: 12
    // points use 6, 5 points use 3.
    const int low = std::max(3, v.size() / 2);
    const Line start = fitLine(v.constData(), lnI.constData(), low);
    // ln I = ln Is + V/(n·Vt) needs a rising slope.
    if (!std::isfinite(start.c1) || start.c1 <= 0)
        return refuse(r, QStringLiteral("The current does not rise with the voltage: not a diode "
                                        "in forward bias."));
    // For example, a slope of 38.7 /V at 300 K gives n = 1/(38.7 × 0.02585) ≈ 1.0; the intercept
    // is ln Is.
    double n0 = 1.0 / (start.c1 * vt);
    double lnIs0 = start.c0;
    // Rs is started from the highest-current point as the voltage left after the diode drop,
    // divided by the current, and clamped at 0.
    const double rs0 =
        std::max(0.0, (v.last() - n0 * vt * std::log1p(i.last() / std::exp(lnIs0))) / i.last());

    DiodeData data{v.constData(), i.constData(), static_cast<size_t>(v.size()), vt};
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = diodeF;
    fdf.df = diodeDf;
    // No second directional derivative is supplied.
    fdf.fvv = nullptr;
    // n ≥ 5 residuals for 3 parameters, so the n − 3 below stays positive.
    fdf.n = data.n;
    fdf.p = 3;
    fdf.params = &data;
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    gsl_multifit_nlinear_workspace* w =
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, data.n, 3);
    // Allocation failure becomes a refusal, not a crash.
    if (!w)
        return refuse(r, QStringLiteral("Out of memory for the Diode fit."));
    double x0[3] = {lnIs0, n0, rs0};
    gsl_vector_view x = gsl_vector_view_array(x0, 3);
    gsl_multifit_nlinear_init(&x.vector, &fdf, w);
    int info = 0;
    // At most 500 iterations with xtol and gtol of 1e-12 and ftol 0, no callback; the status
    // decides convergence.
    const int status =
        gsl_multifit_nlinear_driver(500, 1e-12, 1e-12, 0.0, nullptr, nullptr, &info, w);
    // Read before the workspace is freed; whether to refuse is decided only after cleanup, so both
    // paths free it.
    const gsl_vector* sol = gsl_multifit_nlinear_position(w);
    const double lnIs = gsl_vector_get(sol, 0);
    const double n = gsl_vector_get(sol, 1);
    const double rs = gsl_vector_get(sol, 2);
    double chisq = 0;
    // chisq is the sum of squared voltage residuals.
    gsl_blas_ddot(gsl_multifit_nlinear_residual(w), gsl_multifit_nlinear_residual(w), &chisq);
    gsl_matrix* covar = gsl_matrix_alloc(3, 3);
    // (JᵀJ)⁻¹ at the solution, with epsrel 0.
    gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w), 0.0, covar);
    // Covariance scaled by the residual variance: the points carry no weights of their own.
    const double s2 = chisq / static_cast<double>(data.n - 3);
    const double seLnIs = std::sqrt(s2 * gsl_matrix_get(covar, 0, 0));
    const double seN = std::sqrt(s2 * gsl_matrix_get(covar, 1, 1));
    const double seRs = std::sqrt(s2 * gsl_matrix_get(covar, 2, 2));
    gsl_matrix_free(covar);
    gsl_multifit_nlinear_free(w);
    // A non-positive ideality is refused along with divergence and non-finite values.
    if (status != GSL_SUCCESS || !std::isfinite(lnIs) || !std::isfinite(n) || !std::isfinite(rs) ||
        n <= 0)
        return refuse(r, QStringLiteral("The Diode fit did not converge."));
    const double is = std::exp(lnIs);
    r.parameters = {{QStringLiteral("saturation_current_A"), is},
                    {QStringLiteral("ideality"), n},
                    {QStringLiteral("series_resistance_ohm"), rs}};
    // dIs = Is · d(ln Is), first order.
    r.standardErrors = {{QStringLiteral("saturation_current_A"), is * seLnIs},
                        {QStringLiteral("ideality"), seN},
                        {QStringLiteral("series_resistance_ohm"), seRs}};
    // In the voltage the fit minimised.
    r.rSquared = rSquared(v.constData(), v.size(), chisq);
    return r;
}

FitResult fitThreshold(const FitCurve& curve, const FitOptions& options)
{
    FitResult r = start(FitModel::Threshold, options);
    const Points p = select(curve, options, r);
    // Five points are the minimum and also the width of each sliding line.
    constexpr int kWindow = 5;
    if (const QString why = countRefusal(r, kWindow); !why.isEmpty())
        return refuse(r, why);
    // Saturation uses √|I|, which is linear in gate voltage there; the linear region uses |I|
    // itself.
    const bool saturation = options.thresholdRegion == ThresholdRegion::Saturation;
    // |I| so p-type devices, whose current falls below zero, extract alike.
    QVector<double> y(p.i.size());
    for (int k = 0; k < y.size(); ++k)
        y[k] = saturation ? std::sqrt(std::abs(p.i[k])) : std::abs(p.i[k]);
    // The steepest stretch: a line through kWindow neighbours, not a two-point difference, so
    // one noisy reading does not set the threshold.
    Line best;
    int bestAt = -1;
    // Slides over the sorted points: 8 points give windows starting at 0 through 3.
    for (int k = 0; k + kWindow <= y.size(); ++k) {
        const Line l = fitLine(p.v.constData() + k, y.constData() + k, kWindow);
        // A strict > keeps the earliest window when slopes tie.
        if (std::isfinite(l.c1) && (bestAt < 0 || std::abs(l.c1) > std::abs(best.c1))) {
            best = l;
            bestAt = k;
        }
    }
    if (bestAt < 0 || best.c1 == 0.0)
        return refuse(r, QStringLiteral("The current does not change with the gate voltage."));
    // The x-intercept of y = c0 + c1·V: c0 = −0.02 and c1 = 0.01 give 2 V.
    const double vth = -best.c0 / best.c1;
    // Var(-c0/c1) to first order.
    const double a = best.c1, b = best.c0;
    const double var = best.cov00 / (a * a) + b * b * best.cov11 / (a * a * a * a) -
                       2 * b * best.cov01 / (a * a * a);
    // The on/off ratio is max |I| over the smallest non-zero |I|; all-zero current gives NaN,
    // which toJson() omits.
    double maxI = 0, minI = std::numeric_limits<double>::infinity();
    for (double i : p.i) {
        maxI = std::max(maxI, std::abs(i));
        if (i != 0)
            minI = std::min(minI, std::abs(i));
    }
    r.parameters = {
        {QStringLiteral("threshold_voltage_V"), vth},
        {QStringLiteral("on_off_ratio"), std::isfinite(minI) ? maxI / minI : kNaN},
        {saturation ? QStringLiteral("sqrt_current_slope") : QStringLiteral("transconductance_S"),
         a}};
    r.standardErrors = {
        {QStringLiteral("threshold_voltage_V"), std::sqrt(std::max(0.0, var))},
        {saturation ? QStringLiteral("sqrt_current_slope") : QStringLiteral("transconductance_S"),
         std::sqrt(best.cov11)}};
    // R² only over the chosen window.
    r.rSquared = rSquared(y.constData() + bestAt, kWindow, best.sumsq);
    return r;
}

FitResult fitSolarCell(const FitCurve& curve, const FitOptions& options)
{
    FitResult r = start(FitModel::SolarCell, options);
    const Points p = select(curve, options, r);
    // Four points are needed for the two local lines.
    constexpr int kLocal = 4; // points of the local lines at the two crossings
    if (const QString why = countRefusal(r, kLocal); !why.isEmpty())
        return refuse(r, why);
    const int n = p.v.size();
    // Voc: where the current changes sign; the generating side is where V*I < 0.
    int cross = -1;
    // The first adjacent pair with opposite, non-zero signs; cross indexes the first point of the
    // pair.
    for (int k = 0; k + 1 < n; ++k)
        if ((p.i[k] < 0) != (p.i[k + 1] < 0) && p.i[k] != 0 && p.i[k + 1] != 0) {
            cross = k;
            break;
        }
    // Otherwise an exact zero is used, clamped to n − 2 so it still starts a pair.
    if (cross < 0)
        for (int k = 0; k < n; ++k)
            if (p.i[k] == 0) {
                cross = std::min(k, n - 2);
                break;
            }
    if (cross < 0)
        return refuse(r, QStringLiteral("The curve does not cross zero current: no power is "
                                        "generated."));
    // Generated power is −V·I; atMax stays −1 when V·I ≥ 0 at every point.
    double pmax = 0;
    int atMax = -1;
    for (int k = 0; k < n; ++k)
        if (-p.v[k] * p.i[k] > pmax) {
            pmax = -p.v[k] * p.i[k];
            atMax = k;
        }
    if (atMax < 0)
        return refuse(r, QStringLiteral("The curve generates no power: voltage and current have "
                                        "the same sign at every point."));
    // Isc is read at V = 0, so the voltage span must include zero.
    if (!(p.v.first() <= 0 && p.v.last() >= 0))
        return refuse(r, QStringLiteral("The curve does not reach zero volts: no short-circuit "
                                        "current."));
    // The window of 4 runs k−1..k+2, clamped to [0, n−4]: with n = 10, k = 5 starts at 4 and k = 9
    // starts at 6.
    auto localStart = [&](int k) { return std::clamp(k - kLocal / 2 + 1, 0, n - kLocal); };
    // Voc from V against I near the crossing, where I(V) is steep but V(I) is not.
    const int s = localStart(cross);
    // V against I: the intercept c0 is the voltage at I = 0.
    const Line voc = fitLine(p.i.constData() + s, p.v.constData() + s, kLocal);
    // The point nearest 0 V; on ties the first one wins.
    int zero = 0;
    for (int k = 1; k < n; ++k)
        if (std::abs(p.v[k]) < std::abs(p.v[zero]))
            zero = k;
    // Stepping back from a positive nearest point keeps the window straddling 0 V.
    const int z = localStart(p.v[zero] > 0 && zero > 0 ? zero - 1 : zero);
    const Line isc = fitLine(p.v.constData() + z, p.i.constData() + z, kLocal);
    if (!std::isfinite(voc.c0) || !std::isfinite(isc.c0) || isc.c0 == 0 || voc.c0 == 0)
        return refuse(r, QStringLiteral("The open-circuit voltage or short-circuit current could "
                                        "not be found."));
    const double iscA = std::abs(isc.c0);
    // For example, Pmax 0.3 W, Voc 0.6 V and Isc 0.7 A give a fill factor of 0.3/0.42 ≈ 0.71.
    r.parameters = {{QStringLiteral("open_circuit_voltage_V"), voc.c0},
                    {QStringLiteral("short_circuit_current_A"), iscA},
                    {QStringLiteral("max_power_W"), pmax},
                    {QStringLiteral("max_power_voltage_V"), p.v[atMax]},
                    {QStringLiteral("max_power_current_A"), std::abs(p.i[atMax])},
                    {QStringLiteral("fill_factor"), pmax / std::abs(voc.c0 * iscA)}};
    // Errors are given only for the two intercepts, and no R² is set.
    r.standardErrors = {{QStringLiteral("open_circuit_voltage_V"), std::sqrt(voc.cov00)},
                        {QStringLiteral("short_circuit_current_A"), std::sqrt(isc.cov00)}};
    return r;
}

FitResult fit(FitModel model, const FitCurve& curve, const FitOptions& options)
{
    switch (model) {
    case FitModel::Linear:
        return fitLinear(curve, options);
    case FitModel::Diode:
        return fitDiode(curve, options);
    case FitModel::Threshold:
        return fitThreshold(curve, options);
    case FitModel::SolarCell:
        return fitSolarCell(curve, options);
    }
    // An enum value outside the cases falls back to the Linear fit.
    return fitLinear(curve, options);
}
} // namespace analysis

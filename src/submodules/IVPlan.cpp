#include "submodules/IVPlan.h"

#include "util/NumberText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace
{

// Half a microvolt: a decimal this close sets the same microvolt as the planned value.
constexpr double kHalfMicrovolt = 0.5e-6;
// Beyond this a double no longer holds microvolts; such values are left alone.
constexpr double kLargestResolved = 1e9;

// The shortest decimal within half a microvolt, and its decimals.
std::pair<double, int> resolved(double volts)
{
    if (!std::isfinite(volts) || std::fabs(volts) >= kLargestResolved)
        return {volts, 0};
    double scale = 1.0;
    for (int decimals = 0; decimals < kSetPointDecimals; ++decimals, scale *= 10.0) {
        // n / 10^d of two exact integers is the double nearest that decimal.
        const double r = std::round(volts * scale) / scale;
        if (std::fabs(r - volts) <= kHalfMicrovolt)
            return {r + 0.0, decimals}; // + 0.0: -0.0 becomes 0.0
    }
    return {std::round(volts * scale) / scale + 0.0, kSetPointDecimals};
}

// "Step": repeated addition from the start, never start + k * step, so accumulated rounding
// decides whether the end itself is reached (0 to 1 by 0.01 stops at 0.9900000000000007, the
// next sum being past 1). The return leg goes on subtracting from the first value past the end
// minus one step, with rounding of its own (0 to 1 by 0.1 comes back to 2.7755575615628914e-17).
// The sums are resolved to what is sent later, so the count is that of the additions.
// `step` already points from the start to the end.
std::optional<IVSetPoints> stepPoints(double start, double end, double step, bool hysteresis)
{
    // Counted first: a tiny step must not fill the memory before the limit is seen.
    if (std::fabs(end - start) / std::fabs(step) > kMaxSweepPoints)
        return std::nullopt;
    IVSetPoints out;
    const bool rising = step > 0;
    const auto beforeEnd = [&](double v) { return rising ? v <= end : v >= end; };
    const auto beforeStart = [&](double v) { return rising ? v >= start : v <= start; };
    double v = start;
    for (; beforeEnd(v); v += step) {
        if (out.points.size() >= kMaxSweepPoints)
            return std::nullopt;
        out.points.append(v);
    }
    out.forward = out.points.size();
    if (hysteresis)
        for (v -= step; beforeStart(v); v -= step) {
            if (out.points.size() >= 2 * kMaxSweepPoints)
                return std::nullopt;
            out.points.append(v);
        }
    return out;
}

// "Points": the weighted mean (start (n-1-k) + end k) / (n - 1); each point on its own, so no
// error accumulates, and with one division last a point the user can name is the number itself
// (-1 to 1 in 101 points gives -0.82, where start + k (end - start) / (n - 1) gives
// -0.8200000000000001). The end is the end itself.
QVector<double> evenPoints(double start, double end, int n)
{
    QVector<double> points;
    points.reserve(n);
    for (int k = 0; k < n - 1; ++k)
        points.append((start * (n - 1 - k) + end * k) / (n - 1));
    points.append(end);
    return points;
}

// "Log": evenly spaced in log10 |v|, at least `perDecade` per decade, both ends exact.
QVector<double> logPoints(double start, double end, int intervals)
{
    const double sign = start < 0 ? -1.0 : 1.0;
    const double a = std::log10(std::fabs(start));
    const double b = std::log10(std::fabs(end));
    QVector<double> points;
    points.reserve(intervals + 1);
    points.append(start);
    for (int k = 1; k < intervals; ++k)
        points.append(sign * std::pow(10.0, a + k * (b - a) / intervals));
    points.append(end);
    return points;
}

} // namespace

double resolvedVolts(double volts)
{
    return resolved(volts).first;
}

int resolvedDecimals(double volts)
{
    return resolved(volts).second;
}

IVPlan planSweep(const IVSweepSettings& iv)
{
    IVPlan plan;
    const auto reject = [&plan](const QString& message) {
        plan = IVPlan();
        plan.error = message;
        return plan;
    };
    const QString tooMany =
        QStringLiteral("A sweep cannot have more than %1 points.").arg(kMaxSweepPoints);
    const double start = iv.v_start, end = iv.v_end;
    // Ends the instrument cannot tell apart are equal ends.
    const auto sameMicrovolt = [](double a, double b) {
        return resolvedVolts(a) == resolvedVolts(b);
    };

    QVector<double> forward;
    switch (iv.spacing) {
    case IVSweepSettings::Step: {
        // The step is tested first, so it wins also when start and end are equal.
        if (iv.v_inc == 0.0)
            return reject(QStringLiteral("Voltage increment cannot be zero."));
        if (sameMicrovolt(start, end))
            return reject(QStringLiteral("Start and end voltage cannot be equal."));
        double step = iv.v_inc;
        if ((start < end && step < 0) || (start > end && step > 0))
            step = -step;
        const auto points = stepPoints(start, end, step, iv.hysteresis);
        if (!points)
            return reject(tooMany);
        plan.primary = *points;
        break;
    }
    case IVSweepSettings::Points:
        if (iv.points < 2)
            return reject(QStringLiteral("Number of points must be at least 2."));
        if (sameMicrovolt(start, end))
            return reject(QStringLiteral("Start and end voltage cannot be equal."));
        if (iv.points > kMaxSweepPoints)
            return reject(tooMany);
        forward = evenPoints(start, end, iv.points);
        break;
    case IVSweepSettings::Log: {
        if (iv.per_decade < 1)
            return reject(QStringLiteral("Points per decade must be at least 1."));
        if (sameMicrovolt(start, end))
            return reject(QStringLiteral("Start and end voltage cannot be equal."));
        // An end below half a microvolt would be sent as 0.
        if (resolvedVolts(start) == 0.0 || resolvedVolts(end) == 0.0)
            return reject(
                QStringLiteral("Log spacing needs start and end voltages other than zero."));
        if ((start < 0) != (end < 0))
            return reject(
                QStringLiteral("Log spacing needs start and end voltages of the same sign."));
        const double decades = std::fabs(std::log10(std::fabs(end) / std::fabs(start)));
        // A whole number of decades (within rounding) lands on the decade values themselves.
        const double wanted = std::max(1.0, std::ceil(decades * iv.per_decade - 1e-9));
        if (wanted + 1 > kMaxSweepPoints)
            return reject(tooMany);
        forward = logPoints(start, end, int(wanted));
        break;
    }
    default:
        return reject(QStringLiteral("Unknown voltage spacing."));
    }

    if (iv.spacing != IVSweepSettings::Step) {
        // The return leg retraces the forward leg, the turning point measured twice as in
        // "Step".
        plan.primary.points = forward;
        plan.primary.forward = forward.size();
        if (iv.hysteresis)
            for (auto it = forward.crbegin(); it != forward.crend(); ++it)
                plan.primary.points.append(*it);
    }
    if (plan.primary.points.isEmpty())
        return reject(QStringLiteral("The sweep has no set point."));
    // As they go on the wire: 0.3, not 0.30000000000000004; the plan, the engine and the
    // exported values then agree with the instrument's log.
    for (double& v : plan.primary.points)
        v = resolvedVolts(v);
    const double lastForward = plan.primary.points.at(plan.primary.forward - 1);
    if (iv.spacing == IVSweepSettings::Step) {
        if (lastForward != resolvedVolts(end))
            plan.shortEnd = lastForward;
        if (plan.returnLeg() && plan.primary.points.constLast() != resolvedVolts(start))
            plan.shortReturn = plan.primary.points.constLast();
    }

    const double s0 = iv.v_second, s1 = iv.v_second_end;
    if (iv.v_second_step == 0.0) {
        plan.secondary = {resolvedVolts(s0)};
        return plan;
    }
    if (sameMicrovolt(s0, s1))
        return reject(QStringLiteral("Secondary voltage and secondary end cannot be equal."));
    const double spans = std::fabs(s1 - s0) / std::fabs(iv.v_second_step);
    if (!(spans + 1 <= kMaxFamilyCurves)) // also catches a span that is not a number
        return reject(
            QStringLiteral("A family cannot have more than %1 curves.").arg(kMaxFamilyCurves));
    const int intervals = int(std::floor(spans + 1e-9));
    const double step = std::copysign(std::fabs(iv.v_second_step), s1 - s0);
    // Steps that land on the end (within rounding) divide the span exactly, so 0 to 1 by 0.1
    // gives 0.3, not 0.30000000000000004, and ends on the end itself.
    const bool reachesEnd = intervals > 0 && std::fabs(spans - intervals) < 1e-9 * (spans + 1);
    for (int k = 0; k <= intervals; ++k)
        plan.secondary.append(resolvedVolts(k == 0       ? s0
                                            : reachesEnd ? s0 + k * (s1 - s0) / intervals
                                                         : s0 + k * step));
    return plan;
}

QString shortEndNote(const IVPlan& plan)
{
    QStringList notes;
    if (plan.shortEnd)
        notes << QStringLiteral("%1 at %2 V")
                     .arg(plan.returnLeg() ? QStringLiteral("turns") : QStringLiteral("ends"),
                          util::numberText(*plan.shortEnd));
    if (plan.shortReturn)
        notes << QStringLiteral("ends at %1 V").arg(util::numberText(*plan.shortReturn));
    return notes.join(QStringLiteral(", "));
}

int familyNameDecimals(const QVector<double>& secondary)
{
    int decimals = 2;
    for (const double v : secondary)
        decimals = std::max(decimals, resolvedDecimals(v));
    return decimals;
}

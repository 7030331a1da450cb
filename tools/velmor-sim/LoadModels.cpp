#include "LoadModels.h"

#include <algorithm>
#include <cmath>

namespace velmorsim
{

namespace
{
constexpr double kThermalVolts = 0.02585;
} // namespace

SmuReading solveLoad(const Physics& physics, double sourceVolts, double limitAmps)
{
    const double nvt = std::max(physics.diodeN, 1e-3) * kThermalVolts;
    const double is = std::max(physics.diodeIs, 1e-30);
    const double r = std::max(physics.seriesOhms, 0.0);
    auto diode = [&](double vd) { return is * std::expm1(std::min(vd / nvt, 700.0)); };

    // Solve V = Vd + R * I(Vd) by bisection: the left side grows monotonically with Vd, and the
    // root lies between 0 and the source voltage.
    double lo = std::min(sourceVolts, 0.0);
    double hi = std::max(sourceVolts, 0.0);
    for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (mid + r * diode(mid) < sourceVolts)
            lo = mid;
        else
            hi = mid;
    }
    const double vd = 0.5 * (lo + hi);
    SmuReading out;
    out.v = sourceVolts;
    out.i = diode(vd);
    const double limit = std::fabs(limitAmps);
    if (std::fabs(out.i) > limit) {
        // Current limited: the source backs off to the voltage at which the load draws the limit.
        out.compliance = true;
        out.i = std::copysign(limit, out.i);
        const double arg = std::max(out.i / is, -1.0 + 1e-12);
        out.v = nvt * std::log1p(arg) + out.i * r;
    }
    return out;
}

SmuReading solveTransistor(const Physics& physics, double drainVolts, double gateVolts,
                           double limitAmps)
{
    const double over = std::max(gateVolts - physics.transistorVth, 0.0);
    const double vsat = std::max(physics.transistorVsat, 1e-6);
    const double leak = std::max(physics.drainLeakOhms, 1.0);
    const auto drain = [&](double vd) {
        return physics.transistorK * over * over * std::tanh(vd / vsat) + vd / leak;
    };
    SmuReading out;
    out.v = drainVolts;
    out.i = drain(drainVolts);
    const double limit = std::fabs(limitAmps);
    if (std::fabs(out.i) > limit) {
        // Current limited: the drain current grows with the drain voltage, so the source backs
        // off to the voltage at which it is the limit, found by bisection.
        out.compliance = true;
        out.i = std::copysign(limit, out.i);
        double lo = std::min(drainVolts, 0.0);
        double hi = std::max(drainVolts, 0.0);
        for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
            const double mid = 0.5 * (lo + hi);
            if (drain(mid) < out.i)
                lo = mid;
            else
                hi = mid;
        }
        out.v = 0.5 * (lo + hi);
    }
    return out;
}

} // namespace velmorsim

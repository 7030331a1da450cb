#include "gui/IVPlotTools.h"

#include "gui/SIFormat.h"

#include <cmath>
#include <limits>

IVDrawnPoints ivDrawnPoints(const QVector<double>& voltage, const QVector<double>& current,
                            bool logCurrent)
{
    const int n = std::min(voltage.size(), current.size());
    IVDrawnPoints drawn;
    drawn.voltage.reserve(n);
    drawn.current.reserve(n);
    drawn.source.reserve(n);
    for (int k = 0; k < n; ++k) {
        double i = current[k];
        if (logCurrent) {
            if (i == 0.0)
                continue;
            i = std::fabs(i);
        }
        drawn.voltage.append(voltage[k]);
        drawn.current.append(i);
        drawn.source.append(k);
    }
    return drawn;
}

IVCurvePoint nearestCurvePoint(const QVector<QVector<QPointF>>& curves,
                               const QVector<bool>& visible, const QPointF& at)
{
    IVCurvePoint best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int c = 0; c < curves.size(); ++c) {
        if (c >= visible.size() || !visible[c])
            continue;
        const QVector<QPointF>& points = curves[c];
        for (int p = 0; p < points.size(); ++p) {
            const double dx = points[p].x() - at.x();
            const double dy = points[p].y() - at.y();
            const double d = dx * dx + dy * dy;
            // Strictly nearer only: the earlier curve and point keep a tie. NaN compares false.
            if (d < bestDistance) {
                bestDistance = d;
                best = {c, p};
            }
        }
    }
    return best;
}

QString siTickLabel(double value, const QString& unit)
{
    if (value > 0.0 && std::isfinite(value)) {
        const double e = std::log10(value);
        const double k = std::round(e);
        // Ticks made by repeated multiplication miss the decade by an ulp or two; log10 of the
        // decade itself may land just under it, which would give "1000 pA" for 1 nA.
        if (std::fabs(e - k) < 1e-9 && std::fabs(k) <= 24.0) {
            const int decade = int(k);
            const int prefixExponent = int(std::floor(decade / 3.0)) * 3;
            const SIPrefix prefix = siPrefixFor(1.5 * std::pow(10.0, prefixExponent));
            const QString mantissa =
                QStringLiteral("1") + QString(decade - prefixExponent, QLatin1Char('0'));
            return mantissa + QLatin1Char(' ') + prefix.prefix + unit;
        }
    }
    return siFormat(value, 4, unit);
}

SILogTicker::SILogTicker(const QString& unit) : m_unit(unit)
{
    setLogBase(10.0);
    setSubTickCount(8);
    // Up to ten decades each get their label before decades are skipped.
    setTickCount(10);
}

QString SILogTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    return siTickLabel(tick, m_unit);
}

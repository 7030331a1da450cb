#include "gui/IVPlotTools.h"

#include "gui/SIFormat.h"

#include <algorithm>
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
    constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
    bool gap = false; // a point was left out since the last one drawn
    for (int k = 0; k < n; ++k) {
        const double v = voltage[k];
        const double i = logCurrent ? std::fabs(current[k]) : current[k];
        if (!std::isfinite(v) || !std::isfinite(i) || (logCurrent && i == 0.0)) {
            gap = true;
            continue;
        }
        // One gap point between two runs; none before the first point drawn.
        if (gap && !drawn.source.isEmpty()) {
            drawn.voltage.append(kGap);
            drawn.current.append(kGap);
            drawn.source.append(-1);
        }
        gap = false;
        drawn.voltage.append(v);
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

QSize legendGridSize(const QVector<QSize>& entries, int rows, int rowSpacing, int columnSpacing,
                     const QMargins& margins)
{
    const int n = int(entries.size());
    rows = std::max(1, std::min(rows, n));
    QVector<int> heights(rows, 0);
    QVector<int> widths(n == 0 ? 0 : (n + rows - 1) / rows, 0);
    for (int k = 0; k < n; ++k) {
        heights[k % rows] = std::max(heights[k % rows], entries[k].height());
        widths[k / rows] = std::max(widths[k / rows], entries[k].width());
    }
    int width = margins.left() + margins.right();
    int height = margins.top() + margins.bottom();
    for (int w : widths)
        width += w;
    for (int h : heights)
        height += h;
    if (n > 0) {
        width += (int(widths.size()) - 1) * columnSpacing;
        height += (rows - 1) * rowSpacing;
    }
    return QSize(width, height);
}

LegendFit fitLegend(const LegendContent& content, LegendPlace chosen, const QSize& axes, int inset,
                    int besideWidth, int cornerRows)
{
    const int n = int(content.entries.size());
    int rowHeight = content.more.height();
    for (const QSize& entry : content.entries)
        rowHeight = std::max(rowHeight, entry.height());
    // How many rows a column of `height` pixels takes.
    const auto rowsIn = [&](int height) {
        const int free = height - content.margins.top() - content.margins.bottom();
        return std::max(0, (free + content.rowSpacing) / (rowHeight + content.rowSpacing));
    };
    const auto sizeOf = [&](const QVector<QSize>& entries, int rows) {
        return legendGridSize(entries, rows, content.rowSpacing, content.columnSpacing,
                              content.margins);
    };
    LegendFit fit;
    fit.place = chosen;
    fit.shown = n;
    if (n == 0)
        return fit;

    if (chosen != LegendPlace::Beside) {
        const QSize corner(axes.width() / 2 - inset, axes.height() / 2 - inset);
        fit.rows = std::min(cornerRows, rowsIn(corner.height()));
        if (fit.rows >= 1) {
            const QSize size = sizeOf(content.entries, fit.rows);
            if (size.width() <= corner.width() && size.height() <= corner.height())
                return fit;
        }
    }

    // Beside the axes, in columns as tall as they are.
    fit.place = LegendPlace::Beside;
    fit.rows = std::max(1, rowsIn(axes.height()));
    const auto fits = [&](const QSize& size) {
        return size.width() <= besideWidth && size.height() <= axes.height();
    };
    if (fits(sizeOf(content.entries, fit.rows)))
        return fit;
    // Too wide: whole columns of the first entries, the last row counting the rest, in as many
    // columns as fit; at the least the count alone.
    const auto listing = [&](int shown) {
        QVector<QSize> listed = content.entries.mid(0, shown);
        listed.append(content.more);
        return listed;
    };
    for (int columns = (n + fit.rows - 1) / fit.rows; columns >= 1; --columns) {
        const int shown = std::min(n - 1, columns * fit.rows - 1);
        if (fits(sizeOf(listing(shown), fit.rows))) {
            fit.shown = shown;
            return fit;
        }
    }
    fit.shown = 0;
    fit.visible = fits(sizeOf(listing(0), fit.rows));
    return fit;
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

#include "gui/ThickLine.h"

#include <QLine>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace thickline
{

namespace
{

// The scale of a transform that only translates and scales alike on both axes (a high-DPI
// buffer's); 0 for any other.
double uniformScale(const QTransform& t)
{
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0.0)
        return 0.0;
    return t.m11();
}

} // namespace

bool canDraw(const QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    const QPen& pen = painter.pen();
    return engine && engine->type() == QPaintEngine::Raster &&
           !painter.testRenderHint(QPainter::Antialiasing) &&
           uniformScale(painter.deviceTransform()) > 0.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
           pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern &&
           pen.color().alpha() == 255 && !pen.isCosmetic() && pen.widthF() > 1.0;
}

namespace
{

int roundToInt(double v)
{
    return int(v >= 0 ? v + 0.5 : v - 0.5);
}

// One segment stepped along x (`flip` false) or y (`flip` true; coordinates given swapped).
// Only the ends of a line get a cap: capping the joins too leaves one-pixel spurs where the
// direction changes (antialiasing hides them in Qt's stroke, plain pixels would not).
void segmentRuns(QPoint a, QPoint b, double width, bool flip, bool capA, bool capB,
                 std::vector<QRect>& out)
{
    if (a.x() > b.x()) {
        std::swap(a, b);
        std::swap(capA, capB);
    }
    const int dx = b.x() - a.x();
    const double slope = dx ? double(b.y() - a.y()) / dx : 0.0;
    const int across = std::max(1, roundToInt(width * std::sqrt(1.0 + slope * slope)));
    const int before = across / 2;
    const int cap = int(width / 2);
    const int end = b.x() + (capB ? cap : 0);
    int start = a.x() - (capA ? cap : 0);
    const auto add = [&](int from, int to, int minor) { // major from..to-1
        out.push_back(flip ? QRect(minor - before, from, across, to - from)
                           : QRect(from, minor - before, to - from, across));
    };
    int minor = a.y() + roundToInt(slope * (start - a.x()));
    for (int x = start + 1; x <= end; ++x) {
        const int m = a.y() + roundToInt(slope * (x - a.x()));
        if (m != minor) {
            add(start, x, minor);
            start = x;
            minor = m;
        }
    }
    add(start, end + 1, minor);
}

// Appends to `out` the rectangles covering the polyline through `points` (device pixels) drawn
// `width` pixels wide; segments with an end outside `bounds` go to `outside` instead, for Qt.
void runs(const QVector<QPointF>& points, double width, const QRect& bounds,
          std::vector<QRect>& out, QVector<QLine>& outside)
{
    // NaN fails every comparison: a point with a NaN (or infinite) coordinate is outside, and a
    // segment with such an end is not drawn, which breaks the line there.
    const double left = bounds.left(), top = bounds.top();
    const double right = bounds.right() + 1.0, bottom = bounds.bottom() + 1.0;
    const auto inside = [&](const QPointF& p) {
        return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom;
    };
    const auto finite = [](const QPointF& p) {
        return std::isfinite(p.x()) && std::isfinite(p.y());
    };
    const auto drawn = [&](int i) { // the segment from point i - 1 to point i
        return i >= 1 && i < points.size() && inside(points[i - 1]) && inside(points[i]);
    };
    // Rounded as QCPPainter rounds a line drawn without antialiasing.
    for (int i = 1; i < points.size(); ++i) {
        const QPointF& fa = points[i - 1];
        const QPointF& fb = points[i];
        if (!inside(fa) || !inside(fb)) {
            // Far ends would make a long walk (and overflow); they are rare, Qt clips them.
            if (finite(fa) && finite(fb))
                outside.append(QLineF(fa, fb).toLine());
            continue;
        }
        const QPoint a = fa.toPoint();
        const QPoint b = fb.toPoint();
        const bool capA = !drawn(i - 1);
        const bool capB = !drawn(i + 1);
        if (std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y()))
            segmentRuns(a, b, width, false, capA, capB, out);
        else
            segmentRuns(QPoint(a.y(), a.x()), QPoint(b.y(), b.x()), width, true, capA, capB, out);
    }
}

} // namespace

bool draw(QPainter& painter, const QVector<QPointF>& points)
{
    if (!canDraw(painter))
        return false;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() == QTransform::TxScale) {
        // A scaled buffer (a high-DPI screen's): the runs are laid in its own pixels, as Qt's
        // stroke would be, so the line is as sharp as at scale 1 and as wide as the pen says.
        QVector<QPointF> mapped;
        mapped.reserve(points.size());
        for (const QPointF& p : points)
            mapped.append(std::isnan(p.x()) || std::isnan(p.y()) ? p : toDevice.map(p));
        QPen pen = painter.pen();
        pen.setWidthF(pen.widthF() * uniformScale(toDevice));
        painter.save();
        painter.setWorldTransform(toDevice.inverted() * painter.worldTransform());
        painter.setPen(pen);
        const bool drawn = draw(painter, mapped);
        painter.restore();
        return drawn;
    }
    const QPen pen = painter.pen();
    const double width = pen.widthF();
    // Segments are walked pixel by pixel only inside what can be painted (plus the pen).
    const QRect device(0, 0, painter.device()->width(), painter.device()->height());
    QRect bounds = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() : device;
    bounds = bounds.intersected(painter.deviceTransform().inverted().mapRect(device));
    const int margin = int(std::ceil(width)) + 2;
    bounds.adjust(-margin, -margin, margin, margin);

    std::vector<QRect> filled;
    filled.reserve(size_t(points.size()) * 4);
    QVector<QLine> outside;
    runs(points, width, bounds, filled, outside);

    painter.save();
    // QCustomPlot's buffers carry the obsolete HighQualityAntialiasing hint (0x08), which Qt 5's
    // raster engine takes for antialiasing: the rectangles would go through the polygon filler.
    painter.setRenderHint(QPainter::RenderHint(0x08), false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pen.brush());
    painter.drawRects(filled.data(), int(filled.size()));
    painter.restore();
    if (!outside.isEmpty())
        painter.drawLines(outside);
    return true;
}

} // namespace thickline

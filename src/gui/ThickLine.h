#pragma once
// Drawing of a wide, solid, opaque polyline without antialiasing as filled pixel runs.
//
// Qt's raster engine strokes every segment of a pen wider than one pixel as a polygon of its
// own: about 0.35 us a segment, so the six 3 px live curves of 300 points each cost more than the
// rest of a live-plot redraw together. Filling the runs that the same line covers costs about a
// third of that and looks the same: each segment is stepped along its major axis, covering
// round(width * sqrt(1 + slope^2)) pixels across (the pen's width measured perpendicular to the
// line) and width/2 beyond each end (a square cap).
#include <QLine>
#include <QPointF>
#include <QRect>
#include <QVector>

#include <vector>

class QPainter;

namespace thickline
{

// True when `painter`, as it stands, draws its pen through the fast path: a raster device, no
// antialiasing, no transform beyond a translation, source-over, a solid opaque pen wider than
// one pixel.
bool canDraw(const QPainter& painter);

// Appends to `runs` the rectangles covering the polyline through `points` (device pixels; a point
// with a NaN coordinate breaks the line) drawn `width` pixels wide; segments with an end outside
// `bounds` go to `outside` instead, for the caller to draw another way.
void runs(const QVector<QPointF>& points, double width, const QRect& bounds,
          std::vector<QRect>& runs, QVector<QLine>& outside);

// Draws the polyline with the painter's pen when canDraw(painter); returns false, drawing
// nothing, otherwise. The painter's state is left as it was.
bool draw(QPainter& painter, const QVector<QPointF>& points);

} // namespace thickline

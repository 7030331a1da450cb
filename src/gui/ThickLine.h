#pragma once
// Drawing of a wide, solid, opaque polyline without antialiasing as filled pixel runs.
//
// Qt's raster engine strokes every segment of a pen wider than one pixel as a polygon of its
// own, and on QCustomPlot's buffers (which carry the obsolete HighQualityAntialiasing hint) an
// antialiased one: the six 3 px live curves of 300 points cost more than the rest of a live-plot
// redraw together. Filling the runs that the same line covers costs a fraction of that and looks
// like Qt's stroke without antialiasing: each segment is stepped along its major axis, covering
// round(width * sqrt(1 + slope^2)) pixels across (the pen's width measured perpendicular to the
// line) and width/2 beyond the two ends of a line (a square cap).
#include <QPointF>
#include <QVector>

class QPainter;

namespace thickline
{

// True when `painter`, as it stands, draws its pen through the fast path: a raster device, no
// antialiasing, no transform beyond a translation and a scale alike on both axes (a high-DPI
// buffer's), source-over, a solid opaque pen wider than one pixel.
bool canDraw(const QPainter& painter);

// Draws the polyline through `points` (a point with a NaN coordinate breaks it) with the
// painter's pen when canDraw(painter); returns false, drawing nothing, otherwise. The painter's
// state is left as it was.
bool draw(QPainter& painter, const QVector<QPointF>& points);

} // namespace thickline

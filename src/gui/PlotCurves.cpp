/*
 * Draws the live-plot curves with a 3 px solid pen, trying thickline::draw first and falling back
 * to QCustomPlot's own line drawing when it declines.
 */
#include "gui/PlotCurves.h"

#include "gui/ThickLine.h"

PlotCurve::PlotCurve(QCustomPlot* plot, const QColor& colour)
    : PlotCurve(plot->xAxis, plot->yAxis, colour)
{
}

PlotCurve::PlotCurve(QCPAxis* keyAxis, QCPAxis* valueAxis, const QColor& colour)
    : QCPGraph(keyAxis, valueAxis)
{
    setPen(QPen(colour, 3, Qt::SolidLine));
}

void PlotCurve::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    applyDefaultAntialiasingHint(painter);
    // A false return means thickline did not draw the line, so the base class strokes it instead.
    if (!thickline::draw(*painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}

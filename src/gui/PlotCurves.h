#pragma once
// The live-plot curves of the widget kit: a solid 3 px pen of their colour. The four named
// classes are registered under their own names (the style sheet and the code may select on
// them) and differ only by the colour they hand to PlotCurve. Each curve is owned by its plot.
// GUI thread only.
#include <QColor>

#include <qcustomplot.h>

// On screen, without antialiasing, the line is drawn as pixel runs (ThickLine.h): Qt's own
// stroking of a wide pen is most of a live-plot redraw.
// Constructed on the plot's bottom and left axes, or on the axes given.
class PlotCurve : public QCPGraph
{
    Q_OBJECT
public:
    PlotCurve(QCustomPlot* plot, const QColor& colour);
    PlotCurve(QCPAxis* keyAxis, QCPAxis* valueAxis, const QColor& colour);

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};

// SMU 1, #39499C.
class BlueCurve : public PlotCurve
{
    Q_OBJECT
public:
    explicit BlueCurve(QCustomPlot* plot) : PlotCurve(plot, colour()) {}
    BlueCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : PlotCurve(keyAxis, valueAxis, colour()) {}
    static QColor colour() { return QColor(57, 73, 156); }
};

// SMU 2, #E48E3E.
class OrangeCurve : public PlotCurve
{
    Q_OBJECT
public:
    explicit OrangeCurve(QCustomPlot* plot) : PlotCurve(plot, colour()) {}
    OrangeCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : PlotCurve(keyAxis, valueAxis, colour()) {}
    static QColor colour() { return QColor(228, 142, 62); }
};

// Vsense 1, #009643: a shade apart from the #009639 of the green buttons and swatch.
class GreenCurve : public PlotCurve
{
    Q_OBJECT
public:
    explicit GreenCurve(QCustomPlot* plot) : PlotCurve(plot, colour()) {}
    GreenCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : PlotCurve(keyAxis, valueAxis, colour()) {}
    static QColor colour() { return QColor(0, 150, 67); }
};

// Vsense 2, #AC1B2C.
class RedCurve : public PlotCurve
{
    Q_OBJECT
public:
    explicit RedCurve(QCustomPlot* plot) : PlotCurve(plot, colour()) {}
    RedCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : PlotCurve(keyAxis, valueAxis, colour()) {}
    static QColor colour() { return QColor(172, 27, 44); }
};

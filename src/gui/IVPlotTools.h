#pragma once
// The IV plot's helpers that need no widget: which points a curve draws (linear or log |I|),
// which point the cursor shows, where the legend goes, and the decade ticker of the log view.
// GUI thread only.
#include <QMargins>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

// The points of a sweep as the IV plot draws them. Linear: every point, as measured. Log |I|:
// the absolute current. A point the axes have no place for (a voltage or current that is not
// finite, or 0 A on the log axis) is not drawn, and the line breaks there: one NaN point stands
// in the gap (QCustomPlot draws no line to or from it), so the neighbours are not joined by a
// line that no measurement supports. `source` is each drawn point's index in the record, so the
// cursor can show the measured, signed value; -1 for a gap.
struct IVDrawnPoints {
    QVector<double> voltage;
    QVector<double> current;
    QVector<int> source;
};
IVDrawnPoints ivDrawnPoints(const QVector<double>& voltage, const QVector<double>& current,
                            bool logCurrent);

// The point the cursor shows: of the visible curves' drawn points (in pixels), the one nearest
// to `at`. Ties go to the earlier curve, then the earlier point; points off the screen's number
// line (NaN, infinity) are skipped. {-1, -1} when no visible curve has a point.
struct IVCurvePoint {
    int curve = -1;
    int point = -1;
};
IVCurvePoint nearestCurvePoint(const QVector<QVector<QPointF>>& curves,
                               const QVector<bool>& visible, const QPointF& at);

// Where the IV legend stands: in a corner of the axes, or beside them (right of the plot).
enum class LegendPlace { TopLeft, TopRight, BottomLeft, BottomRight, Beside };

// What the legend holds: its entries' sizes in the order of the curves, the size of the line
// that counts the entries left out ("+3 more"), and the legend's own spacing and margins.
struct LegendContent {
    QVector<QSize> entries;
    QSize more;
    int rowSpacing = 0;
    int columnSpacing = 0;
    QMargins margins;
};

// How the legend is shown: where, how many entries per column (it fills a column, then the next
// to its right), and how many of the first entries are listed; the rest are counted on one more
// line. Not `visible`: not even that line has room.
struct LegendFit {
    LegendPlace place = LegendPlace::TopLeft;
    int rows = 1;
    int shown = 0;
    bool visible = true;
    bool operator==(const LegendFit& o) const
    {
        return place == o.place && rows == o.rows && shown == o.shown && visible == o.visible;
    }
    bool operator!=(const LegendFit& o) const { return !(*this == o); }
};

// The outer size of a legend grid of `entries` filled down columns of `rows`, as QCustomPlot
// lays it out (each row as high as its highest entry, each column as wide as its widest).
QSize legendGridSize(const QVector<QSize>& entries, int rows, int rowSpacing, int columnSpacing,
                     const QMargins& margins);

// Where the legend goes so that it covers no more than a corner of the axes and never leaves
// the plot. `axes`: the size of the axes with the legend inside them; `inset`: its distance from
// the corner; `besideWidth`: the most a legend beside the axes may take. In the corner `chosen`,
// it lists up to `cornerRows` entries per column and must fit in a quarter of the axes (less the
// inset); a legend that does not goes beside the axes, in columns as tall as the axes, and one
// wider than `besideWidth` lists the first entries in as many whole columns as fit there, the
// last row of the last column counting the rest ("+7 more").
LegendFit fitLegend(const LegendContent& content, LegendPlace chosen, const QSize& axes, int inset,
                    int besideWidth, int cornerRows);

// A tick label with an SI prefix: a power of ten as a whole number ("1 nA", "10 nA", "100 nA",
// "1 µA"), anything else with at most four significant digits ("2.5 nA").
QString siTickLabel(double value, const QString& unit);

// Ticks at the decades of a logarithmic axis, labelled by siTickLabel. A range of less than
// about a decade and a half falls back to evenly spaced ticks, labelled the same way.
class SILogTicker : public QCPAxisTickerLog
{
public:
    explicit SILogTicker(const QString& unit);

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    QString m_unit;
};

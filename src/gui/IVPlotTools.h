#pragma once
// The IV plot's helpers that need no widget: which points a curve draws (linear or log |I|),
// which point the cursor shows, and the decade ticker of the log view. GUI thread only.
#include <QPointF>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

// The points of a sweep as the IV plot draws them. Linear: every point, as measured. Log |I|:
// the absolute current of every point whose current is not exactly 0 A (a logarithmic axis has
// no place for it). `source` is each drawn point's index in the record, so the cursor can show
// the measured, signed value.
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

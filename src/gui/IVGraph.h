#pragma once
// The IV plot of the "IV Curve" tab: the sweep curves, "Log |I|", the cursor and the legend's
// actions. GUI thread only.
#include "gui/VelmorWidgets.h"
#include "submodules/Records.h"

#include <QGroupBox>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class QAction;
class QMenu;
class QCPCurve;
class QCPItemText;
class QCPItemTracer;
class QCPLayer;

// The IV plot. Beyond the sweep curves: a "Log |I|" view (the current axis logarithmic in |I|,
// remembered in the settings store), a cursor that marks the measured point nearest the mouse,
// and a legend whose entries hide or show their curve on a click and offer, on a right click,
// to rename or remove it. Curves without a name of their own are "Plot n" by position, as the
// controller's results are; only a finished curve (before `plot_no`) is renamed or removed, so
// its position is that of its result.
class IVGraph : public QGroupBox
{
    Q_OBJECT
public:
    explicit IVGraph(QWidget* parent = nullptr);

    void resetPlot();
    // A new curve for the sweep about to run, named `name` (a family's "V2 = 0.50 V"), or
    // "Plot n" by its position when the name is empty.
    void createPlotItem(const QString& name = QString());
    // The record holds every point of the sweep so far; the curve is replaced, not appended to.
    void updatePlot(const IVResult& result);
    void plotFinished();
    void measurementError();
    // Colour of sweep curve n (0-based): ten hues 36° apart, repeating.
    static QColor curveColour(int plotNo);

    // The name shown for curve `index`: its own, or "Plot n" by position.
    QString curveName(int index) const;
    // An empty name gives the curve back its "Plot n". Emits rename_signal.
    void renameCurve(int index, const QString& name);
    // Emits remove_signal; the curves after it move up, unnamed ones are renumbered.
    void removeCurve(int index);
    void setCurveVisible(int index, bool visible);
    bool isCurveVisible(int index) const;
    void setLogCurrent(bool on);
    bool logCurrent() const { return m_logCurrent; }

    // The curve whose legend entry is at `pos` (plot widget pixels), or -1.
    int legendEntryAt(const QPoint& pos) const;
    // The context menu for a right click at `pos`: a legend entry's actions, or the plot's own
    // actions with "Log |I|". The caller owns it.
    QMenu* contextMenu(const QPoint& pos);
    // Moves the cursor to the point nearest `pos` (plot widget pixels), or hides it when `pos`
    // is off the plot area, over the legend, or no visible curve has a point.
    void hoverAt(const QPointF& pos);
    void hideCursor();
    // The store's key of the "Log |I|" choice.
    static QString logCurrentKey() { return QStringLiteral("IVPlot/log_current"); }

    WhitePlot* iv_graph;
    QCPLegend* iv_legend;
    // Parametric curves, not graphs: a hysteresis sweep goes back over the same voltages and
    // must be drawn in measurement order, not sorted by voltage.
    QList<QCPCurve*> plot_items;
    int plot_no = 0;
    QAction* log_action;          // "Log |I|", checkable
    QCPItemTracer* cursor_marker; // the marked point
    QCPItemText* cursor_label;    // its curve's name, V and I

signals:
    void remove_signal(int index);
    void rename_signal(int index, const QString& name);
    // "Rename…" was chosen for a curve: IVCurveUI asks for the name.
    void renameRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawCurve(int index);
    void nameCurves();
    void fitLogRange();
    void replot();

    // Per curve, parallel to plot_items: the measured points (never transformed) and the name
    // given by the user (empty: "Plot n").
    QVector<IVResult> m_results;
    bool m_logCurrent = false;
    int m_colourNo = 0; // colour of the next curve: curves kept since the last reset
    QSharedPointer<QCPAxisTicker> m_linearTicker;
    QSharedPointer<QCPAxisTicker> m_logTicker;
    QCPLayer* m_cursorLayer;
};

#pragma once
// The IV plot of the "IV Curve" tab: the sweep curves, "Log |I|", the cursor and the legend's
// actions. GUI thread only.
#include "gui/IVPlotTools.h"
#include "gui/VelmorWidgets.h"
#include "submodules/Records.h"

#include <QGroupBox>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class QCPAbstractLegendItem;
class QCPCurve;
class QCPItemText;
class QCPItemTracer;
class QCPLayer;
class QCPLayoutGrid;

// The IV plot. Beyond the sweep curves: a "Log |I|" view (the current axis logarithmic in |I|,
// remembered in the settings store), a cursor that marks the measured point nearest the mouse,
// and a legend whose entries hide or show their curve on a click and offer, on a right click,
// to rename or remove it. A curve without a name of its own keeps the "Plot n" it was made with
// (n counts the sweeps kept since the last reset), so removing a curve renames no other; only a
// finished curve (before `plot_no`) is renamed or removed, so its position is that of its
// result. The legend stays in the corner chosen (its menu, or dragged there) while it covers
// no more than that corner, and otherwise stands beside the axes (see fitLegend).
class IVGraph : public QGroupBox
{
    Q_OBJECT
public:
    explicit IVGraph(QWidget* parent = nullptr);

    void resetPlot();
    // A new curve for the sweep about to run, named `name` (a family's "V2 = 0.50 V"), or the
    // next "Plot n" when the name is empty.
    void createPlotItem(const QString& name = QString());
    // The record holds every point of the sweep so far; the curve is replaced, not appended to.
    void updatePlot(const IVResult& result);
    void plotFinished();
    void measurementError();
    // Colour of sweep curve n (0-based): the curve palette (PlotTheme.h), repeating.
    static QColor curveColour(int plotNo);

    // The name shown for curve `index`: its own, or the "Plot n" it was made with.
    QString curveName(int index) const;
    // An empty name gives the curve back its "Plot n". Emits rename_signal with the name shown.
    void renameCurve(int index, const QString& name);
    // Emits remove_signal; the curves after it move up and keep their names.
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

    // The legend's place as chosen (the menu, a drag, the store); it goes beside the axes
    // whatever the choice when it would cover more than a corner. Not stored here.
    void setLegendPlace(LegendPlace place);
    LegendPlace legendPlace() const { return m_legendPlace; }
    // How the legend is shown since the last layout.
    LegendFit legendFit() const { return m_legendFit; }
    // The store's key of the legend's place and its texts ("top-left", ..., "beside").
    static QString legendPlaceKey() { return QStringLiteral("IVPlot/legend"); }
    static QString legendPlaceText(LegendPlace place);
    static std::optional<LegendPlace> legendPlaceFromText(const QString& text);

    WhitePlot* iv_graph;
    QCPLegend* iv_legend;
    // Parametric curves, not graphs: a hysteresis sweep goes back over the same voltages and
    // must be drawn in measurement order, not sorted by voltage.
    QList<QCPCurve*> plot_items;
    int plot_no = 0;
    QAction* log_action;          // "Log |I|", checkable
    QCPItemTracer* cursor_marker; // the marked point
    QCPItemText* cursor_label;    // its curve's name, V and I
    // "Top Left", "Top Right", "Bottom Left", "Bottom Right", "Beside the Plot": the legend's
    // menu, exclusive; the checked one is the place chosen. Their data: a LegendPlace.
    QList<QAction*> legend_actions;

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
    // The user's choice of place: applied and kept in the store.
    void chooseLegendPlace(LegendPlace place);
    void addLegendMenu(QMenu* menu);
    // After every layout (on screen and in pictures, which are laid out at their own size):
    // fits the legend to the axes as laid out and lays the plot out again if that changed it.
    void placeLegend();
    LegendContent legendContent() const;
    bool listLegendEntries(int shown);
    void moveLegend(LegendPlace place);
    // The place a legend dragged to `pos` (plot pixels) takes.
    LegendPlace legendPlaceAt(const QPoint& pos) const;
    bool legendMouseEvent(QEvent* event);

    // Per curve, parallel to plot_items: the measured points (never transformed) and the name
    // given by the user (empty: the "Plot n" of m_madeNames).
    QVector<IVResult> m_results;
    QStringList m_madeNames;
    bool m_logCurrent = false;
    int m_curveNo = 0; // number and colour of the next curve: sweeps kept since the last reset
    QSharedPointer<QCPAxisTicker> m_linearTicker;
    QSharedPointer<QCPAxisTicker> m_logTicker;
    QCPLayer* m_cursorLayer;

    LegendPlace m_legendPlace = LegendPlace::TopLeft;
    LegendFit m_legendFit;
    QActionGroup* m_legendGroup;
    QCPLayoutGrid*
        m_besideColumn; // in the plot's layout right of the axes while it holds the legend
    QPointer<QCPAbstractLegendItem> m_moreItem; // "+n more", while entries are left out
    bool m_placingLegend = false;
    std::optional<QPoint> m_legendPress; // a left press on the legend, not yet released
    bool m_legendDragged = false;
};

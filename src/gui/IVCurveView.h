#pragma once
// "IV Curve" tab: sweep controls and settings, the IV plot with one curve per sweep, save and
// clear. Starts nothing itself: its signals ask MainWindow, which calls back in. GUI thread only.
#include "Firmware.h" // the board types
#include "Records.h"
#include "VelmorWidgets.h"

#include <QGroupBox>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QRadioButton;
class QSettings;
class QCPCurve;
class QCPItemText;
class QCPItemTracer;
class QCPLayer;

class IVControlBox : public LegendBox
{
    Q_OBJECT
public:
    explicit IVControlBox(QWidget* parent = nullptr);
    // Touches "Measure" only: "Cancel" must stay usable while a sweep runs.
    void enableUI(bool enabled = true);
    // Settings the engine would refuse keep "Measure" off, whatever enableUI says.
    void setPlanRefused(bool refused);

    GreenButton* start_btn;
    RedButton* stop_btn;

private:
    bool m_enabled = true;
    bool m_planRefused = false;
};

class IVSystemBox : public LegendBox
{
    Q_OBJECT
public:
    explicit IVSystemBox(QWidget* parent = nullptr);
    void populateSMUCombo(const QString& board = instrument::kFullBoard);
    IVSystemSettings getSettings() const;
    // An index the list does not have leaves its selection as it was.
    void setSettings(const IVSystemSettings& settings);

    QLabel* smu_label;
    QComboBox* smu_box;
    QLabel* range_label;
    RangeComboBox* range_box;
    QLabel* osr_label;
    OSRComboBox* osr_box;
};

class IVSettingsBox : public LegendBox
{
    Q_OBJECT
public:
    explicit IVSettingsBox(QWidget* parent = nullptr);
    // "half": the secondary SMU does not exist, so its voltage is 0 and the box disabled on its
    // own (it stays so when the whole box is enabled again); so are the family's end and step.
    void updateSMUType(const QString& board = instrument::kFullBoard);
    IVSweepSettings getSettings() const;
    void setSettings(const IVSweepSettings& settings);
    // Only the field of the chosen spacing is enabled (step, points or points per decade),
    // each disabled on its own so that enabling the box after a sweep keeps the choice.
    void updateSpacing();
    // What the settings will take, or why they cannot be swept ("201 points, about 12 s").
    void showPlan(const QString& text);

    QLabel* v_start_label;
    VoltSpinBox* v_start_spin;
    QLabel* v_end_label;
    VoltSpinBox* v_end_spin;
    QLabel* v_inc_label;
    VoltSpinBox* v_inc_spin;
    QLabel* settle_label;
    QDoubleSpinBox* settle_spin;
    QLabel* hyst_label;
    QRadioButton* hyst_on;
    QRadioButton* hyst_off;
    QLabel* v_second_label;
    VoltSpinBox* v_second_spin;
    // Below the six rows above: the spacing of the set points and a family of curves.
    QLabel* spacing_label;
    QComboBox* spacing_box;        // "Step", "Points", "Log": IVSweepSettings::Spacing
    QSpinBox* points_spin;         // beside the spacing choice, shown for "Points"
    QSpinBox* per_decade_spin;     // beside the spacing choice, shown for "Log"
    QLabel* v_second_family_label; // "Secondary end, step (V)": the two boxes on one row
    VoltSpinBox* v_second_end_spin;
    VoltSpinBox* v_second_step_spin;
    QLabel* plan_label;

signals:
    // Any setting changed (also the board type); the controller answers with showPlan.
    void settingsChanged();
};

class IVSaveBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit IVSaveBox(QWidget* parent = nullptr);

    LargeSaveButton* save_btn;
    LargeDeleteButton* clear_btn;
};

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

class IVCurveUI : public QGroupBox
{
    Q_OBJECT
public:
    explicit IVCurveUI(QWidget* parent = nullptr);

    void turnOn(const QString& board = instrument::kFullBoard);
    void turnOff();
    void enableUI(bool enabled = true);
    IVSettings getSettings() const;
    // Restores the controls from the settings store (loadIVSettings: defaults for what is
    // missing or unreadable).
    void setSettings(QSettings& settings);
    void createPlotItem(const QString& name = QString());
    void updatePlot(const IVResult& result);
    void plotFinished();
    void measurementError();
    void setOldVersionRanges();
    void setNewVersionRanges();

    void startClicked();
    void stopClicked();
    void saveClicked();
    void clearPlot();

    // Asks a yes/no question (title, text), No being the default; true for Yes. The view shows
    // no dialog of its own: MainWindow answers through its Prompts, tests from a script. Unset,
    // every question is answered No.
    std::function<bool(const QString& title, const QString& text)> ask;
    // Asks for a line of text (title, label, text to start with); none when cancelled. Set by
    // MainWindow like `ask`; unset, every request is cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& label,
                                         const QString& text)>
        askText;
    // Asks for a new name of finished curve `index` and renames it (an empty name gives back
    // its "Plot n").
    void renameCurve(int index);

    IVControlBox* iv_controls;
    IVSystemBox* iv_system;
    IVSettingsBox* iv_settings;
    IVSaveBox* iv_save;
    IVGraph* iv_graph;

signals:
    void start_signal();
    void stop_signal();
    void data_save_signal();
    void clear_signal();
    // A finished curve was removed from the plot or renamed; `index` is its position, which is
    // that of its result in the controller's list.
    void remove_signal(int index);
    void rename_signal(int index, const QString& name);
};

#pragma once
// "IV Curve" tab: sweep controls and settings, the IV plot with one curve per sweep, save and
// clear. Starts nothing itself: its signals ask MainWindow, which calls back in. GUI thread only.
#include "gui/IVGraph.h"
#include "gui/VelmorWidgets.h"
#include "instrument/Firmware.h" // the board types
#include "submodules/Records.h"

#include <QGroupBox>
#include <QString>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QRadioButton;
class QSettings;
class QStackedWidget;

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
    QSpinBox* per_decade_spin;     // in the same place, shown for "Log"
    QLabel* v_second_family_label; // "Secondary end, step (V)": the two boxes on one row
    VoltSpinBox* v_second_end_spin;
    VoltSpinBox* v_second_step_spin;
    QLabel* plan_label;

signals:
    // Any setting changed (also the board type); the controller answers with showPlan.
    void settingsChanged();

private:
    QStackedWidget* m_spacingNumber; // points_spin or per_decade_spin, or nothing for "Step"
};

class IVSaveBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit IVSaveBox(QWidget* parent = nullptr);

    LargeSaveButton* save_btn;
    LargeDeleteButton* clear_btn;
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

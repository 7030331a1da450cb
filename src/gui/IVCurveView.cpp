/*
 * Builds the I-V curve tab: a box with Measure and Cancel, a box choosing the source, current
 * range and samples, a box of sweep settings, a box with save and clear, and the graph. IVCurveUI
 * lays these out, enables them together, gathers their settings into one IVSettings, and loads
 * stored ones from QSettings. It forwards plot calls to the graph and turns button clicks into its
 * own signals. Measure is enabled only while both the tab and the current plan allow it:
 * IVControlBox keeps both flags. Clearing and renaming depend on the ask and askText callbacks;
 * without them both do nothing.
 */
#include "gui/IVCurveView.h"

#include "submodules/IVSettingsStore.h"
#include "util/StoredSetting.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace
{

// The most set points the sweep engine takes for one curve.
constexpr int kMostPoints = 100000;

// A spin box never narrower than its whole text. Qt's minimum leaves the suffix out, and the
// style sheet's "min-width" (set at every polish) replaces it, so a crowded row cut
// "10 / decade" short; after each polish the minimum is raised to the full text.
class WholeTextSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

protected:
    bool event(QEvent* event) override
    {
        // The base handling runs first because the style sheet's min-width is applied during
        // Polish; raising the minimum before it would let the polish overwrite the larger value.
        const bool handled = QSpinBox::event(event);
        const auto type = event->type();
        if (type == QEvent::Polish || type == QEvent::FontChange || type == QEvent::StyleChange) {
            const int width = sizeHint().width();
            // The minimum is only ever raised, so a larger minimum set elsewhere is kept.
            if (minimumWidth() < width)
                setMinimumWidth(width);
        }
        // The base result is returned, so the event's handling is otherwise unchanged.
        return handled;
    }
};

// The label is parented to the grid's widget, so the grid must already be installed on one. A null
// control leaves column 1 free for the caller to fill with a layout.
QLabel* addRow(QGridLayout* grid, int row, const QString& text, QWidget* control)
{
    auto* label = new QLabel(text, grid->parentWidget());
    grid->addWidget(label, row, 0);
    if (control)
        grid->addWidget(control, row, 1);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------

IVControlBox::IVControlBox(QWidget* parent)
    : LegendBox(parent), start_btn(new GreenButton(tr("Measure"), this)),
      stop_btn(new RedButton(tr("Cancel"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(start_btn);
    layout->addWidget(stop_btn);
}

// Each of the two setters recomputes Measure from both flags, so their call order does not matter:
// enableUI(true) while the plan is refused still leaves Measure disabled. Cancel is not touched
// here.
void IVControlBox::enableUI(bool enabled)
{
    m_enabled = enabled;
    start_btn->setEnabled(m_enabled && !m_planRefused);
}

void IVControlBox::setPlanRefused(bool refused)
{
    m_planRefused = refused;
    start_btn->setEnabled(m_enabled && !m_planRefused);
}

// ---------------------------------------------------------------------------------------------

IVSystemBox::IVSystemBox(QWidget* parent)
    : LegendBox(parent), smu_box(new QComboBox(this)), range_box(new RangeComboBox(this)),
      osr_box(new OSRComboBox(this))
{
    auto* grid = new QGridLayout(this);
    smu_label = addRow(grid, 0, tr("Voltage Source"), smu_box);
    range_label = addRow(grid, 1, tr("Current Range"), range_box);
    osr_label = addRow(grid, 2, tr("Samples per Point"), osr_box);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(2); // as the settings box below, which must fit the minimum height
}

// Clearing drops the previous choice; a half board offers only SMU 1, and the first entry is
// always selected afterwards.
void IVSystemBox::populateSMUCombo(const QString& board)
{
    smu_box->clear();
    smu_box->addItem(QStringLiteral("SMU 1"));
    if (board != instrument::kHalfBoard)
        smu_box->addItem(QStringLiteral("SMU 2"));
    smu_box->setCurrentIndex(0);
}

IVSystemSettings IVSystemBox::getSettings() const
{
    // The settings are the boxes' indices from 0; an empty box gives -1, as smu_box does before
    // populateSMUCombo.
    IVSystemSettings s;
    s.v_source = smu_box->currentIndex();
    s.i_range = range_box->currentIndex();
    s.osr = osr_box->currentIndex();
    return s;
}

void IVSystemBox::setSettings(const IVSystemSettings& settings)
{
    // An index the list does not have (as on a list still empty) leaves the selection as it was.
    const auto select = [](QComboBox* box, int index) {
        // Example: a stored v_source of 1 on a half board (one entry) is ignored, and SMU 1 stays
        // selected.
        if (index >= 0 && index < box->count())
            box->setCurrentIndex(index);
    };
    select(smu_box, settings.v_source);
    select(range_box, settings.i_range);
    select(osr_box, settings.osr);
}

// ---------------------------------------------------------------------------------------------

IVSettingsBox::IVSettingsBox(QWidget* parent)
    : LegendBox(parent), v_start_spin(new VoltSpinBox(-1.0, this)),
      v_end_spin(new VoltSpinBox(1.0, this)), v_inc_spin(new VoltSpinBox(0.02, this)),
      settle_spin(new QDoubleSpinBox(this)), hyst_on(new QRadioButton(tr("On"), this)),
      hyst_off(new QRadioButton(tr("Off"), this)), v_second_spin(new VoltSpinBox(0.0, this)),
      spacing_box(new QComboBox(this)), points_spin(new WholeTextSpinBox(this)),
      per_decade_spin(new WholeTextSpinBox(this)), v_second_end_spin(new VoltSpinBox(0.0, this)),
      v_second_step_spin(new VoltSpinBox(0.0, this)), plan_label(new QLabel(this))
{
    // A default-constructed IVSweepSettings supplies the starting spacing, point count and points
    // per decade, so the boxes start where the struct does.
    const IVSweepSettings defaults;
    spacing_box->addItems({tr("Step"), tr("Points"), tr("Log")});
    spacing_box->setCurrentIndex(defaults.spacing);
    spacing_box->setToolTip(
        tr("Step: add the step from the start (the end is measured when the steps land on it); "
           "Points: that many points, both ends included; Log: that many points per decade "
           "between two ends of one sign"));
    // At least 2 points, since both ends are always included.
    points_spin->setRange(2, kMostPoints);
    points_spin->setValue(defaults.points);
    points_spin->setSuffix(tr(" points"));
    points_spin->setToolTip(tr("Points: the number of points, both ends included"));
    per_decade_spin->setRange(1, 1000);
    per_decade_spin->setValue(defaults.per_decade);
    per_decade_spin->setSuffix(tr(" / decade"));
    per_decade_spin->setToolTip(tr("Log: the number of points per decade"));
    v_second_end_spin->setToolTip(tr("Secondary end (V)"));
    v_second_step_spin->setToolTip(
        tr("Secondary step (V). Not 0: one curve for each secondary voltage from "
           "\"Secondary Voltage\" to \"Secondary end\""));
    plan_label->setWordWrap(true);

    settle_spin->setRange(limits::kSettleTime.minimum, limits::kSettleTime.maximum);
    settle_spin->setDecimals(3);
    settle_spin->setSingleStep(0.001);
    settle_spin->setValue(0.0);

    // The group makes the two radios exclusive, and Off is checked by default.
    auto* hysteresis = new QButtonGroup(this);
    hysteresis->setExclusive(true);
    hysteresis->addButton(hyst_on);
    hysteresis->addButton(hyst_off);
    hyst_off->setChecked(true);
    auto* radios = new QHBoxLayout;
    radios->setContentsMargins(0, 0, 0, 0);
    radios->addWidget(hyst_on);
    radios->addWidget(hyst_off);

    auto* grid = new QGridLayout(this);
    v_start_label = addRow(grid, 0, tr("Start Voltage (V)"), v_start_spin);
    v_end_label = addRow(grid, 1, tr("End Voltage (V)"), v_end_spin);
    v_inc_label = addRow(grid, 2, tr("Voltage Step (V)"), v_inc_spin);
    settle_label = addRow(grid, 3, tr("Voltage Settle Time (s)"), settle_spin);
    hyst_label = addRow(grid, 4, tr("Hysteresis I-V"), nullptr);
    grid->addLayout(radios, 4, 1);
    v_second_label = addRow(grid, 5, tr("Secondary Voltage (V)"), v_second_spin);
    // The spacing's own number shares its row: the box must still fit the window's minimum
    // height under the six long-standing rows. Only the number the spacing uses is shown.
    spacing_label = addRow(grid, 6, tr("Spacing"), nullptr);
    // The numbers share one place as wide as the wider of them, empty for "Step": the column
    // keeps its width whatever the spacing, so the plot beside it does not jump.
    m_spacingNumber = new QStackedWidget(this);
    // Page 0 is an empty widget for Step; pages 1 and 2 match the indices updateSpacing selects.
    m_spacingNumber->addWidget(new QWidget(m_spacingNumber));
    m_spacingNumber->addWidget(points_spin);
    m_spacingNumber->addWidget(per_decade_spin);
    auto* spacing = new QHBoxLayout;
    spacing->setContentsMargins(0, 0, 0, 0);
    spacing->addWidget(spacing_box, 1);
    spacing->addWidget(m_spacingNumber, 1);
    grid->addLayout(spacing, 6, 1);
    // A family's end and step share a row for the same reason; their tooltips name them.
    v_second_family_label = addRow(grid, 7, tr("Secondary end, step (V)"), nullptr);
    auto* family = new QHBoxLayout;
    family->setContentsMargins(0, 0, 0, 0);
    family->addWidget(v_second_end_spin, 1);
    family->addWidget(v_second_step_spin, 1);
    grid->addLayout(family, 7, 1);
    grid->addWidget(plan_label, 8, 0, 1, 2);
    grid->setVerticalSpacing(2); // nine rows and the plan under the boxes above, at 750 px
    grid->setColumnStretch(1, 1);
    // Called once before the connections, so the initial enabling matches the default spacing
    // without emitting settingsChanged.
    updateSpacing();

    // This connection precedes the one below on the same signal, and Qt calls slots in connection
    // order, so the controls are re-enabled before settingsChanged reaches listeners.
    connect(spacing_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IVSettingsBox::updateSpacing);
    // Every edit of any sweep control ends in this one signal.
    const auto changed = [this] { emit settingsChanged(); };
    // The casts give the list one element type; this relies on VoltSpinBox being a QDoubleSpinBox.
    for (QDoubleSpinBox* box :
         {static_cast<QDoubleSpinBox*>(v_start_spin), static_cast<QDoubleSpinBox*>(v_end_spin),
          static_cast<QDoubleSpinBox*>(v_inc_spin), settle_spin,
          static_cast<QDoubleSpinBox*>(v_second_spin),
          static_cast<QDoubleSpinBox*>(v_second_end_spin),
          static_cast<QDoubleSpinBox*>(v_second_step_spin)})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, changed);
    for (QSpinBox* box : {points_spin, per_decade_spin})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, changed);
    connect(spacing_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
    // Only On is connected: in the exclusive group, checking Off unchecks On, which emits
    // toggled(false), so both directions are caught.
    connect(hyst_on, &QRadioButton::toggled, this, changed);
}

void IVSettingsBox::updateSpacing()
{
    // Only the control the chosen spacing uses stays enabled.
    const int spacing = spacing_box->currentIndex();
    v_inc_spin->setEnabled(spacing == IVSweepSettings::Step);
    points_spin->setEnabled(spacing == IVSweepSettings::Points);
    per_decade_spin->setEnabled(spacing == IVSweepSettings::Log);
    // Example: Points shows page 1 (the point count). Step, or any index that is none of the
    // three, shows the empty page 0.
    m_spacingNumber->setCurrentIndex(spacing == IVSweepSettings::Points ? 1
                                     : spacing == IVSweepSettings::Log  ? 2
                                                                        : 0);
}

void IVSettingsBox::showPlan(const QString& text)
{
    plan_label->setText(text);
}

void IVSettingsBox::updateSMUType(const QString& board)
{
    // On a half board the three secondary voltages are zeroed and disabled; on a full board they
    // are re-enabled and keep their values.
    const bool half = board == instrument::kHalfBoard;
    for (VoltSpinBox* box : {v_second_spin, v_second_end_spin, v_second_step_spin}) {
        // setValue emits settingsChanged only when the value changes; the emit below covers a
        // board change where none did.
        if (half)
            box->setValue(0.0);
        box->setEnabled(!half);
    }
    emit settingsChanged();
}

IVSweepSettings IVSettingsBox::getSettings() const
{
    // Every field is read whatever the spacing, so the unused count and the step are returned too.
    IVSweepSettings s;
    s.v_start = v_start_spin->value();
    s.v_end = v_end_spin->value();
    s.v_inc = v_inc_spin->value();
    s.settle_time = settle_spin->value();
    s.hysteresis = hyst_on->isChecked();
    s.v_second = v_second_spin->value();
    s.spacing = spacing_box->currentIndex();
    s.points = points_spin->value();
    s.per_decade = per_decade_spin->value();
    s.v_second_end = v_second_end_spin->value();
    s.v_second_step = v_second_step_spin->value();
    return s;
}

void IVSettingsBox::setSettings(const IVSweepSettings& settings)
{
    // The spin boxes round and clamp as they always do.
    v_start_spin->setValue(settings.v_start);
    v_end_spin->setValue(settings.v_end);
    v_inc_spin->setValue(settings.v_inc);
    settle_spin->setValue(settings.settle_time);
    v_second_spin->setValue(settings.v_second);
    // An out-of-range stored spacing keeps the current choice. A valid one triggers updateSpacing
    // through its signal.
    if (settings.spacing >= 0 && settings.spacing < spacing_box->count())
        spacing_box->setCurrentIndex(settings.spacing);
    // Each setValue may emit settingsChanged, so loading can emit it several times.
    points_spin->setValue(settings.points);
    per_decade_spin->setValue(settings.per_decade);
    v_second_end_spin->setValue(settings.v_second_end);
    v_second_step_spin->setValue(settings.v_second_step);
    // "Off" is not forced: only a stored "true" changes the choice.
    if (settings.hysteresis)
        hyst_on->setChecked(true);
}

// ---------------------------------------------------------------------------------------------

IVSaveBox::IVSaveBox(QWidget* parent)
    : QGroupBox(parent), save_btn(new LargeSaveButton(this)), clear_btn(new LargeDeleteButton(this))
{
    // Only the clear button gets a tooltip here.
    clear_btn->setToolTip(tr("Clear Plot"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(save_btn);
    layout->addWidget(clear_btn);
}

// ---------------------------------------------------------------------------------------------

IVCurveUI::IVCurveUI(QWidget* parent)
    : QGroupBox(parent), iv_controls(new IVControlBox(this)), iv_system(new IVSystemBox(this)),
      iv_settings(new IVSettingsBox(this)), iv_save(new IVSaveBox(this)),
      iv_graph(new IVGraph(this))
{
    auto* logo = new Logo(QStringLiteral(":/velmor-logo"), this);
    // Left column from top: controls, system, settings, logo; the stretch on row 3 gives the spare
    // height to the logo's row.
    auto* left = new QGridLayout;
    left->addWidget(iv_controls, 0, 0);
    left->addWidget(iv_system, 1, 0);
    left->addWidget(iv_settings, 2, 0);
    left->addWidget(logo, 3, 0);
    left->setRowStretch(3, 1);

    auto* grid = new QGridLayout(this);
    // The left column and the graph span rows 0 to 4, while the save box sits in row 0 only; row
    // 2's stretch takes the height beside it.
    grid->addLayout(left, 0, 0, 5, 1);
    grid->addWidget(iv_graph, 0, 1, 5, 1);
    grid->addWidget(iv_save, 0, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    // The tab starts disabled, with Cancel off too, until turnOn.
    turnOff();
    connect(iv_controls->start_btn, &QPushButton::clicked, this, &IVCurveUI::startClicked);
    connect(iv_controls->stop_btn, &QPushButton::clicked, this, &IVCurveUI::stopClicked);
    connect(iv_save->save_btn, &QPushButton::clicked, this, &IVCurveUI::saveClicked);
    connect(iv_save->clear_btn, &QPushButton::clicked, this, &IVCurveUI::clearPlot);
    // Rename requests are answered here through askText; removals and renames are passed on
    // unchanged.
    connect(iv_graph, &IVGraph::renameRequested, this, &IVCurveUI::renameCurve);
    connect(iv_graph, &IVGraph::remove_signal, this, &IVCurveUI::remove_signal);
    connect(iv_graph, &IVGraph::rename_signal, this, &IVCurveUI::rename_signal);
}

void IVCurveUI::turnOn(const QString& board)
{
    // Cancel is enabled separately because IVControlBox::enableUI touches only Measure.
    enableUI(true);
    iv_controls->stop_btn->setEnabled(true);
    iv_system->populateSMUCombo(board);
    // After the source list is filled, the secondary-voltage rows follow the board, and
    // settingsChanged is emitted.
    iv_settings->updateSMUType(board);
}

void IVCurveUI::turnOff()
{
    enableUI(false);
    iv_controls->stop_btn->setEnabled(false);
}

void IVCurveUI::enableUI(bool enabled)
{
    iv_controls->enableUI(enabled);
    iv_system->setEnabled(enabled);
    iv_settings->setEnabled(enabled);
    iv_save->setEnabled(enabled);
}

IVSettings IVCurveUI::getSettings() const
{
    IVSettings s;
    s.SYSTEM = iv_system->getSettings();
    s.IV = iv_settings->getSettings();
    return s;
}

void IVCurveUI::setSettings(QSettings& settings)
{
    // Source, range and samples are applied before the sweep settings; each keeps its current
    // value where the stored one cannot be shown.
    const IVSettings stored = loadIVSettings(settings);
    iv_system->setSettings(stored.SYSTEM);
    iv_settings->setSettings(stored.IV);
    // Log current scale defaults to off when nothing is stored.
    iv_graph->setLogCurrent(
        util::storedSetting(settings, IVGraph::logCurrentKey(), false).toBool());
    // The legend place changes only when the stored text names a known place; otherwise the graph
    // keeps its own.
    if (const std::optional<LegendPlace> place = IVGraph::legendPlaceFromText(
            util::storedSetting(settings, IVGraph::legendPlaceKey()).toString()))
        iv_graph->setLegendPlace(*place);
}

void IVCurveUI::createPlotItem(const QString& name)
{
    iv_graph->createPlotItem(name);
}
void IVCurveUI::updatePlot(const IVResult& result)
{
    iv_graph->updatePlot(result);
}
void IVCurveUI::plotFinished()
{
    iv_graph->plotFinished();
}
void IVCurveUI::measurementError()
{
    iv_graph->measurementError();
}
void IVCurveUI::setOldVersionRanges()
{
    iv_system->range_box->setOldVersionRanges();
}
void IVCurveUI::setNewVersionRanges()
{
    iv_system->range_box->setNewVersionRanges();
}

void IVCurveUI::startClicked()
{
    emit start_signal();
}
void IVCurveUI::stopClicked()
{
    emit stop_signal();
}
void IVCurveUI::saveClicked()
{
    emit data_save_signal();
}

void IVCurveUI::clearPlot()
{
    // Without an asker nothing is cleared: No is the question's default.
    if (!ask ||
        !ask(tr("Clear Plot?"), tr("Are you sure you want to remove all data from the plot?")))
        return;
    // The graph is emptied before clear_signal, so receivers see an empty plot.
    iv_graph->resetPlot();
    emit clear_signal();
}

void IVCurveUI::renameCurve(int index)
{
    // An index outside the curves the graph holds (0 to plot_no - 1), or no askText, does nothing.
    if (index < 0 || index >= iv_graph->plot_no || !askText)
        return;
    const std::optional<QString> name =
        askText(tr("Rename Curve"), tr("Name:"), iv_graph->curveName(index));
    // An empty result, the dialog cancelled, leaves the name unchanged.
    if (name)
        iv_graph->renameCurve(index, *name);
}

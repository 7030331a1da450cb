#include "IVCurveView.h"

#include "IVPlotTools.h"
#include "IVSettingsStore.h"
#include "PlotTheme.h"
#include "SIFormat.h"
#include "StoredSetting.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace
{

// The most set points the sweep engine takes for one curve.
constexpr int kMostPoints = 100000;

QLabel* addRow(QGridLayout* grid, int row, const QString& text, QWidget* control)
{
    auto* label = new QLabel(text, grid->parentWidget());
    grid->addWidget(label, row, 0);
    if (control)
        grid->addWidget(control, row, 1);
    return label;
}

// A legend entry drawn faded while its curve is hidden, line and name alike.
class IVLegendItem : public QCPPlottableLegendItem
{
public:
    IVLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable)
        : QCPPlottableLegendItem(legend, plottable)
    {
    }

protected:
    void draw(QCPPainter* painter) override
    {
        const qreal opacity = painter->opacity();
        if (!plottable()->visible())
            painter->setOpacity(opacity * 0.35);
        QCPPlottableLegendItem::draw(painter);
        painter->setOpacity(opacity);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

IVControlBox::IVControlBox(QWidget* parent)
    : LegendBox(parent), start_btn(new GreenButton(QStringLiteral("Measure"), this)),
      stop_btn(new RedButton(QStringLiteral("Cancel"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(start_btn);
    layout->addWidget(stop_btn);
}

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
    smu_label = addRow(grid, 0, QStringLiteral("Voltage Source"), smu_box);
    range_label = addRow(grid, 1, QStringLiteral("Current Range"), range_box);
    osr_label = addRow(grid, 2, QStringLiteral("Samples per Point"), osr_box);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(2); // as the settings box below, which must fit the minimum height
}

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
      settle_spin(new QDoubleSpinBox(this)), hyst_on(new QRadioButton(QStringLiteral("On"), this)),
      hyst_off(new QRadioButton(QStringLiteral("Off"), this)),
      v_second_spin(new VoltSpinBox(0.0, this)), spacing_box(new QComboBox(this)),
      points_spin(new QSpinBox(this)), per_decade_spin(new QSpinBox(this)),
      v_second_end_spin(new VoltSpinBox(0.0, this)), v_second_step_spin(new VoltSpinBox(0.0, this)),
      plan_label(new QLabel(this))
{
    const IVSweepSettings defaults;
    spacing_box->addItems(
        {QStringLiteral("Step"), QStringLiteral("Points"), QStringLiteral("Log")});
    spacing_box->setCurrentIndex(defaults.spacing);
    spacing_box->setToolTip(QStringLiteral(
        "Step: add the step from the start (the end is measured when the steps land on it); "
        "Points: that many points, both ends included; Log: that many points per decade "
        "between two ends of one sign"));
    points_spin->setRange(2, kMostPoints);
    points_spin->setValue(defaults.points);
    points_spin->setSuffix(QStringLiteral(" points"));
    points_spin->setToolTip(QStringLiteral("Points: the number of points, both ends included"));
    per_decade_spin->setRange(1, 1000);
    per_decade_spin->setValue(defaults.per_decade);
    per_decade_spin->setSuffix(QStringLiteral(" / decade"));
    per_decade_spin->setToolTip(QStringLiteral("Log: the number of points per decade"));
    v_second_end_spin->setToolTip(QStringLiteral("Secondary end (V)"));
    v_second_step_spin->setToolTip(
        QStringLiteral("Secondary step (V). Not 0: one curve for each secondary voltage from "
                       "\"Secondary Voltage\" to \"Secondary end\""));
    plan_label->setWordWrap(true);

    settle_spin->setRange(limits::kSettleTime.minimum, limits::kSettleTime.maximum);
    settle_spin->setDecimals(3);
    settle_spin->setSingleStep(0.001);
    settle_spin->setValue(0.0);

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
    v_start_label = addRow(grid, 0, QStringLiteral("Start Voltage (V)"), v_start_spin);
    v_end_label = addRow(grid, 1, QStringLiteral("End Voltage (V)"), v_end_spin);
    v_inc_label = addRow(grid, 2, QStringLiteral("Voltage Step (V)"), v_inc_spin);
    settle_label = addRow(grid, 3, QStringLiteral("Voltage Settle Time (s)"), settle_spin);
    hyst_label = addRow(grid, 4, QStringLiteral("Hysteresis I-V"), nullptr);
    grid->addLayout(radios, 4, 1);
    v_second_label = addRow(grid, 5, QStringLiteral("Secondary Voltage (V)"), v_second_spin);
    // The spacing's own number shares its row: the box must still fit the window's minimum
    // height under the six long-standing rows. Only the number the spacing uses is shown.
    spacing_label = addRow(grid, 6, QStringLiteral("Spacing"), nullptr);
    auto* spacing = new QHBoxLayout;
    spacing->setContentsMargins(0, 0, 0, 0);
    spacing->addWidget(spacing_box, 1);
    spacing->addWidget(points_spin, 1);
    spacing->addWidget(per_decade_spin, 1);
    grid->addLayout(spacing, 6, 1);
    // A family's end and step share a row for the same reason; their tooltips name them.
    v_second_family_label = addRow(grid, 7, QStringLiteral("Secondary end, step (V)"), nullptr);
    auto* family = new QHBoxLayout;
    family->setContentsMargins(0, 0, 0, 0);
    family->addWidget(v_second_end_spin, 1);
    family->addWidget(v_second_step_spin, 1);
    grid->addLayout(family, 7, 1);
    grid->addWidget(plan_label, 8, 0, 1, 2);
    grid->setVerticalSpacing(2); // nine rows and the plan under the boxes above, at 750 px
    grid->setColumnStretch(1, 1);
    updateSpacing();

    connect(spacing_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IVSettingsBox::updateSpacing);
    const auto changed = [this] { emit settingsChanged(); };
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
    connect(hyst_on, &QRadioButton::toggled, this, changed);
}

void IVSettingsBox::updateSpacing()
{
    const int spacing = spacing_box->currentIndex();
    v_inc_spin->setEnabled(spacing == IVSweepSettings::Step);
    points_spin->setEnabled(spacing == IVSweepSettings::Points);
    per_decade_spin->setEnabled(spacing == IVSweepSettings::Log);
    points_spin->setVisible(spacing == IVSweepSettings::Points);
    per_decade_spin->setVisible(spacing == IVSweepSettings::Log);
}

void IVSettingsBox::showPlan(const QString& text)
{
    plan_label->setText(text);
}

void IVSettingsBox::updateSMUType(const QString& board)
{
    const bool half = board == instrument::kHalfBoard;
    for (VoltSpinBox* box : {v_second_spin, v_second_end_spin, v_second_step_spin}) {
        if (half)
            box->setValue(0.0);
        box->setEnabled(!half);
    }
    emit settingsChanged();
}

IVSweepSettings IVSettingsBox::getSettings() const
{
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
    if (settings.spacing >= 0 && settings.spacing < spacing_box->count())
        spacing_box->setCurrentIndex(settings.spacing);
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
    clear_btn->setToolTip(QStringLiteral("Clear Plot"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(save_btn);
    layout->addWidget(clear_btn);
}

// ---------------------------------------------------------------------------------------------

IVGraph::IVGraph(QWidget* parent)
    : QGroupBox(parent),
      iv_graph(new WhitePlot(QStringLiteral("Voltage"), QStringLiteral("V"),
                             QStringLiteral("Current"), QStringLiteral("A"), this)),
      log_action(new QAction(QStringLiteral("Log |I|"), this))
{
    iv_graph->setAutoRange(Qt::Horizontal | Qt::Vertical);
    iv_legend = iv_graph->showInsetLegend(QPoint(5, 5));
    // Each curve gets the legend entry of its own kind (faded while hidden), added by hand.
    iv_graph->setAutoAddPlottableToLegend(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(iv_graph);

    m_linearTicker = iv_graph->yAxis->ticker();
    m_logTicker.reset(new SILogTicker(QStringLiteral("A")));
    // After WhitePlot's own fit (connected first): a logarithmic axis needs a fit of its own.
    connect(iv_graph, &QCustomPlot::beforeReplot, this, &IVGraph::fitLogRange);

    log_action->setCheckable(true);
    connect(log_action, &QAction::toggled, this, &IVGraph::setLogCurrent);
    // Only the user's choice is stored; a choice restored from the store is not written back.
    connect(log_action, &QAction::triggered, this,
            [](bool on) { QSettings().setValue(logCurrentKey(), on); });

    // The cursor on a layer of its own, so following the mouse redraws only the cursor.
    iv_graph->addLayer(QStringLiteral("cursor"), iv_graph->layer(QStringLiteral("legend")),
                       QCustomPlot::limAbove);
    m_cursorLayer = iv_graph->layer(QStringLiteral("cursor"));
    m_cursorLayer->setMode(QCPLayer::lmBuffered);
    cursor_marker = new QCPItemTracer(iv_graph);
    cursor_marker->setLayer(m_cursorLayer);
    cursor_marker->setStyle(QCPItemTracer::tsCircle);
    cursor_marker->setSize(10);
    cursor_marker->setSelectable(false);
    cursor_label = new QCPItemText(iv_graph);
    cursor_label->setLayer(m_cursorLayer);
    cursor_label->position->setType(QCPItemPosition::ptAbsolute);
    cursor_label->setTextAlignment(Qt::AlignLeft);
    cursor_label->setPadding(QMargins(4, 2, 4, 2));
    cursor_label->setColor(plotTheme().foreground);
    cursor_label->setPen(QPen(QColor(83, 86, 90)));
    cursor_label->setBrush(QColor(255, 255, 255, 230));
    cursor_label->setSelectable(false);
    hideCursor();
    iv_graph->setMouseTracking(true);
    iv_graph->installEventFilter(this);
    connect(iv_graph, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { hoverAt(event->pos()); });

    connect(iv_graph, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent* event) {
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
                if (!entry || event->button() != Qt::LeftButton)
                    return;
                const int index = plot_items.indexOf(qobject_cast<QCPCurve*>(entry->plottable()));
                if (index >= 0)
                    setCurveVisible(index, !isCurveVisible(index));
            });
    // The menu depends on where the click is (a legend entry or the plot), so it is built here
    // from the plot's own actions rather than shown by Qt from them.
    iv_graph->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(iv_graph, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = contextMenu(pos);
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(iv_graph->mapToGlobal(pos));
    });

    resetPlot();
}

QColor IVGraph::curveColour(int plotNo)
{
    return QColor::fromHsv(36 * (plotNo % 10), 255, 200);
}

void IVGraph::replot()
{
    iv_graph->replot(QCustomPlot::rpQueuedReplot);
}

void IVGraph::resetPlot()
{
    hideCursor();
    for (QCPCurve* curve : plot_items)
        iv_graph->removePlottable(curve);
    iv_legend->clearItems();
    plot_items.clear();
    m_results.clear();
    plot_no = 0;
    m_colourNo = 0;
    replot();
}

void IVGraph::createPlotItem(const QString& name)
{
    auto* curve = new QCPCurve(iv_graph->xAxis, iv_graph->yAxis);
    curve->setName(name.isEmpty() ? QStringLiteral("Plot %1").arg(plot_no + 1) : name);
    // Not plot_no: after a removal that would give a new curve the colour of one still shown.
    curve->setPen(QPen(curveColour(m_colourNo), 2));
    iv_legend->addItem(new IVLegendItem(iv_legend, curve));
    plot_items.append(curve);
    IVResult kept;
    kept.name = name; // empty: "Plot n" by position
    m_results.append(kept);
    replot();
}

void IVGraph::updatePlot(const IVResult& result)
{
    if (plot_no >= plot_items.size())
        return;
    const int n = std::min(result.voltage.size(), result.current.size());
    IVResult& kept = m_results[plot_no];
    kept.voltage = result.voltage.mid(0, n);
    kept.current = result.current.mid(0, n);
    // A sweep that names its curve (a member of a family) is listed under that name.
    if (!result.name.isEmpty() && result.name != kept.name) {
        kept.name = result.name;
        nameCurves();
    }
    // A point under the cursor may have moved (autoscaling) or the curve been replaced.
    hideCursor();
    drawCurve(plot_no);
    replot();
}

void IVGraph::plotFinished()
{
    ++plot_no;
    ++m_colourNo;
}

void IVGraph::measurementError()
{
    // plot_no stays, so the next sweep takes the failed one's number.
    if (plot_no >= plot_items.size())
        return;
    hideCursor();
    QCPCurve* curve = plot_items.takeAt(plot_no);
    m_results.removeAt(plot_no);
    curve->removeFromLegend(iv_legend);
    iv_graph->removePlottable(curve);
    replot();
}

void IVGraph::drawCurve(int index)
{
    const IVResult& r = m_results.at(index);
    const IVDrawnPoints drawn = ivDrawnPoints(r.voltage, r.current, m_logCurrent);
    plot_items.at(index)->setData(drawn.voltage, drawn.current);
}

QString IVGraph::curveName(int index) const
{
    if (index < 0 || index >= m_results.size())
        return QString();
    const QString& own = m_results.at(index).name;
    return own.isEmpty() ? QStringLiteral("Plot %1").arg(index + 1) : own;
}

void IVGraph::nameCurves()
{
    for (int i = 0; i < plot_items.size(); ++i)
        plot_items.at(i)->setName(curveName(i));
}

void IVGraph::renameCurve(int index, const QString& name)
{
    if (index < 0 || index >= plot_no || index >= plot_items.size())
        return;
    const QString kept = name.trimmed();
    m_results[index].name = kept;
    nameCurves();
    hideCursor();
    replot();
    emit rename_signal(index, kept);
}

void IVGraph::removeCurve(int index)
{
    if (index < 0 || index >= plot_no || index >= plot_items.size())
        return;
    hideCursor();
    QCPCurve* curve = plot_items.takeAt(index);
    m_results.removeAt(index);
    curve->removeFromLegend(iv_legend);
    iv_graph->removePlottable(curve);
    --plot_no;
    nameCurves();
    replot();
    emit remove_signal(index);
}

void IVGraph::setCurveVisible(int index, bool visible)
{
    if (index < 0 || index >= plot_items.size())
        return;
    plot_items.at(index)->setVisible(visible);
    hideCursor();
    replot();
}

bool IVGraph::isCurveVisible(int index) const
{
    return index >= 0 && index < plot_items.size() && plot_items.at(index)->visible();
}

void IVGraph::setLogCurrent(bool on)
{
    if (log_action->isChecked() != on)
        log_action->setChecked(on); // comes back here through toggled
    if (m_logCurrent == on)
        return;
    m_logCurrent = on;
    hideCursor();
    const QCPAxis::ScaleType scale = on ? QCPAxis::stLogarithmic : QCPAxis::stLinear;
    for (QCPAxis* axis : {iv_graph->yAxis, iv_graph->yAxis2}) {
        axis->setScaleType(scale);
        axis->setTicker(on ? m_logTicker : m_linearTicker);
    }
    // The decade labels carry their unit; the linear ticker writes its own title back.
    if (on)
        iv_graph->yAxis->setLabel(QStringLiteral("|Current|"));
    for (int i = 0; i < plot_items.size(); ++i)
        drawCurve(i);
    replot();
}

void IVGraph::fitLogRange()
{
    if (!m_logCurrent || !iv_graph->autoRange().testFlag(Qt::Vertical))
        return;
    // WhitePlot's fit pads linearly, which on a log axis can reach below zero and lose the
    // smallest currents; here the range is widened to whole decades instead.
    const bool fixedX = !iv_graph->autoRange().testFlag(Qt::Horizontal);
    const QCPRange x = iv_graph->xAxis->range();
    double low = std::numeric_limits<double>::infinity();
    double high = 0.0;
    for (const QCPCurve* curve : plot_items) {
        if (!curve->visible())
            continue;
        for (const QCPCurveData& d : *curve->data()) {
            if (fixedX && !x.contains(d.key))
                continue;
            if (d.value > 0.0 && std::isfinite(d.value)) {
                low = std::min(low, d.value);
                high = std::max(high, d.value);
            }
        }
    }
    if (!(high > 0.0))
        return;
    // A current that is a decade (to within rounding) is not pushed into the next one.
    constexpr double kSlack = 1e-9;
    double lower = std::pow(10.0, std::floor(std::log10(low) + kSlack));
    double upper = std::pow(10.0, std::ceil(std::log10(high) - kSlack));
    if (upper <= lower)
        upper = lower * 10.0;
    iv_graph->yAxis->setRange(lower, upper);
}

int IVGraph::legendEntryAt(const QPoint& pos) const
{
    if (!iv_legend->realVisibility())
        return -1;
    for (int i = 0; i < iv_legend->itemCount(); ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(iv_legend->item(i));
        if (item && item->realVisibility() && item->outerRect().contains(pos))
            return plot_items.indexOf(qobject_cast<QCPCurve*>(item->plottable()));
    }
    return -1;
}

QMenu* IVGraph::contextMenu(const QPoint& pos)
{
    auto* menu = new QMenu(iv_graph);
    const int index = legendEntryAt(pos);
    if (index >= 0) {
        const bool shown = isCurveVisible(index);
        menu->addAction(shown ? QStringLiteral("Hide") : QStringLiteral("Show"), this,
                        [this, index, shown] { setCurveVisible(index, !shown); });
        // The curve of the sweep still running has no result yet to rename or remove.
        const bool finished = index < plot_no;
        menu->addAction(QStringLiteral("Rename…"), this,
                        [this, index] { emit renameRequested(index); })
            ->setEnabled(finished);
        menu->addAction(QStringLiteral("Remove"), this, [this, index] { removeCurve(index); })
            ->setEnabled(finished);
        return menu;
    }
    menu->addAction(log_action);
    const QList<QAction*> own = iv_graph->actions();
    if (!own.isEmpty()) {
        menu->addSeparator();
        menu->addActions(own);
    }
    return menu;
}

void IVGraph::hideCursor()
{
    if (!cursor_marker->visible() && !cursor_label->visible())
        return;
    cursor_marker->setVisible(false);
    cursor_label->setVisible(false);
    m_cursorLayer->replot();
}

void IVGraph::hoverAt(const QPointF& pos)
{
    const QRect area = iv_graph->axisRect()->rect();
    const bool overLegend =
        iv_legend->realVisibility() && iv_legend->outerRect().contains(pos.toPoint());
    if (!area.contains(pos.toPoint()) || overLegend) {
        hideCursor();
        return;
    }
    QCPAxis* x = iv_graph->xAxis;
    QCPAxis* y = iv_graph->yAxis;
    QVector<QVector<QPointF>> pixels;
    QVector<bool> visible;
    for (const QCPCurve* curve : plot_items) {
        QVector<QPointF> points;
        points.reserve(curve->data()->size());
        for (const QCPCurveData& d : *curve->data())
            points.append(QPointF(x->coordToPixel(d.key), y->coordToPixel(d.value)));
        pixels.append(points);
        visible.append(curve->visible());
    }
    const IVCurvePoint hit = nearestCurvePoint(pixels, visible, pos);
    if (hit.curve < 0) {
        hideCursor();
        return;
    }
    const QCPCurve* curve = plot_items.at(hit.curve);
    const QCPCurveData& drawn = *(curve->data()->at(hit.point));
    const IVResult& r = m_results.at(hit.curve);
    const int source =
        ivDrawnPoints(r.voltage, r.current, m_logCurrent).source.value(hit.point, -1);
    if (source < 0) {
        hideCursor();
        return;
    }
    cursor_marker->position->setCoords(drawn.key, drawn.value);
    cursor_marker->setPen(QPen(curve->pen().color(), 2));
    cursor_label->setText(QStringLiteral("%1\nV = %2\nI = %3")
                              .arg(curveName(hit.curve), siFormat(r.voltage.at(source), 5, "V"),
                                   siFormat(r.current.at(source), 5, "A")));
    // Beside the point, towards the middle of the plot, so the label stays inside it.
    const QPointF at = pixels.at(hit.curve).at(hit.point);
    const bool left = at.x() > area.center().x();
    const bool below = at.y() < area.center().y();
    cursor_label->position->setCoords(at + QPointF(left ? -10 : 10, below ? 10 : -10));
    cursor_label->setPositionAlignment((left ? Qt::AlignRight : Qt::AlignLeft) |
                                       (below ? Qt::AlignTop : Qt::AlignBottom));
    cursor_marker->setVisible(true);
    cursor_label->setVisible(true);
    m_cursorLayer->replot();
}

bool IVGraph::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == iv_graph && event->type() == QEvent::Leave)
        hideCursor();
    return QGroupBox::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

IVCurveUI::IVCurveUI(QWidget* parent)
    : QGroupBox(parent), iv_controls(new IVControlBox(this)), iv_system(new IVSystemBox(this)),
      iv_settings(new IVSettingsBox(this)), iv_save(new IVSaveBox(this)),
      iv_graph(new IVGraph(this))
{
    auto* logo = new Logo(QStringLiteral(":/velmor-logo"), this);
    auto* left = new QGridLayout;
    left->addWidget(iv_controls, 0, 0);
    left->addWidget(iv_system, 1, 0);
    left->addWidget(iv_settings, 2, 0);
    left->addWidget(logo, 3, 0);
    left->setRowStretch(3, 1);

    auto* grid = new QGridLayout(this);
    grid->addLayout(left, 0, 0, 5, 1);
    grid->addWidget(iv_graph, 0, 1, 5, 1);
    grid->addWidget(iv_save, 0, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    turnOff();
    connect(iv_controls->start_btn, &QPushButton::clicked, this, &IVCurveUI::startClicked);
    connect(iv_controls->stop_btn, &QPushButton::clicked, this, &IVCurveUI::stopClicked);
    connect(iv_save->save_btn, &QPushButton::clicked, this, &IVCurveUI::saveClicked);
    connect(iv_save->clear_btn, &QPushButton::clicked, this, &IVCurveUI::clearPlot);
    connect(iv_graph, &IVGraph::renameRequested, this, &IVCurveUI::renameCurve);
    connect(iv_graph, &IVGraph::remove_signal, this, &IVCurveUI::remove_signal);
    connect(iv_graph, &IVGraph::rename_signal, this, &IVCurveUI::rename_signal);
}

void IVCurveUI::turnOn(const QString& board)
{
    enableUI(true);
    iv_controls->stop_btn->setEnabled(true);
    iv_system->populateSMUCombo(board);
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
    const IVSettings stored = loadIVSettings(settings);
    iv_system->setSettings(stored.SYSTEM);
    iv_settings->setSettings(stored.IV);
    iv_graph->setLogCurrent(
        util::storedSetting(settings, IVGraph::logCurrentKey(), false).toBool());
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
    if (!ask || !ask(QStringLiteral("Clear Plot?"),
                     QStringLiteral("Are you sure you want to remove all data from the plot?")))
        return;
    iv_graph->resetPlot();
    emit clear_signal();
}

void IVCurveUI::renameCurve(int index)
{
    if (index < 0 || index >= iv_graph->plot_no || !askText)
        return;
    const std::optional<QString> name = askText(
        QStringLiteral("Rename Curve"), QStringLiteral("Name:"), iv_graph->curveName(index));
    if (name)
        iv_graph->renameCurve(index, *name);
}

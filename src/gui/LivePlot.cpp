#include "LivePlot.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

constexpr double kSamples = 300.0; // the loop's rolling buffer length

template <typename Curve> void setCurveData(Curve* curve, const QVector<double>& y)
{
    QVector<double> x(y.size());
    for (int i = 0; i < x.size(); ++i)
        x[i] = i + 1;
    // Sample numbers ascend already: sorting six curves of 300 points on every pass was the
    // largest cost of a pass on the GUI thread.
    curve->setData(x, y, true);
}

template <typename Curve> QVector<double> curveValues(const Curve* curve)
{
    QVector<double> values;
    const auto data = curve->data();
    values.reserve(data->size());
    for (auto it = data->constBegin(); it != data->constEnd(); ++it)
        values.append(it->value);
    return values;
}

int toIndex(double code)
{
    return std::isfinite(code) ? static_cast<int>(std::lround(code)) - 1 : -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------

SMULegend::SMULegend(const QString& label, QWidget* parent)
    : LegendBox(parent), smu(label),
      voltcheck(new QCheckBox(label + QStringLiteral(" Voltage"), this)),
      currentcheck(new QCheckBox(label + QStringLiteral(" Current"), this)),
      icon(new ImageLabel(label == QLatin1String("SMU 2") ? QStringLiteral(":/orange-line-icon")
                                                          : QStringLiteral(":/blue-line-icon"),
                          this)),
      togglebtn(new SmallDeviceButton(this)),
      volt_label(new QLabel(QStringLiteral("Set Voltage (V)"), this)),
      voltspin(new LargeVoltSpinBox(this)),
      range_label(new QLabel(QStringLiteral("Current Range"), this)),
      rangebox(new LargeRangeComboBox(this))
{
    togglebtn->setCheckable(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(togglebtn, 0, 0, 2, 1);
    grid->addWidget(icon, 0, 1, 2, 1);
    grid->addWidget(voltcheck, 0, 2);
    grid->addWidget(currentcheck, 1, 2);
    grid->addWidget(volt_label, 2, 0, 1, 2);
    grid->addWidget(voltspin, 2, 2);
    grid->addWidget(range_label, 3, 0, 1, 2);
    grid->addWidget(rangebox, 3, 2);
    grid->setColumnStretch(2, 1);
    setLegendEnabled(false);
}

void SMULegend::initialise(const SMUSnapshot& settings, const QString& board)
{
    m_present = !(smu == QLatin1String("SMU 2") && board == QLatin1String("half"));
    if (!m_present) {
        // A channel the board does not have reports no settings: the legend shows what it was
        // built with, and unchecking hides its curves.
        togglebtn->setChecked(false);
        voltspin->setValue(0.0);
        rangebox->setCurrentIndex(0);
        voltcheck->setChecked(false);
        currentcheck->setChecked(false);
        voltcheck->setEnabled(false);
        currentcheck->setEnabled(false);
        setLegendEnabled(false);
        return;
    }
    togglebtn->setChecked(settings.status);
    voltspin->setValue(settings.voltage);
    rangebox->setCurrentIndex(toIndex(settings.irange));
    voltcheck->setEnabled(true);
    currentcheck->setEnabled(true);
    setLegendEnabled(true);
    if (settings.status) {
        voltcheck->setChecked(true);
        currentcheck->setChecked(true);
    }
}

void SMULegend::deviceOn(bool status)
{
    togglebtn->setChecked(status);
    if (status) {
        voltcheck->setChecked(true);
        currentcheck->setChecked(true);
    }
}

void SMULegend::setLegendEnabled(bool enabled)
{
    const bool on = enabled && m_present;
    togglebtn->setEnabled(on);
    voltspin->setEnabled(on);
    rangebox->setEnabled(on);
}

// ---------------------------------------------------------------------------------------------

VsenseLegend::VsenseLegend(const QString& label, QWidget* parent)
    : LegendBox(parent), vsense(label), voltcheck(new QCheckBox(label, this)),
      volticon(new ImageLabel(label == QLatin1String("Vsense 2")
                                  ? QStringLiteral(":/red-line-icon")
                                  : QStringLiteral(":/green-line-icon"),
                              this)),
      togglebtn(new SmallDeviceButton(this))
{
    togglebtn->setCheckable(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(togglebtn, 0, 0);
    grid->addWidget(volticon, 0, 1);
    grid->addWidget(voltcheck, 0, 2);
    grid->addWidget(new QLabel(this), 0, 3);
    grid->setColumnStretch(3, 1);
    setLegendEnabled(false);
}

void VsenseLegend::initialise(const VsenseSnapshot& settings, const QString& board)
{
    m_present = !(vsense == QLatin1String("Vsense 2") && board == QLatin1String("half"));
    if (!m_present) {
        togglebtn->setChecked(false);
        voltcheck->setChecked(false);
        voltcheck->setEnabled(false);
        setLegendEnabled(false);
        return;
    }
    togglebtn->setChecked(settings.status);
    voltcheck->setEnabled(true);
    setLegendEnabled(true);
    if (settings.status)
        voltcheck->setChecked(true);
}

void VsenseLegend::deviceOn(bool status)
{
    togglebtn->setChecked(status);
    if (status)
        voltcheck->setChecked(true);
}

void VsenseLegend::setLegendEnabled(bool enabled)
{
    togglebtn->setEnabled(enabled && m_present);
}

// ---------------------------------------------------------------------------------------------

LivePlotUI::LivePlotUI(QWidget* parent)
    : QGroupBox(parent),
      voltgraph(new WhitePlot(QStringLiteral("Sample"), QString(), QStringLiteral("Voltage"),
                              QStringLiteral("V"), this)),
      currentgraph(new WhitePlot(QStringLiteral("Sample"), QString(), QStringLiteral("Current"),
                                 QStringLiteral("A"), this))
{
    // Signals name the typedef, so it must be known by that name for queued use and spies.
    qRegisterMetaType<PlotRows>("PlotRows");
    voltgraph->xAxis->setRange(0, kSamples);
    currentgraph->xAxis->setRange(0, kSamples);
    // These plots redraw up to 25 times a second: antialiasing 3 px curves of 300 points
    // doubled the cost of a redraw. The IV plot, drawn point by point, keeps it.
    for (WhitePlot* plot : {voltgraph, currentgraph})
        plot->setNotAntialiasedElements(plot->notAntialiasedElements() | QCP::aePlottables);
    // One above the other: their sample axes line up whatever the widths of their tick labels.
    WhitePlot::shareMargins({voltgraph, currentgraph});

    smu1volt = new BlueCurve(voltgraph->xAxis, voltgraph->yAxis);
    smu1current = new BlueCurve(currentgraph->xAxis, currentgraph->yAxis);
    smu2volt = new OrangeCurve(voltgraph->xAxis, voltgraph->yAxis);
    smu2current = new OrangeCurve(currentgraph->xAxis, currentgraph->yAxis);
    vs1volt = new GreenCurve(voltgraph->xAxis, voltgraph->yAxis);
    vs2volt = new RedCurve(voltgraph->xAxis, voltgraph->yAxis);

    smu1 = new SMULegend(QStringLiteral("SMU 1"), this);
    smu2 = new SMULegend(QStringLiteral("SMU 2"), this);
    vsense1 = new VsenseLegend(QStringLiteral("Vsense 1"), this);
    vsense2 = new VsenseLegend(QStringLiteral("Vsense 2"), this);
    pausebtn = new LargeIconButton(QStringLiteral(":/pause-icon"), this);
    resumebtn = new LargeIconButton(QStringLiteral(":/play-icon"), this);
    savebtn = new LargeSaveButton(this);
    clearbtn = new LargeDeleteButton(this);
    clearbtn->setToolTip(QStringLiteral("Clear Plots"));
    pausebtn->setToolTip(QStringLiteral("Pause Plots"));
    resumebtn->setToolTip(QStringLiteral("Resume Plots"));
    auto* logo = new Logo(QStringLiteral(":/velmor-logo"), this);
    resumebtn->hide();

    auto* controls = new QGridLayout;
    controls->addWidget(smu1, 0, 0, 1, 5);
    controls->addWidget(smu2, 1, 0, 1, 5);
    controls->addWidget(vsense1, 2, 0, 1, 5);
    controls->addWidget(vsense2, 3, 0, 1, 5);
    controls->addWidget(pausebtn, 6, 0);
    controls->addWidget(resumebtn, 6, 0);
    controls->addWidget(savebtn, 6, 2);
    controls->addWidget(clearbtn, 6, 4);
    controls->addWidget(logo, 7, 0, 1, 5);
    controls->setRowStretch(7, 1);

    auto* grid = new QGridLayout(this);
    grid->addWidget(voltgraph, 0, 0);
    grid->addWidget(currentgraph, 1, 0);
    grid->addLayout(controls, 0, 1, 2, 1);
    grid->setColumnStretch(0, 1);

    connect(smu1->voltcheck, &QCheckBox::stateChanged, this, &LivePlotUI::addSMU1Volt);
    connect(smu1->currentcheck, &QCheckBox::stateChanged, this, &LivePlotUI::addSMU1Current);
    connect(smu2->voltcheck, &QCheckBox::stateChanged, this, &LivePlotUI::addSMU2Volt);
    connect(smu2->currentcheck, &QCheckBox::stateChanged, this, &LivePlotUI::addSMU2Current);
    connect(vsense1->voltcheck, &QCheckBox::stateChanged, this, &LivePlotUI::addVsense1);
    connect(vsense2->voltcheck, &QCheckBox::stateChanged, this, &LivePlotUI::addVsense2);
    connect(pausebtn, &QPushButton::clicked, this, &LivePlotUI::pauseClicked);
    connect(resumebtn, &QPushButton::clicked, this, &LivePlotUI::resumeClicked);
    connect(savebtn, &QPushButton::clicked, this, &LivePlotUI::getData);
    connect(clearbtn, &QPushButton::clicked, this, &LivePlotUI::clearPlots);

    for (QCheckBox* box : {smu1->voltcheck, smu1->currentcheck, smu2->voltcheck, smu2->currentcheck,
                           vsense1->voltcheck, vsense2->voltcheck})
        box->setChecked(true);

    setPlotEnabled(false);
    savebtn->setEnabled(false);
}

void LivePlotUI::turnOn(const SMUSnapshot& smu1Settings, const SMUSnapshot& smu2Settings,
                        const VsenseSnapshot& vsense1Settings,
                        const VsenseSnapshot& vsense2Settings, const QString& board)
{
    setPlotEnabled(true);
    savebtn->setEnabled(true);
    smu1->initialise(smu1Settings, board);
    vsense1->initialise(vsense1Settings, board);
    smu2->initialise(smu2Settings, board);
    vsense2->initialise(vsense2Settings, board);
}

void LivePlotUI::turnOff()
{
    setPlotEnabled(false);
}

void LivePlotUI::setPlotEnabled(bool enabled)
{
    pausebtn->setEnabled(enabled);
    resumebtn->setEnabled(enabled);
    clearbtn->setEnabled(enabled);
    smu1->setLegendEnabled(enabled);
    smu2->setLegendEnabled(enabled);
    vsense1->setLegendEnabled(enabled);
    vsense2->setLegendEnabled(enabled);
}

void LivePlotUI::deviceOn(const QString& channel, bool status)
{
    if (channel == QLatin1String("smu1"))
        smu1->deviceOn(status);
    else if (channel == QLatin1String("smu2"))
        smu2->deviceOn(status);
    else if (channel == QLatin1String("vsense1"))
        vsense1->deviceOn(status);
    else if (channel == QLatin1String("vsense2"))
        vsense2->deviceOn(status);
}

void LivePlotUI::setOldVersionRanges()
{
    smu1->rangebox->setOldVersionRanges();
    smu2->rangebox->setOldVersionRanges();
}

void LivePlotUI::setNewVersionRanges()
{
    smu1->rangebox->setNewVersionRanges();
    smu2->rangebox->setNewVersionRanges();
}

void LivePlotUI::updatePlot(const PlotBuffers& buffers)
{
    // A paused view does no drawing work at all.
    if (pause)
        return;
    if (!isVisible()) {
        m_pending = buffers;
        m_stale = true;
        return;
    }
    setCurves(buffers);
    redraw();
}

void LivePlotUI::setCurves(const PlotBuffers& buffers)
{
    setCurveData(smu1volt, buffers.value(QStringLiteral("smu1v")));
    setCurveData(smu1current, buffers.value(QStringLiteral("smu1i")));
    setCurveData(smu2volt, buffers.value(QStringLiteral("smu2v")));
    setCurveData(smu2current, buffers.value(QStringLiteral("smu2i")));
    setCurveData(vs1volt, buffers.value(QStringLiteral("vsense1")));
    setCurveData(vs2volt, buffers.value(QStringLiteral("vsense2")));
}

void LivePlotUI::applyPending()
{
    if (m_pending)
        setCurves(*std::exchange(m_pending, std::nullopt));
}

void LivePlotUI::redraw()
{
    // A hidden plot is drawn all the same (QCustomPlot renders into its buffers whether shown or
    // not): after every pass, while another tab is in front. Draw once when shown instead.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    // Queued: several updates in one event-loop turn cost one redraw; the y axes follow the
    // data at the replot (WhitePlot's auto range).
    voltgraph->replot(QCustomPlot::rpQueuedReplot);
    currentgraph->replot(QCustomPlot::rpQueuedReplot);
}

void LivePlotUI::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    applyPending();
    if (m_stale)
        redraw();
}

void LivePlotUI::getData()
{
    applyPending();
    const QVector<QVector<double>> columns{curveValues(smu1volt), curveValues(smu1current),
                                           curveValues(smu2volt), curveValues(smu2current),
                                           curveValues(vs1volt),  curveValues(vs2volt)};
    int rows = columns.first().size();
    for (const auto& column : columns)
        rows = std::min(rows, column.size());
    if (rows == 0) {
        emit errorsig(QStringLiteral("No data to save"));
        return;
    }
    // Curves of unequal length (a pass cut short by a disconnection) are cut to the shortest,
    // so every row holds one complete set of six readings.
    PlotRows data(rows);
    for (int k = 0; k < rows; ++k) {
        data[k].reserve(columns.size());
        for (const auto& column : columns)
            data[k].append(column.at(k));
    }
    emit savedata(data);
}

void LivePlotUI::clearPlots()
{
    // The data themselves are reset by the loop (the controller's second connection).
    m_pending.reset();
    voltgraph->xAxis->setRange(0, kSamples);
    currentgraph->xAxis->setRange(0, kSamples);
    redraw();
}

void LivePlotUI::pauseClicked()
{
    pause = true;
    pausebtn->hide();
    resumebtn->show();
}

void LivePlotUI::resumeClicked()
{
    pause = false;
    resumebtn->hide();
    pausebtn->show();
}

// Hidden curves keep receiving data, so checking the box again shows the current picture.
void LivePlotUI::addSMU1Volt(int state)
{
    smu1volt->setVisible(state != 0);
    redraw();
}
void LivePlotUI::addSMU1Current(int state)
{
    smu1current->setVisible(state != 0);
    redraw();
}
void LivePlotUI::addSMU2Volt(int state)
{
    smu2volt->setVisible(state != 0);
    redraw();
}
void LivePlotUI::addSMU2Current(int state)
{
    smu2current->setVisible(state != 0);
    redraw();
}
void LivePlotUI::addVsense1(int state)
{
    vs1volt->setVisible(state != 0);
    redraw();
}
void LivePlotUI::addVsense2(int state)
{
    vs2volt->setVisible(state != 0);
    redraw();
}

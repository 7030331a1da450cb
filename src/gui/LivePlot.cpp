#include "gui/LivePlot.h"

#include "util/StoredSetting.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSettings>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{

constexpr double kSamples = 300.0; // the loop's rolling buffer length
// The legends show their numbers only while the plots keep at least this width (px); the
// numbers' column needs its own width and the layout's spacing beside it.
constexpr int kPlotWidthForStats = 500;
constexpr int kStatsSpacing = 12;

const QString kXAxisKey = QStringLiteral("LivePlot/xAxis");
// Axis titles, translated where they are shown.
const char* const kSampleLabel = QT_TRANSLATE_NOOP("LivePlotUI", "Sample");
const char* const kTimeLabel = QT_TRANSLATE_NOOP("LivePlotUI", "Time before newest reading");

// The curves' keys, in the save's column order.
const QStringList& kCurveKeys = channels::kPlotKeys;

// Sample numbers 1 to n for `y`; or, given the passes' monotonic stamps, each value's time in
// seconds before the newest pass. The buffers roll together, so the newest values and the newest
// stamps belong together; the oldest values of a buffer longer than the stamps have no time and
// are left out.
void setCurveData(QCPGraph* curve, QVector<double> y, const QVector<double>* times)
{
    QVector<double> x(y.size());
    if (!times) {
        for (int i = 0; i < x.size(); ++i)
            x[i] = i + 1;
    } else {
        const int n = std::min(y.size(), times->size());
        y.remove(0, y.size() - n);
        x.resize(n);
        const double newest = n > 0 ? times->last() : 0.0;
        const int offset = times->size() - n;
        for (int i = 0; i < n; ++i)
            x[i] = times->at(offset + i) - newest;
    }
    // Sample numbers and stamps ascend already: sorting six curves of 300 points on every pass
    // was the largest cost of a pass on the GUI thread.
    curve->setData(x, y, true);
}

// The first index of `buffer` whose pass began at or after `since`, counted with the stamps
// aligned at the newest end (as setCurveData does); 0 without stamps.
int firstSince(const QVector<double>& buffer, const QVector<double>& times, double since)
{
    if (times.isEmpty())
        return 0;
    const auto it = std::lower_bound(times.begin(), times.end(), since);
    const int firstStamp = int(it - times.begin());
    return std::clamp(firstStamp - (times.size() - buffer.size()), 0, buffer.size());
}

// The times of the first `rows` passes of `buffers`, taken from the oldest end as the rows are.
// The loop stamps a pass before it measures, so its stamps are never fewer than a channel's
// values; a map with fewer (made elsewhere) leaves its oldest rows without a time.
PlotTimes rowTimes(const PlotBuffers& buffers, int rows)
{
    const QVector<double> times = buffers.value(plotkeys::kTime);
    if (times.isEmpty() || rows == 0)
        return {};
    const QVector<double> clocks = buffers.value(plotkeys::kClock);
    const int missing = std::max(0, rows - times.size());
    PlotTimes t;
    t.seconds.fill(std::numeric_limits<double>::quiet_NaN(), rows);
    for (int k = missing; k < rows; ++k)
        t.seconds[k] = times.at(k - missing) - times.at(0);
    if (clocks.size() == times.size())
        t.origin = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(clocks.at(0))));
    return t;
}

int toIndex(double code)
{
    return std::isfinite(code) ? static_cast<int>(std::lround(code)) - 1 : -1;
}

// The widest line of the statistics with means of `precision` digits (siReadingText).
QString widestStats(int precision)
{
    const int digits = std::clamp(precision, 1, 10);
    QString mean = QStringLiteral("-888");
    if (digits > 3)
        mean += QLatin1Char('.') + QString(digits - 3, QLatin1Char('8'));
    return mean + QStringLiteral(" mV \u00B1 8.88 mV");
}

// A label for one number of the statistics is as wide as the widest text it can hold, so
// numbers changing 25 times a second never move the layout. Its size is fixed, too: a label of
// free size asks its window to lay out again at every new text.
void fitStatsLabel(QLabel* label, int precision)
{
    const QString widest = widestStats(precision);
    const QString shown = label->text();
    label->setText(widest);
    label->setFixedSize(label->fontMetrics().horizontalAdvance(widest), label->sizeHint().height());
    label->setText(shown);
}

// One number of a legend's statistics, opaque: it paints the background of the box it sits in
// itself. A transparent label made every new number repaint the legend box behind it, frame and
// all, which cost more than the numbers themselves. The style sheet still takes it for a QLabel.
class StatsLabel : public QLabel
{
public:
    explicit StatsLabel(QWidget* box) : QLabel(box) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The box's palette in the box's state (enabled or not): what it shows behind here.
            const QWidget* box = parentWidget();
            QPainter painter(this);
            painter.fillRect(event->rect(), box->palette().brush(box->backgroundRole()));
        }
        QLabel::paintEvent(event);
    }
};

QLabel* statsLabel(QWidget* parent)
{
    auto* label = new StatsLabel(parent);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    label->setTextFormat(Qt::PlainText);
    fitStatsLabel(label, 6);
    return label;
}

// Numbers that did not change are not set again: nothing is repainted for them.
void setChangedText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void setChangedTip(QWidget* widget, const QString& tip)
{
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
}

} // namespace

// ---------------------------------------------------------------------------------------------

SMULegend::SMULegend(const QString& label, QWidget* parent)
    : LegendBox(parent), smu(label), voltcheck(new QCheckBox(label + tr(" Voltage"), this)),
      currentcheck(new QCheckBox(label + tr(" Current"), this)),
      icon(new ImageLabel(label == QLatin1String("SMU 2") ? QStringLiteral(":/orange-line-icon")
                                                          : QStringLiteral(":/blue-line-icon"),
                          this)),
      togglebtn(new SmallDeviceButton(this)), volt_label(new QLabel(tr("Set Voltage (V)"), this)),
      voltspin(new LargeVoltSpinBox(this)), range_label(new QLabel(tr("Current Range"), this)),
      rangebox(new LargeRangeComboBox(this)), voltstats(statsLabel(this)),
      currentstats(statsLabel(this)), ratiostats(statsLabel(this)), powerstats(statsLabel(this))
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
    // The numbers beside the rows: the legends grow no taller.
    grid->addWidget(voltstats, 0, 3);
    grid->addWidget(currentstats, 1, 3);
    grid->addWidget(ratiostats, 2, 3);
    grid->addWidget(powerstats, 3, 3);
    grid->setColumnStretch(2, 1);
    setLegendEnabled(false);
}

void SMULegend::setStatsShown(bool shown)
{
    for (QLabel* label : {voltstats, currentstats, ratiostats, powerstats})
        label->setVisible(shown);
}

void SMULegend::showStats(const StatsText& text)
{
    const QList<QLabel*> labels{voltstats, currentstats, ratiostats, powerstats};
    for (int k = 0; k < labels.size(); ++k)
        setChangedText(labels.at(k), text.lines.value(k));
    setChangedTip(this, text.tip);
}

void SMULegend::initialise(const SMUSnapshot& settings, const QString& board)
{
    m_present = !(smu == QLatin1String("SMU 2") && board == instrument::kHalfBoard);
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
      togglebtn(new SmallDeviceButton(this)), voltstats(statsLabel(this))
{
    togglebtn->setCheckable(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(togglebtn, 0, 0);
    grid->addWidget(volticon, 0, 1);
    grid->addWidget(voltcheck, 0, 2);
    // The rest of the row: empty while the channel is off.
    grid->addWidget(voltstats, 0, 3);
    grid->setColumnStretch(3, 1);
    setLegendEnabled(false);
}

void VsenseLegend::setStatsShown(bool shown)
{
    voltstats->setVisible(shown);
}

void VsenseLegend::showStats(const StatsText& text)
{
    setChangedText(voltstats, text.lines.value(0));
    setChangedTip(this, text.tip);
}

void VsenseLegend::initialise(const VsenseSnapshot& settings, const QString& board)
{
    m_present = !(vsense == QLatin1String("Vsense 2") && board == instrument::kHalfBoard);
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
    : QGroupBox(parent), voltgraph(new WhitePlot(tr(kSampleLabel), QString(), tr("Voltage"),
                                                 QStringLiteral("V"), this)),
      currentgraph(
          new WhitePlot(tr(kSampleLabel), QString(), tr("Current"), QStringLiteral("A"), this))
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
    // The legends beside the plots name the curves on screen; a picture of a plot carries its
    // own, inside, top right, away from where the curves begin (as velmor-cli's pictures).
    for (WhitePlot* plot : {voltgraph, currentgraph}) {
        plot->setAutoAddPlottableToLegend(false);
        plot->showInsetLegend();
        plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
        plot->legendInImages = true;
    }

    smu1volt = new BlueCurve(voltgraph->xAxis, voltgraph->yAxis);
    smu1current = new BlueCurve(currentgraph->xAxis, currentgraph->yAxis);
    smu2volt = new OrangeCurve(voltgraph->xAxis, voltgraph->yAxis);
    smu2current = new OrangeCurve(currentgraph->xAxis, currentgraph->yAxis);
    vs1volt = new GreenCurve(voltgraph->xAxis, voltgraph->yAxis);
    vs2volt = new RedCurve(voltgraph->xAxis, voltgraph->yAxis);
    smu1volt->setName(QStringLiteral("SMU 1"));
    smu1current->setName(QStringLiteral("SMU 1"));
    smu2volt->setName(QStringLiteral("SMU 2"));
    smu2current->setName(QStringLiteral("SMU 2"));
    vs1volt->setName(QStringLiteral("Vsense 1"));
    vs2volt->setName(QStringLiteral("Vsense 2"));

    smu1 = new SMULegend(QStringLiteral("SMU 1"), this);
    smu2 = new SMULegend(QStringLiteral("SMU 2"), this);
    vsense1 = new VsenseLegend(QStringLiteral("Vsense 1"), this);
    vsense2 = new VsenseLegend(QStringLiteral("Vsense 2"), this);
    pausebtn = new LargeIconButton(QStringLiteral(":/pause-icon"), this);
    resumebtn = new LargeIconButton(QStringLiteral(":/play-icon"), this);
    savebtn = new LargeSaveButton(this);
    clearbtn = new LargeDeleteButton(this);
    clearbtn->setToolTip(tr("Clear Plots"));
    pausebtn->setToolTip(tr("Pause Plots"));
    resumebtn->setToolTip(tr("Resume Plots"));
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

    // The x axis, from either plot's context menu (WhitePlot lists the widget's actions).
    xAxisGroup = new QActionGroup(this);
    sampleAxisAction = new QAction(tr("Sample"), xAxisGroup);
    timeAxisAction = new QAction(tr("Time (s)"), xAxisGroup);
    resetStatsAction = new QAction(tr("Reset statistics"), this);
    resetStatsAction->setToolTip(tr("The legends' statistics start again from the next readings"));
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    auto* statsSeparator = new QAction(this);
    statsSeparator->setSeparator(true);
    for (QAction* action : {sampleAxisAction, timeAxisAction})
        action->setCheckable(true);
    for (WhitePlot* plot : {voltgraph, currentgraph}) {
        plot->setContextMenuPolicy(Qt::ActionsContextMenu);
        plot->addActions(
            {separator, sampleAxisAction, timeAxisAction, statsSeparator, resetStatsAction});
    }
    connect(resetStatsAction, &QAction::triggered, this, &LivePlotUI::resetAllStats);
    connect(sampleAxisAction, &QAction::triggered, this, [this] { setXAxis(XAxis::Sample); });
    connect(timeAxisAction, &QAction::triggered, this, [this] { setXAxis(XAxis::Time); });
    const QSettings store;
    m_xAxis = util::storedSetting(store, kXAxisKey).toString() == QLatin1String("time")
                  ? XAxis::Time
                  : XAxis::Sample;
    applyXAxis();

    setPlotEnabled(false);
    savebtn->setEnabled(false);
}

void LivePlotUI::setXAxis(XAxis kind)
{
    if (kind != m_xAxis) {
        m_xAxis = kind;
        QSettings().setValue(kXAxisKey, kind == XAxis::Time ? QStringLiteral("time")
                                                            : QStringLiteral("sample"));
    }
    applyXAxis();
    drawCurves();
    redraw();
}

void LivePlotUI::applyXAxis()
{
    const bool time = m_xAxis == XAxis::Time;
    (time ? timeAxisAction : sampleAxisAction)->setChecked(true);
    for (WhitePlot* plot : {voltgraph, currentgraph}) {
        if (time) {
            // The span of 300 passes depends on the link: the axis follows the data.
            plot->setXLabel(tr(kTimeLabel), QStringLiteral("s"));
            plot->setAutoRange(Qt::Horizontal | Qt::Vertical);
        } else {
            plot->setXLabel(tr(kSampleLabel));
            plot->setAutoRange(Qt::Vertical);
            plot->xAxis->setRange(0, kSamples);
        }
    }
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
    // A channel the board lacks reports nothing; its legend stays off.
    const bool half = board == instrument::kHalfBoard;
    const PassStamp now = PassStamp::now();
    m_onSince.clear();
    if (smu1Settings.status)
        m_onSince[channels::kSmu1] = now;
    if (smu2Settings.status && !half)
        m_onSince[channels::kSmu2] = now;
    if (vsense1Settings.status)
        m_onSince[channels::kVsense1] = now;
    if (vsense2Settings.status && !half)
        m_onSince[channels::kVsense2] = now;
    showStats();
}

void LivePlotUI::turnOff()
{
    setPlotEnabled(false);
    // Nothing is on once the connection has ended.
    m_onSince.clear();
    showStats();
}

void LivePlotUI::setPrecision(int digits)
{
    m_precision = digits;
    for (QLabel* label : {smu1->voltstats, smu1->currentstats, smu1->ratiostats, smu1->powerstats,
                          smu2->voltstats, smu2->currentstats, smu2->ratiostats, smu2->powerstats,
                          vsense1->voltstats, vsense2->voltstats})
        fitStatsLabel(label, digits);
    showStats();
}

void LivePlotUI::resetStats(const QString& channel)
{
    // The controller calls this just after it handed the change to the loop, which runs it
    // before it stamps its next pass: a pass stamped after now measured the new setting.
    if (!m_onSince.contains(channel))
        return;
    m_onSince[channel] = PassStamp::now();
    showStats();
}

void LivePlotUI::resetAllStats()
{
    const PassStamp now = PassStamp::now();
    for (auto it = m_onSince.begin(); it != m_onSince.end(); ++it)
        it.value() = now;
    showStats();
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
    // Called before the switch is handed to the loop, so every pass stamped after this time
    // has the channel on.
    if (!status)
        m_onSince.remove(channel);
    else if (!m_onSince.contains(channel))
        m_onSince[channel] = PassStamp::now();
    showStats();
    if (channel == channels::kSmu1)
        smu1->deviceOn(status);
    else if (channel == channels::kSmu2)
        smu2->deviceOn(status);
    else if (channel == channels::kVsense1)
        vsense1->deviceOn(status);
    else if (channel == channels::kVsense2)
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
    // A refresh comes at most once per RefreshCoalescer interval: nothing to gather by waiting.
    redraw(true);
}

void LivePlotUI::setCurves(const PlotBuffers& buffers)
{
    m_drawn = buffers;
    drawCurves();
    showStats();
}

void LivePlotUI::drawCurves()
{
    const auto it = m_drawn.constFind(plotkeys::kTime);
    const QVector<double>* times =
        m_xAxis == XAxis::Time ? (it != m_drawn.constEnd() ? &*it : &m_noTimes) : nullptr;
    const QList<QCPGraph*> curves{smu1volt, smu1current, smu2volt, smu2current, vs1volt, vs2volt};
    for (int c = 0; c < curves.size(); ++c)
        setCurveData(curves.at(c), m_drawn.value(kCurveKeys.at(c)), times);
}

void LivePlotUI::showStats()
{
    const QVector<double> times = m_drawn.value(plotkeys::kTime);
    const auto stats = [&](const QString& channel,
                           const QString& key) -> std::optional<ReadingStats> {
        if (!m_onSince.contains(channel))
            return std::nullopt;
        const QVector<double> values = m_drawn.value(key);
        return readingStats(values, firstSince(values, times, m_onSince.value(channel).monotonic));
    };
    const auto format = [this](const QString& name, const QString& channel) {
        return StatsFormat{name, m_precision, m_onSince.value(channel).clock};
    };
    smu1->showStats(smuStatsText(stats(channels::kSmu1, channels::kSmu1Volts),
                                 stats(channels::kSmu1, channels::kSmu1Amps),
                                 format(smu1->smu, channels::kSmu1)));
    smu2->showStats(smuStatsText(stats(channels::kSmu2, channels::kSmu2Volts),
                                 stats(channels::kSmu2, channels::kSmu2Amps),
                                 format(smu2->smu, channels::kSmu2)));
    vsense1->showStats(vsenseStatsText(stats(channels::kVsense1, channels::kVsense1Volts),
                                       format(vsense1->vsense, channels::kVsense1)));
    vsense2->showStats(vsenseStatsText(stats(channels::kVsense2, channels::kVsense2Volts),
                                       format(vsense2->vsense, channels::kVsense2)));
}

void LivePlotUI::applyPending()
{
    if (m_pending)
        setCurves(*std::exchange(m_pending, std::nullopt));
}

void LivePlotUI::redraw(bool now)
{
    // A hidden plot is drawn all the same (QCustomPlot renders into its buffers whether shown or
    // not): after every pass, while another tab is in front. Draw once when shown instead.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    // Queued: several changes in one event-loop turn cost one redraw. Either way the widgets are
    // only marked for the next screen update (rpQueuedRefresh), never painted on the spot; the y
    // axes follow the data at the replot (WhitePlot's auto range).
    const auto priority = now ? QCustomPlot::rpQueuedRefresh : QCustomPlot::rpQueuedReplot;
    voltgraph->replot(priority);
    currentgraph->replot(priority);
}

void LivePlotUI::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    // The layout has placed the plots for the new size already. The numbers' column takes its
    // width from the plots, so it is shown only while they keep kPlotWidthForStats; otherwise
    // the legends' tooltips carry the numbers alone. Showing or hiding it changes the plots'
    // width but not this view's, so the decision cannot swing back by itself.
    const int column = smu1->voltstats->minimumWidth() + kStatsSpacing;
    const int plotsWithout = voltgraph->width() + (m_statsShown ? column : 0);
    const bool shown = plotsWithout - column >= kPlotWidthForStats;
    if (shown == m_statsShown)
        return;
    m_statsShown = shown;
    smu1->setStatsShown(shown);
    smu2->setStatsShown(shown);
    vsense1->setStatsShown(shown);
    vsense2->setStatsShown(shown);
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
    // What the curves were given, whatever the axis shows them against.
    QVector<QVector<double>> columns;
    for (const QString& key : kCurveKeys)
        columns.append(m_drawn.value(key));
    int rows = columns.first().size();
    for (const auto& column : columns)
        rows = std::min(rows, column.size());
    if (rows == 0) {
        m_savedTimes = {};
        emit errorsig(tr("No data to save"));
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
    m_savedTimes = rowTimes(m_drawn, rows);
    emit savedata(data);
}

void LivePlotUI::clearPlots()
{
    // The data themselves are reset by the loop (the controller's second connection).
    m_pending.reset();
    // The zoom and pan undone: sample numbers 0 to 300, or times following the data again.
    applyXAxis();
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

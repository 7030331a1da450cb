// Live plot: drawing from the buffer map, pause, drawing only while shown, the save payload,
// legends mirroring the switches, the half board and the view's own enabling; the time axis
// and the legends' statistics.
#include "gui/LivePlot.h"

#include <QAction>
#include <QLabel>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// One pass per entry: SMU 1 (v, i), SMU 2 (v, i), Vsense 1, Vsense 2 = base + k.
PlotBuffers buffers(int passes, double base = 0.0)
{
    PlotBuffers map;
    const QStringList keys{"smu1v", "smu1i", "smu2v", "smu2i", "vsense1", "vsense2"};
    for (int c = 0; c < keys.size(); ++c)
        for (int k = 0; k < passes; ++k)
            map[keys.at(c)].append(base + 10 * c + k);
    return map;
}

PlotRows savedRows(LivePlotUI& view)
{
    QSignalSpy saved(&view, &LivePlotUI::savedata);
    view.getData();
    if (saved.count() != 1)
        return {};
    return saved.takeFirst().at(0).value<PlotRows>();
}

// Counts the paint events a widget receives, and the screen updates (UpdateRequest) of a window.
class Events : public QObject
{
public:
    Events(QWidget* w, QEvent::Type type) : m_type(type) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == m_type ? 1 : 0;
        return false;
    }

private:
    QEvent::Type m_type;
};

QString styleSheetText()
{
    QFile f(QStringLiteral(":/velmor-stylesheet"));
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll())
                                                         : QString();
}

// Every channel on, with `passes` passes of readings that vary, stamped after now.
PlotBuffers varyingBuffers(int passes, double base)
{
    PlotBuffers map = buffers(passes, base);
    const double now = monotonicSeconds();
    for (int k = 0; k < passes; ++k)
        map[plotkeys::kTime].append(now + 1.0 + k);
    for (const QString& key : channels::kPlotKeys)
        for (int k = 0; k < passes; ++k)
            map[key][k] = (key.endsWith('i') ? 1e-3 : 1.0) * (base + (k % 3) * 0.25 + 1.0);
    return map;
}

} // namespace

class TestLivePlot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void builtStateShowsCurvesAndDisablesControls();
    void saveBeforeAnyUpdateReportsNoData();
    void updateDrawsSampleNumbersAndSaveReturnsRows();
    void pausedViewKeepsTheFrozenPicture();
    void hiddenCurvesStillReceiveAndSaveData();
    void unequalCurvesAreCutToTheShortest();
    void switchingOnShowsTheChannelsCurves();
    void halfBoardHidesAndLocksTheMissingChannels();
    void saveStaysEnabledAndPauseSurvivesReconnection();
    void hiddenViewStoresDataAndDrawsOnceWhenShown();
    void sampleAxesLineUpWhateverTheTickLabels();
    void timeAxisShowsSecondsBeforeTheNewestPass();
    void timeAxisIsChosenFromTheContextMenuAndRemembered();
    void readingStatsOfKnownRuns_data();
    void readingStatsOfKnownRuns();
    void aSteadyReadingHasExactlyItsMeanAndNoSpread_data();
    void aSteadyReadingHasExactlyItsMeanAndNoSpread();
    void statsAgreeWithATwoPassSumInLongDouble();
    void statsTextsNameEveryQuantity();
    void meansKeepTheReadingsDigitsAndRoundingIsNoSpread_data();
    void meansKeepTheReadingsDigitsAndRoundingIsNoSpread();
    void legendStatsCoverOnlyThePassesSinceSwitchOn();
    void resetStartsTheRunningStatisticsFromNow();
    void precisionWidensTheNumbersColumn();
    void legendNumbersGiveWayToNarrowPlots();
    void saveCarriesEachRowsTimeSinceTheFirst();
    void newStatisticsRepaintTheirLabelsAloneInOneScreenUpdate();

private:
    QTemporaryDir m_settings;
};

void TestLivePlot::initTestCase()
{
    // A store of this suite's own: the axis choice is written to it.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_settings.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("Front Panel"));
}

void TestLivePlot::builtStateShowsCurvesAndDisablesControls()
{
    LivePlotUI view;
    for (QCPGraph* curve :
         {static_cast<QCPGraph*>(view.smu1volt), static_cast<QCPGraph*>(view.smu2current),
          static_cast<QCPGraph*>(view.vs2volt)})
        QVERIFY(curve->visible());
    QVERIFY(view.smu1->voltcheck->isChecked());
    QVERIFY(view.vsense2->voltcheck->isEnabled());
    QVERIFY(!view.smu1->togglebtn->isEnabled());
    QVERIFY(!view.smu1->voltspin->isEnabled());
    QVERIFY(!view.vsense1->togglebtn->isEnabled());
    QVERIFY(!view.pausebtn->isEnabled());
    QVERIFY(!view.savebtn->isEnabled());
    QVERIFY(view.isEnabled()); // the group box itself is never disabled by the view
    QVERIFY(!view.pausebtn->isHidden());
    QVERIFY(view.resumebtn->isHidden());
    QCOMPARE(view.voltgraph->xAxis->range(), QCPRange(0, 300));
    QCOMPARE(view.clearbtn->toolTip(), QStringLiteral("Clear Plots"));
}

void TestLivePlot::saveBeforeAnyUpdateReportsNoData()
{
    LivePlotUI view;
    view.pauseClicked();
    QSignalSpy errors(&view, &LivePlotUI::errorsig);
    QSignalSpy saved(&view, &LivePlotUI::savedata);
    view.getData();
    QCOMPARE(saved.count(), 0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("No data to save"));
}

void TestLivePlot::updateDrawsSampleNumbersAndSaveReturnsRows()
{
    LivePlotUI view;
    view.show(); // a hidden view keeps only the newest buffers, as curves when shown
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.updatePlot(buffers(3));
    QCOMPARE(view.smu2volt->data()->size(), 3);
    QCOMPARE(view.smu2volt->data()->at(0)->key, 1.0);
    QCOMPARE(view.smu2volt->data()->at(2)->key, 3.0);
    QCOMPARE(view.smu2volt->data()->at(2)->value, 22.0);

    const PlotRows rows = savedRows(view);
    QCOMPARE(rows.size(), 3);
    // Row k: the k-th value of each curve, in the table's column order.
    QCOMPARE(rows.at(1), (QVector<double>{1, 11, 21, 31, 41, 51}));

    // A full buffer keeps sample numbers 1..300 while the picture scrolls.
    view.updatePlot(buffers(300, 1000));
    QCOMPARE(view.smu1volt->data()->size(), 300);
    QCOMPARE(view.smu1volt->data()->at(299)->key, 300.0);
    QCOMPARE(savedRows(view).size(), 300);
}

void TestLivePlot::pausedViewKeepsTheFrozenPicture()
{
    LivePlotUI view;
    view.updatePlot(buffers(2));
    view.pauseClicked();
    QVERIFY(view.pause);
    QVERIFY(view.pausebtn->isHidden());
    QVERIFY(!view.resumebtn->isHidden());
    view.updatePlot(buffers(5, 100));
    const PlotRows frozen = savedRows(view);
    QCOMPARE(frozen.size(), 2);
    QCOMPARE(frozen.at(0).at(0), 0.0);

    view.resumeClicked();
    QVERIFY(!view.pausebtn->isHidden());
    QVERIFY(view.resumebtn->isHidden());
    view.updatePlot(buffers(5, 100));
    QCOMPARE(savedRows(view).size(), 5);
}

void TestLivePlot::hiddenCurvesStillReceiveAndSaveData()
{
    LivePlotUI view;
    view.show(); // a hidden view keeps only the newest buffers, as curves when shown
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.smu1->currentcheck->setChecked(false);
    QVERIFY(!view.smu1current->visible());
    view.updatePlot(buffers(4));
    QCOMPARE(view.smu1current->data()->size(), 4);
    QCOMPARE(savedRows(view).at(3).at(1), 13.0);
    view.smu1->currentcheck->setChecked(true);
    QVERIFY(view.smu1current->visible());
}

void TestLivePlot::unequalCurvesAreCutToTheShortest()
{
    LivePlotUI view;
    PlotBuffers map = buffers(4);
    map["vsense2"].removeLast(); // a pass cut short
    view.updatePlot(map);
    const PlotRows rows = savedRows(view);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(2).size(), 6);
}

void TestLivePlot::switchingOnShowsTheChannelsCurves()
{
    LivePlotUI view;
    view.turnOn({}, {}, {}, {});
    view.smu1->voltcheck->setChecked(false);
    view.smu1->currentcheck->setChecked(false);
    view.deviceOn(QStringLiteral("smu1"), true);
    QVERIFY(view.smu1->togglebtn->isChecked());
    QVERIFY(view.smu1->voltcheck->isChecked());
    QVERIFY(view.smu1current->visible());

    view.deviceOn(QStringLiteral("smu1"), false);
    QVERIFY(!view.smu1->togglebtn->isChecked());
    QVERIFY(view.smu1->voltcheck->isChecked());

    view.vsense2->voltcheck->setChecked(false);
    view.deviceOn(QStringLiteral("vsense2"), true);
    QVERIFY(view.vsense2->togglebtn->isChecked());
    QVERIFY(view.vs2volt->visible());
}

void TestLivePlot::halfBoardHidesAndLocksTheMissingChannels()
{
    LivePlotUI view;
    view.setNewVersionRanges();
    SMUSnapshot smu2;
    smu2.status = true;
    smu2.voltage = 7.5;
    smu2.irange = 0;
    VsenseSnapshot vsense2;
    vsense2.status = true;
    view.turnOn({}, smu2, {}, vsense2, QStringLiteral("half"));
    // What the board reports for a channel it lacks is no setting: the legend keeps its own.
    QVERIFY(!view.smu2->togglebtn->isChecked());
    QVERIFY(!view.vsense2->togglebtn->isChecked());
    QCOMPARE(view.smu2->voltspin->value(), 0.0);
    QCOMPARE(view.smu2->rangebox->currentIndex(), 0);
    QVERIFY(!view.smu2->voltcheck->isChecked());
    QVERIFY(!view.smu2->voltcheck->isEnabled());
    QVERIFY(!view.smu2volt->visible());
    QVERIFY(!view.smu2current->visible());
    QVERIFY(!view.vs2volt->visible());
    QVERIFY(view.smu1->togglebtn->isEnabled());

    // Around an IV sweep.
    view.setPlotEnabled(false);
    view.setPlotEnabled(true);
    QVERIFY(view.smu1->rangebox->isEnabled());
    QVERIFY(!view.smu2->togglebtn->isEnabled());
    QVERIFY(!view.smu2->voltspin->isEnabled());
    QVERIFY(!view.smu2->rangebox->isEnabled());
    QVERIFY(!view.vsense2->togglebtn->isEnabled());

    // A later full board brings them back.
    view.turnOn({}, {}, {}, {}, QStringLiteral("full"));
    QVERIFY(view.smu2->togglebtn->isEnabled());
    QVERIFY(view.smu2->voltcheck->isEnabled());
    QVERIFY(view.vsense2->togglebtn->isEnabled());
}

void TestLivePlot::saveStaysEnabledAndPauseSurvivesReconnection()
{
    LivePlotUI view;
    view.turnOn({}, {}, {}, {});
    view.updatePlot(buffers(2));
    view.pauseClicked();
    view.turnOff();
    QVERIFY(view.savebtn->isEnabled());
    QVERIFY(!view.clearbtn->isEnabled());
    QVERIFY(!view.smu1->togglebtn->isEnabled());
    QCOMPARE(savedRows(view).size(), 2);
    view.turnOn({}, {}, {}, {});
    QVERIFY(view.pause);
    QVERIFY(!view.resumebtn->isHidden());
}

void TestLivePlot::hiddenViewStoresDataAndDrawsOnceWhenShown()
{
    QTabWidget tabs;
    auto* front = new QWidget;
    auto* view = new LivePlotUI;
    tabs.addTab(front, QStringLiteral("Front Panel"));
    tabs.addTab(view, QStringLiteral("Data Plots"));
    tabs.resize(1200, 800);
    tabs.setCurrentWidget(view); // laid out once, so that showing it again resizes nothing
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    tabs.setCurrentWidget(front);
    QCoreApplication::processEvents();
    QSignalSpy volt(view->voltgraph, &QCustomPlot::afterReplot);
    QSignalSpy current(view->currentgraph, &QCustomPlot::afterReplot);

    // Another tab in front: the data are kept (a save returns them), nothing is drawn.
    for (int pass = 1; pass <= 3; ++pass) {
        view->updatePlot(buffers(pass));
        QCoreApplication::processEvents();
    }
    QCOMPARE(volt.count(), 0);
    QCOMPARE(current.count(), 0);
    QCOMPARE(savedRows(*view).size(), 3);

    // Shown: the newest data drawn once.
    view->updatePlot(buffers(3, 100));
    tabs.setCurrentWidget(view);
    QCoreApplication::processEvents();
    QCOMPARE(volt.count(), 1);
    QCOMPARE(current.count(), 1);
    QCOMPARE(view->smu1volt->data()->size(), 3);
    QCOMPARE(view->smu1volt->data()->at(0)->value, 100.0);

    // Visible: every update is drawn.
    view->updatePlot(buffers(4));
    QCoreApplication::processEvents();
    QCOMPARE(volt.count(), 2);

    // Hidden and shown again with nothing new: nothing to draw.
    tabs.setCurrentWidget(front);
    tabs.setCurrentWidget(view);
    QCoreApplication::processEvents();
    QCOMPARE(volt.count(), 2);

    // Paused, visible or not: nothing stored, nothing drawn, also when shown again.
    view->pauseClicked();
    view->updatePlot(buffers(5));
    tabs.setCurrentWidget(front);
    view->updatePlot(buffers(6));
    tabs.setCurrentWidget(view);
    QCoreApplication::processEvents();
    QCOMPARE(volt.count(), 2);
    QCOMPARE(current.count(), 2);
    QCOMPARE(view->smu1volt->data()->size(), 4);
}

// The axis rects' left edges followed their own tick labels ("1.3" against "-0.5"), so the
// sample axes of the two plots, one above the other, did not line up.
void TestLivePlot::sampleAxesLineUpWhateverTheTickLabels()
{
    LivePlotUI view;
    view.resize(1200, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto lefts = [&view] {
        return qMakePair(view.voltgraph->axisRect()->left(), view.currentgraph->axisRect()->left());
    };

    PlotBuffers map;
    for (int k = 0; k < 300; ++k) {
        const double wave = std::sin(k / 20.0);
        map["smu1v"].append(1.0 + 0.3 * k / 300); // "1", "1.05", ...
        map["smu1i"].append(-1.2345e-3 * wave);   // "-1", "-0.5", ... in mA
    }
    for (const char* key : {"smu2v", "vsense1", "vsense2"})
        map[key] = map["smu1v"];
    map["smu2i"] = map["smu1i"];
    view.updatePlot(map);
    QCoreApplication::processEvents();
    QCOMPARE(lefts().first, lefts().second);

    // Only the voltage plot draws again, with wider labels: the current plot follows.
    QSignalSpy currentDrawn(view.currentgraph, &QCustomPlot::afterReplot);
    for (double& v : map["smu1v"])
        v = -12345.678 + v;
    QVector<double> x(300);
    for (int k = 0; k < 300; ++k)
        x[k] = k + 1;
    view.smu1volt->setData(x, map["smu1v"]);
    view.smu2volt->setVisible(false);
    view.vs1volt->setVisible(false);
    view.vs2volt->setVisible(false);
    const int before = view.voltgraph->axisRect()->left();
    view.voltgraph->replot();
    QVERIFY(view.voltgraph->axisRect()->left() > before); // the labels did widen
    QTRY_VERIFY(currentDrawn.count() > 0);
    QCOMPARE(lefts().first, lefts().second);
}

namespace
{
QVector<double> keys(const QCPGraph* curve)
{
    QVector<double> out;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        out.append(it->key);
    return out;
}
} // namespace

void TestLivePlot::timeAxisShowsSecondsBeforeTheNewestPass()
{
    LivePlotUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PlotBuffers map = buffers(4);
    map[plotkeys::kTime] = {100.0, 100.5, 101.25, 102.0};
    map["vsense2"] = {7.0, 8.0, 9.0, 10.0, 11.0}; // one value older than the stamps
    view.updatePlot(map);
    QCOMPARE(keys(view.smu1volt), (QVector<double>{1, 2, 3, 4}));

    view.setXAxis(LivePlotUI::XAxis::Time);
    QCOMPARE(view.xAxisKind(), LivePlotUI::XAxis::Time);
    QCOMPARE(keys(view.smu1volt), (QVector<double>{-2.0, -1.5, -0.75, 0.0}));
    QCOMPARE(keys(view.smu2current), (QVector<double>{-2.0, -1.5, -0.75, 0.0}));
    // Aligned at the newest end; the value without a stamp has no time and is not drawn.
    QCOMPARE(keys(view.vs2volt), (QVector<double>{-2.0, -1.5, -0.75, 0.0}));
    QCOMPARE(view.vs2volt->data()->at(0)->value, 8.0);
    view.voltgraph->replot();
    QVERIFY2(view.voltgraph->xAxis->label().startsWith(QStringLiteral("Time before newest")),
             qPrintable(view.voltgraph->xAxis->label()));
    QVERIFY(view.voltgraph->xAxis->range().contains(-2.0));
    QVERIFY(view.voltgraph->xAxis->range().contains(0.0));
    // The save holds every value, whatever the axis.
    QCOMPARE(savedRows(view).size(), 4);

    // A map without stamps draws nothing against time, and still saves.
    view.updatePlot(buffers(3));
    QVERIFY(view.smu1volt->data()->isEmpty());
    QCOMPARE(savedRows(view).size(), 3);

    view.setXAxis(LivePlotUI::XAxis::Sample);
    QCOMPARE(keys(view.smu1volt), (QVector<double>{1, 2, 3}));
    QCOMPARE(view.voltgraph->xAxis->range(), QCPRange(0, 300));
    QCOMPARE(view.voltgraph->xAxis->label(), QStringLiteral("Sample"));
}

void TestLivePlot::timeAxisIsChosenFromTheContextMenuAndRemembered()
{
    {
        LivePlotUI view;
        QCOMPARE(view.xAxisKind(), LivePlotUI::XAxis::Sample);
        QVERIFY(view.sampleAxisAction->isChecked());
        for (WhitePlot* plot : {view.voltgraph, view.currentgraph}) {
            QCOMPARE(plot->contextMenuPolicy(), Qt::ActionsContextMenu);
            QVERIFY(plot->actions().contains(view.sampleAxisAction));
            QVERIFY(plot->actions().contains(view.timeAxisAction));
        }
        QCOMPARE(view.sampleAxisAction->text(), QStringLiteral("Sample"));
        QCOMPARE(view.timeAxisAction->text(), QStringLiteral("Time (s)"));
        view.timeAxisAction->trigger();
        QCOMPARE(view.xAxisKind(), LivePlotUI::XAxis::Time);
        QVERIFY(!view.sampleAxisAction->isChecked());
    }
    {
        LivePlotUI view; // the next run
        QCOMPARE(view.xAxisKind(), LivePlotUI::XAxis::Time);
        QVERIFY(view.timeAxisAction->isChecked());
        view.sampleAxisAction->trigger();
    }
    LivePlotUI view;
    QCOMPARE(view.xAxisKind(), LivePlotUI::XAxis::Sample);
}

void TestLivePlot::readingStatsOfKnownRuns_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("sd");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::newRow("textbook") << QVector<double>{2, 4, 4, 4, 5, 5, 7, 9} << 0 << 8 << 5.0
                              << std::sqrt(32.0 / 7.0) << 2.0 << 9.0;
    QTest::newRow("one value") << QVector<double>{-1.5} << 0 << 1 << -1.5 << 0.0 << -1.5 << -1.5;
    QTest::newRow("from the third")
        << QVector<double>{0, 0, 1, 3} << 2 << 2 << 2.0 << std::sqrt(2.0) << 1.0 << 3.0;
    // Microvolt noise on 1.5 V: the sum of squares of the readings would round it away.
    QTest::newRow("small noise on a large reading")
        << QVector<double>{1.5 + 1e-6, 1.5 - 1e-6, 1.5 + 1e-6, 1.5 - 1e-6} << 0 << 4 << 1.5
        << std::sqrt(4e-12 / 3.0) << 1.5 - 1e-6 << 1.5 + 1e-6;
    QTest::newRow("negative from")
        << QVector<double>{1, 3} << -4 << 2 << 2.0 << std::sqrt(2.0) << 1.0 << 3.0;
}

void TestLivePlot::readingStatsOfKnownRuns()
{
    QFETCH(QVector<double>, values);
    QFETCH(int, from);
    QFETCH(int, count);
    QFETCH(double, mean);
    QFETCH(double, sd);
    QFETCH(double, min);
    QFETCH(double, max);
    const std::optional<ReadingStats> s = readingStats(values, from);
    QVERIFY(s);
    QCOMPARE(s->count, count);
    QCOMPARE(s->mean, mean);
    QVERIFY2(std::fabs(s->sd - sd) <= 1e-9 * std::max(sd, 1e-300),
             qPrintable(QString::number(s->sd, 'g', 17)));
    QCOMPARE(s->min, min);
    QCOMPARE(s->max, max);
}

// The rounding of a plain sum put "600 mV +- 3.34 fV" beside a constant 600 mV.
void TestLivePlot::aSteadyReadingHasExactlyItsMeanAndNoSpread_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("line");
    const QString pm = QStringLiteral(" \u00B1 ");
    QTest::newRow("600 mV, a full buffer") << 0.6 << 300 << "600.000 mV" + pm + "0 V";
    QTest::newRow("0.6499997 V") << 0.6499997 << 7 << "649.999 mV" + pm + "0 V";
    QTest::newRow("1.5 V + 1 uV") << 1.5 + 1e-6 << 299 << "1.50000 V" + pm + "0 V";
    QTest::newRow("negative milli") << -0.0123456789 << 300 << "-12.3456 mV" + pm + "0 V";
    QTest::newRow("nano") << 3.3e-9 << 123 << "3.30000 nV" + pm + "0 V";
    QTest::newRow("two") << 0.1 << 2 << "100.000 mV" + pm + "0 V";
}

void TestLivePlot::aSteadyReadingHasExactlyItsMeanAndNoSpread()
{
    QFETCH(double, value);
    QFETCH(int, count);
    QFETCH(QString, line);
    const std::optional<ReadingStats> s = readingStats(QVector<double>(count, value));
    QVERIFY(s);
    QVERIFY2(s->mean == value, qPrintable(QString::number(s->mean - value, 'g', 17)));
    QVERIFY2(s->sd == 0.0, qPrintable(QString::number(s->sd, 'g', 17)));
    QCOMPARE(vsenseStatsText(s).lines, QStringList{line});
}

// Noise of a microvolt on 1.5 V and a slow drift, against the mean and the deviation summed in
// long double over two passes.
void TestLivePlot::statsAgreeWithATwoPassSumInLongDouble()
{
    QRandomGenerator random(20261216);
    QVector<double> values;
    for (int k = 0; k < 300; ++k)
        values.append(1.5 + 1e-9 * k + 1e-6 * (random.generateDouble() - 0.5));
    long double sum = 0;
    for (double v : values)
        sum += v;
    const long double mean = sum / values.size();
    long double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    const double sd = double(std::sqrt(squares / (values.size() - 1)));
    const std::optional<ReadingStats> s = readingStats(values);
    QVERIFY(s);
    QVERIFY2(std::fabs(s->mean - double(mean)) <= 1e-15 * 1.5,
             qPrintable(QString::number(s->mean - double(mean), 'g', 17)));
    QVERIFY2(std::fabs(s->sd - sd) <= 1e-9 * sd, qPrintable(QString::number(s->sd / sd, 'g', 17)));
}

void TestLivePlot::statsTextsNameEveryQuantity()
{
    QVERIFY(!readingStats({}, 0));
    QVERIFY(!readingStats({1.0, 2.0}, 2));
    const StatsText none = smuStatsText(std::nullopt, std::nullopt);
    QVERIFY(none.lines.isEmpty() && none.tip.isEmpty());

    const auto v = readingStats({2.0, 2.0, 2.0});
    const auto i = readingStats({0.001, 0.002, 0.003});
    const StatsText smu = smuStatsText(v, i, StatsFormat(QStringLiteral("SMU 2")));
    const QString micro = QString(QChar(0x00B5));
    const QString pm = QString(QChar(0x00B1));
    // Means, minima and maxima with the readings' six digits; the ratio and the power computed.
    QCOMPARE(smu.lines, (QStringList{"2.00000 V " + pm + " 0 V", "2.00000 mA " + pm + " 1 mA",
                                     "V/I 1 k" + QString(QChar(0x03A9)),
                                     "V" + QString(QChar(0x00B7)) + "I 4 mW"}));
    QVERIFY2(smu.tip.contains("Current: mean 2.00000 mA, standard deviation 1 mA, minimum "
                              "1.00000 mA, maximum 3.00000 mA"),
             qPrintable(smu.tip));
    QVERIFY(smu.tip.startsWith("SMU 2, the last 3 readings plotted since it was switched on"));
    QVERIFY(smu.tip.contains("V/I (mean voltage / mean current): 1 k"));
    // No current: no ratio.
    QCOMPARE(smuStatsText(v, readingStats({0.0})).lines.at(2), QStringLiteral("V/I -"));

    const StatsText vs = vsenseStatsText(readingStats({0.5e-3, 1.5e-3}));
    QCOMPARE(vs.lines, QStringList{"1.00000 mV " + pm + " 707 " + micro + "V"});
    QVERIFY(vs.tip.contains("minimum 500.000 " + micro + "V, maximum 1.50000 mV"));
}

// A mean of 0.6499997 V once read "650 mV": the digits were lost. And a spread finer than the
// readings' last digit is rounding, not noise.
void TestLivePlot::meansKeepTheReadingsDigitsAndRoundingIsNoSpread_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("line");
    const QString pm = QStringLiteral(" \u00B1 ");
    const QString micro = QString(QChar(0x00B5));
    QTest::newRow("0.2 uV on 600 mV, six digits")
        << QVector<double>{0.6, 0.6 + 2e-7, 0.6} << 6 << "600.000 mV" + pm + "0 V";
    QTest::newRow("0.2 uV on 600 mV, eight digits")
        << QVector<double>{0.6, 0.6 + 2e-7, 0.6} << 8 << "600.00006 mV" + pm + "115 nV";
    QTest::newRow("3 uV on 600 mV")
        << QVector<double>{0.6, 0.6 + 3e-6} << 6 << "600.001 mV" + pm + "2.12 " + micro + "V";
    QTest::newRow("mean of 0.6499997")
        << QVector<double>{0.6499996, 0.6499998} << 6 << "649.999 mV" + pm + "0 V";
    QTest::newRow("negative volts")
        << QVector<double>{-1.2, -1.2 - 4e-5} << 6 << "-1.20002 V" + pm + "28.3 " + micro + "V";
    QTest::newRow("3 uV on -1.2 V: below its last digit")
        << QVector<double>{-1.2, -1.2 - 4e-6} << 6 << "-1.20000 V" + pm + "0 V";
    QTest::newRow("zero") << QVector<double>{0.0, 0.0} << 6 << "0 V" + pm + "0 V";
    QTest::newRow("three digits") << QVector<double>{0.6, 0.6004} << 3 << "600 mV" + pm + "0 V";
}

void TestLivePlot::meansKeepTheReadingsDigitsAndRoundingIsNoSpread()
{
    QFETCH(QVector<double>, values);
    QFETCH(int, precision);
    QFETCH(QString, line);
    const StatsText text =
        vsenseStatsText(readingStats(values), StatsFormat(QStringLiteral("Vsense 1"), precision));
    QCOMPARE(text.lines, QStringList{line});
}

void TestLivePlot::legendStatsCoverOnlyThePassesSinceSwitchOn()
{
    LivePlotUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.turnOn({}, {}, {}, {});
    const double before = monotonicSeconds();
    view.deviceOn(QStringLiteral("smu1"), true);
    const double after = monotonicSeconds();
    // Two passes while SMU 1 was still off (the loop fed zeros), then two with readings.
    PlotBuffers map;
    map[plotkeys::kTime] = {before - 2.0, before - 1.0, after + 1.0, after + 2.0};
    map["smu1v"] = {0.0, 0.0, 1.0, 3.0};
    map["smu1i"] = {0.0, 0.0, 0.001, 0.001};
    for (const char* key : {"smu2v", "smu2i", "vsense1", "vsense2"})
        map[key] = {0.0, 0.0, 0.0, 0.0};
    view.updatePlot(map);
    QCOMPARE(view.smu1->voltstats->text(), "2.00000 V " + QString(QChar(0x00B1)) + " 1.41 V");
    QCOMPARE(view.smu1->currentstats->text(), "1.00000 mA " + QString(QChar(0x00B1)) + " 0 A");
    QCOMPARE(view.smu1->ratiostats->text(), "V/I 2 k" + QString(QChar(0x03A9)));
    QVERIFY2(view.smu1->toolTip().contains("the last 2 readings"),
             qPrintable(view.smu1->toolTip()));
    // Channels that are off say nothing.
    QVERIFY(view.smu2->voltstats->text().isEmpty());
    QVERIFY(view.smu2->toolTip().isEmpty());
    QVERIFY(view.vsense1->voltstats->text().isEmpty());

    // Paused: the numbers stay with the frozen picture.
    view.pauseClicked();
    map["smu1v"] = {0.0, 0.0, 5.0, 5.0};
    view.updatePlot(map);
    QVERIFY(view.smu1->voltstats->text().startsWith("2.00000 V"));
    view.resumeClicked();

    // Switched off: nothing shown at once; the connection ending clears every legend.
    view.deviceOn(QStringLiteral("smu1"), false);
    QVERIFY(view.smu1->voltstats->text().isEmpty());
    const double earlier = monotonicSeconds();
    view.deviceOn(QStringLiteral("vsense1"), true);
    // The four passes above came before this switch-on; one pass after it.
    map[plotkeys::kTime] = {earlier - 4, earlier - 3, earlier - 2, earlier - 1,
                            monotonicSeconds() + 1.0};
    for (const QString& key : map.keys())
        if (key != plotkeys::kTime)
            map[key].append(0.25);
    view.updatePlot(map);
    QCOMPARE(view.vsense1->voltstats->text(), "250.000 mV " + QString(QChar(0x00B1)) + " 0 V");
    view.turnOff();
    QVERIFY(view.vsense1->voltstats->text().isEmpty());
    QVERIFY(view.vsense1->toolTip().isEmpty());
}

// A changed setting (the controller calls resetStats) or "Reset statistics" in the plots' menu:
// the readings before it no longer count, and the tooltip says since when they run.
void TestLivePlot::resetStartsTheRunningStatisticsFromNow()
{
    LivePlotUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.turnOn({}, {}, {}, {});
    view.deviceOn(QStringLiteral("smu1"), true);
    view.deviceOn(QStringLiteral("vsense1"), true);
    // Two passes after the switch-on and before the reset.
    const double on = monotonicSeconds();
    PlotBuffers map;
    map[plotkeys::kTime] = {on, on};
    map["smu1v"] = {1.0, 3.0};
    map["smu1i"] = {0.001, 0.001};
    map["vsense1"] = {0.5, 0.5};
    for (const char* key : {"smu2v", "smu2i", "vsense2"})
        map[key] = {0.0, 0.0};
    view.updatePlot(map);
    QVERIFY(view.smu1->voltstats->text().startsWith("2.00000 V"));

    while (monotonicSeconds() <= on) {
    }
    const QString before = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    view.resetStats(QStringLiteral("smu1"));
    const QString after = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    // No pass since: nothing to say yet; the other channels run on.
    QVERIFY(view.smu1->voltstats->text().isEmpty());
    QVERIFY(view.vsense1->voltstats->text().startsWith("500.000 mV"));
    // An off channel has nothing to reset.
    view.resetStats(QStringLiteral("smu2"));
    QVERIFY(view.smu2->toolTip().isEmpty());

    const double later = monotonicSeconds();
    map[plotkeys::kTime] << later << later;
    map["smu1v"] << 5.0 << 5.0;
    map["smu1i"] << 0.002 << 0.002;
    map["vsense1"] << 0.7 << 0.7;
    for (const char* key : {"smu2v", "smu2i", "vsense2"})
        map[key] << 0.0 << 0.0;
    view.updatePlot(map);
    const QString pm = QStringLiteral(" \u00B1 ");
    QCOMPARE(view.smu1->voltstats->text(), "5.00000 V" + pm + "0 V");
    QCOMPARE(view.smu1->currentstats->text(), "2.00000 mA" + pm + "0 A");
    const QString tip = view.smu1->toolTip();
    QVERIFY2(tip.startsWith("SMU 1, the last 2 readings plotted since " + before) ||
                 tip.startsWith("SMU 1, the last 2 readings plotted since " + after),
             qPrintable(tip));
    // Vsense 1 was not reset: its four readings since it was switched on.
    QVERIFY2(view.vsense1->toolTip().startsWith("Vsense 1, the last 4 readings plotted since "),
             qPrintable(view.vsense1->toolTip()));

    // The menu's entry, in both plots, resets every channel that runs.
    for (WhitePlot* plot : {view.voltgraph, view.currentgraph})
        QVERIFY(plot->actions().contains(view.resetStatsAction));
    QCOMPARE(view.resetStatsAction->text(), QStringLiteral("Reset statistics"));
    while (monotonicSeconds() <= later) {
    }
    view.resetStatsAction->trigger();
    QVERIFY(view.smu1->voltstats->text().isEmpty());
    QVERIFY(view.vsense1->voltstats->text().isEmpty());
    QVERIFY(view.smu2->voltstats->text().isEmpty());
    const double last = monotonicSeconds();
    map[plotkeys::kTime] << last;
    map["smu1v"] << 7.0;
    map["smu1i"] << 0.002;
    map["vsense1"] << 0.9;
    for (const char* key : {"smu2v", "smu2i", "vsense2"})
        map[key] << 0.0;
    view.updatePlot(map);
    QCOMPARE(view.smu1->voltstats->text(), "7.00000 V" + pm + "0 V");
    QCOMPARE(view.vsense1->voltstats->text(), "900.000 mV" + pm + "0 V");
    QVERIFY(view.smu2->voltstats->text().isEmpty());
}

// The instrument's precision decides the means' digits; the numbers' column makes room for them.
void TestLivePlot::precisionWidensTheNumbersColumn()
{
    LivePlotUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.turnOn({}, {}, {}, {});
    view.deviceOn(QStringLiteral("vsense2"), true);
    PlotBuffers map = buffers(0);
    map[plotkeys::kTime] = {monotonicSeconds() + 1.0};
    for (const QString& key : channels::kPlotKeys)
        map[key] = {key == QLatin1String("vsense2") ? -0.123456789 : 0.0};
    view.updatePlot(map);
    const QString pm = QStringLiteral(" \u00B1 ");
    QCOMPARE(view.vsense2->voltstats->text(), "-123.456 mV" + pm + "0 V");
    const int six = view.vsense2->voltstats->width();
    QCOMPARE(view.vsense2->voltstats->fontMetrics().horizontalAdvance(
                 view.vsense2->voltstats->text()) <= six,
             true);

    view.setPrecision(9);
    QCOMPARE(view.vsense2->voltstats->text(), "-123.456789 mV" + pm + "0 V");
    QTRY_VERIFY(view.vsense2->voltstats->width() > six);
    QVERIFY(view.vsense2->voltstats->fontMetrics().horizontalAdvance(
                view.vsense2->voltstats->text()) <= view.vsense2->voltstats->width());
    QCOMPARE(view.smu1->voltstats->width(), view.vsense2->voltstats->width());
}

// At the window's smallest size with large system text the numbers' column would take the plots'
// width: the numbers stay in the tooltips until there is room.
void TestLivePlot::legendNumbersGiveWayToNarrowPlots()
{
    LivePlotUI view;
    view.resize(1400, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.smu1->voltstats->isVisible());
    QVERIFY(view.vsense2->voltstats->isVisible());
    view.resize(view.minimumSizeHint().width(), 700);
    QTRY_VERIFY(!view.smu1->voltstats->isVisible());
    QVERIFY(!view.vsense1->voltstats->isVisible());
    const int narrow = view.minimumSizeHint().width();
    QVERIFY(narrow < 1400);
    view.resize(1400, 700);
    QTRY_VERIFY(view.smu1->voltstats->isVisible());
}

// With the option, the saved live plot starts with each row's time since the first row: from the
// buffers' stamps, taken from the oldest end as the rows are.
void TestLivePlot::saveCarriesEachRowsTimeSinceTheFirst()
{
    LivePlotUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QDateTime first =
        QDateTime::fromString(QStringLiteral("2026-12-16T18:40:02.125+01:00"), Qt::ISODateWithMs);
    const double ms = double(first.toMSecsSinceEpoch());
    PlotBuffers map = buffers(3);
    map[plotkeys::kTime] = {1000.25, 1000.75, 1001.5};
    map[plotkeys::kClock] = {ms, ms + 500, ms + 1250};
    view.updatePlot(map);
    QCOMPARE(savedRows(view).size(), 3);
    QCOMPARE(view.savedTimes().seconds, (QVector<double>{0.0, 0.5, 1.25}));
    QCOMPARE(view.savedTimes().origin, first);

    // Fewer stamps than values (a map made elsewhere): the oldest row has no time.
    map[plotkeys::kTime] = {1000.75, 1001.5};
    map[plotkeys::kClock] = {ms + 500, ms + 1250};
    view.updatePlot(map);
    QCOMPARE(savedRows(view).size(), 3);
    const QVector<double> partial = view.savedTimes().seconds;
    QCOMPARE(partial.size(), 3);
    QVERIFY(std::isnan(partial.at(0)));
    QCOMPARE(partial.mid(1), (QVector<double>{0.0, 0.75}));
    QCOMPARE(view.savedTimes().origin, first.addMSecs(500));

    // No stamps at all: no times.
    view.updatePlot(buffers(2));
    QCOMPARE(savedRows(view).size(), 2);
    QVERIFY(view.savedTimes().seconds.isEmpty());
    QVERIFY(!view.savedTimes().origin.isValid());
}

QTEST_MAIN(TestLivePlot)
#include "tst_liveplot.moc"

// The legends' numbers change with every refresh: they repaint themselves only (opaque, in the
// box's own colour, so they look as the box behind them), only when their text changes, and
// together with the plots in one screen update.
void TestLivePlot::newStatisticsRepaintTheirLabelsAloneInOneScreenUpdate()
{
    qApp->setStyleSheet(styleSheetText());
    LivePlotUI view;
    view.resize(1400, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    SMUSnapshot smu;
    smu.status = true;
    VsenseSnapshot vsense;
    vsense.status = true;
    view.turnOn(smu, smu, vsense, vsense);
    view.updatePlot(varyingBuffers(5, 0.0));
    QTRY_VERIFY(view.smu1->voltstats->isVisible());
    QVERIFY(!view.smu1->voltstats->text().isEmpty());
    QCoreApplication::processEvents();

    const QList<QLabel*> labels{view.smu1->voltstats,    view.smu1->currentstats,
                                view.smu1->ratiostats,   view.smu1->powerstats,
                                view.smu2->voltstats,    view.smu2->currentstats,
                                view.smu2->ratiostats,   view.smu2->powerstats,
                                view.vsense1->voltstats, view.vsense2->voltstats};
    const QList<QWidget*> boxes{view.smu1, view.smu2, view.vsense1, view.vsense2};
    // Opaque in the box's colour: with no text, each label's whole rectangle is the colour the
    // box shows beside it, enabled or not, so the legends look as they did with transparent
    // labels.
    for (bool enabled : {true, false}) {
        view.setEnabled(enabled);
        for (QLabel* label : labels)
            label->clear();
        const QImage picture = view.grab().toImage();
        for (QLabel* label : labels) {
            const QRect r(label->mapTo(&view, QPoint(0, 0)), label->size());
            const QColor box = picture.pixelColor(r.left() - 3, r.center().y());
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    QVERIFY2(picture.pixelColor(x, y) == box,
                             qPrintable(QStringLiteral("%1 at %2,%3, enabled %4")
                                            .arg(picture.pixelColor(x, y).name())
                                            .arg(x)
                                            .arg(y)
                                            .arg(enabled)));
        }
        view.updatePlot(varyingBuffers(5, 0.0)); // the numbers back
    }
    QTest::qWait(50);

    const auto count = [](const std::vector<std::unique_ptr<Events>>& events) {
        int n = 0;
        for (const auto& e : events)
            n += e->count;
        return n;
    };
    std::vector<std::unique_ptr<Events>> labelPaints, boxPaints;
    for (QLabel* label : labels)
        labelPaints.push_back(std::make_unique<Events>(label, QEvent::Paint));
    for (QWidget* box : boxes)
        boxPaints.push_back(std::make_unique<Events>(box, QEvent::Paint));
    Events plotPaints(view.voltgraph, QEvent::Paint);
    Events screenUpdates(&view, QEvent::UpdateRequest);

    // The same numbers again: the plots are drawn, nothing of the legends is.
    view.updatePlot(varyingBuffers(5, 0.0));
    QTRY_VERIFY(plotPaints.count > 0);
    QTest::qWait(50);
    QCOMPARE(count(labelPaints), 0);
    QCOMPARE(count(boxPaints), 0);

    // New numbers: their labels are painted, the boxes behind them are not, and the plots and
    // the numbers reach the screen together: both plots are drawn into their buffers at once,
    // once each, and painted with the labels in one screen update (no repaint on the spot, no
    // replot queued for later).
    plotPaints.count = 0;
    screenUpdates.count = 0;
    QSignalSpy voltReplots(view.voltgraph, &QCustomPlot::afterReplot);
    QSignalSpy currentReplots(view.currentgraph, &QCustomPlot::afterReplot);
    QStringList before;
    for (QLabel* label : labels)
        before << label->text();
    view.updatePlot(varyingBuffers(6, 1.0));
    QCOMPARE(voltReplots.count(), 1);
    QCOMPARE(currentReplots.count(), 1);
    QCOMPARE(plotPaints.count, 0);
    QTRY_VERIFY(plotPaints.count > 0);
    QTest::qWait(50);
    // Every number changed but the ratios (readings and currents grew alike).
    for (int k = 0; k < labels.size(); ++k) {
        const bool changed = labels.at(k)->text() != before.at(k);
        QCOMPARE(changed, k != 2 && k != 6);
        QCOMPARE(labelPaints.at(k)->count > 0, changed);
    }
    QCOMPARE(count(boxPaints), 0);
    QVERIFY(plotPaints.count > 0);
    QCOMPARE(screenUpdates.count, 1);
    QCOMPARE(voltReplots.count(), 1);
    QCOMPARE(currentReplots.count(), 1);
    qApp->setStyleSheet(QString());
}

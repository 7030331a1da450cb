// Live plot: drawing from the buffer map, pause, drawing only while shown, the save payload,
// legends mirroring the switches, the half board and the view's own enabling.
#include "LivePlot.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <cmath>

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

} // namespace

class TestLivePlot : public QObject
{
    Q_OBJECT

private slots:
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
};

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

QTEST_MAIN(TestLivePlot)
#include "tst_liveplot.moc"

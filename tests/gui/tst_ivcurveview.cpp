// IV tab: curve numbering, colours and removal on error, the clear question, the half board,
// enabling around a sweep, and the settings record with stored values good and bad.
#include "LegendNames.h"
#include "gui/IVCurveView.h"
#include "gui/PlotTheme.h"
#include "submodules/IVPlan.h"
#include "submodules/IVSettingsStore.h"

#include <QComboBox>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// n points from -1 V in 0.1 V steps, with currents of k mA; the sweep helper passes the whole
// series so far each time.
IVResult points(int n)
{
    IVResult r;
    for (int k = 0; k < n; ++k) {
        r.voltage.append(-1.0 + 0.1 * k);
        r.current.append(1e-3 * k);
    }
    return r;
}

// One sweep as the controller drives it: a curve, some points, then a result or an error.
void sweep(IVCurveUI& view, int n, bool ok = true)
{
    // A sweep with n of 0 still creates a curve, which then holds no data.
    view.createPlotItem();
    for (int k = 1; k <= n; ++k)
        view.updatePlot(points(k));
    ok ? view.plotFinished() : view.measurementError();
}

// Names taken from the curves themselves, to compare with the legend entries from legendNames.
QStringList curveNames(const IVGraph* graph)
{
    QStringList names;
    for (const QCPCurve* curve : graph->plot_items)
        names << curve->name();
    return names;
}

} // namespace

class TestIVCurveView : public QObject
{
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so no user settings are read or written.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void failedSweepIsRemovedAndItsNumberReused();
    void partialAndEmptySweepsKeepTheirNumbers();
    void curvesTakeThePaletteInTurn();
    void clearWithoutAskerShowsNoDialogAndKeepsEverything();
    void clearAnsweredNoKeepsEverything();
    void clearAnsweredYesStartsAgainAtPlotOne();
    void halfBoardOffersOneSourceAndLocksSecondaryVoltage();
    void enablingLeavesCancelUsableDuringASweep();
    void getSettingsReadsTheControls();
    void emptyStoreGivesTheDefaults();
    void storedValuesAreApplied_data();
    void storedValuesAreApplied();
    void storedIndicesOutsideTheListLeaveTheSelection();
    void millivoltVoltagesGoThroughTheStoreAndThePlan();

private:
    // One temporary folder for all tests, each ini file named apart; it is removed when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TestIVCurveView::failedSweepIsRemovedAndItsNumberReused()
{
    IVCurveUI view;
    sweep(view, 5);
    sweep(view, 5);
    // The third sweep is left open with three points.
    view.createPlotItem();
    view.updatePlot(points(3));
    QCOMPARE(legendNames(view.iv_graph), (QStringList{"Plot 1", "Plot 2", "Plot 3"}));
    QCOMPARE(view.iv_graph->iv_graph->plottableCount(), 3);
    // The error removes the open curve from the plot and the legend and takes plot_no back to 2.
    view.measurementError();
    QCOMPARE(legendNames(view.iv_graph), (QStringList{"Plot 1", "Plot 2"}));
    QCOMPARE(view.iv_graph->iv_graph->plottableCount(), 2);
    QCOMPARE(view.iv_graph->plot_no, 2);

    // The next sweep takes the number 3 again and colour index 2.
    sweep(view, 4);
    QCOMPARE(curveNames(view.iv_graph), (QStringList{"Plot 1", "Plot 2", "Plot 3"}));
    QCOMPARE(legendNames(view.iv_graph), curveNames(view.iv_graph));
    QCOMPARE(view.iv_graph->plot_items.at(2)->pen().color(), IVGraph::curveColour(2));
    // Four points, not 1+2+3+4: each update replaced the curve's data.
    QCOMPARE(view.iv_graph->plot_items.at(2)->data()->size(), 4);
}

void TestIVCurveView::partialAndEmptySweepsKeepTheirNumbers()
{
    IVCurveUI view;
    sweep(view, 3); // cancelled after three points: a normal result
    sweep(view, 0); // stopped before its first point
    QCOMPARE(curveNames(view.iv_graph), (QStringList{"Plot 1", "Plot 2"}));
    QCOMPARE(legendNames(view.iv_graph), (QStringList{"Plot 1", "Plot 2"}));
    QCOMPARE(view.iv_graph->plot_items.at(0)->data()->size(), 3);
    QCOMPARE(view.iv_graph->plot_items.at(1)->data()->size(), 0);
    // plot_no counts the curves made, the empty one included.
    QCOMPARE(view.iv_graph->plot_no, 2);
}

void TestIVCurveView::curvesTakeThePaletteInTurn()
{
    IVCurveUI view;
    // One sweep more than there are colours, one point each, so the last curve wraps to the first
    // colour.
    for (int i = 0; i < kCurvePaletteSize + 1; ++i)
        sweep(view, 1);
    const auto& items = view.iv_graph->plot_items;
    QCOMPARE(items.at(0)->pen().color(), QColor(213, 94, 0));  // vermillion
    QCOMPARE(items.at(1)->pen().color(), QColor(0, 114, 178)); // blue
    // Eight colours, no two alike; the ninth curve starts them again.
    QSet<QRgb> colours;
    for (int i = 0; i < kCurvePaletteSize; ++i)
        colours.insert(items.at(i)->pen().color().rgba());
    QCOMPARE(colours.size(), kCurvePaletteSize);
    QCOMPARE(items.at(kCurvePaletteSize)->pen().color(), items.at(0)->pen().color());
    // The name keeps counting while the colour wraps.
    QCOMPARE(items.at(kCurvePaletteSize)->name(), QStringLiteral("Plot 9"));
    QCOMPARE(items.at(0)->pen().widthF(), 2.0);
}

void TestIVCurveView::clearAnsweredNoKeepsEverything()
{
    IVCurveUI view;
    sweep(view, 2);
    QString askedTitle, askedText;
    // ask is called with the title and the text; returning false is the No answer.
    view.ask = [&](const QString& title, const QString& text) {
        askedTitle = title;
        askedText = text;
        return false;
    };
    QSignalSpy cleared(&view, &IVCurveUI::clear_signal);
    view.clearPlot();
    QCOMPARE(askedTitle, QStringLiteral("Clear Plot?"));
    QCOMPARE(askedText, QStringLiteral("Are you sure you want to remove all data from the plot?"));
    QCOMPARE(cleared.count(), 0);
    QCOMPARE(curveNames(view.iv_graph), QStringList{"Plot 1"});
    QCOMPARE(view.iv_graph->plot_no, 1);
}

void TestIVCurveView::clearWithoutAskerShowsNoDialogAndKeepsEverything()
{
    // The view has no dialog of its own (the controller's Prompts answer); unwired, the
    // question's default, No, stands. A modal box here would hang this test.
    IVCurveUI view;
    sweep(view, 2);
    QSignalSpy cleared(&view, &IVCurveUI::clear_signal);
    // With ask unset, clearPlot emits nothing and removes nothing.
    view.clearPlot();
    QCOMPARE(cleared.count(), 0);
    QCOMPARE(view.iv_graph->plot_no, 1);
}

void TestIVCurveView::clearAnsweredYesStartsAgainAtPlotOne()
{
    IVCurveUI view;
    sweep(view, 2);
    sweep(view, 2);
    view.ask = [](const QString&, const QString&) { return true; };
    QSignalSpy cleared(&view, &IVCurveUI::clear_signal);
    view.clearPlot();
    // clear_signal is emitted once, after the Yes.
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(view.iv_graph->iv_graph->plottableCount(), 0);
    QCOMPARE(view.iv_graph->iv_legend->itemCount(), 0);
    // plot_no goes back to 0, so the next curve is Plot 1 again.
    QCOMPARE(view.iv_graph->plot_no, 0);
    sweep(view, 1);
    QCOMPARE(curveNames(view.iv_graph), QStringList{"Plot 1"});
    // The colour starts again at index 0.
    QCOMPARE(view.iv_graph->plot_items.at(0)->pen().color(), IVGraph::curveColour(0));
}

void TestIVCurveView::halfBoardOffersOneSourceAndLocksSecondaryVoltage()
{
    IVCurveUI view;
    // A non-zero value, so the reset to 0 by the half board can be seen.
    view.iv_settings->v_second_spin->setValue(1.5);
    view.turnOn(QStringLiteral("half"));
    QCOMPARE(view.iv_system->smu_box->count(), 1);
    QCOMPARE(view.iv_system->smu_box->currentText(), QStringLiteral("SMU 1"));
    QCOMPARE(view.iv_settings->v_second_spin->value(), 0.0);
    QVERIFY(!view.iv_settings->v_second_spin->isEnabled());
    // The round trip done around a sweep must not unlock the secondary voltage.
    view.enableUI(false);
    view.enableUI(true);
    QVERIFY(view.iv_settings->v_start_spin->isEnabled());
    QVERIFY(!view.iv_settings->v_second_spin->isEnabled());

    view.turnOn(QStringLiteral("full"));
    QCOMPARE(view.iv_system->smu_box->count(), 2);
    // With two sources back, the selection is the first one.
    QCOMPARE(view.iv_system->smu_box->currentIndex(), 0);
    QVERIFY(view.iv_settings->v_second_spin->isEnabled());
    // The value stays at the 0 the half board left.
    QCOMPARE(view.iv_settings->v_second_spin->value(), 0.0);
}

void TestIVCurveView::enablingLeavesCancelUsableDuringASweep()
{
    IVCurveUI view;
    // Built disconnected: everything but the plot disabled.
    QVERIFY(!view.iv_controls->start_btn->isEnabled());
    QVERIFY(!view.iv_controls->stop_btn->isEnabled());
    QVERIFY(!view.iv_system->isEnabled());
    QVERIFY(!view.iv_save->isEnabled());
    QVERIFY(view.iv_graph->isEnabled());

    view.turnOn();
    // enableUI(false) marks a running sweep: start and the settings off, stop on so the sweep can
    // be cancelled.
    view.enableUI(false); // sweep running
    QVERIFY(!view.iv_controls->start_btn->isEnabled());
    QVERIFY(view.iv_controls->stop_btn->isEnabled());
    QVERIFY(!view.iv_settings->isEnabled());
    QVERIFY(!view.iv_save->isEnabled());

    QSignalSpy stops(&view, &IVCurveUI::stop_signal);
    QSignalSpy starts(&view, &IVCurveUI::start_signal);
    // click only emits on an enabled button, so one stop shows the button worked mid-sweep.
    view.iv_controls->stop_btn->click();
    QCOMPARE(stops.count(), 1);
    view.enableUI(true);
    view.iv_controls->start_btn->click();
    QCOMPARE(starts.count(), 1);

    view.turnOff();
    // turnOff disables stop too.
    QVERIFY(!view.iv_controls->stop_btn->isEnabled());
}

void TestIVCurveView::getSettingsReadsTheControls()
{
    IVCurveUI view;
    // The lists are filled first, so the indices chosen below exist.
    view.setNewVersionRanges();
    view.turnOn();
    view.iv_system->smu_box->setCurrentIndex(1);
    view.iv_system->range_box->setCurrentIndex(3);
    view.iv_system->osr_box->setCurrentIndex(8);
    view.iv_settings->v_start_spin->setValue(-2.5);
    view.iv_settings->v_end_spin->setValue(3.25);
    // A negative step is kept as given.
    view.iv_settings->v_inc_spin->setValue(-0.05);
    view.iv_settings->settle_spin->setValue(0.125);
    view.iv_settings->hyst_on->setChecked(true);
    view.iv_settings->v_second_spin->setValue(0.5);
    const IVSettings s = view.getSettings();
    QCOMPARE(s.SYSTEM.v_source, 1);
    QCOMPARE(s.SYSTEM.i_range, 3);
    QCOMPARE(s.SYSTEM.osr, 8);
    QCOMPARE(s.IV.v_start, -2.5);
    QCOMPARE(s.IV.v_end, 3.25);
    QCOMPARE(s.IV.v_inc, -0.05);
    QCOMPARE(s.IV.settle_time, 0.125);
    QVERIFY(s.IV.hysteresis);
    // Checking hyst_on is expected to uncheck hyst_off.
    QVERIFY(!view.iv_settings->hyst_off->isChecked());
    QCOMPARE(s.IV.v_second, 0.5);
}

void TestIVCurveView::emptyStoreGivesTheDefaults()
{
    IVCurveUI view;
    // The file does not exist, so every key is missing.
    QSettings store(m_dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    view.setSettings(store);
    const IVSettings s = view.getSettings();
    QCOMPARE(s.IV.v_start, -1.0);
    QCOMPARE(s.IV.v_end, 1.0);
    QCOMPARE(s.IV.v_inc, 0.01); // not the 0.02 the box is built with
    QCOMPARE(s.IV.settle_time, 0.0);
    QVERIFY(!s.IV.hysteresis);
    QCOMPARE(s.IV.v_second, 0.0);
    QCOMPARE(view.iv_system->osr_box->currentText(), QStringLiteral("4096"));
    // No lists are filled before turnOn, so no source is selected.
    QCOMPARE(view.iv_system->smu_box->currentIndex(), -1); // lists still empty
}

void TestIVCurveView::storedValuesAreApplied_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("expected");
    QTest::newRow("number") << "IV/v_start" << QVariant(-2.5) << -2.5;
    QTest::newRow("number as text") << "IV/v_end" << QVariant("0.75") << 0.75;
    QTest::newRow("a millivolt") << "IV/v_start" << QVariant(0.001) << 0.001;
    // 0.03449 rounds to 0.034 at three decimals.
    QTest::newRow("rounded to 3 decimals") << "IV/v_inc" << QVariant(0.03449) << 0.034;
    // 20 is above the box's maximum, so it is clamped to 10.5.
    QTest::newRow("clamped high") << "IV/v_start" << QVariant(20) << 10.5;
    QTest::newRow("clamped low") << "IV/settle_time" << QVariant(-3) << 0.0;
    // A text that is not a number leaves the default -1.0.
    QTest::newRow("not a number") << "IV/v_start" << QVariant("abc") << -1.0;
    QTest::newRow("empty text") << "IV/v_inc" << QVariant("") << 0.01;
    // nan and inf are taken as not numbers, so the defaults stand.
    QTest::newRow("nan") << "IV/v_end" << QVariant("nan") << 1.0;
    QTest::newRow("inf") << "IV/v_second" << QVariant("inf") << 0.0;
    QTest::newRow("a list") << "IV/v_inc" << QVariant(QStringList{"1", "2"}) << 0.01;
    // A flag is not taken as a number, so v_end stays 1.0.
    QTest::newRow("a flag") << "IV/v_end" << QVariant(true) << 1.0;
    QTest::newRow("osr as text") << "SYSTEM/osr" << QVariant("7") << 7.0;
    // An unreadable or non-whole osr leaves the default 5.
    QTest::newRow("osr not a number") << "SYSTEM/osr" << QVariant("x") << 5.0;
    QTest::newRow("osr not whole") << "SYSTEM/osr" << QVariant(2.5) << 5.0;
    QTest::newRow("hysteresis true") << "IV/hysteresis" << QVariant("true") << 1.0;
    QTest::newRow("hysteresis bool") << "IV/hysteresis" << QVariant(true) << 1.0;
    QTest::newRow("hysteresis false") << "IV/hysteresis" << QVariant("false") << 0.0;
    // Only true or the text true turn hysteresis on; the integer 1 does not.
    QTest::newRow("hysteresis other") << "IV/hysteresis" << QVariant(1) << 0.0;
}

void TestIVCurveView::storedValuesAreApplied()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(double, expected);
    // One file per data row, so the rows share no stored keys.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".ini");
    {
        // The writer's scope closes before reading, and its destructor writes the values to the
        // file.
        QSettings writer(path, QSettings::IniFormat);
        writer.setValue(key, stored);
    }
    // Read back from the file, as at start-up: types come back as the store keeps them.
    QSettings store(path, QSettings::IniFormat);
    IVCurveUI view;
    view.setSettings(store);
    const IVSettings s = view.getSettings();
    // The part after the slash is the field name: IV/v_start gives v_start.
    const QString name = key.section('/', 1);
    const QMap<QString, double> actual{{"v_start", s.IV.v_start},
                                       {"v_end", s.IV.v_end},
                                       {"v_inc", s.IV.v_inc},
                                       {"settle_time", s.IV.settle_time},
                                       {"v_second", s.IV.v_second},
                                       {"osr", double(s.SYSTEM.osr)},
                                       {"hysteresis", s.IV.hysteresis ? 1.0 : 0.0}};
    // value() gives 0.0 for a name not in the map.
    QCOMPARE(actual.value(name), expected);
}

void TestIVCurveView::storedIndicesOutsideTheListLeaveTheSelection()
{
    const QString path = m_dir.filePath(QStringLiteral("indices.ini"));
    {
        QSettings writer(path, QSettings::IniFormat);
        writer.setValue("SYSTEM/v_source", 1);
        // Indices 9 and 12 lie past the ends of the range and osr lists, so the selections 2 and 3
        // made earlier stay; v_source 1 is valid on a full board.
        writer.setValue("SYSTEM/i_range", 9);
        writer.setValue("SYSTEM/osr", 12);
    }
    QSettings store(path, QSettings::IniFormat);
    IVCurveUI view;
    view.setNewVersionRanges();
    view.turnOn(QStringLiteral("full"));
    view.iv_system->range_box->setCurrentIndex(2);
    view.iv_system->osr_box->setCurrentIndex(3);
    view.setSettings(store);
    QCOMPARE(view.iv_system->smu_box->currentIndex(), 1);
    QCOMPARE(view.iv_system->range_box->currentIndex(), 2);
    QCOMPARE(view.iv_system->osr_box->currentIndex(), 3);
}

// The boxes take what the command line takes to the millivolt: a log sweep from 1 mV, kept in
// the store as set and planned from the values the boxes show.
void TestIVCurveView::millivoltVoltagesGoThroughTheStoreAndThePlan()
{
    IVCurveUI view;
    IVSettingsBox* box = view.iv_settings;
    box->v_start_spin->setValue(0.001);
    box->v_end_spin->setValue(1.0);
    box->v_inc_spin->setValue(0.005);
    box->v_second_spin->setValue(-0.125);
    // The spacing box's index follows the IVSweepSettings enum.
    box->spacing_box->setCurrentIndex(IVSweepSettings::Log);
    box->per_decade_spin->setValue(5);
    const IVSettings set = view.getSettings();
    QCOMPARE(set.IV.v_start, 0.001);
    QCOMPARE(set.IV.v_inc, 0.005);
    QCOMPARE(set.IV.v_second, -0.125);

    const QString path = m_dir.filePath(QStringLiteral("millivolts.ini"));
    {
        QSettings writer(path, QSettings::IniFormat);
        // saveIVSettings writes the settings as read from the boxes; the scope closing writes them
        // to the file.
        saveIVSettings(writer, set);
    }
    QSettings store(path, QSettings::IniFormat);
    IVCurveUI next;
    next.setSettings(store);
    const IVSettings restored = next.getSettings();
    QCOMPARE(restored.IV.v_start, 0.001);
    QCOMPARE(restored.IV.v_inc, 0.005);
    QCOMPARE(restored.IV.v_second, -0.125);
    QCOMPARE(restored.IV.spacing, int(IVSweepSettings::Log));

    // Three decades from 1 mV, five points each, both ends included.
    const IVPlan plan = planSweep(restored.IV);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    // Three decades of five points each is 15 steps, and both ends included make 16 points.
    QCOMPARE(plan.primary.points.size(), 16);
    QCOMPARE(plan.primary.points.first(), 0.001);
    QCOMPARE(plan.primary.points.last(), 1.0);
}

// QTEST_MAIN builds the application and runs the slots; the .moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestIVCurveView)
#include "tst_ivcurveview.moc"

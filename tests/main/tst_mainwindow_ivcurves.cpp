// The controller's IV results follow the IV plot's legend: a removed curve's result leaves the
// export and the list, every result carries the name its curve shows (given when the curve was
// made, or through the Prompts), and what the plot draws leaves the exported values alone.
#include "FileLines.h"
#include "WindowSuite.h"

#include "gui/IVCurveView.h"
#include "gui/MainUI.h"
#include "gui/VelmorWidgets.h"
#include "submodules/IVCurveModel.h"

#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest>

namespace
{
const QString kCsv = QStringLiteral("CSV (Comma delimited) (*.csv)");

IVResult record(const QVector<double>& voltage, const QVector<double>& current)
{
    IVResult r;
    r.voltage = voltage;
    r.current = current;
    return r;
}

} // namespace

class TestMainWindowIVCurves : public WindowSuite
{
    Q_OBJECT
    IVCurveUI* iv() { return w()->main_ui->iv_curve; }
    IVGraph* graph() { return iv()->iv_graph; }

    // A sweep as the engine and the controller run it: a curve, its points, the result kept.
    void sweep(const IVResult& r)
    {
        iv()->createPlotItem();
        w()->updateIVPlot(r);
        w()->storeIVResult(r);
    }
    // The sweeps A (2 points), B (3 points) and C (1 point).
    void threeSweeps()
    {
        sweep(record({0.0, 0.1}, {1e-06, 2e-06}));
        sweep(record({1.0, 1.1, 1.2}, {-1.0, -2.0, -3.0}));
        sweep(record({0.5}, {-3e-09}));
    }
    void chooseFromLegend(int index, const QString& action)
    {
        w()->main_ui->windowTabs->setCurrentWidget(iv()); // on show, so the legend is laid out
        graph()->iv_graph->replot(QCustomPlot::rpImmediateRefresh);
        const QPoint at = graph()
                              ->iv_legend->itemWithPlottable(graph()->plot_items.at(index))
                              ->outerRect()
                              .center();
        std::unique_ptr<QMenu> menu(graph()->contextMenu(at));
        for (QAction* a : menu->actions())
            if (a->text() == action)
                return a->trigger();
        QFAIL(qPrintable("no action " + action));
    }
    QStringList exported(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        prompts()->files << Prompts::FileChoice{path, kCsv};
        if (!w()->saveIVData())
            return {};
        return fileLines(path);
    }

private slots:
    void removedCurveLeavesTheExport_data()
    {
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("lines");
        const QString header = "Voltage (V),Current (A),Voltage (V),Current (A)";
        QTest::newRow("the first")
            << 0 << QStringList{header, "1.0,-1.0,0.5,-3e-09", "1.1,-2.0,,", "1.2,-3.0,,"};
        QTest::newRow("the middle")
            << 1 << QStringList{header, "0.0,1e-06,0.5,-3e-09", "0.1,2e-06,,"};
        QTest::newRow("the last") << 2
                                  << QStringList{header, "0.0,1e-06,1.0,-1.0", "0.1,2e-06,1.1,-2.0",
                                                 ",,1.2,-3.0"};
    }
    void removedCurveLeavesTheExport()
    {
        QFETCH(int, removed);
        threeSweeps();
        chooseFromLegend(removed, QStringLiteral("Remove"));
        QCOMPARE(w()->iv_data_list.size(), 2);
        QCOMPARE(graph()->plot_items.size(), 2);
        QTEST(exported(QStringLiteral("removed.csv")), "lines");
    }

    void renamedCurveCarriesItsName()
    {
        threeSweeps();
        prompts()->typed << QStringLiteral("Dark") << std::nullopt << QStringLiteral("Lit");
        chooseFromLegend(1, QStringLiteral("Rename…"));
        QCOMPARE(prompts()->textTitles, QStringList{"Rename Curve"});
        QCOMPARE(prompts()->textStarts, QStringList{"Plot 2"});
        QCOMPARE(w()->iv_data_list[1].name, QStringLiteral("Dark"));
        QCOMPARE(w()->iv_data_list[0].name, QStringLiteral("Plot 1"));
        QCOMPARE(w()->iv_data_list[2].name, QStringLiteral("Plot 3"));

        iv()->renameCurve(1); // cancelled
        QCOMPARE(prompts()->textStarts.last(), QStringLiteral("Dark"));
        QCOMPARE(w()->iv_data_list[1].name, QStringLiteral("Dark"));

        // A removal before it moves the name with its result.
        chooseFromLegend(0, QStringLiteral("Remove"));
        QCOMPARE(w()->iv_data_list[0].name, QStringLiteral("Dark"));
        QCOMPARE(w()->iv_data_list[0].voltage, (QVector<double>{1.0, 1.1, 1.2}));
        iv()->renameCurve(1);
        QCOMPARE(prompts()->textStarts.last(), QStringLiteral("Plot 3")); // still Plot 3
        QCOMPARE(w()->iv_data_list[1].name, QStringLiteral("Lit"));
        QCOMPARE(w()->iv_data_list[1].voltage, QVector<double>{0.5});

        // The export keeps its column titles: names go elsewhere.
        QCOMPARE(exported(QStringLiteral("named.csv")).value(0),
                 QStringLiteral("Voltage (V),Current (A),Voltage (V),Current (A)"));
    }

    void removalDuringASweepKeepsResultsAndCurvesInStep()
    {
        sweep(record({0.0}, {1.0}));
        sweep(record({0.0}, {2.0}));
        iv()->createPlotItem(); // the next sweep is running
        w()->updateIVPlot(record({0.0}, {3.0}));
        chooseFromLegend(0, QStringLiteral("Remove"));
        w()->storeIVResult(record({0.0, 0.1}, {3.0, 4.0}));
        QCOMPARE(w()->iv_data_list.size(), 2);
        QCOMPARE(w()->iv_data_list[0].current, QVector<double>{2.0});
        QCOMPARE(w()->iv_data_list[1].current, (QVector<double>{3.0, 4.0}));
        QCOMPARE(graph()->plot_no, 2);
        QCOMPARE(graph()->curveName(1), QStringLiteral("Plot 3"));
        QCOMPARE(w()->iv_data_list[0].name, QStringLiteral("Plot 2"));
        QCOMPARE(w()->iv_data_list[1].name, QStringLiteral("Plot 3"));
    }

    // "Plot 4" stays "Plot 4" when Plot 2 goes, in the legend and in the results the files name
    // their curves from; a name emptied gives back the curve's own, not its position's.
    void aRemovalRenamesNoOtherResult()
    {
        threeSweeps();
        sweep(record({0.7}, {1e-3}));
        chooseFromLegend(1, QStringLiteral("Remove"));
        QStringList names;
        for (const IVResult& r : w()->iv_data_list)
            names << r.name;
        QCOMPARE(names, (QStringList{"Plot 1", "Plot 3", "Plot 4"}));
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(graph()->curveName(i), names.at(i));

        prompts()->typed << QStringLiteral("Dark") << QString();
        iv()->renameCurve(2);
        QCOMPARE(w()->iv_data_list[2].name, QStringLiteral("Dark"));
        iv()->renameCurve(2);
        QCOMPARE(w()->iv_data_list[2].name, QStringLiteral("Plot 4"));
        QCOMPARE(graph()->curveName(2), QStringLiteral("Plot 4"));

        sweep(record({0.8}, {2e-3}));
        QCOMPARE(w()->iv_data_list.last().name, QStringLiteral("Plot 5"));
    }

    // The log view breaks its line at 0 A; the export keeps the point as measured.
    void theLogViewLeavesTheExportedValuesAlone()
    {
        sweep(record({-0.5, 0.0, 0.5}, {-5e-4, 0.0, 5e-4}));
        graph()->setLogCurrent(true);
        QCOMPARE(exported(QStringLiteral("log.csv")),
                 (QStringList{"Voltage (V),Current (A)", "-0.5,-0.0005", "0.0,0.0", "0.5,0.0005"}));
    }

    void removingEveryCurveLeavesNothingUnexported()
    {
        sweep(record({0.0}, {1.0}));
        sweep(record({0.0}, {2.0}));
        chooseFromLegend(0, QStringLiteral("Remove"));
        // Closing would still lose the other one.
        QVERIFY(w()->ivUnexported());
        chooseFromLegend(0, QStringLiteral("Remove"));
        QVERIFY(w()->iv_data_list.isEmpty());
        QVERIFY(!w()->ivUnexported());
        w()->saveIVData();
        QCOMPARE(w()->main_ui->errorlog->text(), QStringLiteral("No IV data to save"));
    }

    void hidingACurveKeepsItInTheExport()
    {
        sweep(record({0.0}, {1.0}));
        sweep(record({0.5}, {2.0}));
        chooseFromLegend(0, QStringLiteral("Hide"));
        QVERIFY(!graph()->isCurveVisible(0));
        QCOMPARE(
            exported(QStringLiteral("hidden.csv")),
            (QStringList{"Voltage (V),Current (A),Voltage (V),Current (A)", "0.0,1.0,0.5,2.0"}));
    }

    // The progress of a sweep on the message line in the style sheet's font: all of it that
    // the line holds at the window's width, nothing scrolled out of sight, the count and the
    // time left kept longest; the whole line in the tooltip.
    void progressFitsTheMessageLine_data()
    {
        QTest::addColumn<IVProgress>("progress");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown"); // a pattern
        IVProgress three;
        three.points = 15;
        three.point = 5;
        three.curves = 3;
        three.curve = 0;
        three.name = QStringLiteral("V2 = 0.50 V");
        three.measuring = 5 * 0.4;
        // What is dropped first: "about", the curve's name, the curve, the word "Sweeping".
        QTest::newRow("three curves, smallest window")
            << three << 1075 << "^(Sweeping 5/15|5/15|33%)(, curve 1/3)?, [\\d.]+ s left$";
        QTest::newRow("three curves, wide window")
            << three << 1900
            << "^Sweeping 5/15, curve 1/3 \\(V2 = 0\\.50 V\\), about [\\d.]+ s left$";
        IVProgress longest;
        longest.points = 1000 * 2101; // -10.5 V to 10.5 V by 10 mV, the most curves there are
        longest.point = 1234567;
        longest.curves = 1000;
        longest.curve = 587;
        longest.name = familyCurveName(QStringLiteral("smu2"), -10.375, 3);
        longest.measuring = longest.point * 5.0; // the longest settle time: hundreds of hours
        QTest::newRow("1000 curves, smallest window")
            << longest << 1075 << "^(1234567/2101000|58%), 1203 h \\d+ min left$";
        longest.measuring = longest.point * 0.01;
        QTest::newRow("1000 curves, hours left, smallest window")
            << longest << 1075 << "^(1234567/2101000|58%), 2 h \\d+ min left$";
    }
    void progressFitsTheMessageLine()
    {
        QFETCH(IVProgress, progress);
        QFETCH(int, width);
        QFETCH(QString, shown);
        QFile sheet(QStringLiteral(":/velmor-stylesheet"));
        QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        QCOMPARE(w()->minimumSize(), QSize(1075, 750));
        w()->resize(width, 750);
        w()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w()));
        QCOMPARE(w()->width(), width);
        w()->showIVProgress(progress);
        ErrorLine* line = w()->main_ui->errorlog;
        const QString text = line->text();
        // A QLineEdit keeps 2 px either side of its text inside the contents.
        const int room = line->contentsRect().width() - line->textMargins().left() -
                         line->textMargins().right() - 2 * 2;
        const int needed = line->fontMetrics().horizontalAdvance(text);
        const QString tip = line->toolTip();
        qApp->setStyleSheet(QString());
        QVERIFY2(
            needed <= room,
            qPrintable(QStringLiteral("\"%1\": %2 px in %3 px").arg(text).arg(needed).arg(room)));
        QVERIFY2(QRegularExpression(shown).match(text).hasMatch(), qPrintable(text));
        QVERIFY2(tip.startsWith(QStringLiteral("Sweeping %1/%2, curve %3/%4 (%5), about ")
                                    .arg(progress.point)
                                    .arg(progress.points)
                                    .arg(progress.curve + 1)
                                    .arg(progress.curves)
                                    .arg(progress.name)),
                 qPrintable(tip));
    }
};

QTEST_MAIN(TestMainWindowIVCurves)
#include "tst_mainwindow_ivcurves.moc"

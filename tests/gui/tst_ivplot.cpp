// IV plot as a workbench: the log |I| view (which points, which values, decade ticks with SI
// labels), the cursor's choice of point, and the legend that hides, renames and removes curves.
#include "LegendNames.h"
#include "gui/IVCurveView.h"
#include "gui/IVPlotTools.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(IVDrawnPoints)

namespace
{

const QString kMicro = QString(QChar(0x00B5));

IVResult record(const QVector<double>& voltage, const QVector<double>& current)
{
    IVResult r;
    r.voltage = voltage;
    r.current = current;
    return r;
}

void sweep(IVCurveUI& view, const IVResult& r)
{
    view.createPlotItem();
    view.updatePlot(r);
    view.plotFinished();
}

QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

// A view on screen with three finished curves, laid out so legend entries and pixels are real.
struct ShownView {
    IVCurveUI view;
    IVGraph* graph = view.iv_graph;
    WhitePlot* plot = graph->iv_graph;

    explicit ShownView(const QVector<IVResult>& curves)
    {
        for (const IVResult& r : curves)
            sweep(view, r);
        view.resize(1000, 700);
        view.show();
        layout();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&view); }
    void layout() { plot->replot(QCustomPlot::rpImmediateRefresh); }
    QPoint legendEntry(int index) const
    {
        return graph->iv_legend->itemWithPlottable(graph->plot_items.at(index))
            ->outerRect()
            .center();
    }
    QPointF pixelOf(double v, double i) const
    {
        return QPointF(plot->xAxis->coordToPixel(v), plot->yAxis->coordToPixel(i));
    }
};

} // namespace

class TestIVPlot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
    }
    void cleanup() { QSettings().clear(); }

    void drawnPoints_data();
    void drawnPoints();
    void nearestPoint_data();
    void nearestPoint();
    void tickLabels_data();
    void tickLabels();
    void logTickerMakesDecadeTicks();

    void logViewRedrawsTheCurvesAndIsRemembered();
    void logViewFitsWholeDecades();
    void legendClickHidesAndShowsItsCurve();
    void legendMenuRemovesOneCurveAndRenumbers();
    void legendMenuRenamesThroughTheAsker();
    void aSweepThatNamesItsCurveIsListedByThatName();
    void runningCurveIsNeitherRenamedNorRemoved();
    void plotMenuOffersLogAndThePlotsOwnActions();
    void cursorMarksTheNearestVisiblePoint();
    void cursorShowsTheMeasuredCurrentInTheLogView();
};

// ---------------------------------------------------------------------------------------------
// The log view's transform

void TestIVPlot::drawnPoints_data()
{
    QTest::addColumn<QVector<double>>("voltage");
    QTest::addColumn<QVector<double>>("current");
    QTest::addColumn<bool>("log");
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<QVector<int>>("source");

    const QVector<double> v{-1.0, -0.5, 0.0, 0.5, 1.0};
    const QVector<double> i{-2e-6, 0.0, 1e-9, -0.0, 3e-3};
    QTest::newRow("linear keeps every point as measured")
        << v << i << false << v << i << QVector<int>{0, 1, 2, 3, 4};
    QTest::newRow("log drops 0 A and -0 A, takes |I|")
        << v << i << true << QVector<double>{-1.0, 0.0, 1.0} << QVector<double>{2e-6, 1e-9, 3e-3}
        << QVector<int>{0, 2, 4};
    QTest::newRow("log keeps a tiny current")
        << QVector<double>{0.1} << QVector<double>{-1e-18} << true << QVector<double>{0.1}
        << QVector<double>{1e-18} << QVector<int>{0};
    QTest::newRow("log of a sweep all at 0 A draws nothing")
        << QVector<double>{0.1, 0.2} << QVector<double>{0.0, 0.0} << true << QVector<double>{}
        << QVector<double>{} << QVector<int>{};
    QTest::newRow("lists of unequal length stop at the shorter")
        << QVector<double>{0.1, 0.2, 0.3} << QVector<double>{1e-6, 2e-6} << false
        << QVector<double>{0.1, 0.2} << QVector<double>{1e-6, 2e-6} << QVector<int>{0, 1};
}

void TestIVPlot::drawnPoints()
{
    QFETCH(QVector<double>, voltage);
    QFETCH(QVector<double>, current);
    QFETCH(bool, log);
    const IVDrawnPoints drawn = ivDrawnPoints(voltage, current, log);
    QTEST(drawn.voltage, "x");
    QTEST(drawn.current, "y");
    QTEST(drawn.source, "source");
}

// ---------------------------------------------------------------------------------------------
// The cursor's choice

void TestIVPlot::nearestPoint_data()
{
    using Curves = QVector<QVector<QPointF>>;
    QTest::addColumn<Curves>("curves");
    QTest::addColumn<QVector<bool>>("visible");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<int>("curve");
    QTest::addColumn<int>("point");

    const QVector<QPointF> a{{0, 0}, {10, 0}, {20, 0}};
    const QVector<QPointF> b{{0, 30}, {12, 4}, {20, 30}};
    QTest::newRow("one curve") << Curves{a} << QVector<bool>{true} << QPointF(11, 3) << 0 << 1;
    QTest::newRow("the nearer curve's point")
        << Curves{a, b} << QVector<bool>{true, true} << QPointF(12, 3) << 1 << 1;
    QTest::newRow("a hidden curve is passed over, however near")
        << Curves{a, b} << QVector<bool>{true, false} << QPointF(12, 3) << 0 << 1;
    QTest::newRow("nearest in both directions, not by x alone")
        << Curves{a, b} << QVector<bool>{true, true} << QPointF(1, 29) << 1 << 0;
    QTest::newRow("a tie goes to the earlier curve")
        << Curves{a, a} << QVector<bool>{true, true} << QPointF(10, 5) << 0 << 1;
    QTest::newRow("a tie within a curve goes to the earlier point")
        << Curves{a} << QVector<bool>{true} << QPointF(5, 0) << 0 << 0;
    QTest::newRow("far from everything still finds a point")
        << Curves{a} << QVector<bool>{true} << QPointF(500, 500) << 0 << 2;
    QTest::newRow("every curve hidden")
        << Curves{a, b} << QVector<bool>{false, false} << QPointF(0, 0) << -1 << -1;
    QTest::newRow("empty curves") << Curves{{}, {}} << QVector<bool>{true, true} << QPointF(0, 0)
                                  << -1 << -1;
    QTest::newRow("an empty first curve")
        << Curves{{}, b} << QVector<bool>{true, true} << QPointF(0, 29) << 1 << 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("a point off the number line is skipped")
        << Curves{{{nan, nan}, {40, 40}}} << QVector<bool>{true} << QPointF(0, 0) << 0 << 1;
    QTest::newRow("a curve without a visibility is hidden")
        << Curves{a, b} << QVector<bool>{false} << QPointF(0, 0) << -1 << -1;
}

void TestIVPlot::nearestPoint()
{
    QFETCH(QVector<QVector<QPointF>>, curves);
    QFETCH(QVector<bool>, visible);
    QFETCH(QPointF, at);
    const IVCurvePoint hit = nearestCurvePoint(curves, visible, at);
    QTEST(hit.curve, "curve");
    QTEST(hit.point, "point");
}

// ---------------------------------------------------------------------------------------------
// Decade ticks

void TestIVPlot::tickLabels_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("1 nA") << 1e-9 << "1 nA";
    QTest::newRow("10 nA") << 1e-8 << "10 nA";
    QTest::newRow("100 nA") << 1e-7 << "100 nA";
    QTest::newRow("1 uA") << 1e-6 << "1 " + kMicro + "A";
    QTest::newRow("100 uA") << 1e-4 << "100 " + kMicro + "A";
    QTest::newRow("1 mA") << 1e-3 << "1 mA";
    QTest::newRow("1 A") << 1.0 << "1 A";
    QTest::newRow("10 A") << 10.0 << "10 A";
    QTest::newRow("1 pA") << 1e-12 << "1 pA";
    QTest::newRow("10 fA") << 1e-14 << "10 fA";
    // What ten multiplications by 10 from 1e-19 give, an ulp off the decade.
    QTest::newRow("an ulp above 10 nA") << std::nextafter(1e-8, 1.0) << "10 nA";
    QTest::newRow("an ulp below 1 uA") << std::nextafter(1e-6, 0.0) << "1 " + kMicro + "A";
    QTest::newRow("between decades") << 2.5e-9 << "2.5 nA";
    QTest::newRow("between decades, 4 digits") << 1.23456e-4 << "123.5 " + kMicro + "A";
}

void TestIVPlot::tickLabels()
{
    QFETCH(double, value);
    QTEST(siTickLabel(value, QStringLiteral("A")), "label");
}

void TestIVPlot::logTickerMakesDecadeTicks()
{
    SILogTicker ticker(QStringLiteral("A"));
    QVector<double> ticks, subTicks;
    QVector<QString> labels;
    ticker.generate(QCPRange(1e-9, 1e-6), QLocale::c(), 'g', 6, ticks, &subTicks, &labels);
    QCOMPARE(labels, (QVector<QString>{"1 nA", "10 nA", "100 nA", "1 " + kMicro + "A"}));
    QCOMPARE(ticks.size(), 4);
    for (int k = 0; k < ticks.size(); ++k)
        QVERIFY2(std::fabs(ticks[k] / std::pow(10.0, -9 + k) - 1.0) < 1e-12,
                 qPrintable(QString::number(ticks[k])));
    // 2 to 9 times each decade, unlabelled.
    QCOMPARE(subTicks.size(), 3 * 8);
    QVERIFY(std::fabs(subTicks.first() / 2e-9 - 1.0) < 1e-12);
}

// ---------------------------------------------------------------------------------------------
// The view

void TestIVPlot::logViewRedrawsTheCurvesAndIsRemembered()
{
    IVCurveUI view;
    IVGraph* graph = view.iv_graph;
    sweep(view, record({-1.0, 0.0, 1.0}, {-2e-6, 0.0, 5e-9}));
    QVERIFY(!graph->log_action->isChecked());

    graph->log_action->trigger();
    QVERIFY(graph->logCurrent());
    QCOMPARE(graph->iv_graph->yAxis->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(graph->iv_graph->yAxis2->scaleType(), QCPAxis::stLogarithmic);
    QCPCurve* curve = graph->plot_items.at(0);
    QCOMPARE(curve->data()->size(), 2);
    QCOMPARE(curve->data()->at(0)->value, 2e-6);
    QCOMPARE(curve->data()->at(1)->value, 5e-9);
    QCOMPARE(QSettings().value(IVGraph::logCurrentKey()).toBool(), true);

    // A sweep that goes on in the log view is drawn in it.
    view.createPlotItem();
    view.updatePlot(record({0.0, 0.5}, {0.0, -1e-3}));
    QCOMPARE(graph->plot_items.at(1)->data()->size(), 1);
    QCOMPARE(graph->plot_items.at(1)->data()->at(0)->value, 1e-3);
    view.plotFinished();

    // Chosen again at the next start.
    {
        IVCurveUI next;
        QSettings store;
        next.setSettings(store);
        QVERIFY(next.iv_graph->log_action->isChecked());
        QVERIFY(next.iv_graph->logCurrent());
    }

    graph->log_action->trigger();
    QCOMPARE(graph->iv_graph->yAxis->scaleType(), QCPAxis::stLinear);
    QCOMPARE(curve->data()->size(), 3);
    QCOMPARE(curve->data()->at(0)->value, -2e-6);
    QCOMPARE(QSettings().value(IVGraph::logCurrentKey()).toBool(), false);
    graph->iv_graph->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(graph->iv_graph->yAxis->label(), QStringLiteral("Current (mA)"));
}

void TestIVPlot::logViewFitsWholeDecades()
{
    ShownView s({record({-1.0, 0.0, 1.0}, {-3e-9, 0.0, 4.2e-4})});
    s.graph->setLogCurrent(true);
    s.layout();
    const QCPRange y = s.plot->yAxis->range();
    QVERIFY2(std::fabs(y.lower / 1e-9 - 1.0) < 1e-9, qPrintable(QString::number(y.lower)));
    QVERIFY2(std::fabs(y.upper / 1e-3 - 1.0) < 1e-9, qPrintable(QString::number(y.upper)));
    QCOMPARE(s.plot->yAxis->label(), QStringLiteral("|Current|"));
    QVERIFY(s.plot->yAxis->tickVectorLabels().contains("1 nA"));
    QVERIFY(s.plot->yAxis->tickVectorLabels().contains("1 mA"));
}

void TestIVPlot::legendClickHidesAndShowsItsCurve()
{
    ShownView s({record({0.0, 1.0}, {0.0, 1e-3}), record({0.0, 1.0}, {0.0, 5e-3})});
    QVERIFY(s.exposed());
    s.layout();
    QTest::mouseClick(s.plot, Qt::LeftButton, Qt::NoModifier, s.legendEntry(1));
    QVERIFY(!s.graph->isCurveVisible(1));
    QVERIFY(!s.graph->plot_items.at(1)->visible());
    QVERIFY(s.graph->isCurveVisible(0));
    // Still listed (faded), so it can be shown again.
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Plot 2"}));
    // The hidden curve no longer sets the range.
    s.layout();
    QVERIFY(s.plot->yAxis->range().upper < 2e-3);

    // A right click on the entry does not toggle it.
    QTest::mouseClick(s.plot, Qt::RightButton, Qt::NoModifier, s.legendEntry(1));
    QVERIFY(!s.graph->isCurveVisible(1));
    QTest::mouseClick(s.plot, Qt::LeftButton, Qt::NoModifier, s.legendEntry(1));
    QVERIFY(s.graph->isCurveVisible(1));

    // The entry's menu does the same.
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(s.legendEntry(0)));
    QCOMPARE(actionTexts(menu.get()), (QStringList{"Hide", "Rename…", "Remove"}));
    actionNamed(menu.get(), "Hide")->trigger();
    QVERIFY(!s.graph->isCurveVisible(0));
    menu.reset(s.graph->contextMenu(s.legendEntry(0)));
    QVERIFY(actionNamed(menu.get(), "Show"));
}

void TestIVPlot::legendMenuRemovesOneCurveAndRenumbers()
{
    ShownView s({record({0.0}, {1e-6}), record({0.0, 0.1}, {2e-6, 3e-6}), record({0.0}, {4e-6})});
    s.graph->renameCurve(2, QStringLiteral("Dark"));
    QSignalSpy removed(&s.view, &IVCurveUI::remove_signal);
    s.layout();
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(s.legendEntry(0)));
    actionNamed(menu.get(), "Remove")->trigger();

    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toInt(), 0);
    QCOMPARE(s.graph->plot_no, 2);
    QCOMPARE(s.plot->plottableCount(), 2);
    // The unnamed curve takes its new position's number; a named one keeps its name.
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Dark"}));
    QCOMPARE(s.graph->plot_items.at(0)->data()->size(), 2);
    QCOMPARE(s.graph->plot_items.at(0)->pen().color(), IVGraph::curveColour(1));

    // The next sweep is numbered by position, in a colour no curve on show has.
    sweep(s.view, record({0.0}, {5e-6}));
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Dark", "Plot 3"}));
    QCOMPARE(s.graph->plot_items.at(2)->pen().color(), IVGraph::curveColour(3));
}

void TestIVPlot::legendMenuRenamesThroughTheAsker()
{
    ShownView s({record({0.0}, {1e-6}), record({0.0}, {2e-6})});
    QSignalSpy renamed(&s.view, &IVCurveUI::rename_signal);
    QStringList asked;
    std::optional<QString> answer = QStringLiteral("  Forward sweep ");
    s.view.askText = [&](const QString& title, const QString& label, const QString& text) {
        asked << title << label << text;
        return answer;
    };
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(s.legendEntry(1)));
    actionNamed(menu.get(), "Rename…")->trigger();
    QCOMPARE(asked, (QStringList{"Rename Curve", "Name:", "Plot 2"}));
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Forward sweep"}));
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(renamed.at(0).at(0).toInt(), 1);
    QCOMPARE(renamed.at(0).at(1).toString(), QStringLiteral("Forward sweep"));

    answer.reset(); // cancelled
    s.view.renameCurve(1);
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Forward sweep"}));
    QCOMPARE(renamed.count(), 1);

    answer = QString(); // emptied: "Plot n" again
    s.view.renameCurve(1);
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Plot 2"}));
    QCOMPARE(renamed.count(), 2);
    QCOMPARE(renamed.at(1).at(1).toString(), QString());

    // Unwired, nothing is asked and nothing changes.
    s.view.askText = nullptr;
    s.view.renameCurve(0);
    QCOMPARE(renamed.count(), 2);
}

void TestIVPlot::aSweepThatNamesItsCurveIsListedByThatName()
{
    IVCurveUI view;
    sweep(view, record({0.0}, {1e-6}));
    IVResult named = record({0.0}, {2e-6});
    named.name = QStringLiteral("V2 = 0.5 V");
    sweep(view, named);
    sweep(view, record({0.0}, {3e-6}));
    QCOMPARE(legendNames(view.iv_graph), (QStringList{"Plot 1", "V2 = 0.5 V", "Plot 3"}));
}

void TestIVPlot::runningCurveIsNeitherRenamedNorRemoved()
{
    ShownView s({record({0.0}, {1e-6})});
    s.view.createPlotItem();
    s.view.updatePlot(record({0.0}, {2e-6}));
    s.layout();
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(s.legendEntry(1)));
    QVERIFY(actionNamed(menu.get(), "Hide")->isEnabled());
    QVERIFY(!actionNamed(menu.get(), "Rename…")->isEnabled());
    QVERIFY(!actionNamed(menu.get(), "Remove")->isEnabled());
    QSignalSpy removed(&s.view, &IVCurveUI::remove_signal);
    s.graph->removeCurve(1);
    s.graph->renameCurve(1, QStringLiteral("x"));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Plot 2"}));

    // Removing a finished curve during the sweep: the running one moves up and still grows.
    s.graph->removeCurve(0);
    QCOMPARE(s.graph->plot_no, 0);
    s.view.updatePlot(record({0.0, 0.1}, {2e-6, 3e-6}));
    QCOMPARE(s.graph->plot_items.at(0)->data()->size(), 2);
    s.view.plotFinished();
    QCOMPARE(legendNames(s.graph), QStringList{"Plot 1"});
}

void TestIVPlot::plotMenuOffersLogAndThePlotsOwnActions()
{
    ShownView s({record({0.0}, {1e-6})});
    QCOMPARE(s.plot->contextMenuPolicy(), Qt::CustomContextMenu);
    // What the plot carries for itself (its image actions) comes with "Log |I|".
    const QPoint middle = s.plot->axisRect()->rect().center();
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(middle));
    QCOMPARE(actionTexts(menu.get()),
             (QStringList{"Log |I|", QStringLiteral("Save Image\u2026"), "Copy Image"}));
    QVERIFY(actionNamed(menu.get(), "Log |I|")->isCheckable());
    QCOMPARE(actionNamed(menu.get(), "Log |I|"), s.graph->log_action);
}

void TestIVPlot::cursorMarksTheNearestVisiblePoint()
{
    ShownView s({record({-1.0, 0.0, 1.0}, {-1e-3, 0.0, 1e-3}),
                 record({-1.0, 0.0, 1.0}, {-0.9e-3, 0.2e-3, 0.9e-3})});
    QVERIFY(s.exposed());
    s.graph->renameCurve(1, QStringLiteral("Lamp on"));
    s.layout();
    QVERIFY(!s.graph->cursor_marker->visible());

    // Through the widget's own mouse move, as a hovering mouse sends it.
    const QPointF near = s.pixelOf(0.02, 0.19e-3);
    QMouseEvent move(QEvent::MouseMove, near, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(s.plot, &move);
    QVERIFY(s.graph->cursor_marker->visible());
    QVERIFY(s.graph->cursor_label->visible());
    QCOMPARE(s.graph->cursor_marker->position->coords(), QPointF(0.0, 0.2e-3));
    QCOMPARE(s.graph->cursor_label->text(), QString("Lamp on\nV = 0 V\nI = 200 " + kMicro + "A"));
    QCOMPARE(s.graph->cursor_marker->pen().color(), IVGraph::curveColour(1));

    // Hidden, that curve is passed over for the other one.
    s.graph->setCurveVisible(1, false);
    QVERIFY(!s.graph->cursor_marker->visible());
    s.graph->hoverAt(near);
    QCOMPARE(s.graph->cursor_marker->position->coords(), QPointF(0.0, 0.0));
    QVERIFY(s.graph->cursor_label->text().startsWith("Plot 1\n"));

    // Off the plot area, over the legend, or leaving the widget: no cursor.
    s.graph->hoverAt(QPointF(2, 2));
    QVERIFY(!s.graph->cursor_marker->visible());
    s.graph->hoverAt(near);
    s.graph->hoverAt(s.legendEntry(0));
    QVERIFY(!s.graph->cursor_label->visible());
    s.graph->hoverAt(near);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(s.plot, &leave);
    QVERIFY(!s.graph->cursor_marker->visible());

    // Nothing visible: nothing to show.
    s.graph->setCurveVisible(0, false);
    s.graph->hoverAt(near);
    QVERIFY(!s.graph->cursor_marker->visible());
}

void TestIVPlot::cursorShowsTheMeasuredCurrentInTheLogView()
{
    ShownView s({record({-1.0, 0.0, 1.0}, {-2.5e-6, 0.0, 4e-9})});
    s.graph->setLogCurrent(true);
    s.layout();
    // Drawn at |I|, reported as measured, with its sign.
    s.graph->hoverAt(s.pixelOf(-1.0, 2.5e-6));
    QCOMPARE(s.graph->cursor_marker->position->coords(), QPointF(-1.0, 2.5e-6));
    QCOMPARE(s.graph->cursor_label->text(), QString("Plot 1\nV = -1 V\nI = -2.5 " + kMicro + "A"));
    // The point at 0 A is not drawn, so it is never chosen: next to it lies the 4 nA point.
    s.graph->hoverAt(s.pixelOf(0.4, 4e-9));
    QCOMPARE(s.graph->cursor_marker->position->coords(), QPointF(1.0, 4e-9));
    QVERIFY(s.graph->cursor_label->text().endsWith("I = 4 nA"));
}

QTEST_MAIN(TestIVPlot)
#include "tst_ivplot.moc"

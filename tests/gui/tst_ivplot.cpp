// IV plot as a workbench: the log |I| view (which points, which values, where the line breaks,
// decade ticks with SI labels), the cursor's choice of point and its absence from pictures, and
// the legend that hides, renames and removes curves and keeps to a corner or beside the axes.
#include "LegendNames.h"
#include "gui/IVCurveView.h"
#include "gui/IVPlotTools.h"
#include "gui/PlotImage.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

// Checks the IV plot in two ways: table-driven cases call the plain helpers (ivDrawnPoints,
// nearestCurvePoint, siTickLabel, SILogTicker, fitLegend, legendGridSize), and live cases show an
// IVCurveUI and drive its IVGraph through mouse events, context menus and direct calls. Every live
// curve goes through the same createPlotItem, updatePlot, plotFinished order that `sweep` wraps,
// and a curve is still running until plotFinished. QSettings is emptied before the run and after
// each test, so the log view and legend place one test stores never reach the next. Pictures are
// checked by looking for a curve's colour near a pixel rather than by exact pixels. The two
// metatype declarations let IVDrawnPoints and LegendPlace be held in QVariant, which the
// LegendPlace data columns need.
Q_DECLARE_METATYPE(IVDrawnPoints)
Q_DECLARE_METATYPE(LegendPlace)

namespace
{

// The micro sign, written as a character code so the expected labels such as "1 µA" do not depend
// on the source file's encoding.
const QString kMicro = QString(QChar(0x00B5));
// The expected value at a break in a drawn line; NaN never compares equal, so such lists are
// checked with sameNumbers, not QCOMPARE.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal element by element, a NaN (a break in the line) matching a NaN.
bool sameNumbers(const QVector<double>& a, const QVector<double>& b)
{
    // Lists of different lengths are unequal; the size check also keeps the loop below inside `b`.
    if (a.size() != b.size())
        return false;
    // `==` alone would fail at every break, because NaN is unequal to itself; signed zeros compare
    // equal, so -0.0 matches 0.0.
    for (int k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k]))))
            return false;
    return true;
}

// Joins the values with ", " for a failure message; QString::number prints each value in 'g' form
// with six digits, and a NaN as "nan".
QString numbers(const QVector<double>& v)
{
    QStringList texts;
    for (double d : v)
        texts << QString::number(d);
    return texts.join(QStringLiteral(", "));
}

// Whether a pixel within `radius` of `at` has (nearly) `colour`: antialiased pictures blend a
// line's edge, not its middle.
bool colourNear(const QImage& image, const QPointF& at, const QColor& colour, int radius)
{
    // Scans a (2·radius+1)² square around the truncated point: radius 3 gives 7 × 7 = 49 pixels.
    for (int y = int(at.y()) - radius; y <= int(at.y()) + radius; ++y)
        for (int x = int(at.x()) - radius; x <= int(at.x()) + radius; ++x) {
            // Pixels off the image are skipped, so a point near the border is still checked where
            // it can be.
            if (!image.rect().contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            // The match is a summed RGB difference under 40; for example (0, 100, 200) against
            // (10, 110, 190) gives 10 + 10 + 10 = 30, close enough.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                40)
                return true;
        }
    return false;
}

// Only voltage and current are set; `name` stays empty, and such a curve is listed as "Plot n".
IVResult record(const QVector<double>& voltage, const QVector<double>& current)
{
    IVResult r;
    r.voltage = voltage;
    r.current = current;
    return r;
}

// The order one measurement takes; between createPlotItem and plotFinished the curve is the
// running one, which the legend menu will neither rename nor remove.
void sweep(IVCurveUI& view, const IVResult& r)
{
    view.createPlotItem();
    view.updatePlot(r);
    view.plotFinished();
}

// The text must match exactly, ellipsis included ("Rename…"); the result is nullptr when no action
// has that text.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Texts come in menu order with separators left out, so a comparison lists only the items a user
// can pick.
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
    // `graph` and `plot` are read from `view` as the members are built, so `view` has to stay
    // declared first.
    IVCurveUI view;
    IVGraph* graph = view.iv_graph;
    WhitePlot* plot = graph->iv_graph;

    // Each curve is swept to its end, then the view is sized, shown and replotted at once, so
    // legend rectangles and the axes' pixel mapping are ready before a test reads them.
    explicit ShownView(const QVector<IVResult>& curves)
    {
        for (const IVResult& r : curves)
            sweep(view, r);
        view.resize(1000, 700);
        view.show();
        layout();
    }
    // Waits until the window is on screen; tests that read pixels or send clicks check this first.
    bool exposed() { return QTest::qWaitForWindowExposed(&view); }
    // rpImmediateRefresh repaints now instead of queueing, so outerRect() and coordToPixel() match
    // the state just set.
    void layout() { plot->replot(QCustomPlot::rpImmediateRefresh); }
    // The centre of the legend entry for curve `index`, in the plot widget's pixels; it serves as
    // a click, hover and menu position.
    QPoint legendEntry(int index) const
    {
        return graph->iv_legend->itemWithPlottable(graph->plot_items.at(index))
            ->outerRect()
            .center();
    }
    // Maps a data point to widget pixels with the current axis ranges; in the log view `i` must be
    // the drawn |I|, not the signed current.
    QPointF pixelOf(double v, double i) const
    {
        return QPointF(plot->xAxis->coordToPixel(v), plot->yAxis->coordToPixel(i));
    }
};

} // namespace

// Each private slot is one test; Qt Test runs a slot named X_data first to build the rows that X
// then runs once per row.
class TestIVPlot : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test.
    void initTestCase()
    {
        // Switches QStandardPaths to test locations before any QSettings is made, then empties the
        // store so every default is in force.
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
    }
    // Runs after each test, so the log view and legend place it stored are gone for the next.
    void cleanup() { QSettings().clear(); }

    void drawnPoints_data();
    void drawnPoints();
    void nearestPoint_data();
    void nearestPoint();
    void tickLabels_data();
    void tickLabels();
    void logTickerMakesDecadeTicks();

    void legendFit_data();
    void legendFit();

    void logViewRedrawsTheCurvesAndIsRemembered();
    void logViewFitsWholeDecades();
    void logViewBreaksTheLineAtZeroOnScreenAndInPictures();
    void legendClickHidesAndShowsItsCurve();
    void legendMenuRemovesOneCurveAndTheOthersKeepTheirNames();
    void legendMenuRenamesThroughTheAsker();
    void aSweepThatNamesItsCurveIsListedByThatName();
    void runningCurveIsNeitherRenamedNorRemoved();
    void plotMenuOffersLogAndThePlotsOwnActions();
    void cursorMarksTheNearestVisiblePoint();
    void cursorShowsTheMeasuredCurrentInTheLogView();
    void cursorIsLeftOutOfPictures();
    void legendGridIsSizedAsTheLegendLaysItOut();
    void legendStaysInsideThePlot_data();
    void legendStaysInsideThePlot();
    void legendDragsToACornerOrBesideTheAxes();
    void legendMenuChoosesItsPlaceAndTheStoreKeepsIt();
};

// ---------------------------------------------------------------------------------------------
// The log view's transform

void TestIVPlot::drawnPoints_data()
{
    // Inputs are the measured lists and the log flag; `x`, `y` and `source` are the expected drawn
    // points, with `source` giving each drawn point's index in the input or -1 at a break.
    QTest::addColumn<QVector<double>>("voltage");
    QTest::addColumn<QVector<double>>("current");
    QTest::addColumn<bool>("log");
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<QVector<int>>("source");

    // Index 3 of `i` is -0.0, which the log view has to treat like 0.0.
    const QVector<double> v{-1.0, -0.5, 0.0, 0.5, 1.0};
    const QVector<double> i{-2e-6, 0.0, 1e-9, -0.0, 3e-3};
    const double inf = std::numeric_limits<double>::infinity();
    // In the linear view the output is the input, and point k comes from point k.
    QTest::newRow("linear keeps every point as measured")
        << v << i << false << v << i << QVector<int>{0, 1, 2, 3, 4};
    // Traced: |-2e-6| gives 2e-6 from point 0; 0.0 at point 1 becomes NaN in both lists with
    // source -1; 1e-9 stays; -0.0 at point 3 breaks like 0.0; 3e-3 stays.
    QTest::newRow("log breaks the line at 0 A and -0 A, takes |I|")
        << v << i << true << QVector<double>{-1.0, kNaN, 0.0, kNaN, 1.0}
        << QVector<double>{2e-6, kNaN, 1e-9, kNaN, 3e-3} << QVector<int>{0, -1, 2, -1, 4};
    // A 1 kOhm load: the points on either side of 0 V are not joined by a flat line at 500 uA.
    QTest::newRow("log of a resistor through 0 V: two lines")
        << v << QVector<double>{-1e-3, -5e-4, 0.0, 5e-4, 1e-3} << true
        << QVector<double>{-1.0, -0.5, kNaN, 0.5, 1.0}
        << QVector<double>{1e-3, 5e-4, kNaN, 5e-4, 1e-3} << QVector<int>{0, 1, -1, 3, 4};
    // A zero at either end is dropped rather than turned into NaN: four points in, two out, from
    // input points 1 and 2.
    QTest::newRow("log: zeros at the ends leave no gap")
        << QVector<double>{0.0, 0.5, 1.0, 1.5} << QVector<double>{0.0, 1e-6, 2e-6, 0.0} << true
        << QVector<double>{0.5, 1.0} << QVector<double>{1e-6, 2e-6} << QVector<int>{1, 2};
    // Two zeros in a row at points 1 and 2 give a single NaN, not two.
    QTest::newRow("log: a run of zeros is one gap")
        << QVector<double>{0.0, 1.0, 2.0, 3.0} << QVector<double>{1e-6, 0.0, 0.0, 4e-6} << true
        << QVector<double>{0.0, kNaN, 3.0} << QVector<double>{1e-6, kNaN, 4e-6}
        << QVector<int>{0, -1, 3};
    // -1e-18 is kept as 1e-18: there is no lower limit on a nonzero current.
    QTest::newRow("log keeps a tiny current")
        << QVector<double>{0.1} << QVector<double>{-1e-18} << true << QVector<double>{0.1}
        << QVector<double>{1e-18} << QVector<int>{0};
    // With every current at zero nothing is drawn at all, not even a lone break.
    QTest::newRow("log of a sweep all at 0 A draws nothing")
        << QVector<double>{0.1, 0.2} << QVector<double>{0.0, 0.0} << true << QVector<double>{}
        << QVector<double>{} << QVector<int>{};
    // The linear view also breaks at a non-number current, keeping the finite points on each side.
    QTest::newRow("linear: a current that is not a number breaks the line")
        << QVector<double>{0.0, 1.0, 2.0} << QVector<double>{1e-6, kNaN, 3e-6} << false
        << QVector<double>{0.0, kNaN, 2.0} << QVector<double>{1e-6, kNaN, 3e-6}
        << QVector<int>{0, -1, 2};
    // Taking |I| of -inf gives +inf, which still counts as a break.
    QTest::newRow("log: an infinite current breaks the line")
        << QVector<double>{0.0, 1.0, 2.0} << QVector<double>{1e-6, -inf, 3e-6} << true
        << QVector<double>{0.0, kNaN, 2.0} << QVector<double>{1e-6, kNaN, 3e-6}
        << QVector<int>{0, -1, 2};
    // A non-finite voltage breaks the line in both lists, whatever its current.
    QTest::newRow("a voltage that is not finite breaks the line")
        << QVector<double>{0.0, inf, 2.0} << QVector<double>{1.0, 2.0, 3.0} << false
        << QVector<double>{0.0, kNaN, 2.0} << QVector<double>{1.0, kNaN, 3.0}
        << QVector<int>{0, -1, 2};
    // The shorter list sets the length: the third voltage has no current and is dropped.
    QTest::newRow("lists of unequal length stop at the shorter")
        << QVector<double>{0.1, 0.2, 0.3} << QVector<double>{1e-6, 2e-6} << false
        << QVector<double>{0.1, 0.2} << QVector<double>{1e-6, 2e-6} << QVector<int>{0, 1};
}

void TestIVPlot::drawnPoints()
{
    QFETCH(QVector<double>, voltage);
    QFETCH(QVector<double>, current);
    QFETCH(bool, log);
    QFETCH(QVector<double>, x);
    QFETCH(QVector<double>, y);
    // The three lists returned run in parallel: drawn point k is (voltage[k], current[k]) and
    // comes from input point source[k].
    const IVDrawnPoints drawn = ivDrawnPoints(voltage, current, log);
    // sameNumbers is used because of the NaN breaks; on failure the message prints the actual
    // list.
    QVERIFY2(sameNumbers(drawn.voltage, x), qPrintable(numbers(drawn.voltage)));
    QVERIFY2(sameNumbers(drawn.current, y), qPrintable(numbers(drawn.current)));
    // The source indices are plain ints, so QTEST can compare them directly with the row's column.
    QTEST(drawn.source, "source");
}

// ---------------------------------------------------------------------------------------------
// The cursor's choice

void TestIVPlot::nearestPoint_data()
{
    using Curves = QVector<QVector<QPointF>>;
    // Each curve is a list of points; `visible` holds one flag per curve; `curve` and `point` are
    // the expected indices, both -1 when nothing can be chosen.
    QTest::addColumn<Curves>("curves");
    QTest::addColumn<QVector<bool>>("visible");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<int>("curve");
    QTest::addColumn<int>("point");

    const QVector<QPointF> a{{0, 0}, {10, 0}, {20, 0}};
    const QVector<QPointF> b{{0, 30}, {12, 4}, {20, 30}};
    // From (11, 3), a's (10, 0) is √(1 + 9) ≈ 3.16 away, nearer than (0, 0) or (20, 0).
    QTest::newRow("one curve") << Curves{a} << QVector<bool>{true} << QPointF(11, 3) << 0 << 1;
    // From (12, 3), b's (12, 4) is 1 away and a's (10, 0) is √13 ≈ 3.6, so curve 1, point 1.
    QTest::newRow("the nearer curve's point")
        << Curves{a, b} << QVector<bool>{true, true} << QPointF(12, 3) << 1 << 1;
    // With b hidden its point at distance 1 is ignored, and a's (10, 0) is taken.
    QTest::newRow("a hidden curve is passed over, however near")
        << Curves{a, b} << QVector<bool>{true, false} << QPointF(12, 3) << 0 << 1;
    // By x alone a's (0, 0) and b's (0, 30) are equally near; by distance b's point is √2 away and
    // a's about 29.
    QTest::newRow("nearest in both directions, not by x alone")
        << Curves{a, b} << QVector<bool>{true, true} << QPointF(1, 29) << 1 << 0;
    // The same points twice give equal distances, and the first curve is expected.
    QTest::newRow("a tie goes to the earlier curve")
        << Curves{a, a} << QVector<bool>{true, true} << QPointF(10, 5) << 0 << 1;
    // (5, 0) lies 5 from both (0, 0) and (10, 0); the first of the two is expected.
    QTest::newRow("a tie within a curve goes to the earlier point")
        << Curves{a} << QVector<bool>{true} << QPointF(5, 0) << 0 << 0;
    // There is no distance limit: (20, 0) is the nearest point, however far off.
    QTest::newRow("far from everything still finds a point")
        << Curves{a} << QVector<bool>{true} << QPointF(500, 500) << 0 << 2;
    // No visible curve gives -1 for both indices.
    QTest::newRow("every curve hidden")
        << Curves{a, b} << QVector<bool>{false, false} << QPointF(0, 0) << -1 << -1;
    // Visible but empty curves also give -1 for both.
    QTest::newRow("empty curves") << Curves{{}, {}} << QVector<bool>{true, true} << QPointF(0, 0)
                                  << -1 << -1;
    // An empty curve before b neither stops the search nor shifts b's index, which stays 1.
    QTest::newRow("an empty first curve")
        << Curves{{}, b} << QVector<bool>{true, true} << QPointF(0, 29) << 1 << 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN point is never chosen, even though (40, 40) is far from (0, 0).
    QTest::newRow("a point off the number line is skipped")
        << Curves{{{nan, nan}, {40, 40}}} << QVector<bool>{true} << QPointF(0, 0) << 0 << 1;
    // `visible` is shorter than `curves`: b has no flag and counts as hidden, and a is hidden by
    // its flag.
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
    // A label is a number, a space, an SI prefix and the unit: 1e-9 reads "1 nA".
    QTest::newRow("1 nA") << 1e-9 << "1 nA";
    QTest::newRow("10 nA") << 1e-8 << "10 nA";
    QTest::newRow("100 nA") << 1e-7 << "100 nA";
    QTest::newRow("1 uA") << 1e-6 << "1 " + kMicro + "A";
    QTest::newRow("100 uA") << 1e-4 << "100 " + kMicro + "A";
    QTest::newRow("1 mA") << 1e-3 << "1 mA";
    QTest::newRow("1 A") << 1.0 << "1 A";
    QTest::newRow("10 A") << 10.0 << "10 A";
    QTest::newRow("1 pA") << 1e-12 << "1 pA";
    // 1e-14 falls in the femto decade: 10 fA.
    QTest::newRow("10 fA") << 1e-14 << "10 fA";
    // What ten multiplications by 10 from 1e-19 give, an ulp off the decade.
    QTest::newRow("an ulp above 10 nA") << std::nextafter(1e-8, 1.0) << "10 nA";
    // A value one ulp under 1e-6 still reads "1 µA", not "1000 nA".
    QTest::newRow("an ulp below 1 uA") << std::nextafter(1e-6, 0.0) << "1 " + kMicro + "A";
    // Between decades the digits are kept: 2.5e-9 reads "2.5 nA".
    QTest::newRow("between decades") << 2.5e-9 << "2.5 nA";
    // 1.23456e-4 A is 123.456 µA, shown to four significant digits as 123.5.
    QTest::newRow("between decades, 4 digits") << 1.23456e-4 << "123.5 " + kMicro + "A";
}

void TestIVPlot::tickLabels()
{
    QFETCH(double, value);
    // The unit is passed in, so the same function can label any quantity.
    QTEST(siTickLabel(value, QStringLiteral("A")), "label");
}

void TestIVPlot::logTickerMakesDecadeTicks()
{
    // A log ticker built for amperes that writes SI labels in place of QCustomPlot's own numbers.
    SILogTicker ticker(QStringLiteral("A"));
    QVector<double> ticks, subTicks;
    QVector<QString> labels;
    // Generates ticks for 1 nA to 1 µA with the C locale, 'g' format and precision 6, filling
    // ticks, sub-ticks and labels.
    ticker.generate(QCPRange(1e-9, 1e-6), QLocale::c(), 'g', 6, ticks, &subTicks, &labels);
    QCOMPARE(labels, (QVector<QString>{"1 nA", "10 nA", "100 nA", "1 " + kMicro + "A"}));
    QCOMPARE(ticks.size(), 4);
    // Each tick must lie within a relative 1e-12 of 10^(-9+k); repeated multiplication can miss a
    // decade by an ulp, so exact comparison would be too strict.
    for (int k = 0; k < ticks.size(); ++k)
        QVERIFY2(std::fabs(ticks[k] / std::pow(10.0, -9 + k) - 1.0) < 1e-12,
                 qPrintable(QString::number(ticks[k])));
    // 2 to 9 times each decade, unlabelled.
    QCOMPARE(subTicks.size(), 3 * 8);
    // The first sub-tick is twice the lowest decade, 2e-9.
    QVERIFY(std::fabs(subTicks.first() / 2e-9 - 1.0) < 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Where the legend goes

void TestIVPlot::legendFit_data()
{
    // Inputs are the number of entries, one width for all of them, the place chosen and the axes'
    // size; the expected values are the place used, rows per column, entries shown and whether the
    // legend shows at all.
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("entryWidth");
    QTest::addColumn<LegendPlace>("chosen");
    QTest::addColumn<QSize>("axes");
    QTest::addColumn<LegendPlace>("place");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("visible");
    // Entries 20 px high, margins 7, 5, 7, 4, columns 8 apart; the "more" line 50 px wide; the
    // legend 5 px from the corner; beside the axes at most 300 px wide; five rows in a corner.
    const LegendPlace tl = LegendPlace::TopLeft, br = LegendPlace::BottomRight,
                      beside = LegendPlace::Beside;
    // With no entries the legend still shows, in the chosen corner, with one row and nothing
    // listed.
    QTest::newRow("nothing to list") << 0 << 80 << br << QSize(600, 400) << br << 1 << 0 << true;
    // The corner is 600/2 − 5 by 400/2 − 5 = 295 × 195; two columns are 7 + 80 + 8 + 80 + 7 = 182
    // px wide and five rows 5 + 100 + 4 = 109 px high, so both fit.
    QTest::newRow("in the corner chosen, five to a column")
        << 7 << 80 << br << QSize(600, 400) << br << 5 << 7 << true;
    // A quarter of 600 x 150 less the inset: 295 x 70, three rows.
    QTest::newRow("a low plot: fewer rows, more columns")
        << 7 << 80 << tl << QSize(600, 150) << tl << 3 << 7 << true;
    // Four columns of five are 358 px wide, more than the corner's 295.
    QTest::newRow("more than a corner holds: beside, as tall as the axes")
        << 20 << 80 << tl << QSize(600, 400) << beside << 19 << 20 << true;
    // One column of a 250 px name is 7 + 250 + 7 = 264 px, within the corner's 295.
    QTest::newRow("a long name alone fits")
        << 2 << 250 << tl << QSize(600, 400) << tl << 5 << 2 << true;
    // Beside the axes the rows follow their height: (400 − 5 − 4) / 20 = 19.55, so 19 rows, even
    // for one entry.
    QTest::newRow("beside when chosen, however few")
        << 1 << 80 << beside << QSize(600, 400) << beside << 19 << 1 << true;
    // Three columns of 19 fit in 300 px: 56 entries and the "more" line.
    QTest::newRow("beyond the room beside: the first entries and how many more")
        << 100 << 80 << tl << QSize(600, 400) << beside << 19 << 56 << true;
    // One column is already 7 + 300 + 7 = 314 px, wider than 300, so no entry is listed and only
    // the "more" line is.
    QTest::newRow("names wider than the room beside: the count alone")
        << 3 << 300 << tl << QSize(600, 400) << beside << 19 << 0 << true;
    // 10 px of height cannot hold one 20 px row, so the legend is hidden, with one row and nothing
    // shown.
    QTest::newRow("no room for a single line")
        << 3 << 80 << tl << QSize(600, 10) << beside << 1 << 0 << false;
}

void TestIVPlot::legendFit()
{
    QFETCH(int, entries);
    QFETCH(int, entryWidth);
    QFETCH(LegendPlace, chosen);
    QFETCH(QSize, axes);
    LegendContent content;
    // Every entry has the same size, 20 px high, so the row counts above follow from plain
    // division.
    content.entries = QVector<QSize>(entries, QSize(entryWidth, 20));
    content.more = QSize(50, 20);
    content.columnSpacing = 8;
    content.margins = QMargins(7, 5, 7, 4);
    // The 300 is the widest the legend may be beside the axes, the bound checked below.
    const LegendFit fit = fitLegend(content, chosen, axes, 5, 300, 5);
    QTEST(fit.place, "place");
    QTEST(fit.rows, "rows");
    QTEST(fit.shown, "shown");
    QTEST(fit.visible, "visible");
    if (!fit.visible)
        return;
    // What is shown fits where it is shown.
    QVector<QSize> listed = content.entries.mid(0, fit.shown);
    if (fit.shown < entries)
        listed.append(content.more);
    // No spacing between rows and 8 px between columns, the same figures the fit was given.
    const QSize size = legendGridSize(listed, fit.rows, 0, 8, content.margins);
    // Beside, the bounds are 300 px wide and the axes' height; in a corner, a quarter of the axes
    // less the 5 px inset, for 600 × 400 that is 295 × 195.
    if (fit.place == LegendPlace::Beside) {
        QVERIFY(size.width() <= 300);
        QVERIFY(size.height() <= axes.height());
    } else {
        QVERIFY(size.width() <= axes.width() / 2 - 5);
        QVERIFY(size.height() <= axes.height() / 2 - 5);
    }
}

// ---------------------------------------------------------------------------------------------
// The view

void TestIVPlot::logViewRedrawsTheCurvesAndIsRemembered()
{
    // This view is never shown; switching the log view needs no layout.
    IVCurveUI view;
    IVGraph* graph = view.iv_graph;
    sweep(view, record({-1.0, 0.0, 1.0}, {-2e-6, 0.0, 5e-9}));
    // Unchecked at first, because the settings were cleared.
    QVERIFY(!graph->log_action->isChecked());

    // trigger() toggles the checkable action, which switches the log view on.
    graph->log_action->trigger();
    QVERIFY(graph->logCurrent());
    QCOMPARE(graph->iv_graph->yAxis->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(graph->iv_graph->yAxis2->scaleType(), QCPAxis::stLogarithmic);
    QCPCurve* curve = graph->plot_items.at(0);
    // The point at 0 A lies inside the curve, so it becomes a NaN break rather than being dropped,
    // and all three points stay.
    QCOMPARE(curve->data()->size(), 3); // the line breaks at 0 A
    QCOMPARE(curve->data()->at(0)->value, 2e-6);
    QVERIFY(std::isnan(curve->data()->at(1)->value));
    QCOMPARE(curve->data()->at(2)->value, 5e-9);
    // The choice is stored as soon as it is made.
    QCOMPARE(QSettings().value(IVGraph::logCurrentKey()).toBool(), true);

    // A sweep that goes on in the log view is drawn in it.
    view.createPlotItem();
    view.updatePlot(record({0.0, 0.5}, {0.0, -1e-3}));
    QCOMPARE(graph->plot_items.at(1)->data()->size(), 1);
    QCOMPARE(graph->plot_items.at(1)->data()->at(0)->value, 1e-3);
    view.plotFinished();

    // Chosen again at the next start.
    {
        // A new view reads the stored choice through setSettings; the braces destroy it before the
        // first view switches back.
        IVCurveUI next;
        QSettings store;
        next.setSettings(store);
        QVERIFY(next.iv_graph->log_action->isChecked());
        QVERIFY(next.iv_graph->logCurrent());
    }

    // Switching back restores the measured values, sign included, on the same curve object.
    graph->log_action->trigger();
    QCOMPARE(graph->iv_graph->yAxis->scaleType(), QCPAxis::stLinear);
    QCOMPARE(curve->data()->size(), 3);
    QCOMPARE(curve->data()->at(0)->value, -2e-6);
    QCOMPARE(QSettings().value(IVGraph::logCurrentKey()).toBool(), false);
    graph->iv_graph->replot(QCustomPlot::rpImmediateRefresh);
    // The label is read after an immediate replot; in the linear view it gives the unit as mA.
    QCOMPARE(graph->iv_graph->yAxis->label(), QStringLiteral("Current (mA)"));
}

void TestIVPlot::logViewFitsWholeDecades()
{
    // The currents span 3 nA to 420 µA once the 0 A point is left out.
    ShownView s({record({-1.0, 0.0, 1.0}, {-3e-9, 0.0, 4.2e-4})});
    s.graph->setLogCurrent(true);
    s.layout();
    const QCPRange y = s.plot->yAxis->range();
    // The range is widened to whole decades, 1e-9 up to 1e-3, and compared with a relative
    // tolerance.
    QVERIFY2(std::fabs(y.lower / 1e-9 - 1.0) < 1e-9, qPrintable(QString::number(y.lower)));
    QVERIFY2(std::fabs(y.upper / 1e-3 - 1.0) < 1e-9, qPrintable(QString::number(y.upper)));
    // The log label carries no unit; the SI tick labels carry it.
    QCOMPARE(s.plot->yAxis->label(), QStringLiteral("|Current|"));
    QVERIFY(s.plot->yAxis->tickVectorLabels().contains("1 nA"));
    QVERIFY(s.plot->yAxis->tickVectorLabels().contains("1 mA"));
}

// A 1 kOhm load swept through 0 V: |I| has no place on the log axis at 0 A, and no line is
// drawn in its stead between the points beside it (a flat line at 500 uA), neither on screen nor
// in a copied or saved picture; elsewhere the curve is drawn.
void TestIVPlot::logViewBreaksTheLineAtZeroOnScreenAndInPictures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ShownView s({record({-1.0, -0.5, 0.0, 0.5, 1.0}, {-1e-3, -5e-4, 0.0, 5e-4, 1e-3})});
    QVERIFY(s.exposed());
    s.graph->setLogCurrent(true);
    s.layout();
    // Curve 0's colour, looked for in each picture.
    const QColor colour = IVGraph::curveColour(0);
    // Where a line joining the -0.5 V and 0.5 V points would run, flat at 500 µA, at 0 V.
    const QPointF gap = s.pixelOf(0.0, 5e-4);
    // The pixel midpoint of the drawn segment from (0.5 V, 500 µA) to (1 V, 1 mA), which lies on
    // that segment as drawn on the log axis.
    const QPointF drawn = (s.pixelOf(0.5, 5e-4) + s.pixelOf(1.0, 1e-3)) / 2;

    const QString saved = dir.filePath(QStringLiteral("log.png"));
    QString error;
    // Saved at the widget's size, so its pixels line up with the screen's; on failure `error`
    // holds the reason.
    QVERIFY2(plotimage::savePlotImage(*s.plot, saved, s.plot->size(), &error), qPrintable(error));
    // The three ways a picture is made: a grab of the widget, the rendered copy, and the saved
    // file read back.
    const QList<QPair<QString, QImage>> pictures{
        {QStringLiteral("screen"), s.plot->grab().toImage()},
        {QStringLiteral("copy"), plotimage::renderImage(*s.plot)},
        {QStringLiteral("saved"), QImage(saved)}};
    for (const auto& picture : pictures) {
        // Equal sizes make the same pixel positions valid in each picture.
        QCOMPARE(picture.second.size(), s.plot->size());
        // The search at the gap is wider (radius 3) than at the drawn line (radius 2), so the
        // absence check is the stricter one.
        QVERIFY2(!colourNear(picture.second, gap, colour, 3), qPrintable(picture.first));
        QVERIFY2(colourNear(picture.second, drawn, colour, 2), qPrintable(picture.first));
    }
    // The record keeps the point at 0 A.
    s.graph->setLogCurrent(false);
    QCOMPARE(s.graph->plot_items.at(0)->data()->size(), 5);
    QCOMPARE(s.graph->plot_items.at(0)->data()->at(2)->value, 0.0);
}

void TestIVPlot::legendClickHidesAndShowsItsCurve()
{
    // Two curves peaking at 1 mA and 5 mA, so the range shows whether the second one counts.
    ShownView s({record({0.0, 1.0}, {0.0, 1e-3}), record({0.0, 1.0}, {0.0, 5e-3})});
    QVERIFY(s.exposed());
    s.layout();
    // A left click on entry 1 hides curve 1 only.
    QTest::mouseClick(s.plot, Qt::LeftButton, Qt::NoModifier, s.legendEntry(1));
    QVERIFY(!s.graph->isCurveVisible(1));
    QVERIFY(!s.graph->plot_items.at(1)->visible());
    QVERIFY(s.graph->isCurveVisible(0));
    // Still listed (faded), so it can be shown again.
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Plot 2"}));
    // The hidden curve no longer sets the range.
    s.layout();
    // The 5 mA curve no longer widens the y range, which now stays under 2 mA.
    QVERIFY(s.plot->yAxis->range().upper < 2e-3);

    // A right click on the entry does not toggle it.
    QTest::mouseClick(s.plot, Qt::RightButton, Qt::NoModifier, s.legendEntry(1));
    // The right click left curve 1 hidden; the next left click shows it again.
    QVERIFY(!s.graph->isCurveVisible(1));
    QTest::mouseClick(s.plot, Qt::LeftButton, Qt::NoModifier, s.legendEntry(1));
    QVERIFY(s.graph->isCurveVisible(1));

    // The entry's menu does the same.
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(s.legendEntry(0)));
    // "Legend" is the submenu of places, shown with the entry's own actions.
    QCOMPARE(actionTexts(menu.get()), (QStringList{"Hide", "Rename…", "Remove", "Legend"}));
    actionNamed(menu.get(), "Hide")->trigger();
    QVERIFY(!s.graph->isCurveVisible(0));
    // The menu is built again, and for the hidden curve it offers "Show" in place of "Hide".
    menu.reset(s.graph->contextMenu(s.legendEntry(0)));
    QVERIFY(actionNamed(menu.get(), "Show"));
}

void TestIVPlot::legendMenuRemovesOneCurveAndTheOthersKeepTheirNames()
{
    // The middle curve has two points, so after the removal it can be recognised by its size.
    ShownView s({record({0.0}, {1e-6}), record({0.0, 0.1}, {2e-6, 3e-6}), record({0.0}, {4e-6})});
    s.graph->renameCurve(2, QStringLiteral("Dark"));
    QSignalSpy removed(&s.view, &IVCurveUI::remove_signal);
    QSignalSpy renamed(&s.view, &IVCurveUI::rename_signal);
    s.layout();
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(s.legendEntry(0)));
    // Removing the first curve through its legend entry.
    actionNamed(menu.get(), "Remove")->trigger();

    QCOMPARE(removed.count(), 1);
    // The signal carries the removed curve's index, 0.
    QCOMPARE(removed.at(0).at(0).toInt(), 0);
    QCOMPARE(renamed.count(), 0);
    // Two curves are left both in the count and among the plot's plottables.
    QCOMPARE(s.graph->plot_no, 2);
    QCOMPARE(s.plot->plottableCount(), 2);
    // "Plot 2" stays "Plot 2": a name is the curve's own, not its position's.
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 2", "Dark"}));
    QCOMPARE(s.graph->curveName(0), QStringLiteral("Plot 2"));
    QCOMPARE(s.graph->plot_items.at(0)->data()->size(), 2);
    // The colour stays with the curve: the former curve 1 keeps colour 1 at index 0.
    QCOMPARE(s.graph->plot_items.at(0)->pen().color(), IVGraph::curveColour(1));

    // The next sweep continues the count, in a colour no curve on show has; so does a sweep
    // after one that failed.
    sweep(s.view, record({0.0}, {5e-6}));
    s.view.createPlotItem();
    // A sweep that fails leaves no curve and uses no number: the one after it is "Plot 5".
    s.view.measurementError();
    sweep(s.view, record({0.0}, {6e-6}));
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 2", "Dark", "Plot 4", "Plot 5"}));
    QCOMPARE(s.graph->plot_items.at(2)->pen().color(), IVGraph::curveColour(3));
    QCOMPARE(s.graph->plot_items.at(3)->pen().color(), IVGraph::curveColour(4));

    // Removing every curve one by one still continues the count; clearing starts it again.
    while (s.graph->plot_no > 0)
        s.graph->removeCurve(0);
    sweep(s.view, record({0.0}, {7e-6}));
    // The numbering carries on after the removals: "Plot 6".
    QCOMPARE(legendNames(s.graph), QStringList{"Plot 6"});
    // The question clearPlot asks is answered yes without a dialog.
    s.view.ask = [](const QString&, const QString&) { return true; };
    s.view.clearPlot();
    sweep(s.view, record({0.0}, {8e-6}));
    // After clearing, numbering and colours start again at "Plot 1" and colour 0.
    QCOMPARE(legendNames(s.graph), QStringList{"Plot 1"});
    QCOMPARE(s.graph->plot_items.at(0)->pen().color(), IVGraph::curveColour(0));
}

void TestIVPlot::legendMenuRenamesThroughTheAsker()
{
    ShownView s({record({0.0}, {1e-6}), record({0.0}, {2e-6})});
    QSignalSpy renamed(&s.view, &IVCurveUI::rename_signal);
    QStringList asked;
    // The answer has spaces around it, to show that the name is trimmed.
    std::optional<QString> answer = QStringLiteral("  Forward sweep ");
    // Records what it is asked and returns `answer`; std::nullopt means the dialog was cancelled.
    s.view.askText = [&](const QString& title, const QString& label, const QString& text) {
        asked << title << label << text;
        return answer;
    };
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(s.legendEntry(1)));
    actionNamed(menu.get(), "Rename…")->trigger();
    // The dialog's title, its label, and the curve's current name as the starting text.
    QCOMPARE(asked, (QStringList{"Rename Curve", "Name:", "Plot 2"}));
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Forward sweep"}));
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(renamed.at(0).at(0).toInt(), 1);
    // The signal carries the curve index and the trimmed name.
    QCOMPARE(renamed.at(0).at(1).toString(), QStringLiteral("Forward sweep"));

    answer.reset(); // cancelled
    // Rename is also reachable from the view directly, with no menu.
    s.view.renameCurve(1);
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Forward sweep"}));
    QCOMPARE(renamed.count(), 1);

    answer = QString(); // emptied: its "Plot n" again, which the signal carries
    s.view.renameCurve(1);
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Plot 2"}));
    QCOMPARE(renamed.count(), 2);
    QCOMPARE(renamed.at(1).at(1).toString(), QStringLiteral("Plot 2"));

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
    // A name set on the result before the sweep becomes the curve's name.
    named.name = QStringLiteral("V2 = 0.5 V");
    sweep(view, named);
    sweep(view, record({0.0}, {3e-6}));
    // The named curve still takes up number 2, so the curve after it is "Plot 3".
    QCOMPARE(legendNames(view.iv_graph), (QStringList{"Plot 1", "V2 = 0.5 V", "Plot 3"}));
}

void TestIVPlot::runningCurveIsNeitherRenamedNorRemoved()
{
    // One finished curve, and curve 1 still running because plotFinished has not been called.
    ShownView s({record({0.0}, {1e-6})});
    s.view.createPlotItem();
    s.view.updatePlot(record({0.0}, {2e-6}));
    s.layout();
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(s.legendEntry(1)));
    // Hiding is allowed for the running curve; renaming and removing are greyed out.
    QVERIFY(actionNamed(menu.get(), "Hide")->isEnabled());
    QVERIFY(!actionNamed(menu.get(), "Rename…")->isEnabled());
    QVERIFY(!actionNamed(menu.get(), "Remove")->isEnabled());
    QSignalSpy removed(&s.view, &IVCurveUI::remove_signal);
    // Direct calls are ignored for the running curve too: no signal, no name change.
    s.graph->removeCurve(1);
    s.graph->renameCurve(1, QStringLiteral("x"));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(legendNames(s.graph), (QStringList{"Plot 1", "Plot 2"}));

    // Removing a finished curve during the sweep: the running one moves up and still grows.
    s.graph->removeCurve(0);
    // With the running curve still listed, plot_no is 0: it counts only finished curves.
    QCOMPARE(s.graph->plot_no, 0);
    // Later data goes to the running curve at its new index 0.
    s.view.updatePlot(record({0.0, 0.1}, {2e-6, 3e-6}));
    QCOMPARE(s.graph->plot_items.at(0)->data()->size(), 2);
    s.view.plotFinished();
    // Once finished it keeps its name, "Plot 2".
    QCOMPARE(legendNames(s.graph), QStringList{"Plot 2"});
}

void TestIVPlot::plotMenuOffersLogAndThePlotsOwnActions()
{
    ShownView s({record({0.0}, {1e-6})});
    // With this policy the widget reports a request for a menu instead of showing Qt's default
    // one.
    QCOMPARE(s.plot->contextMenuPolicy(), Qt::CustomContextMenu);
    // What the plot carries for itself (its image actions) comes with "Log |I|".
    const QPoint middle = s.plot->axisRect()->rect().center();
    std::unique_ptr<QMenu> menu(s.graph->contextMenu(middle));
    // The plot's own image actions come after "Log |I|" and "Legend"; "Save Image" ends with the
    // ellipsis character U+2026.
    QCOMPARE(actionTexts(menu.get()),
             (QStringList{"Log |I|", "Legend", QStringLiteral("Save Image\u2026"), "Copy Image"}));
    QVERIFY(actionNamed(menu.get(), "Log |I|")->isCheckable());
    // The menu holds the graph's own log_action, so checking it there switches the same state.
    QCOMPARE(actionNamed(menu.get(), "Log |I|"), s.graph->log_action);
}

void TestIVPlot::cursorMarksTheNearestVisiblePoint()
{
    // The second curve is at 0.2 mA at 0 V, near where the mouse will be.
    ShownView s({record({-1.0, 0.0, 1.0}, {-1e-3, 0.0, 1e-3}),
                 record({-1.0, 0.0, 1.0}, {-0.9e-3, 0.2e-3, 0.9e-3})});
    QVERIFY(s.exposed());
    s.graph->renameCurve(1, QStringLiteral("Lamp on"));
    s.layout();
    // There is no cursor before any hover.
    QVERIFY(!s.graph->cursor_marker->visible());

    // Through the widget's own mouse move, as a hovering mouse sends it.
    const QPointF near = s.pixelOf(0.02, 0.19e-3);
    // A move with no button held, as when the mouse only hovers.
    QMouseEvent move(QEvent::MouseMove, near, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(s.plot, &move);
    QVERIFY(s.graph->cursor_marker->visible());
    QVERIFY(s.graph->cursor_label->visible());
    // The marker sits on the data point itself, not under the mouse.
    QCOMPARE(s.graph->cursor_marker->position->coords(), QPointF(0.0, 0.2e-3));
    // The label gives the curve's name, the voltage and the current with an SI prefix: 0.2e-3 A
    // reads 200 µA.
    QCOMPARE(s.graph->cursor_label->text(), QString("Lamp on\nV = 0 V\nI = 200 " + kMicro + "A"));
    // The marker is drawn in the chosen curve's colour.
    QCOMPARE(s.graph->cursor_marker->pen().color(), IVGraph::curveColour(1));

    // Hidden, that curve is passed over for the other one.
    s.graph->setCurveVisible(1, false);
    // Hiding the marked curve takes the cursor away at once.
    QVERIFY(!s.graph->cursor_marker->visible());
    // hoverAt is called directly with the same pixel the mouse move used.
    s.graph->hoverAt(near);
    // Curve 0's point at (0 V, 0 A) is now the nearest visible one.
    QCOMPARE(s.graph->cursor_marker->position->coords(), QPointF(0.0, 0.0));
    QVERIFY(s.graph->cursor_label->text().startsWith("Plot 1\n"));

    // Off the plot area, over the legend, or leaving the widget: no cursor.
    s.graph->hoverAt(QPointF(2, 2));
    QVERIFY(!s.graph->cursor_marker->visible());
    s.graph->hoverAt(near);
    // Over a legend entry the cursor is hidden, even though curves lie nearby.
    s.graph->hoverAt(s.legendEntry(0));
    QVERIFY(!s.graph->cursor_label->visible());
    s.graph->hoverAt(near);
    // The Leave event the widget gets when the mouse exits it.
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
    // The label gives the measured current, negative here, not the drawn |I|.
    QCOMPARE(s.graph->cursor_label->text(), QString("Plot 1\nV = -1 V\nI = -2.5 " + kMicro + "A"));
    // The point at 0 A is not drawn, so it is never chosen: next to it lies the 4 nA point.
    s.graph->hoverAt(s.pixelOf(0.4, 4e-9));
    // The marker sits where the point is drawn, at 4 nA.
    QCOMPARE(s.graph->cursor_marker->position->coords(), QPointF(1.0, 4e-9));
    QVERIFY(s.graph->cursor_label->text().endsWith("I = 4 nA"));
}

// The cursor marks a point for the eye on screen; a picture shows the data alone, whether
// copied or saved, and the cursor is still there afterwards.
void TestIVPlot::cursorIsLeftOutOfPictures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ShownView s({record({-1.0, 0.0, 1.0}, {-1e-3, 0.0, 1e-3})});
    QVERIFY(s.exposed());
    // A picture made before any hover, the reference for the ones made after it.
    const QImage plain = plotimage::renderImage(*s.plot);
    const QString plainPath = dir.filePath(QStringLiteral("plain.png"));
    QVERIFY(plotimage::savePlotImage(*s.plot, plainPath, s.plot->size(), nullptr));
    // Hovering on the 1 V point shows the cursor.
    s.graph->hoverAt(s.pixelOf(1.0, 1e-3));
    QVERIFY(s.graph->cursor_label->visible());

    // Rendered while the cursor shows, the picture is identical to the one made without it.
    QCOMPARE(plotimage::renderImage(*s.plot), plain);
    const QString hoveredPath = dir.filePath(QStringLiteral("hovered.png"));
    QVERIFY(plotimage::savePlotImage(*s.plot, hoveredPath, s.plot->size(), nullptr));
    QCOMPARE(QImage(hoveredPath), QImage(plainPath));
    // The plot's own copy action puts the picture on the clipboard.
    s.plot->copyImageAction->trigger();
    // The clipboard image is converted to the reference's format before comparing, so only the
    // pixels are compared.
    QCOMPARE(QApplication::clipboard()->image().convertToFormat(plain.format()), plain);

    // Afterwards the cursor and its "cursor" layer are visible again.
    QVERIFY(s.graph->cursor_marker->visible());
    QVERIFY(s.graph->cursor_label->visible());
    QVERIFY(s.plot->layer(QStringLiteral("cursor"))->visible());
}

// The fit reckons with the sizes the legend's own layout gives.
void TestIVPlot::legendGridIsSizedAsTheLegendLaysItOut()
{
    // Thirteen curves; those with k % 4 == 1 are named: k = 1, 5 and 9 give "V2 = 0.25 V", "V2 =
    // 1.25 V" and "V2 = 2.25 V".
    QVector<IVResult> curves;
    for (int k = 0; k < 13; ++k) {
        IVResult r = record({0.0, 1.0}, {0.0, 1e-3 * (k + 1)});
        if (k % 4 == 1)
            r.name = QStringLiteral("V2 = %1 V").arg(0.25 * k, 0, 'f', 2);
        curves.append(r);
    }
    ShownView s(curves);
    QCPLegend* legend = s.graph->iv_legend;
    // The fit the graph worked out for its current legend.
    const LegendFit fit = s.graph->legendFit();
    QCOMPARE(fit.shown, 13);
    // The legend wraps after as many rows as the fit chose.
    QCOMPARE(legend->wrap(), fit.rows);
    QVector<QSize> entries;
    for (int i = 0; i < legend->itemCount(); ++i)
        entries.append(static_cast<QCPLayoutElement*>(legend->item(i))->minimumOuterSizeHint());
    // legendGridSize gives the same size from those cells as the legend's own minimum size hint.
    QCOMPARE(legendGridSize(entries, fit.rows, legend->rowSpacing(), legend->columnSpacing(),
                            legend->margins()),
             legend->minimumOuterSizeHint());
    // The legend is laid out at exactly its minimum size, neither stretched nor squeezed.
    QCOMPARE(legend->outerRect().size(), legend->minimumOuterSizeHint());
}

void TestIVPlot::legendStaysInsideThePlot_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<LegendPlace>("chosen");
    // The view's settings column leaves the plot about 330 x 420 px.
    QTest::newRow("small, top left") << QSize(900, 500) << LegendPlace::TopLeft;
    QTest::newRow("small, bottom right") << QSize(900, 500) << LegendPlace::BottomRight;
    QTest::newRow("small, beside") << QSize(900, 500) << LegendPlace::Beside;
    // A larger window, with room to keep more entries in a corner.
    QTest::newRow("large, top right") << QSize(1600, 1000) << LegendPlace::TopRight;
}

// For 1 to 40 curves (families name theirs at length), the legend stays inside the plot and
// covers no more than a quarter of the axes; beside them it takes no more than half the plot.
void TestIVPlot::legendStaysInsideThePlot()
{
    QFETCH(QSize, size);
    QFETCH(LegendPlace, chosen);
    IVCurveUI view;
    IVGraph* graph = view.iv_graph;
    WhitePlot* plot = graph->iv_graph;
    // The place is chosen before any curve exists; the loop then adds curves one at a time.
    graph->setLegendPlace(chosen);
    view.resize(size);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Even n are named, e.g. n = 2 gives "V2 = 0.10 V" and n = 40 gives "V2 = 2.00 V", so every
    // other entry is wide.
    for (int n = 1; n <= 40; ++n) {
        IVResult r = record({0.0, 1.0}, {0.0, 1e-3 * n});
        if (n % 2 == 0)
            r.name = QStringLiteral("V2 = %1 V").arg(0.05 * n, 0, 'f', 2);
        sweep(view, r);
        // Replotted at once so the rectangles read below fit the curve just added.
        plot->replot(QCustomPlot::rpImmediateRefresh);
        const QRect legend = graph->iv_legend->outerRect();
        const QRect axes = plot->axisRect()->rect();
        const LegendFit fit = graph->legendFit();
        // Describes the layout at this step, so a failure names the curve count and the sizes.
        const QString at = QStringLiteral("%1 curves: legend %2,%3 %4x%5 in %6x%7, axes %8x%9")
                               .arg(n)
                               .arg(legend.x())
                               .arg(legend.y())
                               .arg(legend.width())
                               .arg(legend.height())
                               .arg(plot->width())
                               .arg(plot->height())
                               .arg(axes.width())
                               .arg(axes.height());
        QVERIFY2(graph->iv_legend->visible(), qPrintable(at));
        // Wherever it is, the legend lies wholly inside the plot widget.
        QVERIFY2(plot->viewport().contains(legend), qPrintable(at));
        if (fit.place == LegendPlace::Beside) {
            // Beside, it lies to the right of the axes and takes at most half the plot's width.
            QVERIFY2(legend.left() > axes.right(), qPrintable(at));
            QVERIFY2(legend.width() <= plot->width() / 2, qPrintable(at));
        } else {
            // In a corner, only the chosen corner is used, inside the axes and within a quarter of
            // them.
            QCOMPARE(fit.place, chosen);
            QVERIFY2(axes.contains(legend), qPrintable(at));
            QVERIFY2(legend.width() <= axes.width() / 2 && legend.height() <= axes.height() / 2,
                     qPrintable(at));
        }
        int listed = 0;
        for (int i = 0; i < graph->iv_legend->itemCount(); ++i) // the grid's cells, some empty
            listed += graph->iv_legend->item(i) ? 1 : 0;
        // The cells filled are the entries shown, plus one for the "more" line when some are left
        // out.
        QCOMPARE(listed, fit.shown + (fit.shown < n ? 1 : 0));
    }
}

void TestIVPlot::legendDragsToACornerOrBesideTheAxes()
{
    ShownView s({record({0.0, 1.0}, {0.0, 1e-3}), record({0.0, 1.0}, {0.0, 2e-3})});
    QVERIFY(s.exposed());
    s.layout();
    // A drag sent as real events: press, four moves with the button held, release, then a layout.
    const auto drag = [&](const QPoint& from, const QPoint& to) {
        QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(s.plot, &press);
        // The step is an integer division and may fall short: from x = 100 to 103 it is 0, so only
        // the last move reaches 103.
        const QPoint step = (to - from) / 4;
        for (int k = 1; k <= 4; ++k) {
            // The last move goes to `to` exactly, whatever the rounding of the steps.
            QMouseEvent move(QEvent::MouseMove, k == 4 ? to : from + k * step, Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s.plot, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(s.plot, &release);
        s.layout();
    };
    // The range and the axes before any drag, to show later that dragging neither pans nor leaves
    // the axes smaller.
    const QCPRange x = s.plot->xAxis->range();
    const QRect axes = s.plot->axisRect()->rect();

    // Taken by its entry to the bottom right: there it stays, and nothing was hidden or panned.
    drag(s.legendEntry(0), axes.bottomRight() - QPoint(30, 30));
    QCOMPARE(s.graph->legendPlace(), LegendPlace::BottomRight);
    // The place dropped is stored at once, as "bottom-right".
    QCOMPARE(QSettings().value(IVGraph::legendPlaceKey()).toString(),
             QStringLiteral("bottom-right"));
    QRect legend = s.graph->iv_legend->outerRect();
    QVERIFY(legend.left() > axes.center().x() && legend.top() > axes.center().y());
    QVERIFY(axes.contains(legend));
    // The press on the entry did not hide its curve, because it became a drag.
    QVERIFY(s.graph->isCurveVisible(0));
    QCOMPARE(s.plot->xAxis->range(), x);
    // Automatic ranging stays on in both directions after the drag.
    QCOMPARE(s.plot->autoRange(), Qt::Horizontal | Qt::Vertical);

    // Right of the axes: beside them.
    drag(legend.center(), QPoint(s.plot->width() - 2, axes.center().y()));
    QCOMPARE(s.graph->legendPlace(), LegendPlace::Beside);
    QCOMPARE(s.graph->legendFit().place, LegendPlace::Beside);
    legend = s.graph->iv_legend->outerRect();
    // The axes are narrower now, having made room for the legend beside them.
    const QRect narrower = s.plot->axisRect()->rect();
    QVERIFY(legend.left() > narrower.right());
    QVERIFY(s.plot->viewport().contains(legend));
    // The legend's top lines up with the axes' top.
    QCOMPARE(legend.top(), narrower.top()); // in line with the axes

    // And back into the top left.
    drag(legend.center(), narrower.topLeft() + QPoint(20, 20));
    QCOMPARE(s.graph->legendPlace(), LegendPlace::TopLeft);
    // Back in a corner, the axes regain their original rectangle.
    QCOMPARE(s.plot->axisRect()->rect(), axes);
    QVERIFY(s.plot->axisRect()->rect().contains(s.graph->iv_legend->outerRect()));

    // A click, not a drag, still hides the entry's curve.
    QTest::mouseClick(s.plot, Qt::LeftButton, Qt::NoModifier, s.legendEntry(1));
    QVERIFY(!s.graph->isCurveVisible(1));
    // The click did not move the legend.
    QCOMPARE(s.graph->legendPlace(), LegendPlace::TopLeft);
}

void TestIVPlot::legendMenuChoosesItsPlaceAndTheStoreKeepsIt()
{
    {
        ShownView s({record({0.0, 1.0}, {0.0, 1e-3})});
        // The menu for a point in the middle of the axes, which holds the "Legend" submenu.
        std::unique_ptr<QMenu> menu(s.graph->contextMenu(s.plot->axisRect()->rect().center()));
        QMenu* legend = actionNamed(menu.get(), "Legend")->menu();
        QVERIFY(legend);
        QCOMPARE(actionTexts(legend), (QStringList{"Top Left", "Top Right", "Bottom Left",
                                                   "Bottom Right", "Beside the Plot"}));
        // Top Left is the default, since the settings were cleared.
        QVERIFY(actionNamed(legend, "Top Left")->isChecked());
        actionNamed(legend, "Bottom Left")->trigger();
        QCOMPARE(s.graph->legendPlace(), LegendPlace::BottomLeft);
        // The places exclude one another: picking Bottom Left unchecks Top Left.
        QVERIFY(!actionNamed(legend, "Top Left")->isChecked());
        s.layout();
        const QRect axes = s.plot->axisRect()->rect();
        const QRect box = s.graph->iv_legend->outerRect();
        // 5 px in from the corner (QRect's bottom is the last row inside).
        QCOMPARE(box.left(), axes.left() + 5);
        QVERIFY(qAbs(box.bottom() - (axes.bottom() - 5)) <= 1);
    }
    // Once the view is gone, the store still holds the place picked from the menu.
    QCOMPARE(QSettings().value(IVGraph::legendPlaceKey()).toString(),
             QStringLiteral("bottom-left"));
    IVCurveUI next;
    QSettings store;
    // A new view reads the place back through setSettings.
    next.setSettings(store);
    QCOMPARE(next.iv_graph->legendPlace(), LegendPlace::BottomLeft);
    // Restored, not chosen: nothing is written back; a text it does not know changes nothing.
    store.setValue(IVGraph::legendPlaceKey(), QStringLiteral("middle"));
    // The unknown "middle" is written straight into the store, bypassing the view.
    IVCurveUI other;
    other.setSettings(store);
    // The unknown text leaves the default, Top Left, in place.
    QCOMPARE(other.iv_graph->legendPlace(), LegendPlace::TopLeft);
}

// Creates the application object that the widgets and the clipboard need, then runs every test
// slot.
QTEST_MAIN(TestIVPlot)
#include "tst_ivplot.moc"

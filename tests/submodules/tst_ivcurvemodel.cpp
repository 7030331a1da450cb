// The IV sweep engine against the simulated Q410: the exact set points on the wire, the
// spacing modes and families of curves, the command blocks around a sweep, stopping, rejected
// settings and failures.
#include "SimFixture.h"
#include "quorvian/Errors.h"
#include "submodules/IVCurveModel.h"
#include "submodules/Q410sys.h"
#include "util/NumberText.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

namespace
{

// Upper bound on every wait in this file, 120000 ms or two minutes. runAndWait appends "hang" to
// the order when finished_signal does not arrive within it, so a stuck sweep fails the order
// comparison instead of blocking the suite; waitForCommands and QTRY_COMPARE_WITH_TIMEOUT use the
// same bound.
constexpr int kHangBoundMs = 120000;

// Builds a Reply fault that makes the simulator answer with `bytes`, such as "\n" or "garbage",
// instead of its normal reply. The cases here rely on the key given to setFault: "smu1 oneshot" is
// expected to hit every oneshot of a sweep, while "smu1 oneshot 0.5" singles out one set point.
velmorsim::Fault replyWith(const QByteArray& bytes)
{
    velmorsim::Fault f;
    f.kind = velmorsim::Fault::Kind::Reply;
    f.bytes = bytes;
    return f;
}

// Settings for a single stepped sweep on the default spacing, which the cases here treat as
// "Step". SMU 1 steps (v_source 0) and SMU 2 holds v_second 0, so there is one secondary value and
// one curve. Index 0 for i_range shows on the wire as "set range 1". A settle time of 0 makes each
// point one "oneshot" command rather than a set followed by a measure.
IVSettings sweep(double start, double end, double inc, bool hysteresis = false)
{
    IVSettings s;
    s.SYSTEM.v_source = 0;
    s.SYSTEM.i_range = 0;
    s.SYSTEM.osr = 5;
    s.IV.v_start = start;
    s.IV.v_end = end;
    s.IV.v_inc = inc;
    s.IV.settle_time = 0.0;
    s.IV.hysteresis = hysteresis;
    s.IV.v_second = 0.0;
    return s;
}

// `range` is the instrument's own range number and is stored one lower. For example, limited(s, 3,
// 0.0015) stores i_range 2, and the log then shows "smu1 set range 3" followed by "smu1 set limiti
// 0.0015".
IVSettings limited(IVSettings s, int range, double limiti)
{
    s.SYSTEM.i_range = range - 1;
    s.SYSTEM.limiti = limiti;
    return s;
}

// The step is left at 0 because only "Step" spacing uses it. `count` becomes the number of points
// for Points spacing and the points per decade for every other spacing value, Log included.
IVSettings spaced(int spacing, double start, double end, int count, bool hysteresis = false)
{
    IVSettings s = sweep(start, end, 0.0, hysteresis);
    s.IV.spacing = spacing;
    if (spacing == IVSweepSettings::Points)
        s.IV.points = count;
    else
        s.IV.per_decade = count;
    return s;
}

// A family: the primary sweeps from start to end by inc for each secondary value, and the
// secondary runs from `second` to `secondEnd` by `secondStep`. A zero secondStep leaves a single
// value, and so a single curve.
IVSettings family(double start, double end, double inc, double second, double secondEnd,
                  double secondStep)
{
    IVSettings s = sweep(start, end, inc);
    s.IV.v_second = second;
    s.IV.v_second_end = secondEnd;
    s.IV.v_second_step = secondStep;
    return s;
}

// Values as they go on the wire: equal texts are equal doubles, bit for bit.
QStringList texts(const QVector<double>& values)
{
    // Each value goes through util::numberText, so doubles that differ in their last bit would
    // show as different texts.
    QStringList out;
    for (double v : values)
        out << util::numberText(v);
    return out;
}

// What the engine reported on the GUI thread, in order.
struct Outcome {
    QStringList order; // "curve", "data", "result", "error", "finished" (progress apart)
    // One copy per data_signal; each copy holds the record as it stood after that point.
    QList<IVResult> data;
    // The last result_signal only; `results` below keeps one entry per curve of a family.
    IVResult result;
    QList<IVResult> results;
    QStringList curves; // the names curve_signal announced
    QList<IVProgress> progress;
    QString error;
};

Outcome runAndWait(IVMeasurement& iv, const IVSettings& settings, const Q410& model)
{
    // Every connection below uses the local `context` as its receiver. When the function returns,
    // `context` is destroyed and the lambdas are disconnected, so a late signal can never write
    // into `out` through a dangling reference.
    Outcome out;
    QObject context;
    QObject::connect(&iv, &IVMeasurement::data_signal, &context, [&](const IVResult& r) {
        out.order << QStringLiteral("data");
        out.data << r;
    });
    QObject::connect(&iv, &IVMeasurement::result_signal, &context, [&](const IVResult& r) {
        out.order << QStringLiteral("result");
        out.result = r;
        out.results << r;
    });
    QObject::connect(&iv, &IVMeasurement::curve_signal, &context,
                     [&](int index, const QString& name) {
                         out.order << QStringLiteral("curve");
                         // Curves must be announced with indices 0, 1, 2 and so on, in order. A
                         // failed QCOMPARE here returns from the lambda only, but it still marks
                         // the case as failed.
                         QCOMPARE(index, out.curves.size());
                         out.curves << name;
                     });
    QObject::connect(&iv, &IVMeasurement::progress_signal, &context,
                     [&](const IVProgress& p) { out.progress << p; });
    QObject::connect(&iv, &IVMeasurement::error_signal, &context, [&](const QString& e) {
        out.order << QStringLiteral("error");
        out.error = e;
    });
    // The spy exists before run() is called, so a finish that follows at once is still counted.
    // wait() spins the event loop, and that is where the queued signals from the worker reach the
    // lambdas.
    QSignalSpy finished(&iv, &IVMeasurement::finished_signal);
    QObject::connect(&iv, &IVMeasurement::finished_signal, &context,
                     [&] { out.order << QStringLiteral("finished"); });
    iv.run(settings, model);
    if (!finished.wait(kHangBoundMs))
        out.order << QStringLiteral("hang");
    return out;
}

QStringList withPrefix(const QStringList& log, const QString& prefix)
{
    QStringList out;
    for (const QString& c : log)
        if (c.startsWith(prefix))
            out << c.mid(prefix.size());
    return out;
}

// The microvolt `v` sets, as the wire writes numbers: rounded to six decimals here, where the
// plan takes the shortest decimal within half a microvolt.
QString microvolt(double v)
{
    // Scales to microvolts, rounds and scales back. The added 0.0 turns a rounded -0.0 into +0.0,
    // so a tiny negative sum prints as "0.0". For example, 0.30000000000000004 becomes 300000 µV,
    // which is 0.3, and 6.175615574477433e-16 rounds to 0 µV, which is "0.0".
    return util::numberText(std::round(v * 1e6) / 1e6 + 0.0);
}

QStringList microvolts(const QVector<double>& values)
{
    QStringList out;
    for (double v : values)
        out << microvolt(v);
    return out;
}

// The set points of "Step" as the additions give them, before they are resolved.
QVector<double> addedUp(double start, double end, double step, bool returnLeg)
{
    // Repeats the plan's float arithmetic: v += step until v passes `end`. From 0 to 1 by 0.1, the
    // tenth addition gives 0.9999999999999999, which is still ≤ 1, so there are 11 points. The
    // step's sign sets the direction here, so callers pass the signed step, e.g. -0.3 for 1 to -1,
    // even where the sweep's own settings hold +0.3.
    QVector<double> out;
    double v = start;
    const bool rising = step > 0;
    for (; rising ? v <= end : v >= end; v += step)
        out << v;
    if (returnLeg)
        for (v -= step; rising ? v >= start : v <= start; v -= step)
            out << v;
    return out;
}

// Both SMUs are disabled first and their voltages zeroed after that, written as "0" rather than
// "0.0". The cases expect these four commands as the last in the log after a normal end, a stop
// and a failure alike.
const QStringList kSwitchOff{"smu1 set enabled False", "smu2 set enabled False",
                             "smu1 set voltage 0", "smu2 set voltage 0"};

} // namespace

class TestIVCurveModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Called once before any case. The cases pass IVSettings and IVResult through test data
    // columns, queued signals and QSignalSpy arguments.
    void initTestCase() { registerRecordTypes(); }

    void spacingGivesTheSetPoints_data();
    void spacingGivesTheSetPoints();
    void logSpacingIsEvenInTheLogarithm_data();
    void logSpacingIsEvenInTheLogarithm();
    void planRejectsWhatCannotBeSwept_data();
    void planRejectsWhatCannotBeSwept();
    void secondaryValuesOfAFamily_data();
    void secondaryValuesOfAFamily();
    void familyCommandsOnTheWire_data();
    void familyCommandsOnTheWire();
    void cancelInAFamilyKeepsTheFinishedCurves();
    void pointsSpacingOnTheWire();

    void setPointsGoOutAtTheInstrumentsResolution_data();
    void setPointsGoOutAtTheInstrumentsResolution();
    void familyCurvesAreNamedApart_data();
    void familyCurvesAreNamedApart();
    void setPointsAccumulateByRepeatedAddition_data();
    void setPointsAccumulateByRepeatedAddition();
    void wholeSweepCommandsAndSignals_data();
    void wholeSweepCommandsAndSignals();
    void settledPointsSetWaitAndMeasure();
    void emptyOneShotReplyRecordsTheSetPoint();
    void rejectedSettingsTouchNothing_data();
    void rejectedSettingsTouchNothing();
    void stopDuringTheForwardLegSkipsTheReturnLeg();
    void stopRequestedBeforeTheWorkerBeginsIsKept();
    void stopEndsASettleWaitAtOnce();
    void failureMidSweepStillSwitchesOff();
    void workerReportsFailuresByKind_data();
    void workerReportsFailuresByKind();
    void missingSerialPortIsACommunicationError();
    void currentLimitGoesAfterTheRangeAndIsReadBack_data();
    void currentLimitGoesAfterTheRangeAndIsReadBack();
    void pointsAtTheLimitAreCountedWithinTheTolerance_data();
    void pointsAtTheLimitAreCountedWithinTheTolerance();
};

// Every set point and secondary value on the wire is the microvolt it sets in its shortest
// decimal, for every spacing and for families; the plan shows the same texts and every curve
// carries the secondary value that was sent. The expected values are computed here by the
// spacing's own formula, then rounded to the microvolt.
void TestIVCurveModel::setPointsGoOutAtTheInstrumentsResolution_data()
{
    // One row per spacing and family shape. The expected texts are rebuilt from each spacing's own
    // formula and rounded by microvolt(), so they do not depend on the plan's code.
    QTest::addColumn<IVSettings>("settings");
    QTest::addColumn<QStringList>("primary");   // each curve's set points
    QTest::addColumn<QStringList>("secondary"); // the values the secondary holds, curve by curve
    using S = IVSweepSettings;
    // v_second is 0, so there is a single curve with the secondary at "0.0".
    QTest::newRow("step 0 to 1 by 0.1 and back")
        << sweep(0, 1, 0.1, true) << microvolts(addedUp(0, 1, 0.1, true)) << QStringList{"0.0"};
    QTest::newRow("step -1 to 1 by 0.02")
        << sweep(-1, 1, 0.02) << microvolts(addedUp(-1, 1, 0.02, false)) << QStringList{"0.0"};
    QTest::newRow("step 1 to -1 by 0.3")
        << sweep(1, -1, 0.3) << microvolts(addedUp(1, -1, -0.3, false)) << QStringList{"0.0"};
    // Points spacing computes each point on its own as a + k·(b − a)/(n − 1). For -1 to 1 in 7,
    // that is steps of 1/3, each rounded to the microvolt.
    const auto even = [](double a, double b, int n) {
        QVector<double> v;
        for (int k = 0; k < n; ++k)
            v << a + k * (b - a) / (n - 1);
        return v;
    };
    QTest::newRow("points -1 to 1 in 7")
        << spaced(S::Points, -1, 1, 7) << microvolts(even(-1, 1, 7)) << QStringList{"0.0"};
    QTest::newRow("points 0 to 1 mV in 4")
        << spaced(S::Points, 0, 0.001, 4) << microvolts(even(0, 0.001, 4)) << QStringList{"0.0"};
    // Log spacing: a·(b/a)^(k/intervals). Thirty intervals cover the three decades from 1 mV to 1
    // V at 10 a decade; six cover the two decades from 20 µV to 2 mV at 3 a decade.
    const auto logs = [](double a, double b, int intervals) {
        QVector<double> v;
        for (int k = 0; k <= intervals; ++k)
            v << a * std::pow(b / a, double(k) / intervals);
        return v;
    };
    QTest::newRow("log 1 mV to 1 V, 10 a decade")
        << spaced(S::Log, 0.001, 1, 10) << microvolts(logs(0.001, 1, 30)) << QStringList{"0.0"};
    // Below 0.1 mV the wire writes the exponent form: -2e-05, -4.3e-05.
    QTest::newRow("log -20 uV to -2 mV, 3 a decade")
        << spaced(S::Log, -0.00002, -0.002, 3) << microvolts(logs(-0.00002, -0.002, 6))
        << QStringList{"0.0"};
    // Primary 0, 0.1, 0.2 (0.1 + 0.1 is exactly 0.2, so the end is kept) under four secondary
    // values, 0 to 0.3.
    IVSettings tenths = family(0, 0.2, 0.1, 0, 0.3, 0.1);
    QTest::newRow("family by 0.1 V") << tenths << microvolts(addedUp(0, 0.2, 0.1, false))
                                     << QStringList{"0.0", "0.1", "0.2", "0.3"};
    // The step is positive but the ends fall, so the plan reverses it: four curves from 0.5 down
    // to 0.497.
    IVSettings millivolts = family(0, 0.2, 0.1, 0.5, 0.497, 0.001);
    QTest::newRow("family by -1 mV") << millivolts << microvolts(addedUp(0, 0.2, 0.1, false))
                                     << QStringList{"0.5", "0.499", "0.498", "0.497"};
}

void TestIVCurveModel::setPointsGoOutAtTheInstrumentsResolution()
{
    QFETCH(IVSettings, settings);
    QFETCH(QStringList, primary);
    QFETCH(QStringList, secondary);
    // The plan is checked first with no instrument. The same settings then run against the
    // simulator to show that the wire carries the plan's texts.
    const IVPlan plan = planSweep(settings.IV);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    QCOMPARE(texts(plan.primary.points), primary);
    QCOMPARE(texts(plan.secondary), secondary);

    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, settings, model);
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
    const QStringList log = h.sim->commandLog();
    QStringList everyCurve;
    // Every curve of a family repeats the same primary set points.
    for (int c = 0; c < secondary.size(); ++c)
        everyCurve << primary;
    QCOMPARE(withPrefix(log, QStringLiteral("smu1 oneshot ")), everyCurve);
    // The first set point before each curve, the secondary's values, then the switch-off's 0.
    QStringList firsts;
    // Before each curve the primary is set to its first point. The trailing "0" comes from the
    // switch-off block.
    for (int c = 0; c < secondary.size(); ++c)
        firsts << primary.first();
    QCOMPARE(withPrefix(log, QStringLiteral("smu1 set voltage ")), firsts + QStringList{"0"});
    // One set command per secondary value, in curve order, then the switch-off's 0.
    QCOMPARE(withPrefix(log, QStringLiteral("smu2 set voltage ")), secondary + QStringList{"0"});
    QCOMPARE(out.results.size(), secondary.size());
    // Each curve's result carries the secondary value that was actually sent for it, not the value
    // from the settings passed in.
    for (int c = 0; c < secondary.size(); ++c)
        QCOMPARE(util::numberText(out.results.at(c).settings->IV.v_second), secondary.at(c));
}

// As many decimals as the family's values need, at least two, the same for every curve.
void TestIVCurveModel::familyCurvesAreNamedApart_data()
{
    QTest::addColumn<double>("second");
    QTest::addColumn<double>("secondEnd");
    QTest::addColumn<double>("secondStep");
    QTest::addColumn<QStringList>("names");
    // The primary sweep is fixed at 0 to 1 by 0.5; only the secondary values decide the names. Two
    // decimals is the floor, even where 0.5 steps would need only one.
    QTest::newRow("0.5 V steps: two decimals stay")
        << 0.0 << 1.0 << 0.5 << QStringList{"V2 = 0.00 V", "V2 = 0.50 V", "V2 = 1.00 V"};
    QTest::newRow("1 mV steps") << 0.0 << 0.003 << 0.001
                                << QStringList{"V2 = 0.000 V", "V2 = 0.001 V", "V2 = 0.002 V",
                                               "V2 = 0.003 V"};
    // The middle value is a float sum near zero; it must not be named "-0.000".
    QTest::newRow("falling through 0 by 1 mV, no -0.000")
        << 0.001 << -0.001 << 0.001 << QStringList{"V2 = 0.001 V", "V2 = 0.000 V", "V2 = -0.001 V"};
    QTest::newRow("0.125 V steps")
        << 0.0 << 0.25 << 0.125 << QStringList{"V2 = 0.000 V", "V2 = 0.125 V", "V2 = 0.250 V"};
    // The start needs four decimals although the step needs only one, so every name gets four.
    QTest::newRow("a start finer than the step")
        << 0.0005 << 1.0005 << 0.5
        << QStringList{"V2 = 0.0005 V", "V2 = 0.5005 V", "V2 = 1.0005 V"};
    QTest::newRow("steps of 1 uV")
        << 0.0 << 0.000002 << 0.000001
        << QStringList{"V2 = 0.000000 V", "V2 = 0.000001 V", "V2 = 0.000002 V"};
}

void TestIVCurveModel::familyCurvesAreNamedApart()
{
    QFETCH(double, second);
    QFETCH(double, secondEnd);
    QFETCH(double, secondStep);
    QFETCH(QStringList, names);
    const IVPlan plan = planSweep(family(0, 1, 0.5, second, secondEnd, secondStep).IV);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    // The count of decimals is taken once over all the values, so every curve of the family is
    // named to the same precision.
    const int decimals = familyNameDecimals(plan.secondary);
    QStringList named;
    // channels::kSmu2 gives the "V2" label.
    for (double v : plan.secondary)
        named << familyCurveName(channels::kSmu2, v, decimals);
    QCOMPARE(named, names);
}

void TestIVCurveModel::setPointsAccumulateByRepeatedAddition_data()
{
    QTest::addColumn<IVSettings>("settings");
    QTest::addColumn<int>("count");
    // "index=text" for chosen set points; index -1 is the last one.
    QTest::addColumn<QStringList>("checks");

    // A negative step with rising ends is reversed. That gives 5 forward points and 5 on the
    // return, with 1.0 repeated at the turn.
    QTest::newRow("0 to 1, step -0.25, return leg")
        << sweep(0, 1, -0.25, true) << 10
        << QStringList{"0=0.0", "1=0.25", "2=0.5", "3=0.75", "4=1.0",
                       "5=1.0", "6=0.75", "7=0.5", "8=0.25", "9=0.0"};
    // Here a positive step with falling ends is reversed the other way.
    QTest::newRow("1 to -1, step 0.5")
        << sweep(1, -1, 0.5) << 5 << QStringList{"0=1.0", "1=0.5", "2=0.0", "3=-0.5", "4=-1.0"};
    // The sums decide how many points there are; each goes out as the microvolt it sets
    // (0.9900000000000014 as 0.99, 6.175615574477433e-16 as 0.0, 0.30000000000000004 as 0.3,
    // 2.7755575615628914e-17 as 0.0).
    QTest::newRow("-1 to 1, step 0.01")
        << sweep(-1, 1, 0.01) << 200 << QStringList{"0=-1.0", "-1=0.99"};
    QTest::newRow("-1 to 1, step 0.01, return leg")
        << sweep(-1, 1, 0.01, true) << 400 << QStringList{"199=0.99", "-1=-1.0"};
    // The count is 100, not 101: the sum that would land on 1 passes it and is left out. The
    // midpoint is near zero and rounds to "0.0".
    QTest::newRow("-1 to 1, step 0.02") << sweep(-1, 1, 0.02) << 100 << QStringList{"50=0.0"};
    // 0.1 added three times gives 0.30000000000000004, which is sent as "0.3".
    QTest::newRow("0 to 1, step 0.1") << sweep(0, 1, 0.1) << 11 << QStringList{"3=0.3", "-1=1.0"};
    QTest::newRow("0 to 1, step 0.1, return leg")
        << sweep(0, 1, 0.1, true) << 22 << QStringList{"3=0.3", "-1=0.0"};
}

void TestIVCurveModel::setPointsAccumulateByRepeatedAddition()
{
    QFETCH(IVSettings, settings);
    QFETCH(int, count);
    QFETCH(QStringList, checks);
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, settings, model);

    // A complete run ends with finished_signal. Each point also gives one voltage, one current and
    // one data_signal, all checked below.
    QCOMPARE(out.order.last(), QStringLiteral("finished"));
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
    QCOMPARE(out.result.voltage.size(), count);
    QCOMPARE(out.result.current.size(), count);
    QCOMPARE(out.data.size(), count);
    const QStringList points = withPrefix(h.sim->commandLog(), QStringLiteral("smu1 oneshot "));
    QCOMPARE(points.size(), count);
    for (const QString& check : checks) {
        const int at = check.section(QLatin1Char('='), 0, 0).toInt();
        const QString text = check.section(QLatin1Char('='), 1);
        // A negative index counts from the end: -1 is the last point.
        QCOMPARE(points.at(at < 0 ? points.size() + at : at), text);
    }
}

void TestIVCurveModel::wholeSweepCommandsAndSignals_data()
{
    QTest::addColumn<QString>("transport");
    // Over TCP the harness address is a loopback address; over the pty it is a device path, which
    // the model takes for a serial port.
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("pty") << "pty";
}

void TestIVCurveModel::wholeSweepCommandsAndSignals()
{
    QFETCH(QString, transport);
    START_SIM(h, transport);
    Q410 model;
    model.setAddress(h.address);
    IVSettings s = sweep(0, 0.5, 0.25);
    s.SYSTEM.v_source = 1; // SMU 2 steps, SMU 1 holds v_second
    s.SYSTEM.i_range = 1;
    s.SYSTEM.osr = 5; // the view's "4096": the instrument's 6
    s.IV.v_second = 0.7;
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, s, model);

    // The switch-on block comes first: range, osr, both voltages, both enables, then the limit
    // read-back, always with the stepping SMU first. i_range 1 shows on the wire as "set range 2".
    // The three oneshots follow, then the switch-off block for the same SMUs.
    const QStringList expected{
        "smu2 set range 2",     "smu2 set osr 6",         "smu2 set voltage 0.0",
        "smu1 set voltage 0.7", "smu2 set enabled 1",     "smu1 set enabled 1",
        "smu2 get limiti",      "smu2 oneshot 0.0",       "smu2 oneshot 0.25",
        "smu2 oneshot 0.5",     "smu2 set enabled False", "smu1 set enabled False",
        "smu2 set voltage 0",   "smu1 set voltage 0"};
    // Over the pty the last setting command is logged once the simulator's quiet gap has passed.
    QTRY_COMPARE_WITH_TIMEOUT(h.sim->commandLog(), expected, kHangBoundMs);
    // A single sweep still announces one curve, before its first data report.
    QCOMPARE(out.order, (QStringList{"curve", "data", "data", "data", "result", "finished"}));
    QCOMPARE(out.curves, QStringList{QString()}); // a single sweep: the view's "Plot n"
    QVERIFY(out.result.name.isEmpty());
    QVERIFY(out.result.settings.has_value());
    QCOMPARE(out.result.settings->IV.v_second, 0.7);
    QCOMPARE(out.result.settings->SYSTEM.v_source, 1);
    // Each report is a copy of the record as it stood at that point.
    for (int k = 0; k < 3; ++k)
        QCOMPARE(out.data.at(k).voltage.size(), k + 1);
    QCOMPARE(out.result.voltage, out.data.last().voltage);
    QCOMPARE(out.result.current, out.data.last().current);
    // The readings come from the instrument: a diode load draws current at 0.5 V.
    QVERIFY(out.result.current.last() > 0);
}

void TestIVCurveModel::settledPointsSetWaitAndMeasure()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    // With a non-zero settle time, each point becomes "set voltage", a wait, then "measure"
    // instead of one "oneshot".
    IVSettings s = sweep(0, 0.5, 0.5);
    s.IV.settle_time = 0.01;
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, s, model);
    QCOMPARE(out.order.last(), QStringLiteral("finished"));
    QCOMPARE(out.result.voltage.size(), 2);
    // The first seven commands are the switch-on block (see wholeSweepCommandsAndSignals), so the
    // points begin at index 7.
    QCOMPARE(h.sim->commandLog().mid(7, 4), (QStringList{"smu1 set voltage 0.0", "smu1 measure",
                                                         "smu1 set voltage 0.5", "smu1 measure"}));
}

void TestIVCurveModel::emptyOneShotReplyRecordsTheSetPoint()
{
    START_SIM(h, "tcp");
    // Every oneshot in this sweep gets an empty line as its reply.
    h.sim->setFault(QStringLiteral("smu1 oneshot"), replyWith("\n"));
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, sweep(0, 0.5, 0.25), model);
    QCOMPARE(out.order.last(), QStringLiteral("finished"));
    // An empty reply still records the set point as the voltage, with 0 as the current, and the
    // sweep goes on to finish.
    QCOMPARE(out.result.voltage, (QVector<double>{0.0, 0.25, 0.5}));
    QCOMPARE(out.result.current, (QVector<double>{0.0, 0.0, 0.0}));
}

void TestIVCurveModel::rejectedSettingsTouchNothing_data()
{
    QTest::addColumn<IVSettings>("settings");
    QTest::addColumn<QString>("message");
    // Both faults are present here and the zero-step message wins, so the increment is checked
    // before the ends.
    QTest::newRow("zero step, equal ends") << sweep(1, 1, 0) << "Voltage increment cannot be zero.";
    QTest::newRow("zero step") << sweep(0, 1, 0) << "Voltage increment cannot be zero.";
    QTest::newRow("equal ends") << sweep(0.5, 0.5, 0.1) << "Start and end voltage cannot be equal.";
    // Ranges are given as the instrument's numbers through limited(). The bounds in each message
    // are the range's own box, as the engine reports it.
    QTest::newRow("limit above the range's box")
        << limited(sweep(0, 1, 0.5), 4, 0.01)
        << "Current limit 0.01 A is outside 1e-09 to 0.000225 A on range 4.";
    QTest::newRow("limit below the range's box")
        << limited(sweep(0, 1, 0.5), 1, 1e-7)
        << "Current limit 1e-07 A is outside 1e-06 to 0.225 A on range 1.";
}

void TestIVCurveModel::rejectedSettingsTouchNothing()
{
    QFETCH(IVSettings, settings);
    QFETCH(QString, message);
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, settings, model);
    // Rejected settings produce no curve announcement, no result and no command at all, not even
    // the switch-off block.
    QCOMPARE(out.order, (QStringList{"error", "finished"}));
    QCOMPARE(out.error, message);
    QCOMPARE(h.sim->commandLog(), QStringList{});
}

void TestIVCurveModel::stopDuringTheForwardLegSkipsTheReturnLeg()
{
    START_SIM(h, "tcp");
    // measureRunner is called directly and runs synchronously on the test thread. Port 8888 is the
    // one startSim opens for TCP.
    IVMeasurement iv;
    // The sweep itself, on this thread; the stop comes with the third point's report.
    const IVResult r =
        iv.measureRunner(sweep(0, 1, 0.1, true), h.address, 8888, [&](const IVResult& sofar) {
            // The callback receives the record after each point. The stop is requested after the
            // third point of an 11-point forward leg, so the return leg never starts; the three
            // points measured are kept.
            if (sofar.voltage.size() == 3)
                iv.setStop();
        });
    QCOMPARE(r.voltage.size(), 3);
    const QStringList log = h.sim->commandLog();
    QCOMPARE(withPrefix(log, QStringLiteral("smu1 oneshot ")), (QStringList{"0.0", "0.1", "0.2"}));
    // Even a stopped sweep ends with the switch-off block.
    QCOMPARE(log.mid(log.size() - 4), kSwitchOff);
}

void TestIVCurveModel::stopRequestedBeforeTheWorkerBeginsIsKept()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    QSignalSpy finished(&iv, &IVMeasurement::finished_signal);
    QSignalSpy results(&iv, &IVMeasurement::result_signal);
    iv.run(sweep(0, 1, 0.1), model);
    // The stop is requested right after run() returns, most likely before the worker has begun.
    // The request must survive until the worker checks it.
    iv.setStop(); // Cancel pressed at once
    QVERIFY(finished.wait(kHangBoundMs));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<IVResult>().voltage.size(), 0);
    const QStringList log = h.sim->commandLog();
    QCOMPARE(withPrefix(log, QStringLiteral("smu1 oneshot ")), QStringList{});
    // The switch-on block still goes out, seven commands, then the four switch-off commands and no
    // points. The result is emitted with zero points.
    QCOMPARE(log.size(), 7 + 4); // the switch-on block, then the switch-off block
    QCOMPARE(log.mid(7), kSwitchOff);

    // The next sweep starts with the request cleared.
    const Outcome next = runAndWait(iv, sweep(0, 0.5, 0.5), model);
    QCOMPARE(next.result.voltage.size(), 2);
}

void TestIVCurveModel::stopEndsASettleWaitAtOnce()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVSettings s = sweep(0, 1, 0.5, true);
    // Far beyond the hang bound below: a stop that waited the settle time out shows as a hang.
    s.IV.settle_time = 3600;
    IVMeasurement iv;
    QSignalSpy finished(&iv, &IVMeasurement::finished_signal);
    QSignalSpy results(&iv, &IVMeasurement::result_signal);
    QSignalSpy data(&iv, &IVMeasurement::data_signal);
    iv.run(s, model);
    // The switch-on block and the first point's set voltage: the sweep is settling.
    QVERIFY(h.sim->waitForCommands(8, kHangBoundMs));
    QCOMPARE(h.sim->commandLog().at(7), QStringLiteral("smu1 set voltage 0.0"));
    iv.setStop();
    QVERIFY(finished.wait(kHangBoundMs));

    // Ended as a stop ends: nothing measured after the stop, the switch-off block, the points
    // so far (none) as the result.
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<IVResult>().voltage.size(), 0);
    QCOMPARE(data.count(), 0);
    const QStringList log = h.sim->commandLog();
    // Nothing after the first set voltage except the switch-off block: the stop ends the wait and
    // no measure is sent.
    QCOMPARE(log.mid(7), QStringList{"smu1 set voltage 0.0"} + kSwitchOff);
}

void TestIVCurveModel::failureMidSweepStillSwitchesOff()
{
    START_SIM(h, "tcp");
    // The sweep is 0, 0.25, 0.5, 0.75 and 1. Only the third point gets a reply that cannot be
    // read.
    h.sim->setFault(QStringLiteral("smu1 oneshot 0.5"), replyWith("garbage"));
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, sweep(0, 1, 0.25), model);
    // The two points before the fault are reported, then the error. There is no result_signal.
    QCOMPARE(out.order, (QStringList{"curve", "data", "data", "error", "finished"}));
    QVERIFY2(out.error.contains(QLatin1String("smu1 oneshot 0.5")), qPrintable(out.error));
    const QStringList log = h.sim->commandLog();
    // The faulty oneshot is the last command before the switch-off block, so no later point was
    // sent.
    QCOMPARE(log.at(log.size() - 5), QStringLiteral("smu1 oneshot 0.5"));
    QCOMPARE(log.mid(log.size() - 4), kSwitchOff);
}

void TestIVCurveModel::workerReportsFailuresByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("message");
    // Kind 0 returns normally; kinds 1 to 3 throw the three error types. Each row gives the signal
    // order and the error text expected for that kind.
    QTest::newRow("returns") << 0 << QStringList{"result", "finished"} << "";
    // A serial-port error is reported with a fixed message in place of its own text, while socket
    // and value errors pass their text through unchanged.
    QTest::newRow("serial-port error")
        << 1 << QStringList{"error", "finished"} << "Error communicating with the SMU.";
    QTest::newRow("socket error") << 2 << QStringList{"error", "finished"}
                                  << "no reply to 'smu1 oneshot 0.5' within 10 s";
    QTest::newRow("value error") << 3 << QStringList{"error", "finished"} << "bad reply";
}

void TestIVCurveModel::workerReportsFailuresByKind()
{
    QFETCH(int, kind);
    QFETCH(QStringList, order);
    QFETCH(QString, message);
    // The Worker is built around a function that stands for the sweep and takes Worker::Reports.
    Worker worker([kind](const Worker::Reports&) -> IVResult {
        switch (kind) {
        case 1:
            throw quorvian::SerialPortError("No such file or directory");
        case 2:
            throw quorvian::SocketError("no reply to 'smu1 oneshot 0.5' within 10 s");
        case 3:
            throw quorvian::ValueError("bad reply");
        default:
            IVResult r;
            r.voltage = {1.0};
            r.current = {2.0};
            return r;
        }
    });
    QStringList seen;
    QString error;
    WorkerSignals* sig = worker.signals_.get();
    connect(sig, &WorkerSignals::result, this, [&](const IVResult&) { seen << "result"; });
    connect(sig, &WorkerSignals::error, this, [&](const QString& e) {
        seen << "error";
        error = e;
    });
    connect(sig, &WorkerSignals::finished, this, [&] { seen << "finished"; });
    // run() is called on the test thread. The receiver `this` lives on the same thread, so the
    // connections are direct and `seen` is complete when run() returns. Every kind ends with
    // finished.
    worker.run();
    QCOMPARE(seen, order);
    QCOMPARE(error, message);
}

void TestIVCurveModel::missingSerialPortIsACommunicationError()
{
    Q410 model;
    // A leading '/' marks a serial path, so the model keeps no port. No simulator is started for
    // this case.
    model.setAddress(QStringLiteral("/dev/velmor-no-such-port"));
    QCOMPARE(model.port, 0);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, sweep(0, 1, 0.5), model);
    // Initialisation fails on the link; the switch-off that follows fails the same way.
    QCOMPARE(out.order, (QStringList{"error", "finished"}));
    QCOMPARE(out.error, QStringLiteral("Error communicating with the SMU."));
}

void TestIVCurveModel::spacingGivesTheSetPoints_data()
{
    QTest::addColumn<IVSettings>("settings");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("forward");
    // "index=text" for chosen set points, as they go on the wire; index -1 is the last one.
    QTest::addColumn<QStringList>("checks");
    using S = IVSweepSettings;
    // Two points are just the two ends. In every row `forward` is the length of the forward leg.
    QTest::newRow("points 2") << spaced(S::Points, -1, 1, 2) << 2 << 2
                              << QStringList{"0=-1.0", "1=1.0"};
    QTest::newRow("points 3") << spaced(S::Points, -1, 1, 3) << 3 << 3
                              << QStringList{"0=-1.0", "1=0.0", "2=1.0"};
    QTest::newRow("points 3, falling")
        << spaced(S::Points, 0.5, -0.5, 3) << 3 << 3 << QStringList{"0=0.5", "1=0.0", "2=-0.5"};
    // The return leg repeats the turning point and retraces the forward points.
    QTest::newRow("points 3, return leg")
        << spaced(S::Points, -1, 1, 3, true) << 6 << 3
        << QStringList{"0=-1.0", "1=0.0", "2=1.0", "3=1.0", "4=0.0", "5=-1.0"};
    // Each point on its own, start + k * (end - start) / (n - 1): nothing is added up, so
    // 0 to 1 gives the hundredths themselves and the end is the end.
    QStringList hundredths;
    // Builds the expected texts "0.0", "0.01" and so on to "0.99", then "1.0". A trailing zero is
    // chopped when more than one decimal remains, so "0.10" becomes "0.1" and "0.00" becomes
    // "0.0", matching the shortest form with at least one decimal.
    for (int k = 0; k <= 100; ++k) {
        QString text = k == 100 ? QStringLiteral("1.0")
                                : QStringLiteral("0.%1").arg(k, 2, 10, QLatin1Char('0'));
        if (text.endsWith(QLatin1Char('0')) && text.size() > 3)
            text.chop(1);
        hundredths << QStringLiteral("%1=%2").arg(k).arg(text);
    }
    QTest::newRow("points 101, 0 to 1") << spaced(S::Points, 0, 1, 101) << 101 << 101 << hundredths;
    QTest::newRow("points 101, -1 to 1")
        << spaced(S::Points, -1, 1, 101) << 101 << 101
        << QStringList{"0=-1.0", "1=-0.98", "9=-0.82", "50=0.0", "99=0.98", "-1=1.0"};
    // "Step" is the repeated addition as before: the end is left out here.
    QTest::newRow("step 0 to 0.3 by 0.1")
        << sweep(0, 0.3, 0.1) << 3 << 3 << QStringList{"0=0.0", "1=0.1", "2=0.2"};
    // The negative step is reversed. Ten points, five of them forward, and 1.0 appears at both
    // index 4 and index 5.
    QTest::newRow("step, return leg")
        << sweep(0, 1, -0.25, true) << 10 << 5 << QStringList{"4=1.0", "5=1.0", "9=0.0"};
    // Three decades at 1 a decade gives three intervals and four points, each a whole power of
    // ten.
    QTest::newRow("log, whole decades") << spaced(S::Log, 0.001, 1, 1) << 4 << 4
                                        << QStringList{"0=0.001", "1=0.01", "2=0.1", "3=1.0"};
    QTest::newRow("log, negative ends, falling")
        << spaced(S::Log, -10, -0.1, 1) << 3 << 3 << QStringList{"0=-10.0", "1=-1.0", "2=-0.1"};
    QTest::newRow("log, return leg")
        << spaced(S::Log, 0.1, 10, 1, true) << 6 << 3
        << QStringList{"0=0.1", "1=1.0", "2=10.0", "3=10.0", "4=1.0", "5=0.1"};
}

void TestIVCurveModel::spacingGivesTheSetPoints()
{
    QFETCH(IVSettings, settings);
    QFETCH(int, count);
    QFETCH(int, forward);
    QFETCH(QStringList, checks);
    const IVPlan plan = planSweep(settings.IV);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    const QStringList points = texts(plan.primary.points);
    QCOMPARE(points.size(), count);
    QCOMPARE(plan.primary.forward, forward);
    for (const QString& check : checks) {
        const int at = check.section(QLatin1Char('='), 0, 0).toInt();
        QCOMPARE(points.at(at < 0 ? points.size() + at : at), check.section(QLatin1Char('='), 1));
    }
    // Without a family there is one secondary value, 0.0, and family() is false.
    QCOMPARE(plan.secondary, QVector<double>{0.0});
    QVERIFY(!plan.family());
}

void TestIVCurveModel::logSpacingIsEvenInTheLogarithm_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("perDecade");
    QTest::addColumn<int>("count");
    // Two decades at 10 a decade: 20 intervals, 21 points.
    QTest::newRow("1 to 100, 10 a decade") << 1.0 << 100.0 << 10 << 21;
    QTest::newRow("1 mV to 10 V, 5 a decade") << 0.001 << 10.0 << 5 << 21;
    // Not a whole number of decades: enough intervals for the density asked, ends exact.
    QTest::newRow("1 to 5, 10 a decade") << 1.0 << 5.0 << 10 << 8;
    QTest::newRow("-2 to -0.02, 3 a decade") << -2.0 << -0.02 << 3 << 7;
    QTest::newRow("less than a decade at 1 a decade") << 0.2 << 0.5 << 1 << 2;
}

void TestIVCurveModel::logSpacingIsEvenInTheLogarithm()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, perDecade);
    QFETCH(int, count);
    const IVPlan plan = planSweep(spaced(IVSweepSettings::Log, start, end, perDecade).IV);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    const QVector<double>& p = plan.primary.points;
    QCOMPARE(p.size(), count);
    // The ends are compared exactly: the first and last points must be the given values, not the
    // results of the power formula.
    QVERIFY(p.first() == start);
    QVERIFY(p.last() == end);
    // Each point is the even one in the logarithm, to the microvolt it is sent as.
    const double ratio = std::pow(end / start, 1.0 / (count - 1));
    for (int k = 1; k < p.size(); ++k) {
        // Half a microvolt is the most the rounding to the instrument's resolution can move a
        // point; 1e-12 is room for float error.
        QVERIFY2(std::fabs(p.at(k) - start * std::pow(ratio, k)) <= 0.5e-6 + 1e-12,
                 qPrintable(texts(p).join(' ')));
        // Negative sweeps must stay negative at every point.
        QVERIFY(std::signbit(p.at(k)) == std::signbit(start));
    }
    // At least the density asked for.
    QVERIFY(std::fabs(std::log10(ratio)) <= 1.0 / perDecade + 1e-12);
}

void TestIVCurveModel::planRejectsWhatCannotBeSwept_data()
{
    QTest::addColumn<IVSettings>("settings");
    QTest::addColumn<QString>("message");
    using S = IVSweepSettings;
    QTest::newRow("one point") << spaced(S::Points, 0, 1, 1)
                               << "Number of points must be at least 2.";
    QTest::newRow("points, equal ends")
        << spaced(S::Points, 0.5, 0.5, 11) << "Start and end voltage cannot be equal.";
    // kMaxSweepPoints + 1 is just past the limit that the message states.
    QTest::newRow("points, too many") << spaced(S::Points, 0, 1, kMaxSweepPoints + 1)
                                      << "A sweep cannot have more than 100000 points.";
    QTest::newRow("log, no points per decade")
        << spaced(S::Log, 0.1, 1, 0) << "Points per decade must be at least 1.";
    QTest::newRow("log, zero start")
        << spaced(S::Log, 0, 1, 10) << "Log spacing needs start and end voltages other than zero.";
    QTest::newRow("log, zero end")
        << spaced(S::Log, -1, 0, 10) << "Log spacing needs start and end voltages other than zero.";
    QTest::newRow("log, across zero")
        << spaced(S::Log, -1, 1, 10)
        << "Log spacing needs start and end voltages of the same sign.";
    QTest::newRow("log, equal ends")
        << spaced(S::Log, 2, 2, 10) << "Start and end voltage cannot be equal.";
    // Sent as 0.0 at the instrument's resolution.
    QTest::newRow("log, start below half a microvolt")
        << spaced(S::Log, 4e-7, 1, 10)
        << "Log spacing needs start and end voltages other than zero.";
    // Both ends round to 0.1 at the microvolt, so they count as equal.
    QTest::newRow("step, ends on the same microvolt")
        << sweep(0.1, 0.1000002, 1e-8) << "Start and end voltage cannot be equal.";
    IVSettings unknown = sweep(0, 1, 0.1);
    unknown.IV.spacing = 7;
    QTest::newRow("unknown spacing") << unknown << "Unknown voltage spacing.";
    // 1 V in steps of 1e-9 V would be far beyond the point limit.
    QTest::newRow("step, endless")
        << sweep(0, 1, 1e-9) << "A sweep cannot have more than 100000 points.";
    // The secondary ends are also equal here, yet the primary's zero-step message wins: the
    // primary is checked first.
    QTest::newRow("step zero wins over the family")
        << family(0, 1, 0, 0, 0, 0.5) << "Voltage increment cannot be zero.";
    QTest::newRow("secondary, equal ends")
        << family(0, 1, 0.5, 0.3, 0.3, 0.1)
        << "Secondary voltage and secondary end cannot be equal.";
    // -10 to 10 by 0.001 is about 20001 curves.
    QTest::newRow("secondary, too many curves")
        << family(0, 1, 0.5, -10, 10, 0.001) << "A family cannot have more than 1000 curves.";
}

void TestIVCurveModel::planRejectsWhatCannotBeSwept()
{
    QFETCH(IVSettings, settings);
    QFETCH(QString, message);
    const IVPlan plan = planSweep(settings.IV);
    QCOMPARE(plan.error, message);
    // A rejected plan holds no points, and its total is 0.
    QVERIFY(plan.primary.points.isEmpty());
    QCOMPARE(plan.totalPoints(), 0);

    // The engine gives the same message before it sends anything.
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, settings, model);
    QCOMPARE(out.order, (QStringList{"error", "finished"}));
    QCOMPARE(out.error, message);
    // The engine stops on the plan's message before any command is sent, not even the switch-off
    // block.
    QCOMPARE(h.sim->commandLog(), QStringList{});
}

void TestIVCurveModel::secondaryValuesOfAFamily_data()
{
    QTest::addColumn<double>("second");
    QTest::addColumn<double>("secondEnd");
    QTest::addColumn<double>("secondStep");
    QTest::addColumn<QStringList>("values");
    // A zero step gives the start value alone, even though the end differs.
    QTest::newRow("one value: no step") << 0.4 << 2.0 << 0.0 << QStringList{"0.4"};
    QTest::newRow("0 to 1 by 0.25")
        << 0.0 << 1.0 << 0.25 << QStringList{"0.0", "0.25", "0.5", "0.75", "1.0"};
    // Steps that land on the end divide the span: 0.3, not 0.30000000000000004.
    QTest::newRow("0 to 0.5 by 0.1")
        << 0.0 << 0.5 << 0.1 << QStringList{"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"};
    // A positive step with falling ends is reversed.
    QTest::newRow("falling, sign corrected")
        << 2.0 << 1.0 << 0.5 << QStringList{"2.0", "1.5", "1.0"};
    // Short of the end: start + k * step, the end left out.
    QTest::newRow("end not reached") << 0.0 << 1.0 << 0.4 << QStringList{"0.0", "0.4", "0.8"};
}

void TestIVCurveModel::secondaryValuesOfAFamily()
{
    QFETCH(double, second);
    QFETCH(double, secondEnd);
    QFETCH(double, secondStep);
    QFETCH(QStringList, values);
    const IVPlan plan = planSweep(family(0, 1, 0.5, second, secondEnd, secondStep).IV);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    QCOMPARE(texts(plan.secondary), values);
    QCOMPARE(plan.family(), values.size() > 1);
    // The primary 0 to 1 by 0.5 has three points, so the total is 3 times the number of curves.
    QCOMPARE(plan.totalPoints(), 3 * values.size());
}

void TestIVCurveModel::familyCommandsOnTheWire_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("p");
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("label");
    // The stepping SMU's partner holds the secondary; curves are named after the secondary's
    // channel.
    QTest::newRow("smu1 steps") << 0 << "smu1"
                                << "smu2"
                                << "V2";
    QTest::newRow("smu2 steps") << 1 << "smu2"
                                << "smu1"
                                << "V1";
}

void TestIVCurveModel::familyCommandsOnTheWire()
{
    QFETCH(int, source);
    QFETCH(QString, p);
    QFETCH(QString, s);
    QFETCH(QString, label);
    velmorsim::Options o = quietOptions();
    // The transistor load makes the current on SMU 1 depend on the voltage SMU 2 holds, which the
    // checks below rely on.
    o.load = velmorsim::Load::Transistor;
    START_SIM(h, "tcp", o);
    Q410 model;
    model.setAddress(h.address);
    IVSettings settings = family(0, 0.5, 0.25, 1.0, 2.0, 0.5);
    settings.SYSTEM.v_source = source;
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, settings, model);
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));

    const QStringList points{p + " oneshot 0.0", p + " oneshot 0.25", p + " oneshot 0.5"};
    // i_range 0 is range 1 on the wire. Between curves the SMUs are not enabled again: the primary
    // goes back to its first point and the secondary moves to the next value.
    QStringList expected{p + " set range 1",     p + " set osr 6",     p + " set voltage 0.0",
                         s + " set voltage 1.0", p + " set enabled 1", s + " set enabled 1",
                         p + " get limiti"};
    expected << points << p + " set voltage 0.0" << s + " set voltage 1.5" << points
             << p + " set voltage 0.0" << s + " set voltage 2.0" << points
             << p + " set enabled False" << s + " set enabled False" << p + " set voltage 0"
             << s + " set voltage 0";
    QCOMPARE(h.sim->commandLog(), expected);

    const QStringList perCurve{"curve", "data", "data", "data", "result"};
    QCOMPARE(out.order, perCurve + perCurve + perCurve + QStringList{"finished"});
    const QStringList names{label + " = 1.00 V", label + " = 1.50 V", label + " = 2.00 V"};
    QCOMPARE(out.curves, names);
    QCOMPARE(out.results.size(), 3);
    for (int c = 0; c < 3; ++c) {
        const IVResult& r = out.results.at(c);
        QCOMPARE(r.name, names.at(c));
        QVERIFY(r.settings.has_value());
        // 1.0, 1.5 and 2.0 are exact in binary, so an exact compare is valid here.
        QCOMPARE(r.settings->IV.v_second, 1.0 + 0.5 * c);
        QCOMPARE(r.settings->IV.v_second_step, 0.5);
        QCOMPARE(r.voltage.size(), 3);
    }
    // The transistor load: SMU 1 draws more the higher SMU 2 holds its gate.
    if (source == 0) {
        QVERIFY(out.results.at(0).current.last() > 0);
        QVERIFY(out.results.at(1).current.last() > out.results.at(0).current.last());
        QVERIFY(out.results.at(2).current.last() > out.results.at(1).current.last());
    }
    // One progress report per point, counting across the curves.
    QCOMPARE(out.progress.size(), 9);
    for (int k = 0; k < 9; ++k) {
        // `point` counts from 1 across the whole family and `curve` from 0, so point 4 belongs to
        // curve 1.
        QCOMPARE(out.progress.at(k).point, k + 1);
        QCOMPARE(out.progress.at(k).points, 9);
        QCOMPARE(out.progress.at(k).curve, k / 3);
        QCOMPARE(out.progress.at(k).curves, 3);
    }
    QCOMPARE(out.progress.last().remaining(), 0.0);
}

void TestIVCurveModel::cancelInAFamilyKeepsTheFinishedCurves()
{
    START_SIM(h, "tcp");
    IVMeasurement iv;
    QList<IVResult> done;
    QStringList started;
    // Reports bundles the callbacks that measureRunner calls directly on this thread.
    Worker::Reports reports;
    reports.curve_done = [&](const IVResult& r) { done << r; };
    reports.curve_started = [&](int, const QString& name) { started << name; };
    // Cancel at the second curve's first point.
    reports.data_callback = [&](const IVResult& sofar) {
        // The first data report of the second curve triggers the stop, so that curve keeps one
        // point.
        if (sofar.name == QLatin1String("V2 = 0.50 V"))
            iv.setStop();
    };
    const IVResult last = iv.measureRunner(family(0, 1, 0.5, 0, 1, 0.5), h.address, 8888, reports);

    // curve_done fires only for the completed first curve. The partial second curve comes back as
    // measureRunner's return value.
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).name, QStringLiteral("V2 = 0.00 V"));
    QCOMPARE(done.at(0).voltage.size(), 3);
    QCOMPARE(last.name, QStringLiteral("V2 = 0.50 V"));
    QCOMPARE(last.voltage.size(), 1);
    QCOMPARE(started, (QStringList{"V2 = 0.00 V", "V2 = 0.50 V"}));
    const QStringList log = h.sim->commandLog();
    // No third curve: its secondary value never went out; the switch-off block closes.
    QVERIFY(!log.contains(QStringLiteral("smu2 set voltage 1.0")));
    // The first curve's three points, then the second curve's single point, 0.0.
    QCOMPARE(withPrefix(log, QStringLiteral("smu1 oneshot ")),
             (QStringList{"0.0", "0.5", "1.0", "0.0"}));
    QCOMPARE(log.mid(log.size() - 4), kSwitchOff);
}

void TestIVCurveModel::pointsSpacingOnTheWire()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    // -1 to 0.5 in four points gives steps of exactly 0.5.
    const Outcome out = runAndWait(iv, spaced(IVSweepSettings::Points, -1, 0.5, 4), model);
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
    QCOMPARE(withPrefix(h.sim->commandLog(), QStringLiteral("smu1 oneshot ")),
             (QStringList{"-1.0", "-0.5", "0.0", "0.5"}));
    // The settings carried by the result keep the spacing chosen.
    QCOMPARE(out.result.settings->IV.spacing, int(IVSweepSettings::Points));
}

// The limit goes right after the range (a range change resets the instrument's), before the
// SMUs are enabled; what is in force is read back last in the block and travels with every
// report, whoever set it. An odd reply to the read keeps the limit sent, if any.
void TestIVCurveModel::currentLimitGoesAfterTheRangeAndIsReadBack_data()
{
    QTest::addColumn<IVSettings>("settings");
    QTest::addColumn<QByteArray>("readBack"); // a fault's reply to "get limiti"; empty: none
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<double>("inForce"); // -1: unknown
    // The rest of the switch-on block after the range and the optional limit, ending with the
    // read-back of the limit in force.
    const QStringList on{"smu1 set osr 6",     "smu1 set voltage 0.0", "smu2 set voltage 0.0",
                         "smu1 set enabled 1", "smu2 set enabled 1",   "smu1 get limiti"};
    QTest::newRow("given") << limited(sweep(0, 0.5, 0.25), 3, 0.0015) << QByteArray()
                           << QStringList{"smu1 set range 3", "smu1 set limiti 0.0015"} + on
                           << 0.0015;
    // No limit is given, so none is sent; the read-back finds 0.0007 A, which the case sets before
    // the sweep.
    QTest::newRow("the instrument's own")
        << sweep(0, 0.5, 0.25) << QByteArray() << QStringList{"smu1 set range 1"} + on << 0.0007;
    // An unreadable read-back falls back to the limit that was sent.
    QTest::newRow("given, odd read-back")
        << limited(sweep(0, 0.5, 0.25), 1, 0.002) << QByteArray("garbage")
        << QStringList{"smu1 set range 1", "smu1 set limiti 0.002"} + on << 0.002;
    // With no limit sent and an unreadable read-back, the limit in force is unknown.
    QTest::newRow("own, odd read-back") << sweep(0, 0.5, 0.25) << QByteArray("garbage")
                                        << QStringList{"smu1 set range 1"} + on << -1.0;
}

void TestIVCurveModel::currentLimitGoesAfterTheRangeAndIsReadBack()
{
    QFETCH(IVSettings, settings);
    QFETCH(QByteArray, readBack);
    QFETCH(QStringList, block);
    QFETCH(double, inForce);
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    // The limit is set outside the sweep, then the case waits for it to arrive and clears the log,
    // so the log starts with the sweep's own commands.
    model.smu1.setILimit(model.address, model.port, 0.0007); // left by an earlier run
    QVERIFY(h.sim->waitForCommands(1, kHangBoundMs));
    h.sim->clearLog();
    // The read-back is faulted only in the rows that give a reply.
    if (!readBack.isEmpty())
        h.sim->setFault(QStringLiteral("smu1 get limiti"), replyWith(readBack));
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, settings, model);
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
    QCOMPARE(h.sim->commandLog().mid(0, block.size()), block);
    // The first point follows the block directly, with nothing in between.
    QCOMPARE(h.sim->commandLog().at(block.size()), QStringLiteral("smu1 oneshot 0.0"));
    QCOMPARE(out.data.size(), 3);
    // Every data report and the final result carry the limit read back, while the settings keep
    // the limit that was asked for, unchanged.
    for (const IVResult& r : out.data + QList<IVResult>{out.result}) {
        QCOMPARE(r.limiti_in_force.has_value(), inForce >= 0);
        if (inForce >= 0)
            QCOMPARE(*r.limiti_in_force, inForce);
        QCOMPARE(r.settings->SYSTEM.limiti, settings.SYSTEM.limiti);
    }
}

void TestIVCurveModel::pointsAtTheLimitAreCountedWithinTheTolerance_data()
{
    QTest::addColumn<QVector<double>>("current");
    QTest::addColumn<double>("limit"); // -1: unknown
    QTest::addColumn<int>("atLimit");
    QTest::newRow("both signs, within 1 %")
        << QVector<double>{0.5e-3, 0.991e-3, -1e-3, 1.0001e-3, 0.98e-3} << 1e-3 << 3;
    QTest::newRow("none near") << QVector<double>{0.0, 1e-4, -2e-4} << 1e-3 << 0;
    // Without a known limit no point counts, even at exactly 1 mA.
    QTest::newRow("limit unknown") << QVector<double>{1e-3, 1e-3} << -1.0 << 0;
}

void TestIVCurveModel::pointsAtTheLimitAreCountedWithinTheTolerance()
{
    QFETCH(QVector<double>, current);
    QFETCH(double, limit);
    QFETCH(int, atLimit);
    IVResult r;
    r.current = current;
    // Voltages are filled only so that both arrays have the same length.
    r.voltage = QVector<double>(current.size(), 1.0);
    if (limit >= 0)
        r.limiti_in_force = limit;
    QCOMPARE(pointsAtLimit(r), atLimit);
}

// QCoreApplication, with no widgets: the cases need only an event loop for the queued signals and
// the waits.
QTEST_GUILESS_MAIN(TestIVCurveModel)
#include "tst_ivcurvemodel.moc"

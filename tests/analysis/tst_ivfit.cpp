// The fits against curves made from known parameters, clean and with seeded noise, and the
// refusals that must write no numbers.
#include "analysis/IVFit.h"

#include <QJsonArray>
#include <QtTest>

#include <cmath>
#include <random>

using namespace analysis;

// Registering both types lets refusals_data put a FitModel and a FitCurve in table columns and
// refusals take them back out with QFETCH.
Q_DECLARE_METATYPE(analysis::FitCurve)
Q_DECLARE_METATYPE(analysis::FitModel)

namespace
{
// Gives n evenly spaced values from `from` to `to`, both ends included, so callers pass n of at
// least 2. For example, grid(-1, 1, 21) steps by 0.1 and gives exactly 0 at k = 10.
QVector<double> grid(double from, double to, int n)
{
    QVector<double> v(n);
    for (int k = 0; k < n; ++k)
        v[k] = from + (to - from) * k / (n - 1);
    return v;
}

// Relative Gaussian noise on the current, seeded so a failure repeats.
void addNoise(QVector<double>& i, double relative, unsigned seed)
{
    // Clean rows keep their exact curve and draw nothing from the generator.
    if (relative == 0)
        return;
    // A fixed seed per test gives every run the same noise, so a tolerance that passes once keeps
    // passing.
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, relative);
    // The noise multiplies each point, so it grows with the current: relative 1e-3 is about 0.1 %
    // spread at every point, whether in nA or mA.
    for (double& x : i)
        x *= 1.0 + d(gen);
}

// I from V for Is, n, Rs: I = Is (exp((V - I Rs)/(n Vt)) - 1), solved by bisection on I.
double diodeCurrent(double v, double is, double n, double rs, double vt)
{
    double lo = -is, hi = v > 0 && rs > 0 ? v / rs : 1.0;
    // Without series resistance the equation is explicit, so no bisection is needed.
    if (rs == 0)
        return is * std::expm1(v / (n * vt));
    // Two hundred halvings shrink the bracket far below double precision, so the loop ends on a
    // settled value.
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        const double g = is * std::expm1((v - mid * rs) / (n * vt)) - mid;
        (g > 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// The tolerance is relative to the expected value, so when `want` is 0 only an exact match passes.
bool within(double got, double want, double relative)
{
    return std::abs(got - want) <= relative * std::abs(want);
}
} // namespace

class TstIvFit : public QObject
{
    Q_OBJECT
private slots:
    void linear_data()
    {
        QTest::addColumn<double>("resistance");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("noise");
        QTest::newRow("1 kOhm clean") << 1e3 << 0.0 << 0.0;
        QTest::newRow("1 kOhm, offset, noisy") << 1e3 << 2e-6 << 1e-3;
        QTest::newRow("10 MOhm noisy") << 1e7 << -1e-9 << 1e-3;
        QTest::newRow("0.5 Ohm clean") << 0.5 << 0.0 << 0.0;
    }
    // The current is V/R plus an offset. The check reads the fitted resistance back, so it must
    // come out as the reciprocal of the slope and ignore the offset.
    void linear()
    {
        QFETCH(double, resistance);
        QFETCH(double, offset);
        QFETCH(double, noise);
        FitCurve c;
        c.voltage = grid(-1, 1, 101);
        for (double v : c.voltage)
            c.current.append(v / resistance + offset);
        addNoise(c.current, noise, 7);
        const FitResult r = fitLinear(c);
        QVERIFY2(r.ok(), qPrintable(r.refusal));
        QVERIFY2(within(r.parameter("resistance_ohm"), resistance, 1e-3),
                 qPrintable(QString::number(r.parameter("resistance_ohm"))));
        // rSquared may be absent, so it is tested before it is read.
        QVERIFY(r.rSquared && *r.rSquared > 0.999);
        QCOMPARE(r.pointsUsed, 101);
        // Clean rows are left out here: their standard error is near zero, so the comparison would
        // test rounding, not the error estimate.
        if (noise > 0) // a standard error that means something: the truth within a few of them
            QVERIFY(std::abs(r.parameter("resistance_ohm") - resistance) <
                    5 * r.standardError("resistance_ohm"));
    }

    void diode_data()
    {
        QTest::addColumn<double>("is");
        QTest::addColumn<double>("n");
        QTest::addColumn<double>("rs");
        QTest::addColumn<double>("temperature");
        QTest::addColumn<double>("noise");
        QTest::newRow("silicon clean") << 1e-12 << 1.5 << 2.0 << 300.0 << 0.0;
        QTest::newRow("silicon noisy") << 1e-12 << 1.5 << 2.0 << 300.0 << 0.01;
        QTest::newRow("ideal, 10 Ohm, noisy") << 1e-14 << 1.05 << 10.0 << 300.0 << 0.005;
        QTest::newRow("leaky, 350 K, noisy") << 1e-9 << 1.9 << 5.0 << 350.0 << 0.01;
    }
    // The same thermal voltage builds the curve, and temperatureK passes it to the fit. A fit that
    // ignored the option would be off by the ratio of temperatures in the 350 K row.
    void diode()
    {
        QFETCH(double, is);
        QFETCH(double, n);
        QFETCH(double, rs);
        QFETCH(double, temperature);
        QFETCH(double, noise);
        const double vt = thermalVoltage(temperature);
        FitCurve c;
        // Spans 0.05 to 1.2 V in 0.01 V steps, so the high-current end, where Rs bends the curve,
        // is covered.
        c.voltage = grid(0.05, 1.2, 116);
        for (double v : c.voltage)
            c.current.append(diodeCurrent(v, is, n, rs, vt));
        addNoise(c.current, noise, 11);
        FitOptions o;
        o.temperatureK = temperature;
        const FitResult r = fitDiode(c, o);
        QVERIFY2(r.ok(), qPrintable(r.refusal));
        const QString got = QString("Is %1 n %2 Rs %3")
                                .arg(r.parameter("saturation_current_A"))
                                .arg(r.parameter("ideality"))
                                .arg(r.parameter("series_resistance_ohm"));
        QVERIFY2(within(r.parameter("saturation_current_A"), is, 0.05), qPrintable(got));
        QVERIFY2(within(r.parameter("ideality"), n, 0.02), qPrintable(got));
        QVERIFY2(within(r.parameter("series_resistance_ohm"), rs, 0.10), qPrintable(got));
        QVERIFY(std::isfinite(r.standardError("ideality")));
        // The fit reports back the temperature it was given, not a default.
        QCOMPARE(r.toJson().value("temperature_K").toDouble(), temperature);
    }

    void threshold_data()
    {
        QTest::addColumn<int>("region");
        QTest::addColumn<double>("vth");
        QTest::addColumn<double>("sign");
        QTest::addColumn<double>("expected");
        // Saturation: I = k (V - Vth)^2 gives Vth; linear region at Vds = 0.1 V: I = k((V-Vth)Vds
        // - Vds^2/2), whose extrapolation lands at Vth + Vds/2.
        QTest::newRow("n-type saturation") << 0 << 0.7 << 1.0 << 0.7;
        QTest::newRow("p-type saturation") << 0 << 0.7 << -1.0 << 0.7;
        QTest::newRow("n-type linear") << 1 << 0.7 << 1.0 << 0.75;
    }
    void threshold()
    {
        QFETCH(int, region);
        QFETCH(double, vth);
        QFETCH(double, sign);
        QFETCH(double, expected);
        // Gives the gain k and a drain voltage Vds of 0.1 V, used only by the linear-region rows.
        const double k = 1e-3, vds = 0.1;
        FitCurve c;
        c.voltage = grid(0, 3, 61);
        for (double v : c.voltage) {
            // Below the threshold the drive is zero, so only the 1e-12 floor flows.
            const double ov = std::max(0.0, v - vth);
            // The linear branch switches to k·ov²/2 for ov ≤ Vds. Both forms give 0.005·k at ov =
            // 0.1, so the curve has no step.
            const double i = region == 0
                                 ? k * ov * ov
                                 : (ov > vds ? k * (ov * vds - vds * vds / 2) : k * ov * ov / 2);
            // The 1e-12 floor keeps the off current nonzero, so the on/off ratio is finite. At 3 V
            // saturation, 5.29e-3 / 1e-12 ≈ 5e9, and linear, 2.25e-4 / 1e-12 ≈ 2e8; both clear
            // 1e6. The sign turns the curve into a p-type one.
            c.current.append(sign * (i + 1e-12));
        }
        FitOptions o;
        o.thresholdRegion = region == 0 ? ThresholdRegion::Saturation : ThresholdRegion::Linear;
        const FitResult r = fitThreshold(c, o);
        QVERIFY2(r.ok(), qPrintable(r.refusal));
        QVERIFY2(std::abs(r.parameter("threshold_voltage_V") - expected) < 0.01,
                 qPrintable(QString::number(r.parameter("threshold_voltage_V"))));
        QVERIFY(r.parameter("on_off_ratio") > 1e6);
    }

    void solarCell_data()
    {
        QTest::addColumn<double>("noise");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("clean") << 0.0 << 0.005;
        QTest::newRow("noisy") << 0.002 << 0.02;
    }
    void solarCell()
    {
        QFETCH(double, noise);
        QFETCH(double, tolerance);
        const double iph = 0.03, is = 1e-10, n = 1.3, vt = thermalVoltage(300);
        FitCurve c;
        // Spans 161 points from −0.1 to 0.7 V, reaching beyond Voc so the zero crossing lies
        // inside the data.
        c.voltage = grid(-0.1, 0.7, 161);
        for (double v : c.voltage)
            c.current.append(is * std::expm1(v / (n * vt)) - iph);
        addNoise(c.current, noise, 13);
        // Setting I = 0 gives expm1(V/(n·Vt)) = Iph/Is, so Voc = n·Vt·ln(1 + Iph/Is).
        const double voc = n * vt * std::log1p(iph / is);
        double pmax = 0;
        // Brute force scans 0 to Voc in 10 µV steps. Generated current is negative, so the power
        // delivered is −V·I.
        for (double v = 0; v < voc; v += 1e-5)
            pmax = std::max(pmax, -v * (is * std::expm1(v / (n * vt)) - iph));
        const FitResult r = fitSolarCell(c);
        QVERIFY2(r.ok(), qPrintable(r.refusal));
        QVERIFY2(within(r.parameter("open_circuit_voltage_V"), voc, tolerance),
                 qPrintable(QString::number(r.parameter("open_circuit_voltage_V"))));
        QVERIFY(within(r.parameter("short_circuit_current_A"), iph, tolerance));
        QVERIFY(within(r.parameter("max_power_W"), pmax, 2 * tolerance));
        // The expected fill factor uses Iph as the short-circuit current, since the model gives I
        // = −Iph exactly at V = 0.
        QVERIFY(within(r.parameter("fill_factor"), pmax / (voc * iph), 2 * tolerance));
    }

    // A point at the limit must be left out, counted, and not pull the fit.
    void limitPointsLeftOut()
    {
        // 41 points from −2 to 2 V in 0.1 V steps. The 100 Ω line reaches 15 mA at ±1.5 V, so ±1.5
        // through ±2.0 lie at the limit: 6 on each side, 12 in all, leaving 29.
        FitCurve c;
        c.voltage = grid(-2, 2, 41);
        for (double v : c.voltage)
            c.current.append(std::clamp(v / 100.0, -0.015, 0.015)); // 100 Ohm, clipped at 15 mA
        c.currentLimit = 0.015;
        FitResult r = fitLinear(c);
        QVERIFY2(r.ok(), qPrintable(r.refusal));
        QVERIFY(within(r.parameter("resistance_ohm"), 100, 1e-6));
        QCOMPARE(r.pointsAtLimit, 12); // |V| >= 1.5 V: reaching the limit exactly counts
        QCOMPARE(r.pointsUsed, 29);
        // The same by flag, limit unknown.
        c.currentLimit = 0;
        // The strict comparison flags only |V| > 1.5, which is 10 points. The two points at ±1.5 V
        // stay in the fit but lie on the 100 Ω line, so the resistance is unchanged.
        c.atLimit.fill(false, c.voltage.size());
        for (int k = 0; k < c.voltage.size(); ++k)
            c.atLimit[k] = std::abs(c.voltage[k]) > 1.5 + 1e-9;
        r = fitLinear(c);
        QCOMPARE(r.pointsAtLimit, 10);
        QVERIFY(within(r.parameter("resistance_ohm"), 100, 1e-6));
    }

    void window()
    {
        FitCurve c;
        c.voltage = grid(-1, 1, 21);
        // The point at 0 V is 0 on both slopes.
        for (double v : c.voltage)
            c.current.append(v < 0 ? v / 50.0 : v / 200.0); // two slopes: the window picks one
        FitOptions o;
        // A reversed pair must be read as 0 to 1 V: 11 points (0, 0.1, …, 1.0), all on the 200 Ω
        // side.
        o.range = qMakePair(1.0, 0.0); // dragged right to left
        const FitResult r = fitLinear(c, o);
        QVERIFY2(r.ok(), qPrintable(r.refusal));
        QVERIFY(within(r.parameter("resistance_ohm"), 200, 1e-6));
        QCOMPARE(r.pointsUsed, 11);
        const QJsonArray range = r.toJson().value("range_V").toArray();
        // The report gives the range in ascending order, whatever order it was given in.
        QCOMPARE(range, (QJsonArray{0.0, 1.0}));
    }

    void refusals_data()
    {
        QTest::addColumn<FitModel>("model");
        QTest::addColumn<FitCurve>("curve");
        QTest::addColumn<QString>("because");
        // The shared grid is 21 points from −1 to 1 V. Every row except `two` and `reverse` uses
        // it, and `flat` never crosses zero current.
        const QVector<double> v = grid(-1, 1, 21);
        FitCurve two;
        two.voltage = {0.0, 1.0};
        two.current = {0.0, 1e-3};
        FitCurve clipped;
        clipped.voltage = v;
        clipped.current.fill(0.01, v.size());
        clipped.currentLimit = 0.01;
        FitCurve reverse; // negative current only: no forward-biased diode
        reverse.voltage = grid(0.1, 1, 10);
        reverse.current.fill(-1e-9, 10);
        // I·V is never negative here, so no point lies in the power-generating quadrant even
        // though the current crosses zero at 0 V.
        FitCurve resistor; // crosses zero current but generates nothing
        resistor.voltage = v;
        for (double x : v)
            resistor.current.append(x / 1e3);
        FitCurve flat;
        flat.voltage = v;
        flat.current.fill(1e-6, v.size());
        QTest::newRow("linear, two points") << FitModel::Linear << two << "Too few points";
        QTest::newRow("diode, all at the limit") << FitModel::Diode << clipped << "current limit";
        QTest::newRow("linear, all at the limit") << FitModel::Linear << clipped << "current limit";
        QTest::newRow("diode, reverse current") << FitModel::Diode << reverse << "forward current";
        QTest::newRow("solar, a resistor") << FitModel::SolarCell << resistor << "no power";
        QTest::newRow("solar, no zero crossing") << FitModel::SolarCell << flat << "zero current";
        QTest::newRow("linear, flat") << FitModel::Linear << flat << "does not change";
        QTest::newRow("threshold, flat") << FitModel::Threshold << flat << "does not change";
        QTest::newRow("threshold, two points") << FitModel::Threshold << two << "Too few points";
    }
    // The single entry point fit() must send each model to its own refusal. The refusal reason is
    // matched as a case-insensitive substring.
    void refusals()
    {
        QFETCH(FitModel, model);
        QFETCH(FitCurve, curve);
        QFETCH(QString, because);
        const FitResult r = fit(model, curve);
        QVERIFY(!r.ok());
        QVERIFY2(r.refusal.contains(because, Qt::CaseInsensitive), qPrintable(r.refusal));
        // A refused fit still names its model in JSON but writes no parameters and no r_squared.
        const QJsonObject j = r.toJson();
        QCOMPARE(j.value("model").toString(), modelName(model));
        QVERIFY(!j.contains("parameters"));
        QVERIFY(!j.contains("r_squared"));
    }

    void jsonShape()
    {
        FitCurve c;
        c.voltage = grid(0, 1, 11);
        for (double v : c.voltage)
            c.current.append(v / 10.0);
        // A slope of 0.1 A/V is 10 Ω. No options are passed, so the reported 300 K is the default
        // temperature.
        const QJsonObject j = fitLinear(c).toJson();
        QCOMPARE(j.value("model").toString(), QString("Linear"));
        QCOMPARE(j.value("parameters").toObject().value("resistance_ohm").toDouble(), 10.0);
        QVERIFY(j.value("standard_errors").toObject().contains("resistance_ohm"));
        QVERIFY(j.contains("r_squared"));
        QCOMPARE(j.value("points_used").toInt(), 11);
        QCOMPARE(j.value("temperature_K").toDouble(), 300.0);
    }

    void modelNames()
    {
        // Model names are matched case-insensitively, in short and long forms. An unknown name
        // gives an empty optional.
        QCOMPARE(parseModel("solar"), std::optional<FitModel>(FitModel::SolarCell));
        QCOMPARE(parseModel("Solar cell"), std::optional<FitModel>(FitModel::SolarCell));
        QCOMPARE(parseModel("DIODE"), std::optional<FitModel>(FitModel::Diode));
        QVERIFY(!parseModel("cubic"));
    }
};

// Runs the suite without a GUI application object, since no test here opens a window.
QTEST_GUILESS_MAIN(TstIvFit)
#include "tst_ivfit.moc"

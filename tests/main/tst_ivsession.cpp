// The sweeps' bookkeeping: durations as the lines show them, the plan line (its estimate, the
// end a step misses), the estimate learning what a sweep's parts cost on each link and
// matching the next sweep there, the progress line and the closing message of a sweep.
#include "SimFixture.h"
#include "main/IVSession.h"
#include "submodules/Q410sys.h"

#include <QSignalSpy>
#include <QtTest>

namespace
{

constexpr int kHangBoundMs = 120000;

IVSweepSettings steps(double start, double end, double step, bool returnLeg = false)
{
    IVSweepSettings s;
    s.v_start = start;
    s.v_end = end;
    s.v_inc = step;
    s.hysteresis = returnLeg;
    return s;
}

IVSweepSettings family(double start, double end, double step, int curves)
{
    IVSweepSettings s = steps(start, end, step);
    s.v_second = 0.0;
    s.v_second_end = 0.5 * (curves - 1);
    s.v_second_step = 0.5;
    return s;
}

// A sweep's timings as the engine would report them.
IVTimings timings(double on, double off, double perPoint, int points, double settle = 0.0,
                  double perChange = 0.0, int changes = 0)
{
    IVTimings t;
    t.switchOn = on;
    t.switchOff = off;
    t.points = (perPoint + settle) * points;
    t.pointCount = points;
    t.settle = settle;
    t.changes = perChange * changes;
    t.changeCount = changes;
    t.total = on + off + t.points + t.changes;
    return t;
}

// The settings of a sweep on the simulator, and the engine's timings of it.
struct Timed {
    IVTimings timings;
    bool reported = false;
};

Timed sweepOnce(IVMeasurement& engine, const IVSettings& settings, const Q410& model,
                IVSession& session)
{
    Timed out;
    QObject context;
    QObject::connect(&engine, &IVMeasurement::timings_signal, &context, [&](const IVTimings& t) {
        out.timings = t;
        out.reported = true;
        session.timed(t);
    });
    QSignalSpy finished(&engine, &IVMeasurement::finished_signal);
    session.begin(planSweep(settings.IV), model.address);
    engine.run(settings, model);
    if (!finished.wait(kHangBoundMs))
        qWarning("the sweep did not finish");
    session.end();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(IVSweepSettings)

class TestIVSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerRecordTypes(); }

    void durations_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("below a second") << 0.44 << "0.4 s";
        QTest::newRow("negative shows 0") << -1.0 << "0.0 s";
        QTest::newRow("just below 10 s rounds up") << 9.96 << "10 s";
        QTest::newRow("whole minutes") << 120.0 << "2 min";
        QTest::newRow("minutes and seconds") << 200.0 << "3 min 20 s";
        QTest::newRow("hours") << 7200.0 << "2 h";
        QTest::newRow("hours and minutes") << 7500.0 << "2 h 5 min";
    }
    void durations()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(IVSession::durationText(seconds), text);
    }

    // The last set point of the forward leg, found here by adding the step in Python's
    // floats (the same IEEE doubles), then written as it goes on the wire.
    void thePlanLineSaysWhereAStepEnds_data()
    {
        QTest::addColumn<IVSweepSettings>("settings");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 to 1 by 0.01: the 101st sum is past 1")
            << steps(0, 1, 0.01) << "100 points, ends at 0.99 V, about";
        QTest::newRow("-1 to 1 by 0.01") << steps(-1, 1, 0.01) << "200 points, ends at 0.99 V,";
        QTest::newRow("0 to 1 by 0.3: the step does not divide the span")
            << steps(0, 1, 0.3) << "4 points, ends at 0.9 V,";
        QTest::newRow("falling, sign corrected")
            << steps(1, -1, 0.3) << "7 points, ends at -0.8 V,";
        // Coming back, the third subtraction gives -1.1102230246251565e-16, below the start.
        QTest::newRow("a return leg turns there, and may miss the start")
            << steps(0, 1, 0.3, true) << "7 points, turns at 0.9 V, ends at 0.3 V,";
        // Coming back to 2.7755575615628914e-17: the start at the instrument's resolution.
        QTest::newRow("0 to 1 by 0.1 and back") << steps(0, 1, 0.1, true) << "22 points, about";
        // 0.9999999999999999 is 1 V at the instrument's resolution: the end is reached.
        QTest::newRow("0 to 1 by 0.1 reaches 1") << steps(0, 1, 0.1) << "11 points, about";
        IVSweepSettings points = steps(0, 1, 0.3);
        points.spacing = IVSweepSettings::Points;
        points.points = 4;
        QTest::newRow("points end on the end") << points << "4 points, about";
        IVSweepSettings shortFamily = family(0, 1, 0.3, 3);
        QTest::newRow("a family") << shortFamily << "12 points in 3 curves, ends at 0.9 V, about";
    }
    void thePlanLineSaysWhereAStepEnds()
    {
        QFETCH(IVSweepSettings, settings);
        QFETCH(QString, text);
        const QString line = IVSession().planText(planSweep(settings), 0.0, QString());
        QVERIFY2(line.startsWith(text), qPrintable(line));
        QCOMPARE(line.count(QStringLiteral(" at ")), text.count(QStringLiteral(" at ")));
    }

    void theEstimateLearnsEachLinksCosts()
    {
        IVSession session;
        const IVPlan plan = planSweep(steps(0, 1, 0.1)); // 11 points
        const IVPlan settledPlan = plan;
        const IVPlan threeCurves = planSweep(family(0, 1, 0.1, 3));
        const double guessed = session.estimate(plan, 0.0, QStringLiteral("a"));

        session.begin(plan, QStringLiteral("a"));
        session.timed(timings(1.0, 0.25, 0.5, 11));
        QVERIFY(session.end()->startsWith("Sweep done: "));
        // Its parts as timed: 1 + 11 x 0.5 + 0.25 s.
        QCOMPARE(session.estimate(plan, 0.0, QStringLiteral("a")), 6.75);
        QCOMPARE(session.planText(plan, 0.0, QStringLiteral("a")), "11 points, about 6.8 s");
        // Until a settled sweep is timed there, a settled point costs a one-shot point and a
        // command like those of the switch-off block, without the block's 50 ms pause.
        QCOMPARE(session.estimate(settledPlan, 0.2, QStringLiteral("a")),
                 1.25 + 11 * (0.2 + 0.5 + (0.25 / 4 - 0.05)));
        // And a change of curve two of the switch-off block's four commands.
        QCOMPARE(session.estimate(threeCurves, 0.0, QStringLiteral("a")),
                 1.25 + 33 * 0.5 + 2 * (0.25 / 2));
        // Another link keeps the guesses.
        QCOMPARE(session.estimate(plan, 0.0, QStringLiteral("b")), guessed);

        // A settled family: its points, and its changes of curve, replace those figures only.
        session.begin(threeCurves, QStringLiteral("a"));
        session.timed(timings(1.5, 0.5, 0.3, 33, 0.2, 0.4, 2));
        session.end();
        QCOMPARE(session.estimate(threeCurves, 0.2, QStringLiteral("a")),
                 2.0 + 33 * (0.2 + 0.3) + 2 * 0.4);
        QCOMPARE(session.estimate(plan, 0.0, QStringLiteral("a")), 2.0 + 11 * 0.5);

        // A failed sweep reports no timings and teaches nothing.
        session.begin(plan, QStringLiteral("a"));
        session.failed();
        QVERIFY(!session.end());
        QCOMPARE(session.estimate(plan, 0.0, QStringLiteral("a")), 2.0 + 11 * 0.5);
    }

    // The estimate made from one sweep against what the engine timed of the next, the same
    // settings on the same link: within 10 %. The engine's own figures, not the test's clock.
    // A busy machine can still stretch one sweep's many short waits more than another's, so a
    // miss is tried again with the next pair, up to three; an estimate that leaves out or
    // mistakes a part of the sweep misses every time.
    void theEstimateMatchesTheNextSweep_data()
    {
        QTest::addColumn<IVSettings>("settings");
        IVSettings s;
        s.IV = steps(0, 1, 0.05);
        s.SYSTEM.limiti = 0.1; // as the window sends it: the switch-on block's eighth command
        QTest::newRow("one-shot") << s;
        IVSettings settled = s;
        settled.IV.settle_time = 0.05;
        QTest::newRow("settled") << settled;
        IVSettings curves = s;
        curves.IV = family(0, 0.5, 0.05, 4);
        QTest::newRow("family of four curves") << curves;
    }
    void theEstimateMatchesTheNextSweep()
    {
        QFETCH(IVSettings, settings);
        START_SIM(h, "tcp");
        Q410 model;
        model.setAddress(h.address);
        IVMeasurement engine;
        IVSession session;
        const IVPlan plan = planSweep(settings.IV);
        const double settle = settings.IV.settle_time;
        QVERIFY(sweepOnce(engine, settings, model, session).reported);
        QStringList tries;
        bool within = false;
        for (int attempt = 0; attempt < 3 && !within; ++attempt) {
            const double estimate = session.estimate(plan, settle, model.address);
            const Timed next = sweepOnce(engine, settings, model, session);
            QVERIFY(next.reported);
            QCOMPARE(next.timings.pointCount, plan.totalPoints());
            QCOMPARE(next.timings.changeCount, int(plan.secondary.size()) - 1);
            const double real = next.timings.total;
            tries << QStringLiteral("estimate %1 s, sweep %2 s").arg(estimate).arg(real);
            within = std::fabs(estimate - real) <= 0.1 * real;
        }
        QVERIFY2(within, qPrintable(tries.join(QStringLiteral("; "))));
    }

    void theProgressLineIsCompactAndCountsWhatIsLeft()
    {
        IVSession session;
        const IVPlan plan = planSweep(family(0, 1, 0.25, 3)); // 3 curves of 5 points
        // The link's costs from an earlier sweep there: a change of curve 0.4 s, the switch-off
        // block 0.5 s.
        session.begin(plan, QStringLiteral("x"));
        session.timed(timings(1.0, 0.5, 0.3, 15, 0.0, 0.4, 2));
        session.end();

        session.begin(plan, QStringLiteral("x"));
        IVProgress p;
        p.points = 15;
        p.curves = 3;
        p.point = 4;
        p.curve = 0;
        p.name = QStringLiteral("V2 = 0.00 V");
        p.measuring = 4 * 0.5; // this sweep's own pace: 0.5 s a point
        // 11 points at 0.5 s, two changes of curve and the switch-off block: 6.8 s.
        QCOMPARE(session.progress(p),
                 QStringLiteral("Sweeping 4/15, curve 1/3 (V2 = 0.00 V), about 6.8 s left"));
        p.point = 12;
        p.curve = 2;
        p.name = QStringLiteral("V2 = 1.00 V");
        p.measuring = 12 * 0.5;
        QCOMPARE(session.progress(p),
                 QStringLiteral("Sweeping 12/15, curve 3/3 (V2 = 1.00 V), about 2.0 s left"));
        // A single sweep says no curve; the last point says no time.
        p.curves = 1;
        p.curve = 0;
        p.name.clear();
        p.point = 15;
        QCOMPARE(session.progress(p), QStringLiteral("Sweeping 15/15"));
    }

    // A line that holds `room` characters: the first form that fits, the least important part
    // dropped first; the shortest when none does.
    void aNarrowLineDropsTheLeastImportantFirst_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("text");
        QTest::newRow("all of it")
            << 56 << "Sweeping 4/15, curve 1/3 (V2 = 0.00 V), about 6.8 s left";
        QTest::newRow("no about") << 55 << "Sweeping 4/15, curve 1/3 (V2 = 0.00 V), 6.8 s left";
        QTest::newRow("no name") << 49 << "Sweeping 4/15, curve 1/3, 6.8 s left";
        QTest::newRow("no curve") << 35 << "Sweeping 4/15, 6.8 s left";
        QTest::newRow("no word") << 24 << "4/15, 6.8 s left";
        QTest::newRow("a percentage") << 15 << "26%, 6.8 s left";
        QTest::newRow("nothing fits") << 5 << "26%, 6.8 s left";
    }
    void aNarrowLineDropsTheLeastImportantFirst()
    {
        QFETCH(int, room);
        QFETCH(QString, text);
        IVSession session;
        const IVPlan plan = planSweep(family(0, 1, 0.25, 3));
        session.begin(plan, QStringLiteral("x"));
        session.timed(timings(1.0, 0.5, 0.3, 15, 0.0, 0.4, 2));
        session.end();
        session.begin(plan, QStringLiteral("x"));
        IVProgress p;
        p.points = 15;
        p.curves = 3;
        p.point = 4;
        p.name = QStringLiteral("V2 = 0.00 V");
        p.measuring = 4 * 0.5;
        QCOMPARE(session.progress(p, [room](const QString& t) { return t.size() <= room; }), text);
    }

    void endMessages()
    {
        IVSession session;
        const IVPlan plan = planSweep(steps(0, 1, 0.1));
        IVProgress p;
        p.points = 11;
        p.point = 4;
        p.measuring = 0.4;
        session.begin(plan, QString());
        QCOMPARE(session.progress(p).left(20), "Sweeping 4/11, about");
        session.stopAsked();
        QCOMPARE(*session.end(), "Sweep cancelled: kept 4 of 11 points");
        // A narrow line takes the first shorter form that fits, the count kept longest.
        const auto narrower = [](int most) {
            return [most](const QString& text) { return text.size() <= most; };
        };
        session.begin(plan, QString());
        session.progress(p);
        session.stopAsked();
        QCOMPARE(*session.end(narrower(24)), "Cancelled: 4/11");
        session.begin(plan, QString());
        session.progress(p);
        session.stopAsked();
        QCOMPARE(*session.end(narrower(2)), "Cancelled");
        p.point = 11;
        session.begin(plan, QString());
        session.progress(p);
        QCOMPARE(*session.end(narrower(18)), "Done: 11 points");
        p.point = 4;
        // A failure's own message stays on the line.
        session.begin(plan, QString());
        session.progress(p);
        session.failed();
        QVERIFY(!session.end());
    }
};

QTEST_GUILESS_MAIN(TestIVSession)
#include "tst_ivsession.moc"

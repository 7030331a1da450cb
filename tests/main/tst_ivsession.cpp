// The sweeps' bookkeeping: durations as the lines show them, the plan's estimate learning the
// time per point of each link, and the closing message of a sweep.
#include "main/IVSession.h"

#include <QtTest>

class TestIVSession : public QObject
{
    Q_OBJECT

    static IVPlan stepPlan(double end)
    {
        IVSweepSettings s;
        s.v_start = 0.0;
        s.v_end = end;
        s.v_inc = 0.1;
        return planSweep(s);
    }

private slots:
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

    void theEstimateLearnsEachLinksPointTime()
    {
        IVSession session;
        const IVPlan plan = stepPlan(1.0); // 11 points
        QCOMPARE(plan.totalPoints(), 11);
        // A guess before any sweep: 11 x 0.1 s and the blocks.
        QCOMPARE(session.planText(plan, 0.0, QStringLiteral("a")), "11 points, about 1.8 s");
        session.begin(plan, 0.0);
        IVProgress p;
        p.point = 11;
        p.points = 11;
        p.measuring = 11 * 0.5;
        session.progress(p);
        QVERIFY(session.end(QStringLiteral("a"))->startsWith("Sweep done: 11 points in "));
        QCOMPARE(session.planText(plan, 0.0, QStringLiteral("a")), "11 points, about 6.2 s");
        // Another link keeps the guess.
        QCOMPARE(session.planText(plan, 0.0, QStringLiteral("b")), "11 points, about 1.8 s");
    }

    void endMessages()
    {
        IVSession session;
        const IVPlan plan = stepPlan(1.0);
        IVProgress p;
        p.points = 11;
        p.point = 4;
        session.begin(plan, 0.0);
        QCOMPARE(session.progress(p).left(27), "Sweeping: point 4 of 11, ab");
        session.stopAsked();
        QCOMPARE(*session.end(QString()), "Sweep cancelled: kept 4 of 11 points");
        // A failure's own message stays on the line.
        session.begin(plan, 0.0);
        session.progress(p);
        session.failed();
        QVERIFY(!session.end(QString()));
    }
};

QTEST_GUILESS_MAIN(TestIVSession)
#include "tst_ivsession.moc"

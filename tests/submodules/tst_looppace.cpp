// The acquisition loop's pace against the simulated Q410: passes start at most at the rate asked
// for, without a burst after a slow pass, and a long wait gives way at once to a hand-over, a
// close and an end.
//
// Timing is checked one way only: a wait may always run long on a busy machine, so the checks
// are that passes never start closer together than the pace allows, and that what must end a
// wait happens long before the wait itself would have ended (a bound that only catches a hang).
#include "LoopFixture.h"
#include "LoopHook.h"
#include "SimFixture.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"

#include <QTest>
#include <atomic>
#include <mutex>

namespace
{

using namespace std::chrono_literals;

constexpr int kHangBoundMs = 120000;
// A pace whose wait no test outlasts: what ends a wait early is seen long before it would end.
constexpr double kLongWaitRate = 0.02; // 50 s between passes
// Well inside the long wait: a woken loop acts within this, or it hangs.
constexpr int kWokenBoundMs = 20000;

velmorsim::Fault slowReply(int delayMs, int count)
{
    velmorsim::Fault f;
    f.kind = velmorsim::Fault::Kind::Slow;
    f.delayMs = delayMs;
    f.count = count;
    return f;
}

struct Recorder {
    mutable std::mutex mutex;
    QVector<double> starts; // each pass's monotonic stamp, from its plot buffers
    QList<LoopEnd> ends;
    LoopHook<int> onPlot; // inside the pass that emitted its n-th plotsignal (1-based)

    int passes() const
    {
        std::lock_guard<std::mutex> l(mutex);
        return starts.size();
    }
    QVector<double> stamps() const
    {
        std::lock_guard<std::mutex> l(mutex);
        return starts;
    }
    int endCount() const
    {
        std::lock_guard<std::mutex> l(mutex);
        return ends.size();
    }

    void attach(UpdateDisplays& loop, Q410&)
    {
        UpdateSignals* s = loop.signals_.get();
        QObject::connect(
            s, &UpdateSignals::plotsignal, s,
            [this](const PlotBuffers& p) {
                int n = 0;
                {
                    std::lock_guard<std::mutex> l(mutex);
                    starts << p.value(plotkeys::kTime).last();
                    n = starts.size();
                }
                onPlot(n);
            },
            Qt::DirectConnection);
        QObject::connect(
            s, &UpdateSignals::ended, s,
            [this](const LoopEnd& e) {
                std::lock_guard<std::mutex> l(mutex);
                ends << e;
            },
            Qt::DirectConnection);
    }
};

struct Loop : LoopFixture<Recorder> {
    explicit Loop(const QString& address) : LoopFixture(address, kHangBoundMs) {}
};

// The shortest time between two consecutive pass starts, in seconds.
double shortestGap(const QVector<double>& starts)
{
    double shortest = 1e9;
    for (int k = 1; k < starts.size(); ++k)
        shortest = std::min(shortest, starts.at(k) - starts.at(k - 1));
    return shortest;
}

} // namespace

class TestLoopPace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerRecordTypes(); }

    void passesStartAtMostAtTheRate_data();
    void passesStartAtMostAtTheRate();
    void slowPassesAreNotMadeUpInABurst();
    void aLongWaitGivesWayAtOnce_data();
    void aLongWaitGivesWayAtOnce();
    void aNewRateTakesEffectAtTheNextPass();
};

void TestLoopPace::passesStartAtMostAtTheRate_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<double>("rate");
    QTest::newRow("tcp 20/s") << "tcp" << 20.0;
    QTest::newRow("tcp 5/s") << "tcp" << 5.0;
    QTest::newRow("pty 10/s") << "pty" << 10.0;
}

void TestLoopPace::passesStartAtMostAtTheRate()
{
    QFETCH(QString, transport);
    QFETCH(double, rate);
    START_SIM(h, transport);
    Loop f(h.address);
    f.model.smu1.status = true;
    f.model.vsense1.status = true;
    f.loop.setRate(rate);
    QCOMPARE(f.loop.rate(), rate);
    f.start();
    // A window of about a second and a half, counted between two pass starts.
    const int window = int(rate * 1.5);
    QTRY_VERIFY_WITH_TIMEOUT(f.recorder.passes() > window, kHangBoundMs);
    f.loop.setOff();
    QVERIFY(f.drained());

    const QVector<double> starts = f.recorder.stamps();
    const double period = 1.0 / rate;
    // A pass's stamp is taken just after its scheduled start; a late stamp shortens the gap that
    // follows by as much, hence the margin.
    QVERIFY2(shortestGap(starts) >= 0.8 * period, qPrintable(QString::number(shortestGap(starts))));
    // Over the whole window: never more passes than the pace allows.
    const double span = starts.at(window) - starts.at(0);
    QVERIFY2(span >= 0.95 * window * period, qPrintable(QString::number(span)));
}

void TestLoopPace::slowPassesAreNotMadeUpInABurst()
{
    START_SIM(h, "tcp");
    // Three passes take far longer than the 100 ms period; the ones after them keep the pace.
    h.sim->setFault(QStringLiteral("vsense1 measure"), slowReply(400, 3));
    Loop f(h.address);
    f.model.vsense1.status = true;
    f.loop.setRate(10.0);
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        if (n == 10)
            f.loop.setOff();
    });
    f.start();
    QVERIFY(f.drained());

    const QVector<double> starts = f.recorder.stamps();
    QCOMPARE(starts.size(), 10);
    // The slow passes each overran their period...
    QVERIFY(starts.at(3) - starts.at(0) >= 3 * 0.4);
    // ...and what follows them is never closer together than the pace: no catching up.
    QVERIFY2(shortestGap(starts) >= 0.08, qPrintable(QString::number(shortestGap(starts))));
}

void TestLoopPace::aLongWaitGivesWayAtOnce_data()
{
    // What ends the wait, and the commands it leaves after the first pass.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("after");
    const QStringList close{"set shutter False", "smu1 set enabled False", "smu2 set enabled False",
                            "vsense1 set enabled False", "vsense2 set enabled False"};
    QTest::newRow("hand-over") << "setPause" << QStringList{"set shutter True"};
    QTest::newRow("operation on the loop") << "performOnLoop" << QStringList{"set shutter True"};
    QTest::newRow("last channel off") << "off" << QStringList{"smu1 set enabled False"};
    QTest::newRow("disconnect") << "close" << close;
    QTest::newRow("end") << "setOff" << QStringList{};
}

void TestLoopPace::aLongWaitGivesWayAtOnce()
{
    QFETCH(QString, what);
    QFETCH(QStringList, after);
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.smu1.status = true;
    f.loop.setRate(kLongWaitRate);
    f.start();
    QTRY_COMPARE_WITH_TIMEOUT(f.recorder.passes(), 1, kHangBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(h.sim->commandLog().size(), 2, kHangBoundMs);

    // Now inside the wait of the first pass.
    std::atomic<bool> ran{false};
    if (what == QLatin1String("setPause")) {
        QCOMPARE(f.loop.setPause([&] {
            f.model.shutterToggle(true);
            ran = true;
        }),
                 UpdateDisplays::HandOver::Taken);
    } else if (what == QLatin1String("performOnLoop")) {
        QVERIFY(f.loop.performOnLoop([&] {
            f.model.shutterToggle(true);
            ran = true;
        }));
    } else if (what == QLatin1String("off")) {
        ChannelSettings off;
        off.device = QStringLiteral("smu1");
        f.loop.setPause([&f, &ran, off] {
            f.model.smuToggle(off);
            ran = true;
        });
    } else if (what == QLatin1String("close")) {
        QVERIFY(f.loop.beginClose(QStringLiteral("disconnect")));
    } else {
        f.loop.setOff();
    }

    if (what == QLatin1String("setPause") || what == QLatin1String("performOnLoop")) {
        // Run long before the wait would end, and the loop goes on waiting: no extra pass.
        QTRY_VERIFY_WITH_TIMEOUT(ran, kWokenBoundMs);
        QVERIFY(f.loop.on);
        f.loop.setOff();
    }
    // The run is over long before the wait would have ended.
    QVERIFY(f.pool.waitForDone(kWokenBoundMs));
    if (what == QLatin1String("off"))
        QVERIFY(ran);
    QCOMPARE(f.recorder.endCount(), what == QLatin1String("close") ? 1 : 0);
    const QStringList log = h.sim->commandLog();
    QCOMPARE(log.mid(0, 2), (QStringList{"smu1 get error", "smu1 measure"}));
    QCOMPARE(log.mid(2), after);
    // A channel switched off: the pass that ends the run follows at once, measuring nothing.
    QCOMPARE(f.recorder.passes(), 1);
}

void TestLoopPace::aNewRateTakesEffectAtTheNextPass()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.vsense2.status = true;
    // As fast as the instrument answers, then a long wait from the fifth pass on.
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        if (n == 5)
            f.loop.setRate(kLongWaitRate);
    });
    f.start();
    QTRY_COMPARE_WITH_TIMEOUT(f.recorder.passes(), 5, kHangBoundMs);
    // Time for many passes at full rate; none comes.
    QTest::qWait(500);
    f.loop.setOff();
    QVERIFY(f.pool.waitForDone(kWokenBoundMs));
    QCOMPARE(f.recorder.passes(), 5);
    // And back to full rate for the run started next.
    f.loop.setRate(0.0);
    QCOMPARE(f.loop.rate(), 0.0);
    const auto nextHook = f.recorder.onPlot.set([&](int n) {
        if (n == 25)
            f.loop.setOff();
    });
    f.start();
    QVERIFY(f.drained());
    QCOMPARE(f.recorder.passes(), 25);
}

QTEST_GUILESS_MAIN(TestLoopPace)
#include "tst_looppace.moc"

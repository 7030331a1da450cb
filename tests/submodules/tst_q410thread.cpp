// The live acquisition loop against the simulated Q410: what one pass sends and reports, the
// rolling buffers, hand-overs, and how the loop ends.
//
// The loop's signals are recorded by direct connections on the loop's thread (under a lock)
// and read after the pool has drained; a stopping condition is set from inside a pass.
#include "LoopFixture.h"
#include "LoopHook.h"
#include "SimFixture.h"
#include "quorvian/Errors.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"

#include "quorvian/Connection.h"

#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// Upper bound in milliseconds (two minutes) for every wait on the loop, passed to the fixture and
// to each QTRY wait, so a hung loop fails the test instead of blocking it forever.
constexpr int kHangBoundMs = 120000;

// Builds a Reply fault that makes the simulator answer a command with the given bytes. Only
// buffersKeepTheLatest300 passes a count, 1, and its later readings must differ from the canned
// 9.0; the other callers leave the default.
velmorsim::Fault replyWith(const QByteArray& bytes, int count = -1)
{
    velmorsim::Fault f;
    f.kind = velmorsim::Fault::Kind::Reply;
    f.bytes = bytes;
    f.count = count;
    return f;
}

// What the loop emitted.
struct Events {
    // Each update as channel name and reading, in emission order;
    // passesAreStampedAndTheStampsTravelTogether indexes them by pass, two per pass.
    QList<QPair<QString, Reading>> updates;
    QStringList errors;
    QList<LiveRow> rows;
    QList<PlotBuffers> plots;
    QList<LoopEnd> ends; // `ended`: one per close
    // Counts commerror emissions, which carry no payload.
    int commerror = 0;
};

// Records on the loop's thread; read with events().
struct Recorder : Events {
    // Guards the Events base: the handlers append on the loop's thread while the test thread
    // reads.
    mutable std::mutex mutex;
    // Copies only the Events base of this recorder under the lock, so the caller gets a consistent
    // snapshot without the mutex or the hooks.
    Events events() const
    {
        std::lock_guard<std::mutex> l(mutex);
        return *this;
    }
    // Called inside the pass that emitted its n-th plotsignal (1-based).
    LoopHook<int> onPlot;
    // Called after each update is recorded, with its channel name; twoStartsNeverOverlap and
    // passCutShortByStopEmitsNoRow act from it mid-pass.
    LoopHook<const QString&> onUpdate;

    // Connects every UpdateSignals signal to a recording lambda; the signals object itself is the
    // context, so the connections last as long as it does.
    void attach(UpdateDisplays& loop, Q410&)
    {
        UpdateSignals* s = loop.signals_.get();
        // Direct connections run each handler inside the emitting pass, so a hook's setOff or
        // beginClose takes effect in that very pass. onePassWithOnlySmu1On relies on this to stop
        // after exactly one pass.
        const auto direct = Qt::DirectConnection;
        QObject::connect(
            s, &UpdateSignals::update, s,
            [this](const QString& c, const Reading& v) {
                {
                    std::lock_guard<std::mutex> l(mutex);
                    updates.append({c, v});
                }
                // Called after the lock is released: a hook that calls events() would otherwise
                // deadlock on the non-recursive mutex, and one that sleeps would hold it.
                onUpdate(c);
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::error, s,
            [this](const QString& c) {
                std::lock_guard<std::mutex> l(mutex);
                errors << c;
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::savesignal, s,
            [this](const LiveRow& r) {
                std::lock_guard<std::mutex> l(mutex);
                rows << r;
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::plotsignal, s,
            [this](const PlotBuffers& p) {
                // n is the size after this append, so the first plot gives 1, matching the 1-based
                // count onPlot promises.
                int n = 0;
                {
                    std::lock_guard<std::mutex> l(mutex);
                    plots << p;
                    n = plots.size();
                }
                // Outside the lock for the same reason as onUpdate.
                onPlot(n);
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::ended, s,
            [this](const LoopEnd& e) {
                std::lock_guard<std::mutex> l(mutex);
                ends << e;
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::commerror, s,
            [this] {
                std::lock_guard<std::mutex> l(mutex);
                ++commerror;
            },
            direct);
    }
};

// A model, its loop, the loop's pool and a recorder for one instrument; the pool has two
// threads, so a second start can run beside the first.
struct Loop : LoopFixture<Recorder> {
    // Every wait inside the fixture uses the same two-minute bound.
    explicit Loop(const QString& address) : LoopFixture(address, kHangBoundMs)
    {
        // With one thread a second start would only queue behind the first, and
        // twoStartsNeverOverlap could not show that two runs are kept apart.
        pool.setMaxThreadCount(2);
    }
};

// A first-byte bound short enough that a mute instrument fails a pass within the test, for
// the test's duration.
struct ShortFirstByteBound {
    // One second, so a mute instrument fails its pass well inside the test's wait.
    ShortFirstByteBound() { quorvian::setFirstByteTimeout(1s); }
    // Restores the library default even when a QVERIFY returns early, so later tests run with the
    // normal bound.
    ~ShortFirstByteBound() { quorvian::setFirstByteTimeout(quorvian::kFirstByteTimeout); }
};

// The switch-off a disconnect or reset close sends: the shutter, then all four channels, whichever
// of them were on. Tests compare the log after the last measure with it; a sweep's switch-off
// differs (see closeBegunDuringAStalledPassRunsOnce).
const QStringList kCloseCommands{"set shutter False", "smu1 set enabled False",
                                 "smu2 set enabled False", "vsense1 set enabled False",
                                 "vsense2 set enabled False"};

// True only for a QString of the form HH:MM:SS, e.g. "09:05:33"; "9:05:33" fails the pattern, and
// a QTime variant fails the type check even though it would convert.
bool isTime(const QVariant& v)
{
    // Static, so the pattern is compiled once; the anchors reject any extra text around the time.
    static const QRegularExpression re(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    return v.userType() == QMetaType::QString && re.match(v.toString()).hasMatch();
}

} // namespace

class TestQ410Thread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once, before the first test function.
    void initTestCase() { registerRecordTypes(); }

    void onePassWithOnlySmu1On_data();
    void onePassWithOnlySmu1On();
    void complianceReplyReportsAndStillMeasures_data();
    void complianceReplyReportsAndStillMeasures();
    void buffersKeepTheLatest300();
    void passesAreStampedAndTheStampsTravelTogether();
    void handOversRunInOrderAndNoneIsLost();
    void handOverWhileIdleSwitchingTheLastChannelOff();
    void wrongReplyIsACommError_data();
    void wrongReplyIsACommError();
    void failedHandOverEndsTheLoopBeforePolling();
    void closeEndsTheLoopWithOneReport_data();
    void closeEndsTheLoopWithOneReport();
    void passCutShortByStopEmitsNoRow();
    void startAgainRightAfterTheEnd();
    void twoStartsNeverOverlap();
    void resetPlotDataWhileRunning();
    void closeBegunDuringAStalledPassRunsOnce_data();
    void closeBegunDuringAStalledPassRunsOnce();
    void connectionEndOvertakesTheSwitchOffBeforeASweep();
    void switchOnRightAfterTheLastSwitchOffRuns_data();
    void switchOnRightAfterTheLastSwitchOffRuns();
    void performRunsNowOrAtTheNextPassAndSaysSo_data();
    void performRunsNowOrAtTheNextPassAndSaysSo();
    void performStartsPollingTheChannelItSwitchedOn();
    void performTellsItsCallerOfAFailure_data();
    void performTellsItsCallerOfAFailure();
};

// Each row runs the test once over TCP and once over a pseudo-terminal.
void TestQ410Thread::onePassWithOnlySmu1On_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("pty") << "pty";
}

void TestQ410Thread::onePassWithOnlySmu1On()
{
    QFETCH(QString, transport);
    START_SIM(h, transport);
    // smu1's measure answers voltage 1.5 and current 0.00012, which must come back unchanged in
    // the update, the row and the buffers.
    h.sim->setFault(QStringLiteral("smu1 measure"), replyWith("[1.5,0.00012]"));
    Loop f(h.address);
    f.model.smu1.status = true;
    f.loop.setSave(true);
    // Stopping from inside the first pass's plot emission makes that pass the last one.
    const auto plotHook = f.recorder.onPlot.set([&](int) { f.loop.setOff(); });
    f.start();
    QVERIFY(f.drained());

    // Only smu1 is on, so the pass sends its error query and its measure and nothing for the other
    // channels.
    QCOMPARE(h.sim->commandLog(), (QStringList{"smu1 get error", "smu1 measure"}));
    const Events r = f.recorder.events();
    QCOMPARE(r.updates.size(), 1);
    QCOMPARE(r.updates.at(0).first, QStringLiteral("smu1"));
    QCOMPARE(r.updates.at(0).second, (Reading{1.5, 0.00012}));
    QCOMPARE(r.rows.size(), 1);
    const LiveRow row = r.rows.at(0);
    // The time text followed by six readings, smu1's voltage and current first.
    QCOMPARE(row.size(), 7);
    QVERIFY2(isTime(row.at(0)), qPrintable(row.at(0).toString()));
    QCOMPARE(row.mid(1), (QVariantList{1.5, 0.00012, 0, 0, 0, 0}));
    QCOMPARE(row.at(3).userType(), int(QMetaType::Int)); // an off channel gives the integer 0
    QCOMPARE(r.plots.size(), 1);
    const PlotBuffers p = r.plots.at(0);
    // Eight buffers: the six readings plus the monotonic time and the wall clock.
    QCOMPARE(p.keys(), (QStringList{"clock", "smu1i", "smu1v", "smu2i", "smu2v", "time", "vsense1",
                                    "vsense2"}));
    QCOMPARE(p["smu1v"], QVector<double>{1.5});
    QCOMPARE(p["smu1i"], QVector<double>{0.00012});
    // Each off channel still gets a 0.0 entry, so all buffers grow together.
    for (const char* k : {"smu2v", "smu2i", "vsense1", "vsense2"})
        QCOMPARE(p[k], QVector<double>{0.0});
    // A run stopped by setOff sends neither an end report nor a comm error; ended is kept for
    // closes.
    QCOMPARE(r.ends.size() + r.commerror, 0);
    QVERIFY(!f.loop.on);
}

void TestQ410Thread::complianceReplyReportsAndStillMeasures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("compliance");
    // Five bytes including the NUL. Only this form counts as a compliance report; the bare "true"
    // below raises no error.
    QTest::newRow("true and NUL") << QByteArray("true\0", 5) << true;
    QTest::newRow("true alone") << QByteArray("true") << false;
}

void TestQ410Thread::complianceReplyReportsAndStillMeasures()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, compliance);
    START_SIM(h, "tcp");
    h.sim->setFault(QStringLiteral("smu2 get error"), replyWith(reply));
    Loop f(h.address);
    f.model.smu2.status = true;
    const auto plotHook = f.recorder.onPlot.set([&](int) { f.loop.setOff(); });
    f.start();
    QVERIFY(f.drained());
    // With either reply the pass still measures smu2 once, and the reply never counts as a comm
    // error.
    QCOMPARE(f.recorder.events().errors, compliance ? QStringList{"smu2"} : QStringList{});
    QCOMPARE(f.recorder.events().updates.size(), 1);
    QCOMPARE(f.recorder.events().commerror, 0);
}

void TestQ410Thread::buffersKeepTheLatest300()
{
    START_SIM(h, "tcp");
    // Only vsense1's first measure gets 9.0, which marks the oldest buffer entry.
    h.sim->setFault(QStringLiteral("vsense1 measure"), replyWith("[9.0]", 1));
    Loop f(h.address);
    f.model.vsense1.status = true;
    // Stopping at the 301st plot runs one pass past the 300-entry capacity, so the 9.0 must be
    // pushed out.
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        if (n == 301)
            f.loop.setOff();
    });
    f.start();
    QVERIFY(f.drained());

    QCOMPARE(f.recorder.events().plots.size(), 301);
    // A Vsense reading carries its voltage and no current.
    QCOMPARE(f.recorder.events().updates.first(),
             (qMakePair(QStringLiteral("vsense1"), Reading{9.0, std::nullopt})));
    // The 300th plot: the buffer is exactly full and still starts with the first reading.
    const PlotBuffers full = f.recorder.events().plots.at(299);
    QCOMPARE(full["vsense1"].size(), 300);
    QCOMPARE(full["vsense1"].first(), 9.0); // the first reading, still held after 300 passes
    const PlotBuffers last = f.recorder.events().plots.at(300);
    for (const QString& key : last.keys())
        QCOMPARE(last[key].size(), 300);
    QVERIFY(last["vsense1"].first() != 9.0);
    // The buffer rolled by one: entry 0 of the last plot is entry 1 of the full one, and the
    // newest reading went on the end.
    QCOMPARE(last["vsense1"].mid(0, 299), full["vsense1"].mid(1));
    // The buffers after the run equal the last emission, so nothing changed them after the
    // stopping pass.
    QCOMPARE(f.loop.plotdict(), last);
}

void TestQ410Thread::passesAreStampedAndTheStampsTravelTogether()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.smu1.status = true;
    f.model.vsense2.status = true;
    f.loop.setSave(true);
    // smu1 and vsense2 are on, so each pass emits two updates and one row.
    constexpr int kPasses = 12;
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        if (n == kPasses)
            f.loop.setOff();
    });
    // The stamps must fall between these two readings of the monotonic clock taken around the run.
    const double before = monotonicSeconds();
    f.start();
    QVERIFY(f.drained());
    const double after = monotonicSeconds();

    const Events r = f.recorder.events();
    QCOMPARE(r.rows.size(), kPasses);
    const PlotBuffers p = r.plots.last();
    QCOMPARE(p[plotkeys::kTime].size(), kPasses);
    QCOMPARE(p[plotkeys::kClock].size(), kPasses);
    // Starting from the run's start also checks the first stamp against it.
    double previous = before;
    for (int k = 0; k < kPasses; ++k) {
        const LiveRow& row = r.rows.at(k);
        QVERIFY(row.stamp);
        // Monotonic, within the run, and the same stamps in the row and the buffers. (The wall
        // clock may be set back meanwhile: only its agreement is checked.)
        QVERIFY(row.stamp->monotonic >= previous);
        previous = row.stamp->monotonic;
        QCOMPARE(p[plotkeys::kTime].at(k), row.stamp->monotonic);
        // The clock buffer holds the wall clock as milliseconds since the epoch, stored as a
        // double.
        QCOMPARE(p[plotkeys::kClock].at(k), double(row.stamp->clock.toMSecsSinceEpoch()));
        QVERIFY(row.stamp->clock.isValid());
        // The row's time text is its pass's clock, and each reading carries the same stamp.
        QCOMPARE(row.at(0).toString(), row.stamp->clock.toString(QStringLiteral("HH:mm:ss")));
        // Pass k's two updates sit at 2k and 2k+1, and both carry the pass's clock.
        QCOMPARE(r.updates.at(2 * k).second.clock, row.stamp->clock);
        QCOMPARE(r.updates.at(2 * k + 1).second.clock, row.stamp->clock);
    }
    QVERIFY(previous <= after);
    // The stamps roll and are emptied with the readings.
    f.loop.resetPlotData();
    QVERIFY(f.loop.plotdict()[plotkeys::kTime].isEmpty());
    QVERIFY(f.loop.plotdict()[plotkeys::kClock].isEmpty());
}

void TestQ410Thread::handOversRunInOrderAndNoneIsLost()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.vsense1.status = true;
    // Written on the loop's thread and read here, hence atomic.
    std::atomic<int> passes{0};
    const auto plotHook = f.recorder.onPlot.set([&](int n) { passes = n; });
    f.start();
    // The hand-overs are meant to meet a running loop, so wait for its first pass.
    QTRY_VERIFY_WITH_TIMEOUT(passes > 0, kHangBoundMs);

    // Hand-overs arrive while passes and earlier hand-overs run: every third waits for a pass.
    constexpr int kCount = 12;
    for (int k = 0; k < kCount; ++k) {
        // Hand-over k sets smu1's osr to k. The last one also stops the loop, so drained() returns
        // only after all twelve have run.
        f.loop.setPause([&f, k] {
            f.model.changeSetting(
                SettingChange{QStringLiteral("smu1"), QStringLiteral("osr"), double(k)});
            if (k == kCount - 1)
                f.loop.setOff();
        });
        // At k = 2, 5 and 8, wait for a fresh pass before handing over more, so hand-overs arrive
        // both in bursts and between passes. After k = 11 the loop is stopping and no new pass may
        // come, so waiting would only time out.
        if (k % 3 == 2 && k != kCount - 1) {
            const int seen = passes;
            QTRY_VERIFY_WITH_TIMEOUT(passes > seen, kHangBoundMs);
        }
    }
    QVERIFY(f.drained());

    QStringList handed;
    // Only the osr commands are kept. Comparing them with 0 to 11 in order shows none was lost,
    // repeated or reordered.
    for (const QString& c : h.sim->commandLog())
        if (c.startsWith(QLatin1String("smu1 set osr")))
            handed << c;
    QStringList expected;
    for (int k = 0; k < kCount; ++k)
        expected << QStringLiteral("smu1 set osr %1").arg(k);
    QCOMPARE(handed, expected);
    // With every hand-over run, nothing is left waiting.
    QVERIFY(!f.loop.pause);
    QCOMPARE(f.recorder.events().commerror, 0);
}

void TestQ410Thread::handOverWhileIdleSwitchingTheLastChannelOff()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.smu1.status = true;
    f.loop.setSave(true);
    // Only the device is set; the log shows that the default status means off.
    ChannelSettings off;
    off.device = QStringLiteral("smu1");
    // Before start no run is under way, so the hand-over waits for the run that start begins.
    QCOMPARE(f.loop.setPause([&f, off] { f.model.smuToggle(off); }),
             UpdateDisplays::HandOver::Waiting);
    QVERIFY(f.loop.pause); // waits in the slot until the task is started
    f.start();
    QVERIFY(f.drained());

    // The hand-over runs before any polling: no error query or measure follows it.
    QCOMPARE(h.sim->commandLog(), QStringList{"smu1 set enabled False"});
    // The pass that finds every channel off still saves a row, all zeros, but emits no plot and no
    // end report.
    QCOMPARE(f.recorder.events().rows.size(), 1);
    QCOMPARE(f.recorder.events().rows.at(0).mid(1), (QVariantList{0, 0, 0, 0, 0, 0}));
    QCOMPARE(f.recorder.events().plots.size(), 0);
    QCOMPARE(f.recorder.events().ends.size() + f.recorder.events().commerror, 0);
    QVERIFY(!f.loop.on);
    QVERIFY(!f.loop.pause);
    QVERIFY(!f.loop.closing());
    // No run is under way: a close now is the caller's to start.
    QVERIFY(!f.loop.beginClose(QStringLiteral("disconnect")));
}

void TestQ410Thread::wrongReplyIsACommError_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QByteArray>("reply");
    // Each reply has the wrong shape for its channel: a bare number where vsense answers in
    // brackets, a one-element list where an SMU gives two, and plain text.
    QTest::newRow("vsense plain number") << "vsense1" << QByteArray("0.5");
    QTest::newRow("smu array") << "smu1" << QByteArray("[0.5]");
    QTest::newRow("smu text") << "smu2" << QByteArray("busy");
}

void TestQ410Thread::wrongReplyIsACommError()
{
    QFETCH(QString, channel);
    QFETCH(QByteArray, reply);
    START_SIM(h, "tcp");
    h.sim->setFault(channel + QStringLiteral(" measure"), replyWith(reply));
    Loop f(h.address);
    // Three channels are on, so the bad reply can come in the middle of a pass.
    f.model.smu1.status = true;
    f.model.smu2.status = true;
    f.model.vsense1.status = true;
    f.loop.setSave(true);
    f.start();
    QVERIFY(f.drained());
    const Events r = f.recorder.events();
    QCOMPARE(r.commerror, 1);
    // A failing pass emits neither its row nor its plot.
    QCOMPARE(r.rows.size(), 0);
    QCOMPARE(r.plots.size(), 0);
    // The connection ends: one switch-off attempt, which this instrument takes, and one report.
    QCOMPARE(r.ends.size(), 1);
    QCOMPARE(r.ends.at(0).option, QStringLiteral("disconnect"));
    QVERIFY(r.ends.at(0).failure.contains(QStringLiteral("measure")));
    QVERIFY(r.ends.at(0).switchedOff());
    QVERIFY(!f.loop.on);
    const QStringList log = h.sim->commandLog();
    // The log after the failing measure holds exactly the switch-off: nothing more was polled.
    QCOMPARE(log.mid(log.lastIndexOf(channel + QStringLiteral(" measure")) + 1), kCloseCommands);
}

void TestQ410Thread::failedHandOverEndsTheLoopBeforePolling()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.smu1.status = true;
    std::atomic<int> ran{0};
    // Three hand-overs wait before start and run in order: the shutter, then one that throws, then
    // a counter that must never run.
    f.loop.setPause([&f] { f.model.shutterToggle(true); });
    f.loop.setPause([] { throw quorvian::SocketError("connection refused"); });
    f.loop.setPause([&ran] { ++ran; });
    f.start();
    QVERIFY(f.drained());
    const Events r = f.recorder.events();
    QCOMPARE(r.commerror, 1);
    // Nothing polled after it, nothing behind it run: the switch-off follows at once.
    QCOMPARE(h.sim->commandLog(), QStringList{"set shutter True"} + kCloseCommands);
    // The hand-over behind the failure was dropped, not kept for later.
    QCOMPARE(ran.load(), 0);
    QVERIFY(!f.loop.pause);
    QVERIFY(!f.loop.on);
    QCOMPARE(r.ends.size(), 1);
    // The end report carries the exception's message.
    QCOMPARE(r.ends.at(0).failure, QStringLiteral("connection refused"));
    // What comes after the failure is refused: the connection is ending.
    QCOMPARE(f.loop.setPause([&ran] { ++ran; }), UpdateDisplays::HandOver::Refused);
}

void TestQ410Thread::closeEndsTheLoopWithOneReport_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("disconnect") << "disconnect";
    QTest::newRow("reset") << "reset";
}

void TestQ410Thread::closeEndsTheLoopWithOneReport()
{
    QFETCH(QString, option);
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.vsense2.status = true;
    // Set on the loop's thread from the hook.
    std::atomic<bool> taken{false};
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        // True here: a run is under way and does the close itself.
        if (n == 2)
            taken = f.loop.beginClose(option);
    });
    // The controller's side: signals arrive queued on this thread.
    QList<LoopEnd> here;
    QObject context; // goes before `here`, and a report still queued with it
    // The context lives on this thread and the signal comes from the loop's thread, so the report
    // arrives queued and is delivered only when QTRY runs the event loop.
    connect(f.loop.signals_.get(), &UpdateSignals::ended, &context,
            [&](const LoopEnd& e) { here << e; });
    f.start();
    QVERIFY(f.drained());
    QVERIFY(taken);
    const Events r = f.recorder.events();
    QCOMPARE(r.plots.size(), 2);
    QCOMPARE(r.ends.size(), 1);
    QCOMPARE(r.ends.at(0).option, option);
    QVERIFY(!r.ends.at(0).failed());
    QVERIFY(r.ends.at(0).switchedOff());
    QVERIFY(!f.loop.on);
    // The reset flag is set only by a reset close.
    QCOMPARE(option == QLatin1String("reset"), f.loop.reset.load());
    // Exactly one queued report reaches the controller's side.
    QTRY_COMPARE_WITH_TIMEOUT(here.size(), 1, kHangBoundMs);
    const QStringList log = h.sim->commandLog();
    QCOMPARE(log.mid(log.lastIndexOf(QStringLiteral("vsense2 measure")) + 1), kCloseCommands);
    // One close per connection: a second one is already reported, and sends nothing.
    QVERIFY(f.loop.beginClose(QStringLiteral("disconnect")));
    // The log is unchanged: the second close sent nothing.
    QCOMPARE(h.sim->commandLog(), log);
}

void TestQ410Thread::passCutShortByStopEmitsNoRow()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.smu1.status = true;
    f.model.vsense1.status = true;
    f.loop.setSave(true);
    std::atomic<int> smu1Readings{0};
    // The close begins at smu1's second update, in the middle of the second pass. The rest of that
    // pass is skipped, which leaves the buffers at 2, 1 and 1 entries and no second row.
    const auto updateHook = f.recorder.onUpdate.set([&](const QString& c) {
        if (c == QLatin1String("smu1") && ++smu1Readings == 2)
            f.loop.beginClose(QStringLiteral("disconnect"));
    });
    f.start();
    QVERIFY(f.drained());
    QCOMPARE(f.recorder.events().rows.size(), 1); // only the complete first pass
    QCOMPARE(f.recorder.events().rows.at(0).size(), 7);
    QCOMPARE(f.recorder.events().ends.size(), 1);
    const PlotBuffers p = f.loop.plotdict();
    QCOMPARE(p["smu1v"].size(), 2);
    QCOMPARE(p["smu2v"].size(), 1); // skipped once the stop was seen
    QCOMPARE(p["vsense1"].size(), 1);
}

void TestQ410Thread::startAgainRightAfterTheEnd()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.vsense1.status = true;
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        if (n == 1)
            f.model.vsense1.status = false; // the next pass finds every channel off
    });
    f.start();
    // The first run ends by itself once its second pass finds vsense1 off.
    QTRY_VERIFY_WITH_TIMEOUT(!f.loop.on, kHangBoundMs);
    // As the controller does when a channel is switched on the moment `on` reads false,
    // possibly while the previous run is still finishing.
    ChannelSettings on;
    on.device = QStringLiteral("vsense1");
    on.status = true;
    // Waiting: the loop is not on, so the switch-on runs only in the next run.
    QCOMPARE(f.loop.setPause([&f, on] { f.model.vsenseToggle(on); }),
             UpdateDisplays::HandOver::Waiting);
    // The first run emitted one plot, so the third is the second run's second pass.
    const auto secondPlotHook = f.recorder.onPlot.set([&](int n) {
        if (n == 3)
            f.loop.beginClose(QStringLiteral("disconnect"));
    });
    f.start();
    QVERIFY(f.drained());
    // One plot from the first run and two from the second.
    QCOMPARE(f.recorder.events().plots.size(), 3);
    // Only the close reports an end; the first run, which found everything off, reported none.
    QCOMPARE(f.recorder.events().ends.size(), 1);
}

void TestQ410Thread::twoStartsNeverOverlap()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.vsense1.status = true;
    // inside counts updates under way at once, and most keeps the highest value seen; any overlap
    // of the two runs would make it 2.
    std::atomic<int> inside{0}, most{0}, passes{0};
    const auto updateHook = f.recorder.onUpdate.set([&](const QString&) {
        most = std::max(most.load(), ++inside);
        std::this_thread::sleep_for(2ms); // widens the window an overlap would show in
        --inside;
        if (++passes == 20)
            f.loop.setOff();
    });
    // The same runnable is started twice on the two-thread pool, so both starts can be picked up
    // at once. Only one of them may poll.
    f.loop.setOn();
    f.pool.start(&f.loop);
    f.pool.start(&f.loop);
    QVERIFY(f.drained());
    QCOMPARE(most.load(), 1);
    QVERIFY(passes >= 20);
}

void TestQ410Thread::resetPlotDataWhileRunning()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.vsense1.status = true;
    f.model.vsense2.status = true;
    std::atomic<int> passes{0};
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        passes = n;
        if (n == 40)
            f.loop.setOff();
    });
    f.start();
    // Resets race with the loop's appends. After each reset, no buffer may have grown past its
    // capacity.
    while (f.loop.on) {
        f.loop.resetPlotData();
        for (const QVector<double>& b : f.loop.plotdict())
            QVERIFY(b.size() <= UpdateDisplays::kBufferLength);
    }
    QVERIFY(f.drained());
    // Once the loop has drained, a reset leaves every buffer empty.
    f.loop.resetPlotData();
    for (const QVector<double>& b : f.loop.plotdict())
        QVERIFY(b.isEmpty());
}

void TestQ410Thread::closeBegunDuringAStalledPassRunsOnce_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("mute");       // the stalled pass fails (else it answers late)
    QTest::addColumn<bool>("closeFails"); // the instrument is gone when the switch-off comes
    QTest::newRow("late reply, disconnect") << "tcp"
                                            << "disconnect" << false << false;
    QTest::newRow("late reply, reset, serial") << "pty"
                                               << "reset" << false << false;
    QTest::newRow("sweep") << "tcp"
                           << "sweep" << false << false;
    QTest::newRow("mute, disconnect") << "tcp"
                                      << "disconnect" << true << false;
    QTest::newRow("mute, disconnect, serial") << "pty"
                                              << "disconnect" << true << false;
    QTest::newRow("mute, reset") << "tcp"
                                 << "reset" << true << false;
    QTest::newRow("mute, sweep: the connection ends") << "tcp"
                                                      << "sweep" << true << false;
    QTest::newRow("mute, and the switch-off fails too") << "tcp"
                                                        << "disconnect" << true << true;
}

void TestQ410Thread::closeBegunDuringAStalledPassRunsOnce()
{
    QFETCH(QString, transport);
    QFETCH(QString, option);
    QFETCH(bool, mute);
    QFETCH(bool, closeFails);
    START_SIM(h, transport);
    // For this test's rows a mute instrument fails its pass after one second.
    const ShortFirstByteBound bound;
    // Mute or slow for one measurement, then answering again.
    velmorsim::Fault stall;
    // For one measurement: Slow answers after 400 ms, and NoAnswer stays silent until the
    // one-second first-byte bound fails the pass.
    stall.kind = mute ? velmorsim::Fault::Kind::NoAnswer : velmorsim::Fault::Kind::Slow;
    stall.delayMs = 400;
    stall.count = 1;
    h.sim->setFault(QStringLiteral("smu1 measure"), stall);
    Loop f(h.address);
    f.model.smu1.status = true;
    f.model.vsense1.status = true;
    f.start();

    // The pass now waits on the instrument when the close is begun, with a switch-on waiting.
    COMPARE_LOG(h, (QStringList{"smu1 get error", "smu1 measure"}));
    ChannelSettings on;
    on.device = QStringLiteral("vsense2");
    on.status = true;
    // Taken: the stalled run is still under way, so that run takes the switch-on.
    QCOMPARE(f.loop.setPause([&f, on] { f.model.vsenseToggle(on); }),
             UpdateDisplays::HandOver::Taken);
    // The instrument is gone when the switch-off comes, so the close cannot reach it.
    if (closeFails)
        h.sim->setRefuseConnections(true);
    // True: the run under way carries out the close.
    QVERIFY(f.loop.beginClose(option));
    // Once a close has begun, every further hand-over is refused.
    QCOMPARE(f.loop.setPause([&f, on] { f.model.vsenseToggle(on); }),
             UpdateDisplays::HandOver::Refused);
    QVERIFY(f.drained());

    const Events r = f.recorder.events();
    // Only the mute instrument gives a comm error; a late answer is not one.
    QCOMPARE(r.commerror, mute ? 1 : 0);
    QCOMPARE(r.ends.size(), 1);
    const LoopEnd end = r.ends.at(0);
    // A failed link ends the connection even when only a sweep's switch-off was asked.
    QCOMPARE(end.option,
             mute && option == QLatin1String("sweep") ? QStringLiteral("disconnect") : option);
    QCOMPARE(end.failed(), mute);
    // The switch-off is reported done except when the instrument refused the connection.
    QCOMPARE(end.switchedOff(), !closeFails);
    QVERIFY(!f.loop.on);
    QVERIFY(!f.loop.pause);
    if (closeFails) {
        // With the connection refused, nothing reaches the instrument after the stalled measure.
        QCOMPARE(h.sim->commandLog(), (QStringList{"smu1 get error", "smu1 measure"}));
        return;
    }
    // The pass under way polls nothing more; exactly one switch-off; the waiting switch-on
    // never runs.
    const QStringList off = end.option == QLatin1String("sweep")
                                ? QStringList{"smu1 set enabled False", "vsense1 set enabled False"}
                                : kCloseCommands;
    COMPARE_LOG(h, QStringList({"smu1 get error", "smu1 measure"}) + off);
    // vsense2 stays off in the model because its waiting switch-on never ran.
    QVERIFY(!f.model.smu1.status);
    QVERIFY(!f.model.vsense2.status);
    if (end.option == QLatin1String("sweep")) {
        // The connection goes on: the loop takes hand-overs again.
        QCOMPARE(f.loop.setPause([] {}), UpdateDisplays::HandOver::Waiting);
        QVERIFY(!f.loop.closing());
    }
}

void TestQ410Thread::connectionEndOvertakesTheSwitchOffBeforeASweep()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.smu2.status = true;
    QVERIFY(!f.loop.beginClose(QStringLiteral("sweep")));     // idle: the caller starts it
    QVERIFY(f.loop.beginClose(QStringLiteral("disconnect"))); // before the run took the first
    f.start();
    QVERIFY(f.drained());
    // The log holds only the full switch-off: the run took the disconnect before polling smu2
    // once. The earlier sweep left no trace, and the single report names disconnect.
    QCOMPARE(h.sim->commandLog(), kCloseCommands);
    QCOMPARE(f.recorder.events().ends.size(), 1);
    QCOMPARE(f.recorder.events().ends.at(0).option, QStringLiteral("disconnect"));
}

void TestQ410Thread::switchOnRightAfterTheLastSwitchOffRuns_data()
{
    QTest::addColumn<bool>("duringTheLastPass");
    // Handed over while the pass that switches the last channel off still runs: that run
    // must take it.
    QTest::newRow("during the last pass") << true;
    // Handed over once the loop has ended: refused, so the caller starts the loop again.
    QTest::newRow("after the end") << false;
}

void TestQ410Thread::switchOnRightAfterTheLastSwitchOffRuns()
{
    QFETCH(bool, duringTheLastPass);
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.model.smu1.status = true;
    std::atomic<int> passes{0};
    const auto plotHook = f.recorder.onPlot.set([&](int n) { passes = n; });
    f.start();
    QTRY_VERIFY_WITH_TIMEOUT(passes > 0, kHangBoundMs);

    ChannelSettings off;
    off.device = QStringLiteral("smu1");
    ChannelSettings on = off;
    on.status = true;
    on.voltage = 1.5;
    // Copies `on`, so the switch-on asks for 1.5 V whenever it runs.
    const auto switchOn = [&f, on] { f.model.smuToggle(on); };
    // A slow switch-off: it ends only once the switch-on has been handed over, so the two
    // meet in the pass that finds every channel off.
    std::promise<void> handedOver;
    // Shared, so the hand-over can hold a copy and wait on it while the promise stays here.
    std::shared_future<void> handed = handedOver.get_future().share();
    // The switch-off. In the during-the-last-pass row it blocks until the switch-on is handed
    // over, which is still within the pass that will find every channel off.
    f.loop.setPause([&f, off, handed, duringTheLastPass] {
        f.model.smuToggle(off);
        if (duringTheLastPass)
            handed.wait();
    });
    if (duringTheLastPass) {
        // The switch-off has reached the instrument, so its hand-over is running and blocked.
        QTRY_VERIFY_WITH_TIMEOUT(h.sim->commandLog().contains("smu1 set enabled False"),
                                 kHangBoundMs);
        // Taken: the run is still on, and that run must execute the switch-on.
        QCOMPARE(f.loop.setPause(switchOn), UpdateDisplays::HandOver::Taken);
        // Releases the blocked switch-off.
        handedOver.set_value();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!f.loop.on, kHangBoundMs);
        // Waiting: nothing runs it until the next start.
        QCOMPARE(f.loop.setPause(switchOn), UpdateDisplays::HandOver::Waiting);
        // The switch-on is only waiting, so the instrument's smu1 is still disabled.
        QCOMPARE(h.sim->settings().smu[0].enabled, false);
        f.start();
    }

    // The channel ends on and polling goes on.
    const int before = passes;
    QTRY_VERIFY_WITH_TIMEOUT(passes >= before + 3, kHangBoundMs);
    QVERIFY(f.loop.on);
    QVERIFY(f.model.smu1.status);
    const velmorsim::Settings settings = h.sim->settings();
    QCOMPARE(settings.smu[0].enabled, true);
    QCOMPARE(settings.smu[0].voltage, 1.5);
    QVERIFY(f.loop.beginClose(QStringLiteral("disconnect")));
    QVERIFY(f.drained());
    const QStringList log = h.sim->commandLog();
    // The switch-on follows the switch-off, and a measure follows the switch-on: smu1 is polled
    // again.
    const int switchedOn = log.indexOf("smu1 set enabled True");
    QVERIFY(switchedOn > log.indexOf("smu1 set enabled False"));
    QVERIFY(log.indexOf("smu1 measure", switchedOn) > switchedOn);
    QCOMPARE(f.recorder.events().commerror, 0);
    QCOMPARE(f.recorder.events().ends.size(), 1);
}

// What perform told its caller, and where.
struct DoneLog {
    QStringList failures;
    QList<QThread*> threads;
    // The object argument is unused. The callback records the failure text, empty on success, and
    // the thread it ran on; captured `this` needs the DoneLog to outlive the call, which each
    // test's stack frame ensures.
    UpdateDisplays::Done done(QObject*)
    {
        return [this](const QString& failure) {
            failures << failure;
            threads << QThread::currentThread();
        };
    }
};

void TestQ410Thread::performRunsNowOrAtTheNextPassAndSaysSo_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("onLoop"); // performOnLoop instead of perform
    QTest::newRow("idle: now, on the caller's thread") << "idle" << false;
    QTest::newRow("polling: at the next pass, on the loop's thread") << "polling" << false;
    QTest::newRow("closing: refused, never runs") << "closing" << false;
    QTest::newRow("on the loop, idle: a run started for it") << "idle" << true;
    QTest::newRow("on the loop, polling: at the next pass") << "polling" << true;
    QTest::newRow("on the loop, closing: refused, never runs") << "closing" << true;
}

void TestQ410Thread::performRunsNowOrAtTheNextPassAndSaysSo()
{
    QFETCH(QString, state);
    QFETCH(bool, onLoop);
    START_SIM(h, "tcp");
    Loop f(h.address);
    // Gives the loop its pool, so performOnLoop from idle and perform with a channel switched on
    // can start a run there.
    f.loop.setPool(&f.pool);
    std::atomic<int> passes{0};
    const auto plotHook = f.recorder.onPlot.set([&](int n) { passes = n; });
    if (state == QLatin1String("polling")) {
        f.model.vsense1.status = true;
        f.start();
        QTRY_VERIFY_WITH_TIMEOUT(passes > 0, kHangBoundMs);
    } else if (state == QLatin1String("closing")) {
        // False because no run is under way, yet the loop is now closing, so perform must refuse.
        QVERIFY(!f.loop.beginClose(QStringLiteral("disconnect")));
    }

    QObject caller;
    DoneLog told;
    std::atomic<QThread*> ranOn{nullptr};
    // Records the thread it ran on and opens the shutter.
    const auto operation = [&] {
        ranOn = QThread::currentThread();
        f.model.shutterToggle(true);
    };
    const bool accepted = onLoop ? f.loop.performOnLoop(operation, &caller, told.done(&caller))
                                 : f.loop.perform(operation, &caller, told.done(&caller));

    if (state == QLatin1String("closing")) {
        QVERIFY(!accepted);
        // Running queued events first shows that no callback was queued either.
        QCoreApplication::processEvents();
        QVERIFY(ranOn == nullptr);
        QVERIFY(told.failures.isEmpty());
        QVERIFY(!h.sim->commandLog().contains(QStringLiteral("set shutter True")));
        return;
    }
    QVERIFY(accepted);
    // Told on the caller's thread, through its event loop: never inside perform.
    QVERIFY(told.failures.isEmpty());
    if (state == QLatin1String("idle") && onLoop) {
        // The run started for it ends by itself once it has run (nothing is on).
        QTRY_VERIFY_WITH_TIMEOUT(ranOn.load() != nullptr, kHangBoundMs);
        // Ran on a pool thread, not this one.
        QVERIFY(ranOn.load() != QThread::currentThread());
        QTRY_VERIFY_WITH_TIMEOUT(!f.loop.on, kHangBoundMs);
        QVERIFY(f.drained());
        QVERIFY(h.sim->commandLog().contains(QStringLiteral("set shutter True")));
    } else if (state == QLatin1String("idle")) {
        // Ran before perform returned, and the loop was not started for it (nothing is on).
        QCOMPARE(ranOn.load(), QThread::currentThread());
        QVERIFY(h.sim->commandLog().contains(QStringLiteral("set shutter True")));
        QVERIFY(!f.loop.on);
    }
    // One call with an empty QString reports success; QTRY runs the event loop that delivers it.
    QTRY_COMPARE_WITH_TIMEOUT(told.failures, QStringList{QString()}, kHangBoundMs);
    // The callback ran on the caller object's thread.
    QCOMPARE(told.threads.at(0), caller.thread());
    if (state == QLatin1String("polling")) {
        QVERIFY(ranOn.load() != QThread::currentThread());
        QVERIFY(ranOn.load() != nullptr);
        f.loop.setOff();
        QVERIFY(f.drained());
        // Between passes: never inside one.
        const QStringList log = h.sim->commandLog();
        const int at = log.indexOf(QStringLiteral("set shutter True"));
        QVERIFY(at > 0);
        // The shutter command directly follows a vsense1 measure, so the operation ran after a
        // pass finished, not in the middle of one.
        QCOMPARE(log.at(at - 1), QStringLiteral("vsense1 measure"));
    }
    QCOMPARE(f.recorder.events().commerror, 0);
}

void TestQ410Thread::performStartsPollingTheChannelItSwitchedOn()
{
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.loop.setPool(&f.pool);
    std::atomic<int> passes{0};
    const auto plotHook = f.recorder.onPlot.set([&](int n) { passes = n; });
    ChannelSettings on;
    on.osr = 2;
    // From idle with nothing on, this switches vsense1 on with osr 2. More than one pass then
    // shows that perform also started a run to poll it.
    QVERIFY(f.loop.perform([&f, on] { f.model.toggle(QStringLiteral("vsense1"), true, on); }));
    QTRY_VERIFY_WITH_TIMEOUT(passes > 1, kHangBoundMs);
    // Switched off through the running loop: the loop ends by itself after that pass.
    QVERIFY(f.loop.perform([&f] { f.model.toggle(QStringLiteral("vsense1"), false); }));
    QTRY_VERIFY_WITH_TIMEOUT(!f.loop.on, kHangBoundMs);
    QVERIFY(f.drained());
    const QStringList log = h.sim->commandLog();
    QCOMPARE(log.first(), QStringLiteral("vsense1 set enabled True"));
    QCOMPARE(log.at(1), QStringLiteral("vsense1 set osr 2"));
    // The switch-off is the last command: nothing was polled after it.
    QCOMPARE(log.last(), QStringLiteral("vsense1 set enabled False"));
    QCOMPARE(f.recorder.events().commerror, 0);
}

void TestQ410Thread::performTellsItsCallerOfAFailure_data()
{
    QTest::addColumn<bool>("polling");
    QTest::newRow("idle: thrown to the caller too") << false;
    QTest::newRow("polling: the loop ends as after a failed pass") << true;
}

void TestQ410Thread::performTellsItsCallerOfAFailure()
{
    QFETCH(bool, polling);
    START_SIM(h, "tcp");
    Loop f(h.address);
    f.loop.setPool(&f.pool);
    if (polling) {
        std::atomic<int> passes{0};
        const auto plotHook = f.recorder.onPlot.set([&](int n) { passes = n; });
        f.model.vsense1.status = true;
        f.start();
        QTRY_VERIFY_WITH_TIMEOUT(passes > 0, kHangBoundMs);
    }
    QObject caller;
    DoneLog told;
    // Throws the same error as a failed link.
    const auto fail = [] { throw quorvian::SocketError("connection refused"); };
    bool thrown = false;
    // Idle: the operation runs inside perform and the exception leaves it, so this QVERIFY is
    // never reached. Polling: perform returns true and the exception ends the loop on its own
    // thread.
    try {
        QVERIFY(f.loop.perform(fail, &caller, told.done(&caller)));
    } catch (const quorvian::SocketError&) {
        thrown = true;
    }
    QCOMPARE(thrown, !polling);
    // In both cases the caller is told the exception's message.
    QTRY_COMPARE_WITH_TIMEOUT(told.failures, QStringList{"connection refused"}, kHangBoundMs);
    QCOMPARE(told.threads.at(0), caller.thread());
    if (polling) {
        QVERIFY(f.drained());
        const Events r = f.recorder.events();
        // As after a failed pass: one comm error and one end report with the message.
        QCOMPARE(r.commerror, 1);
        QCOMPARE(r.ends.size(), 1);
        QCOMPARE(r.ends.at(0).failure, QStringLiteral("connection refused"));
    }
}

// A QCoreApplication without GUI; its event loop is what delivers the queued reports and done
// callbacks.
QTEST_GUILESS_MAIN(TestQ410Thread)
#include "tst_q410thread.moc"

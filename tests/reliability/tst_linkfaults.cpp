// Link faults below the window: the instrument vanishing part-way through start-up, a polling
// pass, a close or an IV sweep; refused connections; replies that never come, come in pieces, are
// cut short or have the wrong form; and discovery with an instrument that stays silent. Each over
// TCP and over a pseudo-terminal. What must hold: the failure reaches the caller (or the engine's
// signal) as the documented kind, nothing waits beyond the first-byte bound, nothing crashes,
// and what was reported before the fault is kept.
//
// "Vanishing" at a command: the simulator holds that command unanswered, and once it has arrived
// the instrument goes away: TCP stops answering and refuses new connections, the pty is closed.
#include "LoopFixture.h"
#include "LoopHook.h"
#include "SimFixture.h"
#include "VelmorDeviceFinder/VelmorDeviceFinder.h"
#include "quorvian/Connection.h"
#include "quorvian/Errors.h"
#include "submodules/IVCurveModel.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace
{

using namespace std::chrono_literals;

// Only catches a hang; every fault here ends within a few first-byte bounds.
constexpr int kHangBoundMs = 60000;
// Short, so that a reply that never comes fails fast.
constexpr std::chrono::milliseconds kFirstByteBound = 400ms;

velmorsim::Fault fault(velmorsim::Fault::Kind kind, const QByteArray& bytes = {})
{
    velmorsim::Fault f;
    f.kind = kind;
    f.bytes = bytes;
    return f;
}

void vanish(const SimHarness& h)
{
    h.sim->clearFaults();
    h.sim->setFault(QString(), fault(velmorsim::Fault::Kind::NoAnswer));
    h.sim->setRefuseConnections(true);
    if (h.serial())
        h.sim->closeSerial();
}

// Makes the instrument vanish once a command starting with `prefix` arrives after arm(). With
// `hold`, that command is itself never answered, nor any after it (the simulator falls silent at
// it in one step, so a client that gives up on it meets silence even while this thread, late on
// a loaded machine, has not yet closed the instrument's doors).
class Vanisher
{
public:
    explicit Vanisher(const SimHarness& h) : m_h(h) {}
    ~Vanisher()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void arm(const QString& prefix, bool hold = true)
    {
        if (hold)
            m_h.sim->setFault(prefix, fault(velmorsim::Fault::Kind::Silent));
        const int seen = m_h.sim->commandLog().size();
        m_thread = std::thread([this, prefix, seen] {
            for (int waited = 0; waited < kHangBoundMs && !m_quit; waited += 2) {
                const QString fresh = m_h.sim->commandLog().mid(seen).join(QLatin1Char('|'));
                if (fresh.contains(prefix)) {
                    vanish(m_h);
                    m_fired = true;
                    return;
                }
                std::this_thread::sleep_for(2ms);
            }
        });
    }
    bool fired() const { return m_fired; }

private:
    const SimHarness& m_h;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_fired{false};
};

// Runs `f` on a QThread of its own (the serial transport wants a Qt thread, as the pool's are)
// and waits for it within the hang bound; its exception is rethrown here.
template <class F> auto bounded(F f)
{
    using R = decltype(f());
    std::promise<R> promise;
    auto future = promise.get_future();
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
                promise.set_value();
            } else {
                promise.set_value(f());
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }));
    thread->start();
    if (!thread->wait(kHangBoundMs))
        qFatal("hung beyond %d ms", kHangBoundMs);
    return future.get();
}

// What a call threw: "link", "value", "other" or "" when it returned.
template <class F> QString failureOf(F f)
{
    try {
        bounded(std::move(f));
    } catch (const quorvian::LinkError&) {
        return QStringLiteral("link");
    } catch (const quorvian::ValueError&) {
        return QStringLiteral("value");
    } catch (const std::exception&) {
        return QStringLiteral("other");
    }
    return QString();
}

void addTransports(const std::function<void(const char*, const QString&)>& add)
{
    add("tcp", QStringLiteral("tcp"));
    add("pty", QStringLiteral("pty"));
}

struct LoopCounts {
    int plots = 0, rows = 0, commerror = 0, ended = 0, disconnected = 0;
    QStringList reconnecting, reconnectFailed;
    QList<LinkGap> gaps;
    QStringList switchOffErrors; // of each `ended`
    int compliance = 0;
    QList<QPair<QString, Reading>> updates;
};

// The loop's signals, recorded on the loop's thread; read through counts(), under the lock (the
// pool's own synchronisation is inside Qt, where the thread sanitizer cannot see it).
struct LoopEvents : private LoopCounts {
    std::mutex mutex;
    LoopHook<int> onPlot;         // inside the pass that emitted its n-th plotsignal
    LoopHook<int> onReconnecting; // before the wait of the n-th attempt to reconnect

    LoopCounts counts()
    {
        std::lock_guard<std::mutex> l(mutex);
        return *this;
    }

    void attach(UpdateDisplays& loop, Q410& model)
    {
        UpdateSignals* s = loop.signals_.get();
        const auto direct = Qt::DirectConnection;
        const auto count = [this](int LoopCounts::*field) {
            return [this, field] {
                std::lock_guard<std::mutex> l(mutex);
                ++(this->*field);
            };
        };
        QObject::connect(s, &UpdateSignals::commerror, s, count(&LoopCounts::commerror), direct);
        QObject::connect(
            s, &UpdateSignals::ended, s,
            [this](const LoopEnd& end) {
                std::lock_guard<std::mutex> l(mutex);
                ++ended;
                switchOffErrors << end.switchOffError;
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::error, s,
            [count](const QString&) { count (&LoopCounts::compliance)(); }, direct);
        QObject::connect(
            s, &UpdateSignals::savesignal, s,
            [count](const LiveRow&) { count (&LoopCounts::rows)(); }, direct);
        QObject::connect(
            &model, &Q410::disconnected, s,
            [count](const QString&) { count (&LoopCounts::disconnected)(); }, direct);
        QObject::connect(
            s, &UpdateSignals::update, s,
            [this](const QString& c, const Reading& v) {
                std::lock_guard<std::mutex> l(mutex);
                updates.append({c, v});
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::reconnecting, s,
            [this](const QString& message) {
                int n = 0;
                {
                    std::lock_guard<std::mutex> l(mutex);
                    reconnecting << message;
                    n = reconnecting.size();
                }
                onReconnecting(n);
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::reconnected, s,
            [this](const LinkGap& gap) {
                std::lock_guard<std::mutex> l(mutex);
                gaps << gap;
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::reconnectfailed, s,
            [this](const QString& message) {
                std::lock_guard<std::mutex> l(mutex);
                reconnectFailed << message;
            },
            direct);
        QObject::connect(
            s, &UpdateSignals::plotsignal, s,
            [this](const PlotBuffers&) {
                int n = 0;
                {
                    std::lock_guard<std::mutex> l(mutex);
                    n = ++plots;
                }
                onPlot(n);
            },
            direct);
    }
};

// A model, its loop (saving rows), the loop's pool and the loop's events for one instrument.
struct Loop : LoopFixture<LoopEvents> {
    explicit Loop(const QString& address) : LoopFixture(address, kHangBoundMs)
    {
        loop.setSave(true);
    }
};

// The engine's signals, in the order the GUI thread received them.
struct SweepRecord {
    QStringList order;
    QList<IVResult> data;
    QList<IVResult> results;
    QStringList errors;

    explicit SweepRecord(IVMeasurement& engine)
    {
        QObject::connect(&engine, &IVMeasurement::data_signal, [this](const IVResult& r) {
            order << "data";
            data << r;
        });
        QObject::connect(&engine, &IVMeasurement::result_signal, [this](const IVResult& r) {
            order << "result";
            results << r;
        });
        QObject::connect(&engine, &IVMeasurement::error_signal, [this](const QString& m) {
            order << "error";
            errors << m;
        });
        QObject::connect(&engine, &IVMeasurement::finished_signal, [this] { order << "finished"; });
    }
};

// 0 V to 1 V in steps of 0.25 V: set points 0, 0.25, 0.5, 0.75, 1.
IVSettings quarterVoltSweep(double settle)
{
    IVSettings s;
    s.IV.v_start = 0.0;
    s.IV.v_end = 1.0;
    s.IV.v_inc = 0.25;
    s.IV.settle_time = settle;
    return s;
}

bool runSweep(IVMeasurement& engine, const IVSettings& settings, const Q410& model)
{
    QSignalSpy finished(&engine, &IVMeasurement::finished_signal);
    engine.run(settings, model);
    return finished.wait(kHangBoundMs);
}

} // namespace

class TestLinkFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        registerRecordTypes();
        quorvian::setFirstByteTimeout(kFirstByteBound);
    }

    void startUpFailsWhenTheInstrumentVanishes_data();
    void startUpFailsWhenTheInstrumentVanishes();
    void wrongFormAtStartUp_data();
    void wrongFormAtStartUp();
    void closeOnAVanishedInstrumentFailsWithoutReporting_data();
    void closeOnAVanishedInstrumentFailsWithoutReporting();

    void loopEndsOnceWhenTheInstrumentVanishesDuringAPass_data();
    void loopEndsOnceWhenTheInstrumentVanishesDuringAPass();
    void handedOverCloseToAVanishedInstrument_data();
    void handedOverCloseToAVanishedInstrument();
    void lostLinkWithReconnectingOn_data();
    void lostLinkWithReconnectingOn();
    void complianceIsTheReplyUpToItsFirstNul_data();
    void complianceIsTheReplyUpToItsFirstNul();

    void sweepWhenTheInstrumentVanishes_data();
    void sweepWhenTheInstrumentVanishes();
    void sweepWithRepliesOfTheWrongForm_data();
    void sweepWithRepliesOfTheWrongForm();

    void repliesInPiecesAreReadWhole_data();
    void repliesInPiecesAreReadWhole();

    void blocksReachASerialInstrumentAsSeparateCommands_data();
    void blocksReachASerialInstrumentAsSeparateCommands();

    void discoverySkipsAnInstrumentThatNeverAnswers();
};

// ---------------------------------------------------------------------------------------------
// The model

void TestLinkFaults::startUpFailsWhenTheInstrumentVanishes_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("at");
    addTransports([](const char* name, const QString& t) {
        // "serial" and "vsense2 get enabled" have fallbacks of their own; the vanished link
        // must still end start-up at the next command instead of being taken as a value.
        for (const char* at : {"", "version", "get dark mode", "serial", "smu1 get limitv",
                               "vsense2 get enabled", "vsense2 get osr"})
            QTest::addRow("%s, %s", name, *at ? at : "refused from the start") << t << at;
    });
}

void TestLinkFaults::startUpFailsWhenTheInstrumentVanishes()
{
    QFETCH(QString, transport);
    QFETCH(QString, at);
    START_SIM(h, transport);
    Vanisher vanisher(h);
    if (at.isEmpty())
        vanish(h);
    else
        vanisher.arm(at);
    Q410 model;
    model.setAddress(h.address);
    QCOMPARE(failureOf([&] { model.startUp(); }), QString("link"));
}

void TestLinkFaults::wrongFormAtStartUp_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("failure"); // "" when start-up takes the reply
    addTransports([](const char* name, const QString& t) {
        const auto row = [&](const char* what, const char* query, const QByteArray& reply,
                             const char* failure) {
            QTest::addRow("%s, %s", name, what) << t << query << reply << failure;
        };
        // Number queries refuse anything but a number.
        row("precision is text", "tarn get precision", "six", "value");
        row("precision is an array", "tarn get precision", "[6]", "value");
        row("precision cut short", "tarn get precision", "6.", "value");
        row("voltage has an exponent fraction", "smu1 get voltage", "1e-5.5", "value");
        row("range is a matrix", "smu2 get range", "[1,2]", "value");
        row("limit is two lines", "smu1 get limiti", "0.1\n0.2\n", "value");
        row("vsense osr is empty text", "vsense1 get osr", "\n", "value");
        // Truth queries take any non-empty reply as on.
        row("shutter is text", "get shutter", "maybe", "");
        row("enabled is an array", "smu1 get enabled", "[0]", "");
        // The board identity falls back to a full board.
        row("serial is not hex", "serial", "0xZZ", "");
    });
}

void TestLinkFaults::wrongFormAtStartUp()
{
    QFETCH(QString, transport);
    QFETCH(QString, query);
    QFETCH(QByteArray, reply);
    QFETCH(QString, failure);
    START_SIM(h, transport);
    h.sim->setFault(query, fault(velmorsim::Fault::Kind::Reply, reply));
    Q410 model;
    model.setAddress(h.address);
    QCOMPARE(failureOf([&] { model.startUp(); }), failure);
}

void TestLinkFaults::closeOnAVanishedInstrumentFailsWithoutReporting_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("option");
    addTransports([](const char* name, const QString& t) {
        QTest::addRow("%s, disconnect", name) << t << "disconnect";
        QTest::addRow("%s, reset", name) << t << "reset";
    });
}

void TestLinkFaults::closeOnAVanishedInstrumentFailsWithoutReporting()
{
    // The controller takes `disconnected` as "the instrument is off": a close that did not get
    // through must not say so, it fails with the link error instead.
    QFETCH(QString, transport);
    QFETCH(QString, option);
    START_SIM(h, transport);
    Q410 model;
    model.setAddress(h.address);
    QSignalSpy disconnected(&model, &Q410::disconnected);
    QSignalSpy deviceoff(&model, &Q410::deviceoff);
    vanish(h);
    QCOMPARE(failureOf([&] { model.close(option); }), QString("link"));
    QCOMPARE(disconnected.count(), 0);
    QCOMPARE(deviceoff.count(), 0);
}

// ---------------------------------------------------------------------------------------------
// The acquisition loop

void TestLinkFaults::loopEndsOnceWhenTheInstrumentVanishesDuringAPass_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("goesAway"); // false: only that reply never comes
    // Buffer lengths after three whole passes and the failing one: what the failing pass had
    // appended before the fault stays.
    QTest::addColumn<QVector<int>>("lengths"); // smu1v, smu2v, vsense1, vsense2
    addTransports([](const char* name, const QString& t) {
        QTest::addRow("%s, vanishes at smu1 get error", name)
            << t << "smu1 get error" << true << QVector<int>{3, 3, 3, 3};
        QTest::addRow("%s, vanishes at smu2 measure", name)
            << t << "smu2 measure" << true << QVector<int>{4, 3, 3, 3};
        QTest::addRow("%s, vanishes at vsense2 measure", name)
            << t << "vsense2 measure" << true << QVector<int>{4, 4, 4, 3};
        QTest::addRow("%s, smu2 measure never answered", name)
            << t << "smu2 measure" << false << QVector<int>{4, 3, 3, 3};
    });
}

void TestLinkFaults::loopEndsOnceWhenTheInstrumentVanishesDuringAPass()
{
    QFETCH(QString, transport);
    QFETCH(QString, at);
    QFETCH(bool, goesAway);
    QFETCH(QVector<int>, lengths);
    START_SIM(h, transport);
    Loop f(h.address);
    for (SMU* s : {&f.model.smu1, &f.model.smu2})
        s->status = true;
    for (Vsense* s : {&f.model.vsense1, &f.model.vsense2})
        s->status = true;

    Vanisher vanisher(h);
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        if (n != 3)
            return;
        if (goesAway)
            vanisher.arm(at);
        else
            h.sim->setFault(at, fault(velmorsim::Fault::Kind::NoAnswer));
    });
    f.start();
    QVERIFY(f.drained());

    const LoopCounts e = f.recorder.counts();
    QCOMPARE(e.commerror, 1);
    QCOMPARE(e.ended, 1); // after its one switch-off attempt
    // Neither the plot map nor the row of the failing pass goes out.
    QCOMPARE(e.plots, 3);
    QCOMPARE(e.rows, 3);
    QVERIFY(!f.loop.on);
    const PlotBuffers buffers = f.loop.plotdict();
    QCOMPARE((QVector<int>{buffers["smu1v"].size(), buffers["smu2v"].size(),
                           buffers["vsense1"].size(), buffers["vsense2"].size()}),
             lengths);
    QCOMPARE(buffers["smu1i"].size(), buffers["smu1v"].size());
}

void TestLinkFaults::handedOverCloseToAVanishedInstrument_data()
{
    QTest::addColumn<QString>("transport");
    addTransports([](const char* name, const QString& t) { QTest::newRow(name) << t; });
}

void TestLinkFaults::handedOverCloseToAVanishedInstrument()
{
    // The user disconnects just as the cable is pulled: the close ends the loop after the pass,
    // its switch-off fails, and that is what the loop reports: no `disconnected`, no polling.
    QFETCH(QString, transport);
    START_SIM(h, transport);
    Loop f(h.address);
    f.model.smu1.status = true;
    int logged = 0;
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        if (n != 2)
            return;
        vanish(h);
        logged = h.sim->commandLog().size();
        f.loop.beginClose(QStringLiteral("disconnect"));
    });
    f.start();
    QVERIFY(f.drained());
    const LoopCounts e = f.recorder.counts();
    QCOMPARE(e.commerror, 0);
    QCOMPARE(e.ended, 1);
    QVERIFY(!e.switchOffErrors.at(0).isEmpty());
    QCOMPARE(e.disconnected, 0);
    QCOMPARE(e.plots, 2);
    QVERIFY(!h.sim->commandLog().mid(logged).join(' ').contains("measure"));
}

void TestLinkFaults::lostLinkWithReconnectingOn_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("faults"); // set after the third pass
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<bool>("closeWhileWaiting"); // Disconnect at the first attempt's wait
    // "resumes", "changed" (stops, nothing switched on), "expired", "closed", "ends" (at once)
    QTest::addColumn<QString>("outcome");
    addTransports([](const char* name, const QString& t) {
        const auto row = [&](const char* what, const QStringList& faults, int bound, bool close,
                             const char* outcome) {
            QTest::addRow("%s, %s", name, what) << t << faults << bound << close << outcome;
        };
        row("connection closed once", {"smu1 measure=1*close"}, 60000, false, "resumes");
        row("away for a while", {"smu1 measure=1*away:1200"}, 60000, false, "resumes");
        row("power-cycled", {"smu1 measure=1*powercycle:700"}, 60000, false, "changed");
        row("back with another set voltage",
            {"smu1 measure=1*away:700", "smu1 get voltage=reply:2.5"}, 60000, false, "changed");
        row("away beyond the bound", {"smu1 measure=1*away:60000"}, 1500, false, "expired");
        row("Disconnect while waiting", {"smu1 measure=1*away:60000"}, 60000, true, "closed");
        // The instrument answered: no link was lost, nothing to wait for.
        row("a reply of the wrong form", {"smu1 measure=1*reply:busy"}, 60000, false, "ends");
    });
}

void TestLinkFaults::lostLinkWithReconnectingOn()
{
    // A pass that loses the link keeps the loop: it reaches for the instrument with growing,
    // interruptible waits, and goes on only when the channels are still on as they were left.
    // Otherwise it stops without switching anything on; its close still makes its one
    // switch-off attempt.
    QFETCH(QString, transport);
    QFETCH(QStringList, faults);
    QFETCH(int, boundMs);
    QFETCH(bool, closeWhileWaiting);
    QFETCH(QString, outcome);
    START_SIM(h, transport);
    Loop f(h.address);
    for (const char* channel : {"smu1", "vsense1"}) {
        ChannelSettings s;
        s.voltage = 0.5;
        s.irange = 2;
        s.osr = 4;
        s.limiti = 0.01;
        bounded([&] { f.model.toggle(channel, true, s); });
    }
    f.loop.setReconnect(std::chrono::milliseconds(boundMs));
    int loggedBeforeFault = 0;
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        if (n == 3) {
            loggedBeforeFault = h.sim->commandLog().size();
            for (const QString& rule : faults) {
                QString prefix;
                velmorsim::Fault fault;
                QVERIFY(velmorsim::parseFaultRule(rule, &prefix, &fault));
                h.sim->setFault(prefix, fault);
            }
        }
        if (n == 8)
            f.loop.setOff();
    });
    const auto waitHook = f.recorder.onReconnecting.set([&](int n) {
        if (closeWhileWaiting && n == 1)
            f.loop.beginClose(QStringLiteral("disconnect"));
    });
    f.start();
    QVERIFY(f.drained());
    const LoopCounts e = f.recorder.counts();
    const QString after = h.sim->commandLog().mid(loggedBeforeFault).join('|');

    if (outcome == "ends") {
        QCOMPARE(e.reconnecting.size(), 0);
        QCOMPARE(e.commerror, 1);
        return;
    }
    QVERIFY(!e.reconnecting.isEmpty());
    QVERIFY2(QRegularExpression(
                 "^Link lost at \\d\\d:\\d\\d:\\d\\d; reconnecting \\(attempt 1\\)\\.\\.\\.$")
                 .match(e.reconnecting.first())
                 .hasMatch(),
             qPrintable(e.reconnecting.first()));
    // Nothing that could switch an output on, whatever the instrument came back as.
    QVERIFY2(!after.contains("set enabled True") && !after.contains("set voltage"),
             qPrintable(after));

    if (outcome == "resumes") {
        // Eight whole passes, the lost one not among them; one gap, the same run.
        QCOMPARE(e.commerror, 0);
        QCOMPARE(e.ended, 0);
        QCOMPARE(e.rows, 8);
        QCOMPARE(e.plots, 8);
        QCOMPARE(e.gaps.size(), 1);
        QVERIFY(e.gaps.first().from <= e.gaps.first().to);
        QVERIFY(!e.gaps.first().reason.isEmpty());
        QVERIFY(e.reconnectFailed.isEmpty());
        const PlotBuffers buffers = f.loop.plotdict();
        for (const QString& key : buffers.keys())
            QCOMPARE(buffers[key].size(), 8);
        QVERIFY(h.sim->settings().smu[0].enabled);
        return;
    }
    QCOMPARE(e.gaps.size(), 0);
    QCOMPARE(e.rows, 3);
    QCOMPARE(e.ended, 1); // with the close's one switch-off attempt
    QVERIFY(after.contains("set shutter False"));
    if (outcome == "closed") {
        // Ended at once: no second attempt, and the close is the user's, no failure.
        QCOMPARE(e.reconnecting.size(), 1);
        QCOMPARE(e.commerror, 0);
        QVERIFY(e.reconnectFailed.isEmpty());
        return;
    }
    QCOMPARE(e.commerror, 1);
    QCOMPARE(e.reconnectFailed.size(), 1);
    if (outcome == "changed") {
        QVERIFY2(e.reconnectFailed.first().contains("came back changed"),
                 qPrintable(e.reconnectFailed.first()));
        QVERIFY(!h.sim->settings().smu[0].enabled);
        QVERIFY(!h.sim->settings().vsense[0].enabled);
    } else {
        QVERIFY2(e.reconnectFailed.first().contains("no answer after reconnecting for 1.5 s"),
                 qPrintable(e.reconnectFailed.first()));
        QVERIFY(e.reconnecting.size() >= 2);
    }
}

void TestLinkFaults::complianceIsTheReplyUpToItsFirstNul_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("compliance");
    addTransports([](const char* name, const QString& t) {
        const auto row = [&](const char* what, const QByteArray& reply, bool compliance) {
            QTest::addRow("%s, %s", name, what) << t << reply << compliance;
        };
        row("true and NUL", QByteArray("true\0", 5), true);
        // Bytes after the NUL: TCP ends the read at the NUL, a serial read takes them as well.
        row("true, NUL, more text", QByteArray("true\0junk", 9), true);
        row("true, two NULs", QByteArray("true\0\0", 6), true);
        row("true, NUL, newline", QByteArray("true\0\n", 6), true);
        row("true without NUL", QByteArray("true"), false);
        row("false and NUL", QByteArray("false\0", 6), false);
        row("tru and NUL", QByteArray("tru\0", 4), false);
        row("truer and NUL", QByteArray("truer\0", 6), false);
        row("NUL before true", QByteArray("\0true\0", 6), false);
        row("True and NUL", QByteArray("True\0", 5), false);
        row("a matrix", QByteArray("[1,2]"), false);
        // Not UTF-8: TCP refuses it as a link error (a failure of the pass), serial ends the
        // read before it.
        row("bytes that are not UTF-8 text", QByteArray("\xff\xfe"), false);
    });
}

void TestLinkFaults::complianceIsTheReplyUpToItsFirstNul()
{
    // Compliance is the "get error" reply's text up to its first NUL being "true", the NUL
    // there, alike on both links; any other reply is no compliance and, when it arrives, not a
    // fault of the pass either.
    QFETCH(QString, transport);
    QFETCH(QByteArray, reply);
    QFETCH(bool, compliance);
    START_SIM(h, transport);
    h.sim->setFault("smu1 get error", fault(velmorsim::Fault::Kind::Reply, reply));
    Loop f(h.address);
    f.model.smu1.status = true;
    const auto plotHook = f.recorder.onPlot.set([&](int n) {
        if (n == 3)
            f.loop.setOff();
    });
    f.start();
    QVERIFY(f.drained());
    const LoopCounts e = f.recorder.counts();
    if (reply.startsWith('\xff') && transport == "tcp") {
        QCOMPARE(e.commerror, 1);
        QCOMPARE(e.compliance, 0);
        return;
    }
    QCOMPARE(e.commerror, 0);
    QCOMPARE(e.plots, 3);
    QCOMPARE(e.compliance, compliance ? 3 : 0);
    // The bytes after the NUL never reach the pass's "measure": every reading was taken.
    QCOMPARE(e.updates.size(), 3);
}

// ---------------------------------------------------------------------------------------------
// The IV sweep engine

void TestLinkFaults::sweepWhenTheInstrumentVanishes_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<double>("settle");
    QTest::addColumn<QString>("at"); // "" : gone before the sweep starts
    QTest::addColumn<int>("points"); // reported by data_signal before the fault
    addTransports([](const char* name, const QString& t) {
        QTest::addRow("%s, one-shot, gone before the start", name) << t << 0.0 << "" << 0;
        QTest::addRow("%s, one-shot, at the third point", name)
            << t << 0.0 << "smu1 oneshot 0.5" << 2;
        // The settled point sets the voltage, waits, then measures on the same connection:
        // the instrument goes away during the wait.
        QTest::addRow("%s, settled, at the third point", name)
            << t << 0.5 << "smu1 set voltage 0.5" << 2;
    });
}

void TestLinkFaults::sweepWhenTheInstrumentVanishes()
{
    QFETCH(QString, transport);
    QFETCH(double, settle);
    QFETCH(QString, at);
    QFETCH(int, points);
    START_SIM(h, transport);
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement engine;
    SweepRecord record(engine);
    Vanisher vanisher(h);
    if (at.isEmpty())
        vanish(h);
    else
        vanisher.arm(at, at.contains("oneshot"));

    QVERIFY(runSweep(engine, quarterVoltSweep(settle), model));
    QCOMPARE(record.order.count("error"), 1);
    QCOMPARE(record.order.count("result"), 0);
    QCOMPARE(record.order.last(), QString("finished"));
    QCOMPARE(record.order.count("finished"), 1);
    QCOMPARE(record.data.size(), points);
    for (int k = 0; k < record.data.size(); ++k)
        QCOMPARE(record.data[k].voltage.size(), k + 1);
    // A serial failure has the fixed message; any other link failure reports its own text.
    if (transport == "pty")
        QCOMPARE(record.errors.first(), QString("Error communicating with the SMU."));
    else
        QVERIFY(!record.errors.first().trimmed().isEmpty());
}

void TestLinkFaults::sweepWithRepliesOfTheWrongForm_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<double>("settle");
    QTest::addColumn<QByteArray>("reply");
    addTransports([](const char* name, const QString& t) {
        QTest::addRow("%s, settled, an array", name) << t << 0.01 << QByteArray("[0.5]");
        QTest::addRow("%s, settled, text", name) << t << 0.01 << QByteArray("busy");
        QTest::addRow("%s, settled, cut short", name) << t << 0.01 << QByteArray("[0.5,0.00");
        QTest::addRow("%s, one-shot, a number", name) << t << 0.0 << QByteArray("0.5");
        QTest::addRow("%s, one-shot, a three-column row", name)
            << t << 0.0 << QByteArray("[0.5,1,2]");
        QTest::addRow("%s, one-shot, cut short", name) << t << 0.0 << QByteArray("[0.5,");
    });
}

void TestLinkFaults::sweepWithRepliesOfTheWrongForm()
{
    QFETCH(QString, transport);
    QFETCH(double, settle);
    QFETCH(QByteArray, reply);
    START_SIM(h, transport);
    h.sim->setFault(settle > 0 ? "smu1 measure" : "smu1 oneshot",
                    fault(velmorsim::Fault::Kind::Reply, reply));
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement engine;
    SweepRecord record(engine);
    QVERIFY(runSweep(engine, quarterVoltSweep(settle), model));
    QCOMPARE(record.order, (QStringList{"error", "finished"}));
    QVERIFY(!record.errors.first().trimmed().isEmpty());

    // The engine is idle again and runs the next sweep normally.
    h.sim->clearFaults();
    SweepRecord again(engine);
    QVERIFY(runSweep(engine, quarterVoltSweep(settle), model));
    QCOMPARE(again.results.size(), 1);
    QCOMPARE(again.results.first().voltage.size(), 5);
}

// ---------------------------------------------------------------------------------------------
// Replies in pieces

void TestLinkFaults::repliesInPiecesAreReadWhole_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("command");
    addTransports([](const char* name, const QString& t) {
        for (const char* c : {"vsense1 measure", "smu1 oneshot"})
            QTest::addRow("%s, %s", name, c) << t << c;
    });
}

void TestLinkFaults::repliesInPiecesAreReadWhole()
{
    // A reply of the closing form "[...]" that trickles in is read to its "]", not cut at the
    // first moment nothing is waiting (a serial read would otherwise end after the first piece).
    QFETCH(QString, transport);
    QFETCH(QString, command);
    START_SIM(h, transport);
    Q410 model;
    model.setAddress(h.address);

    const auto measure = [&]() -> QVariantList {
        if (command.startsWith("vsense")) {
            Loop f(h.address);
            f.model.vsense1.status = true;
            const auto plotHook = f.recorder.onPlot.set([&](int) { f.loop.setOff(); });
            f.start();
            if (!f.drained())
                return {};
            const LoopCounts e = f.recorder.counts();
            if (e.commerror || e.updates.isEmpty())
                return {};
            // The sensed voltage drifts with time: only its form can be compared.
            return {!e.updates.first().second.current.has_value()};
        }
        IVMeasurement engine;
        SweepRecord record(engine);
        if (!runSweep(engine, quarterVoltSweep(0.0), model) || record.results.isEmpty())
            return {};
        QVariantList out;
        for (double i : record.results.first().current)
            out << i;
        return out;
    };
    const QVariantList whole = measure();
    QVERIFY(!whole.isEmpty());

    velmorsim::Fault split = fault(velmorsim::Fault::Kind::Split);
    split.chunk = 2;
    split.delayMs = 15;
    h.sim->setFault(command, split);
    QCOMPARE(measure(), whole);
}

// ---------------------------------------------------------------------------------------------
// Command framing on the serial line

void TestLinkFaults::blocksReachASerialInstrumentAsSeparateCommands_data()
{
    QTest::addColumn<QString>("block");
    for (const char* block :
         {"switch on both SMUs", "close", "IV sweep, one-shot", "IV sweep, settled"})
        QTest::newRow(block) << block;
}

void TestLinkFaults::blocksReachASerialInstrumentAsSeparateCommands()
{
    // Setting commands wait for no reply, and a serial instrument tells them apart only by a
    // pause on the line: sent back to back they would arrive as one command it cannot read.
    // Over TCP every command comes on a connection of its own, so its log is the reference.
    QFETCH(QString, block);
    const auto run = [&](const SimHarness& h) {
        Q410 model;
        model.setAddress(h.address);
        if (block.startsWith("switch on")) {
            for (const char* smu : {"smu1", "smu2"}) {
                ChannelSettings s;
                s.device = smu;
                s.status = true;
                s.voltage = 0.5;
                s.irange = 2;
                s.limiti = 0.01;
                bounded([&] { model.smuToggle(s); });
            }
        } else if (block == "close") {
            bounded([&] { model.close(QStringLiteral("disconnect")); });
        } else {
            IVMeasurement engine;
            SweepRecord record(engine);
            QVERIFY(
                runSweep(engine, quarterVoltSweep(block.endsWith("settled") ? 0.01 : 0.0), model));
            QCOMPARE(record.results.size(), 1);
        }
    };
    START_SIM(tcp, "tcp");
    run(tcp);
    const QStringList expected = tcp.sim->commandLog();
    QVERIFY(expected.size() >= 5);

    START_SIM(pty, "pty");
    run(pty);
    // A setting command sent last is logged once the simulator's quiet gap has passed.
    QTRY_COMPARE_WITH_TIMEOUT(pty.sim->commandLog(), expected, kHangBoundMs);
}

// ---------------------------------------------------------------------------------------------
// Discovery

void TestLinkFaults::discoverySkipsAnInstrumentThatNeverAnswers()
{
    // Answers the broadcast, then never answers its identification: skipped after the
    // first-byte bound; the serial instrument beside it is still found. (Ports that fail, boards
    // of type 67 and identities that are not hexadecimal are the finder's own tests.)
    velmorsim::Options silentOptions = quietOptions();
    silentOptions.udp = true;
    silentOptions.udpPort = 0;
    START_SIM(silent, "tcp", silentOptions);
    silent.sim->setFault("serial", fault(velmorsim::Fault::Kind::NoAnswer));
    START_SIM(serial, "pty");

    qputenv("VELMOR_DISCOVERY_ADDRESS", silent.sim->address().toUtf8());
    qputenv("VELMOR_DISCOVERY_PORT", QByteArray::number(silent.sim->udpPort()));
    qputenv("VELMOR_SERIAL_PORTS", serial.address.toUtf8());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Discovery: skipping "));
    const auto map = bounded([] { return VelmorDeviceFinder::findSMUs(); });
    qputenv("VELMOR_SERIAL_PORTS", "");
    qunsetenv("VELMOR_DISCOVERY_PORT");
    QCOMPARE(map.keys(), QStringList{serial.address});
}

QTEST_GUILESS_MAIN(TestLinkFaults)
#include "tst_linkfaults.moc"

#pragma once
// The live acquisition loop: one long-running task on the main window's thread pool that polls
// every channel that is on, pass after pass, and runs the model operations handed over to it
// between passes, so that while it runs it is the only code talking to the instrument.
//
// Thread: run() on a pool thread; everything else may be called from the GUI thread at any
// time. The signal carrier lives on the creating (GUI) thread, so every signal arrives queued.
//
// Every end of a connection goes through beginClose: it drops what waits, refuses what comes
// later, and the run makes exactly one switch-off attempt after the pass under way (also after
// a pass that failed or stalled), then reports `ended` once with what happened.
//
// With reconnecting on (setReconnect), a pass that fails on the link does not end the loop: it
// waits and tries to reach the instrument again, and resumes only when every channel it holds
// on is still on with the settings it was left with. The waits end at once for a close, the
// end of the run or a hand-over.
#include "submodules/Records.h"

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Q410;
class QThreadPool;

// How a loop's close ended: what was asked, what failed, whether the outputs went off.
struct LoopEnd {
    // "disconnect", "reset", or "sweep" (the live channels off before an IV sweep; the
    // connection stays). A link that failed with no close asked ends as "disconnect".
    QString option;
    // The failure of a pass or a handed-over operation that ended the loop; empty when none.
    QString failure;
    // Empty when the switch-off went through; otherwise why it did not.
    QString switchOffError;
    bool failed() const { return !failure.isEmpty(); }
    bool switchedOff() const { return switchOffError.isEmpty(); }
};
Q_DECLARE_METATYPE(LoopEnd)

class UpdateSignals : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A channel's reading of this pass (an SMU's with its current).
    void update(const QString& channel, const Reading& reading);
    // Once per close, after its one switch-off attempt; the run has then ended.
    void ended(const LoopEnd& end);
    // The SMU reports compliance ("get error" answered "true" up to its first NUL, the NUL
    // there: quorvian::isComplianceReply).
    void error(const QString& smu);
    // A pass or a handed-over operation failed: the loop is closing (`ended` follows).
    void commerror();
    // A copy of the six buffers and their passes' stamps, taken at the end of the pass.
    void plotsignal(const PlotBuffers& buffers);
    // The pass's row, with the pass's stamps.
    void savesignal(const LiveRow& row);
    // The link failed and the loop is reaching for the instrument again, before each attempt:
    // "Link lost at 02:13:05; reconnecting (attempt 3)...".
    void reconnecting(const QString& message);
    // The instrument answered as it was left: polling goes on. The rows' gap, for the metadata.
    void reconnected(const LinkGap& gap);
    // Reconnecting gave up (no answer within the bound, or the instrument came back changed):
    // why, in a sentence. `commerror` follows, and the loop closes like after a failed pass.
    void reconnectfailed(const QString& message);
};

class UpdateDisplays : public QRunnable
{
public:
    // Rolling buffers keep this many latest values.
    static constexpr int kBufferLength = 300;

    // `model` may be null for the placeholder task that is never started. Not owned.
    explicit UpdateDisplays(Q410* model = nullptr);
    // Ends a run still under way (clears `on`) and waits for it.
    ~UpdateDisplays() override;
    UpdateDisplays(const UpdateDisplays&) = delete;
    UpdateDisplays& operator=(const UpdateDisplays&) = delete;

    void run() override;

    // What `perform` tells its caller once the operation has run: empty, or why it failed.
    using Done = std::function<void(const QString& failure)>;
    // The one way to run a model operation while connected. Loop idle: it runs now, on the
    // calling thread (its failure is thrown there), and a run is started afterwards when a
    // channel is on and a pool was given (a channel just switched on gets polled). Loop running:
    // it runs at the top of the next pass, on the loop's thread (its failure ends the loop like
    // a failed pass). Either way `done` follows once it has run, queued to `context`'s thread,
    // or called on the thread that ran it when `context` is null. False: the loop is closing;
    // nothing runs and `done` is never called.
    bool perform(std::function<void()> operation, QObject* context = nullptr, Done done = {});
    // The same, but always on the loop's thread: while idle a run is started (on the pool) and
    // runs it first, so the caller never waits on the instrument (the window's channel switches
    // and setting changes). The run then polls what is on, or ends when nothing is.
    bool performOnLoop(std::function<void()> operation, QObject* context = nullptr, Done done = {});
    // The pool runs are started on (perform, start). Not owned; null: the caller starts them.
    void setPool(QThreadPool* pool) { m_pool = pool; }
    // Starts a run on the pool: polling, or the close begun while idle. Not while an idle
    // operation runs: it waits for that one.
    void start();

    // What became of an operation handed over.
    enum class HandOver {
        Taken,   // a run under way takes it, at the top of its next pass
        Waiting, // queued, but no run is under way: the caller starts the task (setOn, start)
        Refused, // the loop is closing: dropped, it never runs
    };
    // Queues a model operation with its argument bound; queued operations run in order.
    HandOver setPause(std::function<void()> operation);
    // After the queued operations ran: `pause` reflects whether any are still waiting.
    void unPause();
    // Runs the queued operations; false, with `failure` set, when one failed.
    bool updateState(QString* failure = nullptr);

    // Begins the close: "disconnect" or "reset" (the model's close: shutter and every channel
    // off), or "sweep" (every channel that is on, off; the loop takes hand-overs again once it
    // has reported). Every operation waiting is dropped and none handed over later is taken;
    // a pass under way skips its channels not yet polled. `failure`: a link failure found
    // outside the loop (the GUI thread's own exchange), reported in `ended`.
    // True: a run under way (or one that already closed) reports. False: no run is under way;
    // the caller starts the task, whose run then only closes.
    bool beginClose(const QString& option, const QString& failure = QString());
    // A close was begun and has not been reported yet.
    bool closing() const { return m_closing; }

    // A failed pass or operation ends the connection with one switch-off attempt (the model's
    // close). Off for an owner that switches its own channels off when the loop reports it.
    void setSwitchOffOnFailure(bool on) { m_switchOffOnFailure = on; }

    // After a pass fails on the link (a refused, reset or closed connection, a reply that never
    // came; not a reply of the wrong form), keep trying to reach the instrument for up to
    // `bound` before the failure ends the loop, waiting 0.5, 1, 2, 5 and then 10 s between
    // attempts. Zero (the default): the failure ends it at once. Any thread.
    void setReconnect(std::chrono::milliseconds bound) { m_reconnectMs = bound.count(); }
    std::chrono::milliseconds reconnectBound() const
    {
        return std::chrono::milliseconds(m_reconnectMs.load());
    }

    void setOn();
    // Ends the polling without a close (the queue is kept). Tests and the destructor.
    void setOff();
    void setSave(bool value) { save = value; }
    // Passes start at most `hz` times a second, each scheduled from the start of the one before
    // (one that overran is followed at once, with no burst to catch up); 0, the default: as fast
    // as the instrument answers. Any thread; a wait under way keeps its end, the next one takes
    // the new pace. The wait gives way at once to a hand-over, a close or an end.
    void setRate(double hz);
    double rate() const { return m_rate; }
    void resetPlotData();

    // A consistent copy of the six buffers and the stamps of their passes.
    PlotBuffers plotdict() const;

    Q410* const q410conn;
    std::atomic<bool> stop{false};  // a disconnection's (or a sweep's) close was begun
    std::atomic<bool> reset{false}; // a reset's close was begun
    std::atomic<bool> on{false};
    std::atomic<bool> pause{false};
    std::atomic<bool> save{false};
    // `signals` in the loop's vocabulary; that name is a Qt macro.
    const std::unique_ptr<UpdateSignals> signals_;

private:
    enum class PassEnd { Done, Failed, LinkLost };
    PassEnd pass(QString* failure);
    // Waits `d`, or less: false when woken because a hand-over, a close or the end of the run
    // (`on` cleared) is waiting; true when the whole time passed.
    bool sleepFor(std::chrono::steady_clock::duration d);
    // After a pass lost the link: true once the instrument answered as it was left (the gap
    // reported, `failure` cleared); false when the loop ends, `failure` then saying why (cleared
    // when a close ended the waits: the close is what ends the loop).
    bool reconnect(QString* failure);
    // Takes back the values the pass under way appended: a pass that lost the link leaves
    // no half row in the buffers when polling resumes after it.
    void dropPass();
    bool pollSMU(const QString& id, QVector<double>& volts, QVector<double>& currents, LiveRow& row,
                 const QDateTime& clock, QString* failure);
    bool pollVsense(const QString& id, QVector<double>& volts, LiveRow& row, const QDateTime& clock,
                    QString* failure);
    void append(QVector<double>& buffer, double value);
    void endIfIdle();
    // The one switch-off attempt of a close; empty when it went through, else why not.
    QString switchOff(const QString& option);

    bool anyOn() const;
    // The pace's wait before the next pass, from the start of the previous one; false when it
    // gave way (see sleepFor). Loop thread.
    bool waitForPace(std::chrono::steady_clock::time_point previousStart);

    std::mutex m_runMutex; // held by run(): two runs of one task never overlap
    // Held while perform runs an operation on its caller's thread: no run starts meanwhile, and
    // two idle operations (callers on different threads) never talk to the instrument at once.
    std::mutex m_idleMutex;
    QThreadPool* m_pool = nullptr;
    // Guards the queue, the close and the loop's decision to end (`on` cleared only under it),
    // so a hand-over or a close is either taken by a run or refused/left to the caller.
    std::mutex m_pendingMutex;
    // Wakes sleepFor: notified with m_pendingMutex released after a hand-over, a close or an end.
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pending;
    std::atomic<long long> m_reconnectMs{0};
    bool m_linkLost = false; // the failure of the pass under way is the link's (loop thread)
    std::vector<QVector<double>*> m_passAppended; // loop thread, guarded by m_bufferMutex
    std::atomic<double> m_rate{0.0}; // passes a second; 0: as fast as the instrument answers
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_switchOffOnFailure{true};
    QString m_closeOption;     // the close begun; null when none
    QString m_closeFailure;    // a failure handed in with it
    bool m_closeTaken = false; // a run has taken the close: it makes the one attempt
    QString m_closeAfter;      // a connection's end asked while the switch-off before a sweep ran
    mutable std::mutex m_bufferMutex;
    QVector<double> smu1volts, smu1currents, smu2volts, smu2currents, vsense1volts, vsense2volts;
    // The stamps of the same passes, appended as each pass begins (PlotBuffers' "time", "clock").
    QVector<double> passTimes, passClocks;
};

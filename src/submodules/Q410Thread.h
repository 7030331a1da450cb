#pragma once
// The live acquisition loop: one long-running task on the main window's thread pool that polls
// every channel that is on, pass after pass, and runs the model operations handed over to it
// between passes, so that while it runs it is the only code talking to the instrument.
//
// Thread: run() on a pool thread; everything else may be called from the GUI thread at any
// time. The signal carrier lives on the creating (GUI) thread, so every signal arrives queued.
#include "Records.h"

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class Q410;

class UpdateSignals : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A channel's reading of this pass (an SMU's with its current).
    void update(const QString& channel, const Reading& reading);
    void finished();
    void restart();
    // The SMU reports compliance ("get error" answered "true" up to its first NUL, the NUL
    // there: quorvian::isComplianceReply).
    void error(const QString& smu);
    void commerror();
    // A copy of the six buffers and their passes' stamps, taken at the end of the pass.
    void plotsignal(const PlotBuffers& buffers);
    // The pass's row, with the pass's stamps.
    void savesignal(const LiveRow& row);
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

    // Queues a model operation with its argument bound; every queued operation runs, in order,
    // at the top of the next pass (also when the task is started only later).
    // True: a run under way takes it (the loop does not end by itself while anything waits).
    // False: no run will take it: the loop has ended, or was never started; the operation waits
    // for the next start, and the caller starts the task (setOn, then the pool's start) when it
    // must run now. A run that fails instead (commerror) or that the controller ends (setOff)
    // leaves what waits unrun, except a close (below).
    bool setPause(std::function<void()> operation);
    // Hands over the model's close with `option` ("disconnect" or "reset"), as setPause does.
    // If the pass fails before the close has run, the loop still tries it once (below).
    bool setPauseClose(const QString& option);
    // After the queued operations ran: `pause` reflects whether any are still waiting.
    void unPause();
    // Runs the queued operations; false (and the failed one kept at the head) on a failure.
    bool updateState();

    void setStop() { stop = true; }
    void setReset() { reset = true; }
    void setOn();
    void setOff() { on = false; }
    void setSave(bool value) { save = value; }
    void resetPlotData();

    // Sets `stop` (or `reset`) only when a run is under way or started and not yet past its
    // final check, and says so: true means the loop will emit `finished` (`restart`), false
    // means no run will report and the caller finishes the close itself. Exactly one side
    // acts for each close.
    bool requestStop();
    bool requestReset();

    // A consistent copy of the six buffers and the stamps of their passes.
    PlotBuffers plotdict() const;

    Q410* const q410conn;
    std::atomic<bool> stop{false};
    std::atomic<bool> reset{false};
    std::atomic<bool> on{false};
    std::atomic<bool> pause{false};
    std::atomic<bool> save{false};
    // `signals` in the loop's vocabulary; that name is a Qt macro.
    const std::unique_ptr<UpdateSignals> signals_;

private:
    enum class PassEnd { Done, Failed };
    PassEnd pass();
    bool pollSMU(const QString& id, QVector<double>& volts, QVector<double>& currents, LiveRow& row,
                 const QDateTime& clock);
    bool pollVsense(const QString& id, QVector<double>& volts, LiveRow& row,
                    const QDateTime& clock);
    void append(QVector<double>& buffer, double value);
    void endIfIdle();
    void failPass();
    bool requestEnd(std::atomic<bool>& flag);

    // A handed-over operation; `closeOption` is set when it is the model's close.
    struct Pending {
        std::function<void()> run;
        QString closeOption;
    };
    bool queue(Pending pending);

    std::mutex m_runMutex; // held by run(): two runs of one task never overlap
    // Guards the queue and the loop's decision to end by itself (`on` cleared at the end of a
    // pass with nothing on and nothing queued), so a hand-over is either taken or refused.
    std::mutex m_pendingMutex;
    std::deque<Pending> m_pending;
    // Guards the decision "a run will still report" against requestStop/requestReset.
    std::mutex m_lifeMutex;
    bool m_active = false;
    bool m_endReported = false; // `finished` or `restart` was emitted; never twice for a task
    mutable std::mutex m_bufferMutex;
    QVector<double> smu1volts, smu1currents, smu2volts, smu2currents, vsense1volts, vsense2volts;
    // The stamps of the same passes, appended as each pass begins (PlotBuffers' "time", "clock").
    QVector<double> passTimes, passClocks;
};

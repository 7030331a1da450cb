#pragma once
// What the Python classes drive: one connected instrument (the model of the program), its
// polling run (the program's acquisition loop on a pool of its own) and its IV sweeps (the
// program's engine, called on a thread of its own). No event loop: the loop's signals are taken
// directly on its thread, and the sweep's reports (curve, point, progress, curve done) are
// taken on the sweep's.
//
// Threads: the Python thread that calls, with the GIL released while the instrument is waited
// for; the loop's pool thread; a sweep's thread. Methods marked "GIL" need it, the others must be
// called without it.
#include "PyConvert.h"
#include "submodules/IVCurveModel.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"
#include "submodules/Records.h"

#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmorpy
{

class Poll;

class Instrument
{
public:
    // Connects the way the program does: the model's address rule (serial for "COM"/"com" or a
    // path beginning with "/", TCP 8888 otherwise) and its start-up reading.
    explicit Instrument(const QString& address);
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    QString mac(); // "eth0 mac", read once
    quorvian::Reply query(const QVector<quorvian::Word>& words,
                          const std::optional<QString>& format);
    void write(const QVector<quorvian::Word>& words);

    void switchOn(const ChannelSettings& settings);
    void switchOff(const QString& channel);
    void change(const SettingChange& change);
    Reading measure(const QString& channel);
    bool inCompliance(const QString& smu);
    // Shutter and every channel off (the model's close with "disconnect"), after stopping a
    // sweep that runs in another thread; from then on every call that would talk to the
    // instrument throws ClosedError. A second close sends nothing, unless the first one's
    // switch-off failed: then it is tried again.
    void close();
    bool closed() const { return m_closed; }
    // Throws ClosedError once close() has been called.
    void requireOpen() const;
    // Throws Error "no channel is on" when the model holds every channel off: a poll would
    // measure nothing and give one row of zeros.
    void requireChannelOn();
    // What starting a poll checks, before there is one: open, no sweep running (whose channels
    // the model does not count as on), a channel on.
    void requirePollable();
    // Every channel the model holds on, switched off; the first failure's text, or empty.
    QString switchOffEveryChannel();

    // Runs a model operation now, or hands it to the polling loop while one runs, and returns
    // once it has run; its failure is rethrown here. On a closed instrument it throws
    // ClosedError instead, also when the close came while the operation waited for its turn.
    void perform(const std::function<void()>& operation);

    // A sweep from another thread: stop before the next point.
    void stopSweep();

    Q410 model;
    StartUpSnapshot snapshot;
    QString versionText; // "hardware,firmware"

private:
    friend class Poll;
    friend class Sweep;
    // perform() without the closed check when `whileOpen` is false (the close itself).
    void deliver(const std::function<void()>& operation, bool whileOpen);

    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_switchedOff{false}; // the close's switch-off went through
    std::mutex m_io;                        // one direct talker at a time
    std::mutex m_state;
    Poll* m_poll = nullptr;                 // guarded by m_state
    IVMeasurement* m_sweepEngine = nullptr; // guarded by m_state
    std::optional<QString> m_mac;
};

// One live data row as the loop emitted it, with what the module adds.
struct RowData {
    LiveRow row;
    QStringList compliance; // SMUs that answered "get error" with compliance in that pass
    double timestamp = 0.0; // seconds since the epoch, end of the pass
};

class Poll
{
public:
    // passes 0: no count; seconds 0: no time limit (counted from the first row).
    Poll(Instrument& instrument, int passes, double seconds);
    ~Poll();
    Poll(const Poll&) = delete;
    Poll& operator=(const Poll&) = delete;

    void start();
    // Passes a second at most (the loop's pace); 0, the default: as fast as it answers.
    void setRate(double hz) { m_loop.setRate(hz); }
    enum class Next { Row, Timeout, End, Failed };
    Next waitRow(std::chrono::milliseconds slice, RowData& out);
    // Ends the loop (a pass under way completes; its row is kept) and waits for it.
    void end();
    // Model operation through the loop's hand-over, waited for. False: no run took it.
    // `whileOpen`: when its turn comes on a closed instrument, it is not run (ClosedError).
    bool handOver(const std::function<void()>& operation, bool whileOpen);
    // Ride out a lost link for up to `bound` (zero: off); before start().
    void setReconnect(std::chrono::milliseconds bound) { m_loop.setReconnect(bound); }
    // The loop's latest word on the link ("Link lost at ...; reconnecting (attempt 2)...",
    // "Reconnected at ..."); empty while it has none. Any thread.
    QString status();
    // The times without rows: the link lost and found again, oldest first.
    QVector<LinkGap> gaps();
    // Why reconnecting gave up; empty when it did not.
    QString linkFailure();

private:
    bool loopEnded();

    Instrument& m_instrument;
    const int m_passes;
    const double m_seconds;
    UpdateDisplays m_loop;
    QThreadPool m_pool;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<RowData> m_rows;                                      // guarded by m_mutex
    QStringList m_complianceOfPass;                                  // guarded by m_mutex
    int m_taken = 0;                                                 // guarded by m_mutex
    bool m_failed = false;                                           // guarded by m_mutex
    QString m_status;                                                // guarded by m_mutex
    QVector<LinkGap> m_gaps;                                         // guarded by m_mutex
    QString m_linkFailure;                                           // guarded by m_mutex
    std::optional<std::chrono::steady_clock::time_point> m_deadline; // guarded by m_mutex
    bool m_started = false;
};

// One point of a sweep, as the progress callback sees it.
struct SweepPoint {
    int curve = 0; // the engine's index of the curve in a family, 0 for a single sweep
    int index = 0; // 0-based index of the point in its curve
    double secondary = 0.0;
    double voltage = 0.0;
    double current = 0.0;
    QString name;        // the curve's name ("V2 = 0.50 V"), empty for a single sweep
    IVProgress progress; // the engine's count after this point
};

struct SweepOutcome {
    // As the engine gave them: every curve carries its own settings (its secondary value in
    // IV.v_second) and, in a family, its name.
    QVector<IVResult> curves;
    bool stopped = false;
    std::exception_ptr error;
};

// One sweep, or one family of curves, with the program's engine on a thread of its own: the
// engine's own plan, blocks and reports, so the wire sees what the IV tab sends.
class Sweep
{
public:
    Sweep(Instrument& instrument, const IVSettings& settings);
    ~Sweep();
    void start();
    // Points measured since the last call; true once the sweep has ended (all points given).
    bool wait(std::chrono::milliseconds slice, std::deque<SweepPoint>& points);
    void stop();
    void join();
    SweepOutcome outcome();

private:
    void run();

    Instrument& m_instrument;
    const IVSettings m_settings;
    IVMeasurement m_engine;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<SweepPoint> m_points; // guarded by m_mutex
    bool m_done = false;             // guarded by m_mutex
    SweepOutcome m_outcome;          // written by the sweep's thread, read after join
    // The sweep's thread only: the curve under way, as the engine last reported it.
    int m_curve = 0;
    QString m_name;
    IVResult m_sofar;
};

// The secondary value a curve was measured with (the sweep's own when it carries none).
double secondaryOf(const IVResult& curve, const IVSettings& sweep);

} // namespace velmorpy

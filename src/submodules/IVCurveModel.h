#pragma once
// The IV sweep engine: one SMU (the primary) steps its voltage from start to end, and back when
// asked, measuring at every point, while the other (the secondary) holds a fixed voltage, or
// one voltage after another for a family of curves (one sweep of the primary per value).
//
// IVMeasurement lives on the GUI thread; a sweep runs as one Worker on the engine's own thread
// pool and reports by signals queued to the GUI thread: per curve curve_signal, then
// data_signal and progress_signal per point and result_signal when the curve ends (the last
// one after timings_signal); or error_signal; finished_signal always last.
#include "submodules/IVPlan.h"
#include "submodules/Records.h"

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Q410;

// A point sits at the current limit when its current is within this fraction of the limit in
// force: the instrument then holds the current, not the voltage, and the curve is flat there.
constexpr double kAtLimitTolerance = 0.01;

// How many points of `curve` sit at its limit in force (none when the limit is unknown).
int pointsAtLimit(const IVResult& curve);

// The message that refuses a current limit outside the limit box of `range` (1-based), or
// nothing. A range without a box takes any limit above 0.
std::optional<QString> currentLimitRefusal(double limiti, int range);

// The legend name of a curve of a family: "V2 = 0.50 V" for the secondary SMU 2 (V1 for SMU 1),
// with `decimals` decimals (familyNameDecimals of the family's values, so that names differ).
QString familyCurveName(const QString& secondSmu, double secondVolts, int decimals);

// Progress of a running sweep, after each measured point.
struct IVProgress {
    int point = 0;          // points measured so far, every curve counted
    int points = 0;         // points of the whole sweep
    int curve = 0;          // 0-based curve being measured
    int curves = 1;         // curves of the whole sweep
    double elapsed = 0.0;   // seconds since the sweep began
    double measuring = 0.0; // of which spent on the points themselves (settle time included)
    QString name;           // the curve's name (empty for a single sweep)
    // Seconds still to go, at the pace so far.
    double remaining() const { return point > 0 ? elapsed / point * (points - point) : 0.0; }
};
Q_DECLARE_METATYPE(IVProgress)

// What the parts of a sweep took on its link, as the engine timed them: what an estimate of the
// next sweep there goes by. Reported once, after the switch-off block of a sweep that completed
// or was stopped; a failed sweep reports none.
struct IVTimings {
    double switchOn = 0.0;  // the switch-on block, seconds
    double switchOff = 0.0; // the switch-off block
    double changes = 0.0;   // every change of the secondary between two curves together
    int changeCount = 0;
    double points = 0.0; // every measured point together, its settle wait and reports included
    int pointCount = 0;
    double settle = 0.0; // the settle time asked of each point
    double total = 0.0;  // the whole sweep, from its first command to the end of the last
};
Q_DECLARE_METATYPE(IVTimings)

class WorkerSignals : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void finished();
    void error(const QString& message);
    void result(const IVResult& result);
    void measdata(const IVResult& sofar);
    void curve(int index, const QString& name);
    void progress(const IVProgress& progress);
    void timings(const IVTimings& timings);
};

// A pool task that calls its function once and reports the outcome through its signals.
class Worker : public QRunnable
{
public:
    using DataCallback = std::function<void(const IVResult&)>;
    // What a sweep reports while it runs; each member emits one of the carrier's signals.
    // Members left empty report nothing.
    struct Reports {
        DataCallback data_callback;                             // measdata: the curve so far
        DataCallback curve_done;                                // result: a curve before the last
        std::function<void(int, const QString&)> curve_started; // curve: its index and name
        std::function<void(const IVProgress&)> progress;        // progress
        std::function<void(const IVTimings&)> timings;          // timings
    };
    using Function = std::function<IVResult(const Reports& reports)>;

    // The signal carrier is made here, on the creating (GUI) thread. The function receives the
    // reports, which emit the carrier's signals; what it returns is the last `result`.
    explicit Worker(Function function);
    void run() override;
    // Returns once run() has returned (or at once if it never started).
    void waitUntilDone();

    // `signals` in the engine's vocabulary; that name is a Qt macro.
    const std::unique_ptr<WorkerSignals> signals_;

private:
    Function m_function;
    std::mutex m_running;
};

// One measured point.
struct IVPoint {
    double voltage = 0.0;
    double current = 0.0;
};

class IVMeasurement : public QObject
{
    Q_OBJECT
public:
    explicit IVMeasurement(QObject* parent = nullptr);
    // Asks a running sweep to stop and waits for it.
    ~IVMeasurement() override;

    // Starts a sweep and returns at once. Only the model's address, port and identity are read,
    // here on the calling thread. Must not be called again before finished_signal.
    void run(const IVSettings& settings, const Q410& model);
    // Stop before the next point; a request made any time after run() is kept. A settle wait
    // under way ends at once, and that point is not measured.
    void setStop();

    // The sweep, on the worker thread. Throws quorvian::ValueError for rejected settings. The
    // curves of a family before the last go out through `curve_done`; the last is returned.
    IVResult measureRunner(const IVSettings& settings, const QString& address, int port,
                           const Worker::Reports& reports);
    // The same, reporting only the points (each curve so far) through `data_callback`.
    IVResult measureRunner(const IVSettings& settings, const QString& address, int port,
                           const Worker::DataCallback& data_callback);
    // Copies and checks the settings (the plan included); the message of a rejected setting,
    // or nothing.
    std::optional<QString> updateSettings(const IVSettings& settings, const QString& address,
                                          int port);
    // The switch-on block, ending with the primary's "get limiti" into `limiti_in_force`.
    bool initialiseDevice();
    void switchOff();
    // The measured point; nothing when a stop cut the settle wait short (the voltage is set,
    // nothing is measured).
    std::optional<IVPoint> measureIV(double v);

    QThreadPool threadpool;
    std::unique_ptr<Worker> worker; // the latest sweep's task
    std::atomic<bool> stop{false};

    // Per-sweep copies; written and read by the worker thread only.
    QString address;
    int port = 0;
    QString primary_smu = channels::kSmu1;
    QString second_smu = channels::kSmu2;
    int i_range = 1;
    int osr = 6;
    double v_start = 0.0, v_end = 0.0, v_inc = 0.0, settle_time = 0.0, v_second = 0.0;
    bool hysteresis = false;
    std::optional<double> limiti;          // sent after the range when set
    std::optional<double> limiti_in_force; // read back at the end of the switch-on block
    IVSettings sweep_settings;             // as given, for the results
    IVPlan plan;                           // the set points and the secondary values
    // The instrument the curves are measured on (run() takes it from the model); every result
    // carries it. Set before the sweep starts.
    std::optional<InstrumentIdentity> instrument;

public Q_SLOTS:
    void sendError(const QString& message);
    void sendData(const IVResult& sofar);
    void sendResult(const IVResult& result);
    void threadFinished();
    void sendCurve(int index, const QString& name);
    void sendProgress(const IVProgress& progress);
    void sendTimings(const IVTimings& timings);

Q_SIGNALS:
    void error_signal(const QString& message);
    void data_signal(const IVResult& sofar);
    void result_signal(const IVResult& result);
    void finished_signal();
    // A curve begins: its 0-based index and its name (empty for a single sweep). Comes before
    // the curve's first data_signal; the first curve's too.
    void curve_signal(int index, const QString& name);
    void progress_signal(const IVProgress& progress);
    // After the switch-off block of a sweep that completed or was stopped, before its last
    // result_signal.
    void timings_signal(const IVTimings& timings);

private:
    // Between two curves of a family: the primary back to its first set point and the
    // secondary to its next value, one block like the switch-on.
    void nextSecondary(double value);
    void trySwitchOff() noexcept;
    // The plan's first set point, as the switch-on block and a new curve set it.
    double firstSetPoint() const;
    // Waits `settle_time`, or less when a stop comes; true when the whole time passed.
    bool settle();

    std::mutex m_stopMutex; // with m_stopChanged: a stop wakes a settle wait at once
    std::condition_variable m_stopChanged;
};

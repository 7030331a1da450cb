#pragma once
// The IV sweep engine: one SMU (the primary) steps its voltage from start to end, and back when
// asked, measuring at every point, while the other (the secondary) holds a fixed voltage.
//
// IVMeasurement lives on the GUI thread; a sweep runs as one Worker on the engine's own thread
// pool and reports by signals queued to the GUI thread: data_signal per point, then
// result_signal or error_signal, and finished_signal always last.
#include "Records.h"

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
};

// A pool task that calls its function once and reports the outcome through its signals.
class Worker : public QRunnable
{
public:
    using DataCallback = std::function<void(const IVResult&)>;
    using Function = std::function<IVResult(const DataCallback& data_callback)>;

    // The signal carrier is made here, on the creating (GUI) thread. The function receives
    // `data_callback`, which emits `measdata`.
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

    // Starts a sweep and returns at once. Only the model's address and port are read, here on
    // the calling thread. Must not be called again before finished_signal.
    void run(const IVSettings& settings, const Q410& model);
    // Stop before the next point; a request made any time after run() is kept. A settle wait
    // under way ends at once, and that point is not measured.
    void setStop();

    // The sweep, on the worker thread. Throws quorvian::ValueError for rejected settings.
    IVResult measureRunner(const IVSettings& settings, const QString& address, int port,
                           const Worker::DataCallback& data_callback);
    // Copies and checks the settings; the message of a rejected setting, or nothing.
    std::optional<QString> updateSettings(const IVSettings& settings, const QString& address,
                                          int port);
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
    QString primary_smu = QStringLiteral("smu1");
    QString second_smu = QStringLiteral("smu2");
    int i_range = 1;
    int osr = 6;
    double v_start = 0.0, v_end = 0.0, v_inc = 0.0, settle_time = 0.0, v_second = 0.0;
    bool hysteresis = false;

public Q_SLOTS:
    void sendError(const QString& message);
    void sendData(const IVResult& sofar);
    void sendResult(const IVResult& result);
    void threadFinished();

Q_SIGNALS:
    void error_signal(const QString& message);
    void data_signal(const IVResult& sofar);
    void result_signal(const IVResult& result);
    void finished_signal();

private:
    void trySwitchOff() noexcept;
    // Waits `settle_time`, or less when a stop comes; true when the whole time passed.
    bool settle();

    std::mutex m_stopMutex; // with m_stopChanged: a stop wakes a settle wait at once
    std::condition_variable m_stopChanged;
};

#include "IVCurveModel.h"

#include "Device.h"
#include "Errors.h"
#include "Exchange.h"
#include "Q410sys.h"
#include "Reply.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// The instrument needs a moment after each command of the switch-on and switch-off blocks.
constexpr std::chrono::milliseconds kBlockPause = 50ms;
// Longer settle times are cut to this (about eleven days).
constexpr std::chrono::duration<double> kLongestSettle{1e6};

const QString& linkMessage()
{
    static const QString text = QStringLiteral("Error communicating with the SMU.");
    return text;
}

void sendInBlock(quorvian::Device& dev, const QVector<quorvian::Word>& words)
{
    quorvian::CallOptions options;
    options.response = false;
    dev.call(words, options);
    std::this_thread::sleep_for(kBlockPause);
}

// "No first element": a reply that decodes to nothing at all.
bool isEmptyReply(const quorvian::Reply& r)
{
    if (quorvian::isNothing(r))
        return true;
    if (const auto* t = std::get_if<QString>(&r))
        return t->isEmpty();
    if (const auto* l = std::get_if<QStringList>(&r))
        return l->isEmpty();
    if (const auto* a = std::get_if<quorvian::Array>(&r))
        return a->isEmpty();
    if (const auto* m = std::get_if<quorvian::Matrix>(&r))
        return m->isEmpty();
    return false;
}

// The first row of "[v,i]", or nullopt for any other shape.
std::optional<IVPoint> firstPair(const quorvian::Reply& r)
{
    const auto* m = std::get_if<quorvian::Matrix>(&r);
    if (!m || m->isEmpty() || m->first().size() < 2)
        return std::nullopt;
    return IVPoint{m->first().at(0), m->first().at(1)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Worker

Worker::Worker(Function function)
    : signals_(std::make_unique<WorkerSignals>()), m_function(std::move(function))
{
    setAutoDelete(false); // owned by IVMeasurement::worker
}

void Worker::run()
{
    // Held for the whole run: the engine takes it before it frees this task, an order that
    // QThreadPool::waitForDone establishes only where the thread sanitizer cannot see it.
    const std::lock_guard<std::mutex> running(m_running);
    WorkerSignals* sig = signals_.get();
    try {
        const IVResult result =
            m_function([sig](const IVResult& sofar) { emit sig->measdata(sofar); });
        emit sig->result(result);
    } catch (const quorvian::SerialPortError&) {
        emit sig->error(linkMessage());
    } catch (const std::exception& e) {
        emit sig->error(QString::fromUtf8(e.what()));
    } catch (...) {
        emit sig->error(QStringLiteral("Unknown failure during the IV sweep."));
    }
    emit sig->finished();
}

void Worker::waitUntilDone()
{
    const std::lock_guard<std::mutex> done(m_running);
}

// ---------------------------------------------------------------------------------------------
// IVMeasurement

IVMeasurement::IVMeasurement(QObject* parent) : QObject(parent)
{
    registerRecordTypes();
}

IVMeasurement::~IVMeasurement()
{
    setStop();
    threadpool.waitForDone(); // the worker must not outlive the engine it calls
    if (worker)
        worker->waitUntilDone();
}

void IVMeasurement::run(const IVSettings& settings, const Q410& model)
{
    // The previous task has emitted finished; let its run() return before it is replaced.
    threadpool.waitForDone();
    if (worker)
        worker->waitUntilDone();
    // Cleared here, on the caller's thread: a Cancel pressed before the worker begins is kept.
    stop = false;
    const QString addr = model.address;
    const int prt = model.port;
    worker = std::make_unique<Worker>(
        [this, settings, addr, prt](const Worker::DataCallback& data_callback) {
            return measureRunner(settings, addr, prt, data_callback);
        });
    WorkerSignals* sig = worker->signals_.get();
    connect(sig, &WorkerSignals::error, this, &IVMeasurement::sendError);
    connect(sig, &WorkerSignals::measdata, this, &IVMeasurement::sendData);
    connect(sig, &WorkerSignals::result, this, &IVMeasurement::sendResult);
    connect(sig, &WorkerSignals::finished, this, &IVMeasurement::threadFinished);
    threadpool.start(worker.get());
}

void IVMeasurement::setStop()
{
    {
        // Set under the wait's lock: a settle wait between its check and its sleep cannot miss it.
        const std::lock_guard<std::mutex> lock(m_stopMutex);
        stop = true;
    }
    m_stopChanged.notify_all();
}

bool IVMeasurement::settle()
{
    // Bounded so that the conversion to the clock's ticks cannot overflow (a settle time from
    // the command line can be any number).
    const double seconds = std::min(settle_time, kLongestSettle.count());
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return !m_stopChanged.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [this] { return stop.load(); });
}

void IVMeasurement::sendError(const QString& message)
{
    emit error_signal(message);
}
void IVMeasurement::sendData(const IVResult& sofar)
{
    emit data_signal(sofar);
}
void IVMeasurement::sendResult(const IVResult& result)
{
    emit result_signal(result);
}
void IVMeasurement::threadFinished()
{
    emit finished_signal();
}

std::optional<QString> IVMeasurement::updateSettings(const IVSettings& settings,
                                                     const QString& addr, int prt)
{
    address = addr;
    port = prt;
    primary_smu = settings.SYSTEM.v_source == 0 ? QStringLiteral("smu1") : QStringLiteral("smu2");
    second_smu = settings.SYSTEM.v_source == 0 ? QStringLiteral("smu2") : QStringLiteral("smu1");
    i_range = settings.SYSTEM.i_range + 1;
    osr = settings.SYSTEM.osr + 1;
    v_start = settings.IV.v_start;
    v_end = settings.IV.v_end;
    v_inc = settings.IV.v_inc;
    settle_time = settings.IV.settle_time;
    hysteresis = settings.IV.hysteresis;
    v_second = settings.IV.v_second;

    if (v_inc == 0.0)
        return QStringLiteral("Voltage increment cannot be zero.");
    if (v_start == v_end)
        return QStringLiteral("Start and end voltage cannot be equal.");
    if ((v_start < v_end && v_inc < 0) || (v_start > v_end && v_inc > 0))
        v_inc = -v_inc;
    return std::nullopt;
}

bool IVMeasurement::initialiseDevice()
{
    using exchange::words;
    try {
        quorvian::Device dev(address, port);
        sendInBlock(dev, words(primary_smu, "set", "range", i_range));
        sendInBlock(dev, words(primary_smu, "set", "osr", osr));
        sendInBlock(dev, words(primary_smu, "set", "voltage", v_start));
        sendInBlock(dev, words(second_smu, "set", "voltage", v_second));
        sendInBlock(dev, words(primary_smu, "set", "enabled", 1));
        sendInBlock(dev, words(second_smu, "set", "enabled", 1));
    } catch (const quorvian::SerialPortError&) {
        return false;
    }
    return true;
}

void IVMeasurement::switchOff()
{
    using exchange::words;
    quorvian::Device dev(address, port);
    sendInBlock(dev, words(primary_smu, "set", "enabled", false));
    sendInBlock(dev, words(second_smu, "set", "enabled", false));
    sendInBlock(dev, words(primary_smu, "set", "voltage", 0));
    sendInBlock(dev, words(second_smu, "set", "voltage", 0));
}

void IVMeasurement::trySwitchOff() noexcept
{
    try {
        switchOff();
    } catch (...) {
        // The failure that brought us here is the one to report.
    }
}

std::optional<IVPoint> IVMeasurement::measureIV(double v)
{
    using exchange::words;
    quorvian::Device dev(address, port);
    if (settle_time != 0.0) {
        quorvian::CallOptions options;
        options.response = false;
        dev.call(words(primary_smu, "set", "voltage", v), options);
        // Settle times run to seconds: a Cancel must not wait them out.
        if (!settle())
            return std::nullopt;
        const quorvian::Reply reply = dev.call(words(primary_smu, "measure"));
        if (const auto point = firstPair(reply))
            return *point;
        throw quorvian::ValueError("The reply to '" + primary_smu.toStdString() +
                                   " measure' is not [voltage,current]");
    }
    const quorvian::Reply reply = dev.call(words(primary_smu, "oneshot", v));
    if (const auto point = firstPair(reply))
        return *point;
    if (isEmptyReply(reply))
        return IVPoint{v, 0.0};
    throw quorvian::ValueError("The reply to '" + primary_smu.toStdString() + " oneshot " +
                               quorvian::renderWord(v).toStdString() +
                               "' is not [voltage,current]");
}

IVResult IVMeasurement::measureRunner(const IVSettings& settings, const QString& addr, int prt,
                                      const Worker::DataCallback& data_callback)
{
    if (const auto rejected = updateSettings(settings, addr, prt))
        throw quorvian::ValueError(rejected->toStdString());

    IVResult result;
    bool initialised = false;
    try {
        initialised = initialiseDevice();
    } catch (...) {
        trySwitchOff(); // part of the block may have gone through and enabled an SMU
        throw;
    }
    if (!initialised || stop) {
        switchOff();
        return result;
    }

    const auto measureAt = [&](double v) {
        const std::optional<IVPoint> p = measureIV(v);
        if (!p)
            return; // stopped while settling: the loop ends at its next check
        result.voltage.append(p->voltage);
        result.current.append(p->current);
        // A deep copy crosses to the GUI thread: sharing the lists would have the next append
        // detach them under the reader.
        data_callback(IVResult{QVector<double>(result.voltage.begin(), result.voltage.end()),
                               QVector<double>(result.current.begin(), result.current.end())});
    };
    try {
        // The set point advances by repeated addition, never start + k * step: accumulated
        // rounding decides whether the end itself is reached, and the sums go on the wire as
        // they are (0.30000000000000004).
        double v = v_start;
        if (v_inc > 0) {
            for (; v <= v_end && !stop; v += v_inc)
                measureAt(v);
            if (hysteresis)
                for (v -= v_inc; v >= v_start && !stop; v -= v_inc)
                    measureAt(v);
        } else {
            for (; v >= v_end && !stop; v += v_inc)
                measureAt(v);
            if (hysteresis)
                for (v -= v_inc; v <= v_start && !stop; v -= v_inc)
                    measureAt(v);
        }
    } catch (...) {
        // Never leave both SMUs enabled at their last voltages after a failure.
        trySwitchOff();
        throw;
    }
    switchOff();
    return result;
}

#include "submodules/IVCurveModel.h"

#include "instrument/ChannelLimits.h"
#include "quorvian/Device.h"
#include "quorvian/Errors.h"
#include "quorvian/Reply.h"
#include "submodules/Exchange.h"
#include "submodules/Q410sys.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

// A copy that shares nothing with the record still growing on the worker thread: sharing the
// lists would have the next append detach them under the reader.
IVResult detachedCopy(const IVResult& r)
{
    IVResult copy = r;
    copy.voltage.detach(); // a whole copy (the iterator-range constructor appends one by one)
    copy.current.detach();
    return copy;
}

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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

int pointsAtLimit(const IVResult& curve)
{
    if (!curve.limiti_in_force || !(*curve.limiti_in_force > 0.0))
        return 0;
    const double near = *curve.limiti_in_force * (1.0 - kAtLimitTolerance);
    return int(std::count_if(curve.current.begin(), curve.current.end(),
                             [near](double i) { return std::fabs(i) >= near; }));
}

std::optional<QString> currentLimitRefusal(double limiti, int range)
{
    const auto text = [](double v) { return QString::number(v, 'g', 12); };
    const std::optional<CurrentLimitAmperes> box = currentLimitAmperes(range);
    if (box && !(limiti >= box->amperes.minimum && limiti <= box->amperes.maximum))
        return QStringLiteral("Current limit %1 A is outside %2 to %3 A on range %4.")
            .arg(text(limiti), text(box->amperes.minimum), text(box->amperes.maximum))
            .arg(range);
    if (!box && !(limiti > 0.0 && std::isfinite(limiti)))
        return QStringLiteral("Current limit %1 A is not above 0 A.").arg(text(limiti));
    return std::nullopt;
}

QString familyCurveName(const QString& secondSmu, double secondVolts, int decimals)
{
    // Resolved first: a value that is 0 at the microvolt is "0.00", never "-0.00".
    const QString value = QString::number(resolvedVolts(secondVolts), 'f', decimals);
    return QStringLiteral("V%1 = %2 V").arg(secondSmu == channels::kSmu1 ? 1 : 2).arg(value);
}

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
    Reports reports;
    reports.data_callback = [sig](const IVResult& sofar) { emit sig->measdata(sofar); };
    reports.curve_done = [sig](const IVResult& curve) { emit sig->result(curve); };
    reports.curve_started = [sig](int index, const QString& name) { emit sig->curve(index, name); };
    reports.progress = [sig](const IVProgress& p) { emit sig->progress(p); };
    reports.timings = [sig](const IVTimings& t) { emit sig->timings(t); };
    try {
        const IVResult result = m_function(reports);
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
    qRegisterMetaType<IVProgress>("IVProgress");
    qRegisterMetaType<IVTimings>("IVTimings");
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
    instrument = model.identityRecord();
    worker = std::make_unique<Worker>([this, settings, addr, prt](const Worker::Reports& reports) {
        return measureRunner(settings, addr, prt, reports);
    });
    WorkerSignals* sig = worker->signals_.get();
    connect(sig, &WorkerSignals::error, this, &IVMeasurement::sendError);
    connect(sig, &WorkerSignals::measdata, this, &IVMeasurement::sendData);
    connect(sig, &WorkerSignals::result, this, &IVMeasurement::sendResult);
    connect(sig, &WorkerSignals::finished, this, &IVMeasurement::threadFinished);
    connect(sig, &WorkerSignals::curve, this, &IVMeasurement::sendCurve);
    connect(sig, &WorkerSignals::progress, this, &IVMeasurement::sendProgress);
    connect(sig, &WorkerSignals::timings, this, &IVMeasurement::sendTimings);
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
void IVMeasurement::sendCurve(int index, const QString& name)
{
    emit curve_signal(index, name);
}
void IVMeasurement::sendProgress(const IVProgress& progress)
{
    emit progress_signal(progress);
}
void IVMeasurement::sendTimings(const IVTimings& timings)
{
    emit timings_signal(timings);
}

std::optional<QString> IVMeasurement::updateSettings(const IVSettings& settings,
                                                     const QString& addr, int prt)
{
    address = addr;
    port = prt;
    primary_smu = settings.SYSTEM.v_source == 0 ? channels::kSmu1 : channels::kSmu2;
    second_smu = settings.SYSTEM.v_source == 0 ? channels::kSmu2 : channels::kSmu1;
    i_range = settings.SYSTEM.i_range + 1;
    osr = settings.SYSTEM.osr + 1;
    v_start = settings.IV.v_start;
    v_end = settings.IV.v_end;
    v_inc = settings.IV.v_inc;
    settle_time = settings.IV.settle_time;
    hysteresis = settings.IV.hysteresis;
    v_second = settings.IV.v_second;
    limiti = settings.SYSTEM.limiti;
    limiti_in_force.reset();
    sweep_settings = settings;

    plan = planSweep(settings.IV);
    if (!plan.error.isEmpty())
        return plan.error;
    if (limiti)
        if (auto refused = currentLimitRefusal(*limiti, i_range))
            return refused;
    if ((v_start < v_end && v_inc < 0) || (v_start > v_end && v_inc > 0))
        v_inc = -v_inc;
    v_second = plan.secondary.constFirst(); // as it is sent
    return std::nullopt;
}

double IVMeasurement::firstSetPoint() const
{
    return plan.primary.points.isEmpty() ? resolvedVolts(v_start)
                                         : plan.primary.points.constFirst();
}

bool IVMeasurement::initialiseDevice()
{
    using exchange::words;
    try {
        quorvian::Device dev(address, port);
        sendInBlock(dev, words(primary_smu, "set", "range", i_range));
        // After the range: a range change puts the instrument's own limit back.
        if (limiti)
            sendInBlock(dev, words(primary_smu, "set", "limiti", *limiti));
        sendInBlock(dev, words(primary_smu, "set", "osr", osr));
        sendInBlock(dev, words(primary_smu, "set", "voltage", firstSetPoint()));
        sendInBlock(dev, words(second_smu, "set", "voltage", v_second));
        sendInBlock(dev, words(primary_smu, "set", "enabled", 1));
        sendInBlock(dev, words(second_smu, "set", "enabled", 1));
        // What the curve was measured under, whoever set it: a sweep flat at a limit left by
        // an earlier run must be told from one flat by the device under test.
        try {
            limiti_in_force = quorvian::toNumber(dev.call(words(primary_smu, "get", "limiti")));
        } catch (const quorvian::ValueError&) {
            limiti_in_force = limiti; // an odd reply: the limit sent, if any, is what is known
        }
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

void IVMeasurement::nextSecondary(double value)
{
    using exchange::words;
    quorvian::Device dev(address, port);
    sendInBlock(dev, words(primary_smu, "set", "voltage", firstSetPoint()));
    sendInBlock(dev, words(second_smu, "set", "voltage", value));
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
        const Reading r = readingFrom(primary_smu, dev.call(words(primary_smu, "measure")));
        return IVPoint{r.voltage, *r.current};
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
    Worker::Reports reports;
    reports.data_callback = data_callback;
    return measureRunner(settings, addr, prt, reports);
}

IVResult IVMeasurement::measureRunner(const IVSettings& settings, const QString& addr, int prt,
                                      const Worker::Reports& reports)
{
    if (const auto rejected = updateSettings(settings, addr, prt))
        throw quorvian::ValueError(rejected->toStdString());

    const auto began = std::chrono::steady_clock::now();
    IVProgress progress;
    progress.points = plan.totalPoints();
    progress.curves = plan.secondary.size();
    IVTimings timings;
    timings.settle = settle_time;
    const int nameDecimals = familyNameDecimals(plan.secondary);
    // Every curve carries the settings it was measured with, its own secondary value included.
    const auto curveRecord = [this, nameDecimals](int c) {
        IVResult r;
        IVSettings own = sweep_settings;
        own.IV.v_second = plan.secondary.at(c);
        r.settings = own;
        r.limiti_in_force = limiti_in_force;
        r.instrument = instrument;
        if (plan.family())
            r.name = familyCurveName(second_smu, own.IV.v_second, nameDecimals);
        return r;
    };
    // The closing block, timed; the timings go out with it (not after a failed switch-on,
    // whose block never ran whole).
    const auto closeSweep = [&](bool report) {
        const auto t0 = std::chrono::steady_clock::now();
        switchOff();
        timings.switchOff = secondsSince(t0);
        timings.total = secondsSince(began);
        if (report && reports.timings)
            reports.timings(timings);
    };

    IVResult result = curveRecord(0);
    bool initialised = false;
    try {
        initialised = initialiseDevice();
    } catch (...) {
        trySwitchOff(); // part of the block may have gone through and enabled an SMU
        throw;
    }
    timings.switchOn = secondsSince(began);
    if (!initialised || stop) {
        closeSweep(initialised);
        return result;
    }
    result.limiti_in_force = limiti_in_force;

    try {
        for (int c = 0; c < plan.secondary.size(); ++c) {
            if (c > 0) {
                // A stop between curves ends the family; the curve just finished is the last.
                if (stop)
                    break;
                const auto t0 = std::chrono::steady_clock::now();
                if (reports.curve_done)
                    reports.curve_done(result);
                result = curveRecord(c);
                v_second = plan.secondary.at(c);
                nextSecondary(v_second);
                timings.changes += secondsSince(t0);
                ++timings.changeCount;
            }
            progress.curve = c;
            progress.name = result.name;
            if (reports.curve_started)
                reports.curve_started(c, result.name);
            for (const double v : plan.primary.points) {
                if (stop)
                    break;
                const auto t0 = std::chrono::steady_clock::now();
                const std::optional<IVPoint> p = measureIV(v);
                progress.measuring += secondsSince(t0);
                if (!p)
                    continue; // stopped while settling: the loop ends at its next check
                result.voltage.append(p->voltage);
                result.current.append(p->current);
                if (reports.data_callback)
                    reports.data_callback(detachedCopy(result));
                ++progress.point;
                progress.elapsed = secondsSince(began);
                if (reports.progress)
                    reports.progress(progress);
                timings.points += secondsSince(t0);
                ++timings.pointCount;
            }
        }
    } catch (...) {
        // Never leave both SMUs enabled at their last voltages after a failure.
        trySwitchOff();
        throw;
    }
    closeSweep(true);
    return result;
}

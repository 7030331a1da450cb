#include "submodules/Q410Thread.h"

#include "quorvian/Errors.h"
#include "quorvian/Reply.h"
#include "submodules/Exchange.h"
#include "submodules/Q410sys.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

namespace
{

// A rate too small for the clock's range waits this long between passes (11.6 days).
constexpr double kLongestPaceSeconds = 1e6;

} // namespace

UpdateDisplays::UpdateDisplays(Q410* model)
    : q410conn(model), signals_(std::make_unique<UpdateSignals>())
{
    setAutoDelete(false);  // the controller starts the same task again after it has ended
    registerRecordTypes(); // update, plotsignal and savesignal travel queued
    qRegisterMetaType<LoopEnd>();
}

UpdateDisplays::~UpdateDisplays()
{
    setOff();
    std::lock_guard<std::mutex> wait(m_runMutex);
}

void UpdateDisplays::setOn()
{
    on = true;
}

void UpdateDisplays::setOff()
{
    {
        // Under the lock: a run about to wait has either seen `on` clear or is waiting already.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        on = false;
    }
    m_wake.notify_all();
}

void UpdateDisplays::setRate(double hz)
{
    m_rate = std::isfinite(hz) && hz > 0.0 ? hz : 0.0;
}

bool UpdateDisplays::waitForPace(std::chrono::steady_clock::time_point previousStart)
{
    const double hz = m_rate;
    // With nothing on, the next pass is the one that ends the run: no reason to wait for it.
    if (!(hz > 0.0) || !anyOn())
        return true;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(1.0 / hz, kLongestPaceSeconds)));
    // From the previous start, not from a grid: a pass that overran is followed at once, and
    // the passes it delayed are not made up in a burst.
    const auto left = previousStart + period - std::chrono::steady_clock::now();
    return left <= std::chrono::steady_clock::duration::zero() || sleepFor(left);
}

UpdateDisplays::HandOver UpdateDisplays::setPause(std::function<void()> operation)
{
    HandOver taken = HandOver::Waiting;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // A connection that is ending moves no output: what comes now would run after the
        // switch-off (a channel clicked on right after Disconnect).
        if (m_closing)
            return HandOver::Refused;
        m_pending.push_back(std::move(operation));
        pause = true;
        // The loop ends only under this lock and only with nothing queued: while `on` reads
        // true here, a run will take what was just queued.
        taken = on ? HandOver::Taken : HandOver::Waiting;
    }
    m_wake.notify_all(); // a run waiting for its next pass, or to reconnect, takes it now
    return taken;
}

namespace
{

// The caller hears of its operation on its own thread; it may be gone by then.
void tell(QObject* context, const UpdateDisplays::Done& done, const QString& failure)
{
    if (!done)
        return;
    if (!context) {
        done(failure);
        return;
    }
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context,
        [guard, done, failure] {
            if (guard)
                done(failure);
        },
        Qt::QueuedConnection);
}

QString failureText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(std::move(e));
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

namespace
{

// The operation, telling `done` how it went; a failure still reaches whoever runs it.
std::function<void()> reporting(std::function<void()> operation, QObject* context,
                                UpdateDisplays::Done done)
{
    return [operation = std::move(operation), context, done = std::move(done)] {
        try {
            operation();
        } catch (...) {
            tell(context, done, failureText(std::current_exception()));
            throw;
        }
        tell(context, done, QString());
    };
}

} // namespace

bool UpdateDisplays::performOnLoop(std::function<void()> operation, QObject* context, Done done)
{
    switch (setPause(reporting(std::move(operation), context, std::move(done)))) {
    case HandOver::Refused:
        return false;
    case HandOver::Waiting:
        start(); // no run is under way: one is started to run it
        break;
    case HandOver::Taken:
        break;
    }
    return true;
}

bool UpdateDisplays::perform(std::function<void()> operation, QObject* context, Done done)
{
    const auto reported = reporting(std::move(operation), context, std::move(done));
    {
        std::unique_lock<std::mutex> idle(m_idleMutex);
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            // A connection that is ending moves no output: what comes now would run after the
            // switch-off (a channel clicked on right after Disconnect).
            if (m_closing)
                return false;
            if (on) {
                // The loop ends only under this lock and only with nothing queued: while `on`
                // reads true here, a run takes what is queued now.
                m_pending.push_back(reported);
                pause = true;
                m_wake.notify_all(); // a run waiting for its next pass takes it now
                return true;
            }
        }
        // Idle, and no run starts while this lock is held: the caller's thread is the only
        // one talking to the instrument.
        reported();
    }
    if (m_pool && q410conn && anyOn() && !m_closing)
        start();
    return true;
}

void UpdateDisplays::start()
{
    std::lock_guard<std::mutex> idle(m_idleMutex);
    // A run under way (or just started) goes on polling: it reads `on` before it ends.
    if (on.exchange(true))
        return;
    if (m_pool)
        m_pool->start(this);
}

bool UpdateDisplays::anyOn() const
{
    return q410conn->smu1.status || q410conn->smu2.status || q410conn->vsense1.status ||
           q410conn->vsense2.status;
}

bool UpdateDisplays::beginClose(const QString& option, const QString& failure)
{
    // A run waiting for its next pass or to reconnect hears of the close at once (after the lock
    // is released).
    struct Wake {
        std::condition_variable& wake;
        ~Wake() { wake.notify_all(); }
    } wake{m_wake};
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (m_closing) {
        // One close per connection, and its run reports. A connection's end overtakes the
        // switch-off before a sweep: after it when it is already under way.
        if (m_closeOption == QLatin1String("sweep") && option != QLatin1String("sweep")) {
            if (m_closeTaken)
                m_closeAfter = option;
            else
                m_closeOption = option;
            (option == QLatin1String("reset") ? reset : stop) = true;
        }
        return true;
    }
    m_closing = true;
    m_closeOption = option;
    m_closeFailure = failure;
    m_closeTaken = false;
    // What waits was asked of a connection that is now ending: none of it runs, before or
    // after the switch-off.
    m_pending.clear();
    pause = false;
    if (option == QLatin1String("reset"))
        reset = true;
    else
        stop = true;
    // `on` is cleared only under this lock, after the run has looked for a close: while it
    // reads true, that run will take this one.
    return on;
}

void UpdateDisplays::unPause()
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    pause = !m_pending.empty();
}

bool UpdateDisplays::updateState(QString* failure)
{
    // Take what waits now; anything handed over while these run waits for the next pass.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        batch.swap(m_pending);
    }
    for (auto& operation : batch) {
        // A close begun meanwhile: the rest of the batch was asked of an ending connection.
        if (m_closing)
            break;
        try {
            operation();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Handed-over operation failed:" << e.what();
            if (failure)
                *failure = QString::fromUtf8(e.what());
            return false;
        } catch (...) {
            qWarning().noquote() << "Handed-over operation failed";
            if (failure)
                *failure = QStringLiteral("unknown failure");
            return false;
        }
    }
    unPause();
    return true;
}

QString UpdateDisplays::switchOff(const QString& option)
{
    if (!q410conn)
        return QString();
    try {
        if (option == QLatin1String("sweep"))
            q410conn->outputsOff();
        else
            q410conn->close(option);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Switching off failed:" << e.what();
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
    return QString();
}

void UpdateDisplays::append(QVector<double>& buffer, double value)
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    m_passAppended.push_back(&buffer);
    buffer.append(value);
    if (buffer.size() > kBufferLength)
        buffer.remove(0, buffer.size() - kBufferLength);
}

void UpdateDisplays::dropPass()
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    for (QVector<double>* b : m_passAppended)
        if (!b->isEmpty())
            b->removeLast();
    m_passAppended.clear();
}

void UpdateDisplays::resetPlotData()
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    for (QVector<double>* b : {&smu1volts, &smu1currents, &smu2volts, &smu2currents, &vsense1volts,
                               &vsense2volts, &passTimes, &passClocks})
        b->clear();
}

PlotBuffers UpdateDisplays::plotdict() const
{
    // Deep copies: an implicitly shared buffer would be detached by the loop's next append
    // while the GUI thread still reads it. Copied whole by detach(): Qt 5's iterator-range
    // constructor appends one value at a time, which was half of the loop's own work per pass.
    const auto copy = [](const QVector<double>& b) {
        QVector<double> c(b);
        c.detach();
        return c;
    };
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    return PlotBuffers{{channels::kSmu1Volts, copy(smu1volts)},
                       {channels::kSmu1Amps, copy(smu1currents)},
                       {channels::kSmu2Volts, copy(smu2volts)},
                       {channels::kSmu2Amps, copy(smu2currents)},
                       {channels::kVsense1Volts, copy(vsense1volts)},
                       {channels::kVsense2Volts, copy(vsense2volts)},
                       {plotkeys::kTime, copy(passTimes)},
                       {plotkeys::kClock, copy(passClocks)}};
}

void UpdateDisplays::endIfIdle()
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // A hand-over made during this pass (a channel switched on again right after the last one
    // went off) keeps the loop going: its next pass runs it. So does a close: the run's end
    // takes it.
    if (m_pending.empty() && !m_closing)
        on = false;
}

void UpdateDisplays::run()
{
    std::lock_guard<std::mutex> runLock(m_runMutex);
    QString failure;
    std::optional<std::chrono::steady_clock::time_point> lastStart;
    for (;;) {
        while (q410conn && on && !m_closing && failure.isEmpty()) {
            if (pause && !updateState(&failure))
                break;
            // Woken for a hand-over, a close or an end: the top of the loop takes it at once,
            // and the wait then goes on for what is left of it.
            if (lastStart && !waitForPace(*lastStart))
                continue;
            lastStart = std::chrono::steady_clock::now();
            const PassEnd passEnd = pass(&failure);
            if (passEnd == PassEnd::LinkLost && reconnect(&failure))
                continue;
            if (passEnd != PassEnd::Done)
                break;
        }
        LoopEnd end;
        bool closeNow = false;
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            // Started again (`on` set) while this run was ending by itself: keep polling.
            if (failure.isEmpty() && !m_closing && on && q410conn)
                continue;
            if (!failure.isEmpty() && !m_closing && m_switchOffOnFailure) {
                // A broken link ends the connection: nothing waiting runs, and the outputs
                // still get their one switch-off attempt.
                m_closing = true;
                m_closeOption = QStringLiteral("disconnect");
                m_pending.clear();
                pause = false;
                stop = true;
            } else if (!failure.isEmpty() && m_closeOption == QLatin1String("sweep")) {
                // No sweep on a link that just failed: the connection ends, shutter included.
                m_closeOption = QStringLiteral("disconnect");
            }
            if (m_closing && !m_closeTaken && q410conn) {
                m_closeTaken = true;
                closeNow = true;
                end.option = m_closeOption;
                end.failure = failure.isEmpty() ? m_closeFailure : failure;
            }
            on = false;
        }
        if (!failure.isEmpty())
            emit signals_->commerror();
        if (!closeNow)
            return;
        // `on` is clear: the controller hands nothing over meanwhile (it is refused anyway).
        for (;;) {
            end.switchOffError = switchOff(end.option);
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            if (!m_closeAfter.isNull()) {
                // The connection ended while the switch-off before a sweep ran: its own close
                // follows (the shutter too), and is what is reported.
                end.option = std::exchange(m_closeAfter, QString());
                m_closeOption = end.option;
                continue;
            }
            if (end.option == QLatin1String("sweep") && !end.failed() && end.switchedOff()) {
                // The connection goes on: channels may be switched on again after the sweep.
                m_closing = false;
                m_closeOption.clear();
                m_closeFailure.clear();
                m_closeTaken = false;
                stop = false;
            }
            break;
        }
        emit signals_->ended(end);
        return;
    }
}

bool UpdateDisplays::pollSMU(const QString& id, QVector<double>& volts, QVector<double>& currents,
                             LiveRow& row, const QDateTime& clock, QString* failure)
{
    if (!q410conn->smuNamed(id).status) {
        append(volts, 0.0);
        append(currents, 0.0);
        row << 0 << 0;
        return true;
    }
    const QString address = q410conn->address;
    const int port = q410conn->port;
    try {
        const quorvian::Reply state =
            exchange::ask(address, port, exchange::words(id, "get", "error"));
        if (quorvian::isComplianceReply(state))
            emit signals_->error(id); // the pass goes on and still measures
        const Reading reading = q410conn->measure(id, clock);
        const double v = reading.voltage;
        const double i = *reading.current;
        append(volts, v);
        append(currents, i);
        emit signals_->update(id, reading);
        row << v << i;
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Polling" << id << "failed:" << e.what();
        *failure = QString::fromUtf8(e.what());
        m_linkLost = dynamic_cast<const quorvian::LinkError*>(&e) != nullptr;
        return false;
    }
}

bool UpdateDisplays::pollVsense(const QString& id, QVector<double>& volts, LiveRow& row,
                                const QDateTime& clock, QString* failure)
{
    if (!q410conn->vsenseNamed(id).status) {
        append(volts, 0.0);
        row << 0;
        return true;
    }
    try {
        const Reading reading = q410conn->measure(id, clock);
        const double v = reading.voltage;
        append(volts, v);
        emit signals_->update(id, reading);
        row << v;
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Polling" << id << "failed:" << e.what();
        *failure = QString::fromUtf8(e.what());
        m_linkLost = dynamic_cast<const quorvian::LinkError*>(&e) != nullptr;
        return false;
    }
}

UpdateDisplays::PassEnd UpdateDisplays::pass(QString* failure)
{
    const PassStamp stamp = PassStamp::now();
    m_linkLost = false;
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        m_passAppended.clear();
    }
    append(passTimes, stamp.monotonic);
    append(passClocks, double(stamp.clock.toMSecsSinceEpoch()));
    LiveRow row{stamp.clock.toString(QStringLiteral("HH:mm:ss"))};
    row.stamp = stamp;
    bool cutShort = false;
    // A channel seen after a close was begun is skipped: nothing appended for it.
    const auto poll = [&](const std::function<bool()>& channel) {
        if (m_closing) {
            cutShort = true;
            return true;
        }
        return channel();
    };
    const bool ok =
        poll([&] {
            return pollSMU(channels::kSmu1, smu1volts, smu1currents, row, stamp.clock, failure);
        }) &&
        poll([&] {
            return pollSMU(channels::kSmu2, smu2volts, smu2currents, row, stamp.clock, failure);
        }) &&
        poll([&] {
            return pollVsense(channels::kVsense1, vsense1volts, row, stamp.clock, failure);
        }) &&
        poll([&] {
            return pollVsense(channels::kVsense2, vsense2volts, row, stamp.clock, failure);
        });
    if (!ok)
        return m_linkLost ? PassEnd::LinkLost : PassEnd::Failed;
    // A row cut short by a close would lack fields; every row written has all seven.
    // Handed over, not shared: the queued copy is then the list's last owner and the receiving
    // thread frees it; a row still held here would be freed on this thread after the receiver
    // read it, an order made only inside Qt where the thread sanitizer cannot see it.
    if (save && !cutShort)
        emit signals_->savesignal(LiveRow(std::move(row)));
    if (anyOn())
        emit signals_->plotsignal(plotdict());
    else
        endIfIdle();
    return PassEnd::Done;
}

bool UpdateDisplays::sleepFor(std::chrono::steady_clock::duration d)
{
    std::unique_lock<std::mutex> lock(m_pendingMutex);
    return !m_wake.wait_for(lock, d, [this] { return !m_pending.empty() || m_closing || !on; });
}

namespace
{

using namespace std::chrono_literals;

// The wait before each attempt to reach the instrument again: short at first, for a blip,
// then every 10 s, so a link that stays away costs little.
constexpr std::chrono::milliseconds kReconnectWaits[] = {500ms, 1000ms, 2000ms, 5000ms, 10000ms};

QString durationText(std::chrono::milliseconds d)
{
    const double seconds = d.count() / 1000.0;
    if (seconds >= 120.0 && std::fmod(seconds, 60.0) == 0.0)
        return QStringLiteral("%1 minutes").arg(seconds / 60.0);
    return QStringLiteral("%1 s").arg(seconds);
}

} // namespace

bool UpdateDisplays::reconnect(QString* failure)
{
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds bound = reconnectBound();
    if (bound.count() <= 0 || m_closing || !on)
        return false;
    dropPass();
    const QDateTime lostAt = QDateTime::currentDateTime();
    const QString reason = *failure;
    const QString lost =
        QStringLiteral("Link lost at %1").arg(lostAt.toString(QStringLiteral("HH:mm:ss")));
    const Clock::time_point deadline = Clock::now() + bound;
    QString lastFailure = reason;
    for (int attempt = 1;; ++attempt) {
        emit signals_->reconnecting(
            QStringLiteral("%1; reconnecting (attempt %2)...").arg(lost).arg(attempt));
        const auto wait = std::min<Clock::duration>(
            kReconnectWaits[std::min<size_t>(attempt - 1, std::size(kReconnectWaits) - 1)],
            std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero()));
        const bool waited = sleepFor(wait);
        if (!waited) {
            if (m_closing) {
                failure->clear(); // the close ends the loop, with its own switch-off
                return false;
            }
            if (!on)
                return false;
            // A hand-over: the link is tried at once; still away, the operation cannot run.
        }
        try {
            const QString changed = q410conn->changedSinceLeft();
            if (!changed.isEmpty()) {
                *failure = QStringLiteral("%1; the instrument came back changed (%2): it was "
                                          "reset or power-cycled. Nothing was switched on again.")
                               .arg(lost, changed);
                qWarning().noquote() << *failure;
                emit signals_->reconnectfailed(*failure);
                return false;
            }
            const LinkGap gap{lostAt, QDateTime::currentDateTime(), reason};
            emit signals_->reconnected(gap);
            failure->clear();
            return true;
        } catch (const std::exception& e) {
            lastFailure = QString::fromUtf8(e.what());
        }
        if (m_closing) {
            failure->clear();
            return false;
        }
        if (!on)
            return false;
        if (!waited || Clock::now() >= deadline) {
            *failure = waited ? QStringLiteral("%1; no answer after reconnecting for %2 (%3)")
                                    .arg(lost, durationText(bound), lastFailure)
                              : QStringLiteral("%1; the link was still lost when an operation "
                                               "was asked (%2)")
                                    .arg(lost, lastFailure);
            qWarning().noquote() << *failure;
            emit signals_->reconnectfailed(*failure);
            return false;
        }
    }
}

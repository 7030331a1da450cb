#include "Q410Thread.h"

#include "Errors.h"
#include "Exchange.h"
#include "Q410sys.h"
#include "Reply.h"

#include <QtDebug>

#include <utility>

UpdateDisplays::UpdateDisplays(Q410* model)
    : q410conn(model), signals_(std::make_unique<UpdateSignals>())
{
    setAutoDelete(false);  // the controller starts the same task again after it has ended
    registerRecordTypes(); // update, plotsignal and savesignal travel queued
}

UpdateDisplays::~UpdateDisplays()
{
    on = false;
    std::lock_guard<std::mutex> wait(m_runMutex);
}

void UpdateDisplays::setOn()
{
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    on = true;
    m_active = true;
}

bool UpdateDisplays::requestEnd(std::atomic<bool>& flag)
{
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    if (!m_active)
        return false;
    flag = true;
    return true;
}

bool UpdateDisplays::requestStop()
{
    return requestEnd(stop);
}
bool UpdateDisplays::requestReset()
{
    return requestEnd(reset);
}

bool UpdateDisplays::queue(Pending pending)
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pending.push_back(std::move(pending));
    pause = true;
    // The loop ends by itself only under this lock and only with nothing queued: while `on`
    // reads true here, a run will take what was just queued.
    return on;
}

bool UpdateDisplays::setPause(std::function<void()> operation)
{
    return queue(Pending{std::move(operation), QString()});
}

bool UpdateDisplays::setPauseClose(const QString& option)
{
    return queue(Pending{[this, option] {
                             if (q410conn)
                                 q410conn->close(option);
                         },
                         option});
}

void UpdateDisplays::unPause()
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    pause = !m_pending.empty();
}

bool UpdateDisplays::updateState()
{
    // Take what waits now; anything handed over while these run waits for the next pass.
    std::deque<Pending> batch;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        batch.swap(m_pending);
    }
    while (!batch.empty()) {
        QString failure;
        try {
            batch.front().run();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown failure");
        }
        if (!failure.isNull()) {
            qWarning().noquote() << "Handed-over operation failed:" << failure;
            // A close that failed has had its one try: the failure path must not run it again.
            batch.front().closeOption.clear();
            // The failed operation and those behind it stay queued, in order, ahead of any
            // handed over meanwhile.
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            while (!batch.empty()) {
                m_pending.push_front(std::move(batch.back()));
                batch.pop_back();
            }
            pause = true;
            return false;
        }
        batch.pop_front();
    }
    unPause();
    return true;
}

void UpdateDisplays::append(QVector<double>& buffer, double value)
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    buffer.append(value);
    if (buffer.size() > kBufferLength)
        buffer.remove(0, buffer.size() - kBufferLength);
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
    return PlotBuffers{{QStringLiteral("smu1v"), copy(smu1volts)},
                       {QStringLiteral("smu1i"), copy(smu1currents)},
                       {QStringLiteral("smu2v"), copy(smu2volts)},
                       {QStringLiteral("smu2i"), copy(smu2currents)},
                       {QStringLiteral("vsense1"), copy(vsense1volts)},
                       {QStringLiteral("vsense2"), copy(vsense2volts)},
                       {plotkeys::kTime, copy(passTimes)},
                       {plotkeys::kClock, copy(passClocks)}};
}

void UpdateDisplays::endIfIdle()
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // A hand-over made during this pass (a channel switched on again right after the last one
    // went off) keeps the loop going: its next pass runs it.
    if (m_pending.empty())
        on = false;
}

void UpdateDisplays::failPass()
{
    // Reported first: the controller then drops the close it was waiting for, whatever the
    // try below gives, and ends the connection as a broken link.
    emit signals_->commerror();
    // The link failed while a close waited (Disconnect or Reset pressed while a mute instrument
    // held the pass), or while the controller asked the loop to end: the channels must still go
    // off. One try; its own failure changes nothing. `on` stays set meanwhile, so the controller
    // sends nothing itself while it runs.
    QString option;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (!it->closeOption.isNull()) {
                option = it->closeOption;
                m_pending.erase(it);
                break;
            }
        }
        pause = !m_pending.empty();
    }
    if (option.isNull() && (stop || reset))
        option = stop ? QStringLiteral("disconnect") : QStringLiteral("reset");
    if (!option.isNull() && q410conn) {
        try {
            q410conn->close(option);
        } catch (const std::exception& e) {
            qWarning().noquote() << "Closing after the failure failed too:" << e.what();
        } catch (...) {
            qWarning().noquote() << "Closing after the failure failed too";
        }
    }
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    on = false;
}

void UpdateDisplays::run()
{
    std::lock_guard<std::mutex> runLock(m_runMutex);
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        m_active = true;
    }
    while (q410conn && !stop && !reset && on) {
        if ((pause && !updateState()) || pass() == PassEnd::Failed) {
            failPass();
            break;
        }
    }
    bool stopped = false, wasReset = false;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        // Reported once per task: a start that finds `stop` already set (a second start racing
        // the end of the first) has nothing left to report.
        stopped = stop && !m_endReported;
        wasReset = reset && !stop && !m_endReported;
        if (stop || reset)
            m_endReported = true;
        if (stop || reset || !q410conn) { // the placeholder has nothing to poll
            std::lock_guard<std::mutex> pending(m_pendingMutex);
            on = false;
        }
        // `on` set again while this run was finishing: a new start is on its way and will
        // report; this run must not clear it or the restart would be lost.
        if (!on)
            m_active = false;
    }
    if (stopped)
        emit signals_->finished();
    else if (wasReset)
        emit signals_->restart();
}

bool UpdateDisplays::pollSMU(const QString& id, QVector<double>& volts, QVector<double>& currents,
                             LiveRow& row, const QDateTime& clock)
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
        const quorvian::Reply reply = exchange::ask(address, port, exchange::words(id, "measure"));
        const quorvian::Matrix* m = std::get_if<quorvian::Matrix>(&reply);
        if (!m || m->isEmpty() || m->first().size() < 2)
            throw quorvian::ValueError("The reply to '" + id.toStdString() +
                                       " measure' is not [voltage,current]");
        const double v = m->first().at(0);
        const double i = m->first().at(1);
        append(volts, v);
        append(currents, i);
        emit signals_->update(id, Reading{v, i, clock});
        row << v << i;
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Polling" << id << "failed:" << e.what();
        return false;
    }
}

bool UpdateDisplays::pollVsense(const QString& id, QVector<double>& volts, LiveRow& row,
                                const QDateTime& clock)
{
    if (!q410conn->vsenseNamed(id).status) {
        append(volts, 0.0);
        row << 0;
        return true;
    }
    try {
        const quorvian::Reply reply =
            exchange::ask(q410conn->address, q410conn->port, exchange::words(id, "measure"));
        const quorvian::Array* a = std::get_if<quorvian::Array>(&reply);
        if (!a || a->isEmpty())
            throw quorvian::ValueError("The reply to '" + id.toStdString() +
                                       " measure' is not [voltage]");
        const double v = a->first();
        append(volts, v);
        emit signals_->update(id, Reading{v, std::nullopt, clock});
        row << v;
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Polling" << id << "failed:" << e.what();
        return false;
    }
}

UpdateDisplays::PassEnd UpdateDisplays::pass()
{
    const PassStamp stamp = PassStamp::now();
    append(passTimes, stamp.monotonic);
    append(passClocks, double(stamp.clock.toMSecsSinceEpoch()));
    LiveRow row{stamp.clock.toString(QStringLiteral("HH:mm:ss"))};
    row.stamp = stamp;
    bool cutShort = false;
    // A channel seen after `stop` is skipped: nothing appended for it.
    const auto poll = [&](const std::function<bool()>& channel) {
        if (stop) {
            cutShort = true;
            return true;
        }
        return channel();
    };
    const bool ok =
        poll([&] {
            return pollSMU(QStringLiteral("smu1"), smu1volts, smu1currents, row, stamp.clock);
        }) &&
        poll([&] {
            return pollSMU(QStringLiteral("smu2"), smu2volts, smu2currents, row, stamp.clock);
        }) &&
        poll([&] {
            return pollVsense(QStringLiteral("vsense1"), vsense1volts, row, stamp.clock);
        }) &&
        poll([&] { return pollVsense(QStringLiteral("vsense2"), vsense2volts, row, stamp.clock); });
    if (!ok)
        return PassEnd::Failed;
    // A row cut short by `stop` would lack fields; every row written has all seven.
    // Handed over, not shared: the queued copy is then the list's last owner and the receiving
    // thread frees it; a row still held here would be freed on this thread after the receiver
    // read it, an order made only inside Qt where the thread sanitizer cannot see it.
    if (save && !cutShort)
        emit signals_->savesignal(LiveRow(std::move(row)));
    const bool anyOn = q410conn->smu1.status || q410conn->smu2.status || q410conn->vsense1.status ||
                       q410conn->vsense2.status;
    if (anyOn)
        emit signals_->plotsignal(plotdict());
    else
        endIfIdle();
    return PassEnd::Done;
}

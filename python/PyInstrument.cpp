#include "PyInstrument.h"

#include "quorvian/Device.h"
#include "quorvian/Errors.h"

#include <QDateTime>
#include <QThread>
#include <utility>

namespace velmorpy
{

namespace
{

// A model operation handed to the loop: whichever side claims it first runs it, so an
// operation the loop never reaches (its run ended first) is run directly, and only once.
struct HandOver {
    std::mutex mutex;
    std::condition_variable changed;
    bool claimed = false;
    bool done = false;
    std::exception_ptr error;

    bool claim()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (claimed)
            return false;
        claimed = true;
        return true;
    }
    void finish(std::exception_ptr e)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
            error = std::move(e);
        }
        changed.notify_all();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Instrument

Instrument::Instrument(const QString& address)
{
    model.setAddress(address);
    snapshot = model.startUp();
    versionText = model.hardware + QLatin1Char(',') + model.firmware.text;
}

Instrument::~Instrument() = default;

QString Instrument::mac()
{
    if (!m_mac) {
        QString text;
        perform([&] { text = model.mac(); });
        m_mac = text;
    }
    return *m_mac;
}

quorvian::Reply Instrument::query(const QVector<quorvian::Word>& words,
                                  const std::optional<QString>& format)
{
    quorvian::Reply reply;
    perform([&] {
        quorvian::CallOptions options;
        options.format = format;
        quorvian::Device dev(model.address, model.port);
        reply = dev.call(words, options);
    });
    return reply;
}

void Instrument::write(const QVector<quorvian::Word>& words)
{
    perform([&] {
        quorvian::CallOptions options;
        options.response = false;
        quorvian::Device dev(model.address, model.port);
        dev.call(words, options);
    });
}

void Instrument::switchOn(const ChannelSettings& settings)
{
    perform([&] { model.toggle(settings.device, true, settings); });
}

void Instrument::switchOff(const QString& channel)
{
    perform([&] { model.toggle(channel, false); });
}

void Instrument::change(const SettingChange& change)
{
    perform([&] { model.changeSetting(change); });
}

Reading Instrument::measure(const QString& channel)
{
    return readingFrom(channel,
                       query({channel, QStringLiteral("measure")}, QStringLiteral("auto")));
}

bool Instrument::inCompliance(const QString& smu)
{
    const quorvian::Reply reply =
        query({smu, QStringLiteral("get"), QStringLiteral("error")}, QStringLiteral("auto"));
    return quorvian::isComplianceReply(reply);
}

void Instrument::close()
{
    // Closed first: a call of another thread that comes after this point sends nothing.
    m_closed = true;
    stopSweep(); // its own switch-off block comes first, then this one
    if (m_switchedOff)
        return;
    deliver([&] { model.close(QStringLiteral("disconnect")); }, false);
    m_switchedOff = true;
}

void Instrument::requireOpen() const
{
    if (m_closed)
        throw ClosedError("operation on a closed instrument (" + model.address.toStdString() + ")");
}

void Instrument::requireChannelOn()
{
    for (const QString& id : channels::kEvery) {
        if (channels::isSMU(id) ? model.smuNamed(id).status.load()
                                : model.vsenseNamed(id).status.load())
            return;
    }
    throw Error("no channel is on");
}

void Instrument::requirePollable()
{
    const std::lock_guard<std::mutex> state(m_state);
    requireOpen();
    if (m_sweepEngine)
        throw BusyError("a sweep is running on this instrument");
    requireChannelOn();
}

QString Instrument::switchOffEveryChannel()
{
    QString failure;
    for (const QString& id : channels::kEvery) {
        const bool on = channels::isSMU(id) ? model.smuNamed(id).status.load()
                                            : model.vsenseNamed(id).status.load();
        if (!on)
            continue;
        try {
            switchOff(id);
        } catch (const std::exception& e) {
            if (failure.isEmpty())
                failure = QStringLiteral("could not switch %1 off: %2")
                              .arg(id, QString::fromUtf8(e.what()));
        }
    }
    return failure;
}

void Instrument::perform(const std::function<void()>& operation)
{
    requireOpen();
    deliver(operation, true);
}

void Instrument::deliver(const std::function<void()>& operation, bool whileOpen)
{
    {
        // Held while a hand-over is waited for, so the poll cannot go away under it.
        const std::lock_guard<std::mutex> state(m_state);
        if (m_poll && m_poll->handOver(operation, whileOpen))
            return;
    }
    const std::lock_guard<std::mutex> io(m_io);
    // Checked again in turn: a close that ran while this call waited comes first.
    if (whileOpen)
        requireOpen();
    operation();
}

void Instrument::stopSweep()
{
    const std::lock_guard<std::mutex> state(m_state);
    if (m_sweepEngine)
        m_sweepEngine->setStop();
}

// ---------------------------------------------------------------------------------------------
// Poll

Poll::Poll(Instrument& instrument, int passes, double seconds)
    : m_instrument(instrument), m_passes(passes), m_seconds(seconds), m_loop(&instrument.model)
{
    m_loop.setAutoDelete(false);
    // The channels of the run are switched off by its own end, after the rows are kept.
    m_loop.setSwitchOffOnFailure(false);
    m_pool.setMaxThreadCount(1);
    UpdateSignals* carrier = m_loop.signals_.get();
    // Taken directly on the loop's thread: there is no event loop to queue them to. The
    // compliance note of a pass comes before that pass's row.
    QObject::connect(carrier, &UpdateSignals::error, [this](const QString& smu) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_complianceOfPass.contains(smu))
            m_complianceOfPass.append(smu);
    });
    QObject::connect(carrier, &UpdateSignals::savesignal, [this](const LiveRow& row) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            RowData data;
            data.row = row;
            data.compliance = m_complianceOfPass;
            data.timestamp = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            m_complianceOfPass.clear();
            m_rows.push_back(std::move(data));
            ++m_taken;
            if (m_seconds > 0 && !m_deadline)
                m_deadline = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(m_seconds));
            // Before the next pass: the loop checks `on` first, so exactly m_passes rows.
            if (m_passes > 0 && m_taken >= m_passes)
                m_loop.setOff();
        }
        m_changed.notify_all();
    });
    QObject::connect(carrier, &UpdateSignals::reconnecting, [this](const QString& message) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status = message;
    });
    QObject::connect(carrier, &UpdateSignals::reconnected, [this](const LinkGap& gap) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status = QStringLiteral("Reconnected at %1; polling goes on")
                       .arg(gap.to.toString(QStringLiteral("HH:mm:ss")));
        m_gaps.append(gap);
    });
    QObject::connect(carrier, &UpdateSignals::reconnectfailed, [this](const QString& message) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status = message;
        m_linkFailure = message;
    });
    QObject::connect(carrier, &UpdateSignals::commerror, [this] {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_failed = true;
        }
        m_changed.notify_all();
    });
}

Poll::~Poll()
{
    end();
}

void Poll::start()
{
    {
        const std::lock_guard<std::mutex> state(m_instrument.m_state);
        m_instrument.requireOpen();
        if (m_instrument.m_poll)
            throw BusyError("this instrument is polled already");
        if (m_instrument.m_sweepEngine)
            throw BusyError("a sweep is running on this instrument");
        m_instrument.requireChannelOn();
        m_instrument.m_poll = this;
    }
    m_started = true;
    m_loop.setSave(true);
    // Through the loop's own start: it waits for an operation a caller runs meanwhile.
    m_loop.setPool(&m_pool);
    m_loop.start();
}

QString Poll::status()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

QVector<LinkGap> Poll::gaps()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_gaps;
}

QString Poll::linkFailure()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_linkFailure;
}

bool Poll::loopEnded()
{
    return m_pool.waitForDone(0);
}

Poll::Next Poll::waitRow(std::chrono::milliseconds slice, RowData& out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_deadline && std::chrono::steady_clock::now() >= *m_deadline)
        m_loop.setOff(); // the pass under way still delivers its row
    m_changed.wait_for(lock, slice, [this] { return !m_rows.empty() || m_failed; });
    if (!m_rows.empty()) {
        out = std::move(m_rows.front());
        m_rows.pop_front();
        return Next::Row;
    }
    if (m_failed)
        return Next::Failed;
    lock.unlock();
    if (!loopEnded())
        return Next::Timeout;
    lock.lock();
    // A row may have come between the check and the end.
    if (!m_rows.empty()) {
        out = std::move(m_rows.front());
        m_rows.pop_front();
        return Next::Row;
    }
    return m_failed ? Next::Failed : Next::End;
}

void Poll::end()
{
    m_loop.setOff();
    m_pool.waitForDone();
    if (!m_started)
        return;
    const std::lock_guard<std::mutex> state(m_instrument.m_state);
    if (m_instrument.m_poll == this)
        m_instrument.m_poll = nullptr;
}

bool Poll::handOver(const std::function<void()>& operation, bool whileOpen)
{
    auto state = std::make_shared<HandOver>();
    Instrument* instrument = &m_instrument;
    const bool taken = m_loop.perform([state, operation, whileOpen, instrument] {
        if (!state->claim())
            return;
        if (whileOpen && instrument->closed()) {
            // Not a failure of the pass: the loop goes on to its end.
            try {
                instrument->requireOpen();
            } catch (...) {
                state->finish(std::current_exception());
            }
            return;
        }
        try {
            operation();
        } catch (...) {
            state->finish(std::current_exception());
            throw; // the loop reports it (commerror) and ends
        }
        state->finish(nullptr);
    });
    // Refused: the loop is closing; claimed here, the caller runs it.
    if (!taken && state->claim())
        return false;
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done) {
        state->changed.wait_for(lock, std::chrono::milliseconds(50));
        if (state->done)
            break;
        lock.unlock();
        const bool ended = loopEnded();
        lock.lock();
        if (ended && !state->claimed) {
            state->claimed = true;
            return false;
        }
    }
    if (state->error)
        std::rethrow_exception(state->error);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sweep

Sweep::Sweep(Instrument& instrument, const IVSettings& settings)
    : m_instrument(instrument), m_settings(settings)
{
}

Sweep::~Sweep()
{
    stop();
    join();
}

void Sweep::start()
{
    // The engine's own check, before anything is sent: its messages reach the script as they are.
    if (const auto rejected = m_engine.updateSettings(m_settings, m_instrument.model.address,
                                                      m_instrument.model.port))
        throw SettingsError(rejected->toStdString());
    // Before it can be seen: a close from another thread must find its stop kept.
    m_engine.stop = false;
    m_engine.instrument = m_instrument.model.identityRecord();
    {
        const std::lock_guard<std::mutex> state(m_instrument.m_state);
        m_instrument.requireOpen();
        if (m_instrument.m_poll)
            throw BusyError("end the polling before a sweep");
        if (m_instrument.m_sweepEngine)
            throw BusyError("a sweep is running on this instrument");
        m_instrument.m_sweepEngine = &m_engine;
    }
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
}

void Sweep::run()
{
    // The engine's reports, in its order: per curve `curve_started`; per point the curve so far
    // then the progress; `curve_done` for each curve but the last, which is returned.
    Worker::Reports reports;
    reports.curve_started = [this](int index, const QString& name) {
        m_curve = index;
        m_name = name;
        m_sofar = IVResult();
    };
    reports.data_callback = [this](const IVResult& sofar) { m_sofar = sofar; };
    reports.progress = [this](const IVProgress& progress) {
        if (m_sofar.voltage.isEmpty() || m_sofar.current.isEmpty())
            return;
        SweepPoint p;
        p.curve = m_curve;
        p.index = m_sofar.voltage.size() - 1;
        p.secondary = secondaryOf(m_sofar, m_settings);
        p.voltage = m_sofar.voltage.constLast();
        p.current = m_sofar.current.constLast();
        p.name = m_name;
        p.progress = progress;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_points.push_back(std::move(p));
        }
        m_changed.notify_all();
    };
    reports.curve_done = [this](const IVResult& curve) {
        m_outcome.curves.append(curve);
        // Kept now: a failure before the next curve's first point must not keep it twice.
        m_sofar = IVResult();
    };
    {
        const std::lock_guard<std::mutex> io(m_instrument.m_io);
        try {
            // A close that came first has switched everything off: nothing is switched on now.
            m_instrument.requireOpen();
            // Whatever the engine returns is a curve of the sweep, as in the IV tab: the last
            // one, or the one a stop cut short (empty when the stop came before its first
            // point).
            m_outcome.curves.append(m_engine.measureRunner(m_settings, m_instrument.model.address,
                                                           m_instrument.model.port, reports));
        } catch (...) {
            // The points of the curve under way are kept with the error.
            if (!m_sofar.voltage.isEmpty())
                m_outcome.curves.append(m_sofar);
            m_outcome.error = std::current_exception();
        }
        m_outcome.stopped = m_engine.stop;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
}

bool Sweep::wait(std::chrono::milliseconds slice, std::deque<SweepPoint>& points)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, slice, [this] { return !m_points.empty() || m_done; });
    points.swap(m_points);
    return m_done && m_points.empty();
}

void Sweep::stop()
{
    m_engine.setStop();
}

void Sweep::join()
{
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
        const std::lock_guard<std::mutex> state(m_instrument.m_state);
        if (m_instrument.m_sweepEngine == &m_engine)
            m_instrument.m_sweepEngine = nullptr;
    }
}

SweepOutcome Sweep::outcome()
{
    join();
    return m_outcome;
}

double secondaryOf(const IVResult& curve, const IVSettings& sweep)
{
    return curve.settings ? curve.settings->IV.v_second : sweep.IV.v_second;
}

} // namespace velmorpy

// The public face: starts and stops the thread, and reads and changes the shared state under
// its lock. The parts: FaultRules, Instrument (state, log, faults), Session with TcpSession and
// PtySession, Server (the listeners) and SimThread (the thread and its task queue).
#include "Simulator.h"

#include "Instrument.h"
#include "Server.h"
#include "SimThread.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace velmorsim
{

struct Simulator::Impl {
    explicit Impl(const Options& o) : instrument(o) {}
    Instrument instrument;
    std::unique_ptr<SimThread> runner;
    mutable std::mutex control; // serialises start/stop and the calls into the server thread
    quint16 tcpPort = 0;
    quint16 udpPort = 0;
    QString ptyPath;
    bool refuse = false; // also asked before start(): applied as soon as the port is known

    void onServer(const std::function<void(Server*)>& fn)
    {
        // Before start or after stop there is no runner, so fn is skipped and every wrapper below
        // does nothing then.
        if (runner)
            runner->run(fn);
    }
};

Simulator::Simulator(const Options& options) : d(std::make_unique<Impl>(options)) {}

Simulator::~Simulator()
{
    stop();
}

bool Simulator::start(QString* error)
{
    std::lock_guard<std::mutex> lock(d->control);
    // A second start returns true without making another thread.
    if (d->runner)
        return true;
    d->runner = std::make_unique<SimThread>(&d->instrument);
    if (!d->runner->start()) {
        d->runner.reset();
        if (error)
            *error = QStringLiteral("cannot start the simulator thread");
        return false;
    }
    bool ok = false;
    QString why;
    // run blocks until the lambda has run on the server thread, so ok, why and the ports are set
    // when it returns, and capturing locals by reference works.
    d->onServer([&](Server* s) {
        ok = s->startServers(&why);
        // A refusal asked for before start is applied once the listener exists.
        if (ok && d->refuse)
            s->setRefuse(true);
        d->tcpPort = s->tcpPort;
        d->udpPort = s->udpPort;
        d->ptyPath = s->ptyPath;
    });
    if (!ok) {
        // Destroying the runner stops the thread, which shuts the Server down and closes any
        // listener that did open.
        d->runner.reset();
        if (error)
            *error = why;
    }
    return ok;
}

void Simulator::stop()
{
    std::lock_guard<std::mutex> lock(d->control);
    if (!d->runner)
        return;
    // reset joins the thread after its Server shut down, so no session writes to the log file once
    // it is closed below.
    d->runner.reset();
    // Closed under the instrument mutex, which receive holds while writing.
    std::lock_guard<std::mutex> state(d->instrument.mutex);
    d->instrument.logFile.close();
}

quint16 Simulator::tcpPort() const
{
    std::lock_guard<std::mutex> lock(d->control);
    // Reads 0 while stopped, even though the last port is still stored.
    return d->runner ? d->tcpPort : 0;
}

quint16 Simulator::udpPort() const
{
    std::lock_guard<std::mutex> lock(d->control);
    return d->runner ? d->udpPort : 0;
}

QString Simulator::ptyPath() const
{
    std::lock_guard<std::mutex> lock(d->control);
    if (!d->runner)
        return QString();
    const QString link = d->instrument.options.serialLink;
    // The symlink path when one was asked for, otherwise the pseudo-terminal's own device path.
    return link.isEmpty() ? d->ptyPath : link;
}

QString Simulator::address() const
{
    return d->instrument.options.listenAddress.toString();
}

QStringList Simulator::commandLog() const
{
    std::lock_guard<std::mutex> lock(d->instrument.mutex);
    // Returns a copy made under the lock.
    return d->instrument.log;
}

void Simulator::clearLog()
{
    std::lock_guard<std::mutex> lock(d->instrument.mutex);
    d->instrument.log.clear();
}

bool Simulator::waitForCommands(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(d->instrument.mutex);
    // The predicate is checked with the lock held on each notify from receive. For example, n 3
    // with 2 logged waits for one more command. False means the timeout passed with fewer than n
    // commands logged.
    return d->instrument.logged.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                         [&] { return d->instrument.log.size() >= n; });
}

bool Simulator::settle(int timeoutMs) const
{
    // Bytes written to a pseudo-terminal reach its master a moment later (the kernel moves them
    // in a work item of its own): settled only once it has held for a while.
    constexpr qint64 kHeldMs = 25;
    QElapsedTimer clock;
    clock.start();
    // -1 while not settled. The first settled sample marks the time, and true comes only after 25
    // ms of settled samples with no unsettled one in between.
    qint64 settledSince = -1;
    for (;;) {
        bool settled = true;
        {
            std::lock_guard<std::mutex> lock(d->control);
            // Each sample runs server->settled on the server thread while holding control, so it
            // cannot interleave with start or stop. While stopped, settled stays true.
            d->onServer([&](Server* server) { settled = server->settled(); });
        }
        if (!settled)
            settledSince = -1;
        else if (settledSince < 0)
            settledSince = clock.elapsed();
        else if (clock.elapsed() - settledSince >= kHeldMs)
            return true;
        // On timeout the last sample is returned, so a state settled for less than 25 ms still
        // counts as settled.
        if (clock.elapsed() > timeoutMs)
            return settled;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Simulator::setFault(const QString& prefix, const Fault& fault)
{
    std::lock_guard<std::mutex> lock(d->instrument.mutex);
    // Under the instrument mutex, so the change falls between two commands, never inside execute.
    d->instrument.faults.set(prefix, fault);
}

void Simulator::clearFaults()
{
    std::lock_guard<std::mutex> lock(d->instrument.mutex);
    d->instrument.faults.clear();
}

void Simulator::setRefuseConnections(bool refuse)
{
    std::lock_guard<std::mutex> lock(d->control);
    // Stored even while stopped, so start can apply it.
    d->refuse = refuse;
    d->onServer([refuse](Server* s) { s->setRefuse(refuse); });
}

void Simulator::closeSerial()
{
    std::lock_guard<std::mutex> lock(d->control);
    d->onServer([](Server* s) { s->closeSerial(); });
}

Identity Simulator::identity() const
{
    std::lock_guard<std::mutex> lock(d->instrument.mutex);
    return d->instrument.state.identity();
}

void Simulator::setIdentity(const Identity& identity)
{
    std::lock_guard<std::mutex> lock(d->instrument.mutex);
    d->instrument.state.setIdentity(identity);
}

Settings Simulator::settings() const
{
    std::lock_guard<std::mutex> lock(d->instrument.mutex);
    // A copy taken under the lock.
    return d->instrument.state;
}

void Simulator::setCompliance(const QString& smu, bool on)
{
    std::lock_guard<std::mutex> lock(d->instrument.mutex);
    // Names other than smu1 and smu2 are ignored.
    if (smu == QLatin1String("smu1") || smu == QLatin1String("smu2"))
        d->instrument.state.smu[smu == QLatin1String("smu1") ? 0 : 1].forcedCompliance = on;
}

} // namespace velmorsim

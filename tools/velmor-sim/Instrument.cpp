/*
 * Turns each received command into an Outcome under the instrument's one mutex. The command is
 * logged, then run against the simulated state, and then the fault table decides whether, when and
 * how its answer goes out. The calling session sends the Outcome later. Faults that outlast one
 * command, silence and time off the link, stay in faults and awayUntil and act on the commands
 * after it.
 */
#include "Instrument.h"

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcVelmorSim, "velmor.sim", QtWarningMsg)

namespace velmorsim
{

Instrument::Instrument(const Options& o) : options(o), state(o)
{
    clock.start();
}

Outcome Instrument::receive(const QByteArray& command)
{
    // One lock spans the log, the log file and execute. waitForCommands waits on logged and
    // rechecks the log size under this lock, so once a command shows in the log its effect on the
    // state is already there.
    std::lock_guard<std::mutex> lock(mutex);
    log.append(QString::fromUtf8(command));
    if (logFile.isOpen()) {
        logFile.write(command + '\n');
        logFile.flush();
    }
    const Outcome out = execute(command);
    logged.notify_all();
    return out;
}

Outcome Instrument::execute(const QByteArray& command)
{
    // Seconds since construction. awayUntil starts at -1, so no command is off the link until an
    // away or power-cycle fault sets it.
    state.now = double(clock.nsecsElapsed()) * 1e-9;
    if (state.now < awayUntil) {
        // Off the link: what arrives meanwhile is lost, its connection dropped.
        Outcome gone;
        gone.kind = Fault::Kind::CloseWithoutAnswer;
        return gone;
    }
    const Response r = respondFull(state, command);
    if (!r.known)
        qCInfo(lcVelmorSim, "unknown command '%s'", command.constData());

    Outcome out;
    out.answered = r.answered;
    out.bytes = r.bytes;
    // Busy time scales with options.speed and is capped at one hour before rounding. For example,
    // busySeconds 0.0125 at speed 2 gives 25 ms.
    const double busyMs = r.busySeconds * options.speed * 1000.0;
    out.delayMs = int(std::lround(std::min(busyMs, 3600e3)));

    // The fault is taken after respondFull has run, so it changes only the reply, never the state
    // change. take also spends one of a counted fault's uses.
    const Fault f = faults.take(QString::fromUtf8(command));
    out.kind = f.kind;
    switch (f.kind) {
    case Fault::Kind::None:
        break;
    case Fault::Kind::NoAnswer:
    case Fault::Kind::CloseWithoutAnswer:
        out.answered = false;
        break;
    case Fault::Kind::Silent: {
        out.answered = false;
        out.kind = Fault::Kind::NoAnswer;
        Fault silence;
        silence.kind = Fault::Kind::NoAnswer;
        faults.clear();
        faults.set(QString(), silence); // under the instrument's lock: nothing answered after
        break;
    }
    case Fault::Kind::Away:
    case Fault::Kind::PowerCycle:
        // Taken, then gone: the command was carried out, its answer never leaves.
        out.answered = false;
        out.kind = Fault::Kind::CloseWithoutAnswer;
        // Negative delays count as zero. For example, away:500 taken at now 2.0 s keeps the link
        // down until 2.5 s, and every command in that window hits the early return above.
        awayUntil = state.now + std::max(0, f.delayMs) / 1000.0;
        if (f.kind == Fault::Kind::PowerCycle)
            state.resetSettings();
        break;
    case Fault::Kind::Slow:
        out.delayMs += std::max(0, f.delayMs);
        break;
    case Fault::Kind::Reply:
        out.answered = true;
        out.bytes = f.bytes;
        break;
    case Fault::Kind::Split:
        out.chunk = std::max(1, f.chunk);
        out.chunkDelay = std::max(0, f.delayMs);
        break;
    }
    return out;
}

} // namespace velmorsim

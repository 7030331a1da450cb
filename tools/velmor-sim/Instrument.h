#pragma once
// What every link of the simulator shares: the options, the instrument's state, the command log
// and the faults in effect. One mutex guards it all; the sessions (on the simulator's thread)
// and the public methods (any thread) take it.
#include "CommandParser.h"
#include "FaultRules.h"
#include "Simulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <condition_variable>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcVelmorSim)

namespace velmorsim
{

// The answer decided for one command, faults applied.
struct Outcome {
    Fault::Kind kind = Fault::Kind::None;
    bool answered = false;
    QByteArray bytes;
    int delayMs = 0;
    int chunk = 0;      // >0: send in pieces of this size ...
    int chunkDelay = 0; // ... this far apart
};

struct Instrument {
    explicit Instrument(const Options& o);

    // std primitives rather than Qt's: the thread sanitizer sees through these.
    std::mutex mutex;
    std::condition_variable logged;
    Options options;
    State state;
    QStringList log;
    FaultRules faults;
    QElapsedTimer clock;
    QFile logFile;
    // Off the link (an away or power-cycle fault) until this time on `clock`, in seconds.
    double awayUntil = -1.0;

    // Logs the command and runs it in one step, so a test that has seen it in the log also sees
    // its effect on the state. The reply itself may go out later. Takes the mutex.
    Outcome receive(const QByteArray& command);

private:
    Outcome execute(const QByteArray& command);
};

} // namespace velmorsim

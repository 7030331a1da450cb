#pragma once
// Running the built velmor-cli from a suite: the environment that points it at the suite's
// simulated instrument (and at no serial port of the machine), the run with its output as lines,
// and (FileLines.h) the lines of a file it wrote. Each suite defines VELMOR_CLI_PATH.
#include "FileLines.h"
#include "SimFixture.h"

#include <QProcess>
#include <QStringList>

namespace clirun
{

// Bounds only catch a hang.
constexpr int kHangMs = 60000;

struct Run {
    int exitCode = -1; // -1: crashed or hung
    QStringList out;   // lines of standard output
    QStringList err;   // lines of standard error
};

inline QStringList lines(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Discovery probes `sim` (or a silent loopback address without one); the serial candidates are
// exactly `serialPorts`. `extra` is added to the environment.
inline void configure(QProcess& process, const velmorsim::Simulator* sim,
                      const QStringList& serialPorts = {},
                      const QProcessEnvironment& extra = QProcessEnvironment())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMOR_SERIAL_PORTS", serialPorts.join(QLatin1Char(':')));
    env.insert("VELMOR_DISCOVERY_ADDRESS", sim ? sim->address() : silentLoopbackAddress());
    if (sim)
        env.insert("VELMOR_DISCOVERY_PORT", QString::number(sim->udpPort()));
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(VELMOR_CLI_PATH));
}

inline Run runCli(const QStringList& args, const velmorsim::Simulator* sim = nullptr,
                  const QStringList& serialPorts = {},
                  const QProcessEnvironment& extra = QProcessEnvironment())
{
    QProcess process;
    configure(process, sim, serialPorts, extra);
    process.setArguments(args);
    process.start();
    Run run;
    if (!process.waitForFinished(kHangMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The last setting commands reach the log only after the line went quiet.
    if (sim)
        sim->settle();
    run.out = lines(process.readAllStandardOutput());
    run.err = lines(process.readAllStandardError());
    return run;
}

} // namespace clirun

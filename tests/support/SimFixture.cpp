/*
 * Starts simulated instruments for the suites and answers what they received. startSim picks the
 * transport from its argument and copies the started simulator's address into the harness, leaving
 * it empty on failure. log and joinedLog then wait on the simulator until enough commands have
 * arrived.
 */
#include "SimFixture.h"

#include <QHostAddress>
#include <QRandomGenerator>

velmorsim::Options quietOptions()
{
    velmorsim::Options o;
    o.udp = false;
    o.noise = 0.0;
    return o;
}

QString loopbackCandidate()
{
    // bounded's upper bound is exclusive, so 251 gives addresses .50 through .250.
    return QStringLiteral("127.0.0.%1").arg(QRandomGenerator::global()->bounded(50, 251));
}

std::unique_ptr<velmorsim::Simulator> startNetworkSim(velmorsim::Options options, QString* error)
{
    options.tcpPort = 8888;
    QString why;
    // Each attempt builds a fresh simulator on a new random address, and `why` keeps only the last
    // failure; that is what `error` reports after 40 misses.
    for (int attempt = 0; attempt < 40; ++attempt) {
        options.listenAddress = QHostAddress(loopbackCandidate());
        auto sim = std::make_unique<velmorsim::Simulator>(options);
        if (sim->start(&why))
            return sim;
    }
    if (error)
        *error = why;
    return nullptr;
}

std::unique_ptr<velmorsim::Simulator> startSerialSim(velmorsim::Options options, QString* error)
{
    options.tcp = false;
    options.serial = true;
    auto sim = std::make_unique<velmorsim::Simulator>(options);
    if (!sim->start(error))
        return nullptr;
    return sim;
}

QStringList SimHarness::log(int n) const
{
    sim->waitForCommands(n);
    return sim->commandLog();
}

QString SimHarness::joinedLog(int chars) const
{
    // qWaitFor keeps the event loop running while it polls the log, giving up after 5000 ms.
    QString all;
    // On a timeout, what has arrived: the comparison then shows what is missing.
    (void)QTest::qWaitFor(
        [&] {
            all = sim->commandLog().join(QString());
            return all.size() >= chars;
        },
        5000);
    return all;
}

SimHarness startSim(const QString& transport, velmorsim::Options o)
{
    SimHarness h;
    QString error;
    // Any transport other than "pty" takes the network path.
    if (transport == QLatin1String("pty")) {
        h.sim = startSerialSim(o, &error);
        if (h.sim)
            h.address = h.sim->ptyPath();
    } else {
        h.sim = startNetworkSim(o, &error);
        if (h.sim)
            h.address = h.sim->address();
    }
    if (h.address.isEmpty())
        qWarning("simulator did not start: %s", qPrintable(error));
    return h;
}

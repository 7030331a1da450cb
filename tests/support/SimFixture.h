#pragma once
// A simulated Q410 for one test case, reached the way the model reaches a real one: over TCP
// port 8888 on a loopback address of its own (so parallel suites never share an instrument),
// or over a pseudo-terminal whose path the model takes for a serial port.
#include "Simulator.h"

#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>

// No discovery answers and exact readings.
velmorsim::Options quietOptions();

// One of the loopback addresses the simulators take (127.0.0.50 to .250), at random: bind to
// it, and to another when it is held.
QString loopbackCandidate();

// A loopback address where no simulator of these suites listens.
inline QString silentLoopbackAddress()
{
    return QStringLiteral("127.0.0.49");
}

// A started simulator serving TCP port 8888 on a loopback address no other one holds (another
// suite may hold 8888 on some address: others are tried); null, with `error` set, when none
// could be started. What `options` says about the TCP port and listen address is replaced.
std::unique_ptr<velmorsim::Simulator> startNetworkSim(velmorsim::Options options,
                                                      QString* error = nullptr);

// A started simulator on a pseudo-terminal and no TCP; null, with `error` set, when it did not
// start.
std::unique_ptr<velmorsim::Simulator> startSerialSim(velmorsim::Options options,
                                                     QString* error = nullptr);

struct SimHarness {
    std::unique_ptr<velmorsim::Simulator> sim;
    QString address; // what Q410::setAddress takes; empty when the instrument did not start

    bool serial() const { return address.startsWith(QLatin1Char('/')); }

    // Every command the instrument received, in order, once at least `n` have arrived (a
    // setting command over the serial line returns before the instrument has read it).
    QStringList log(int n) const;

    // The commands as one text, once it has at least `chars` characters. A serial line carries
    // no terminator, and the simulated instrument splits its input at pauses, so setting
    // commands sent back to back may be logged run together; their text and order are what
    // count.
    QString joinedLog(int chars) const;
};

// "tcp" or "pty". The harness's address is empty (and a warning says why) when no instrument
// could be started.
SimHarness startSim(const QString& transport, velmorsim::Options o = quietOptions());

#define START_SIM(harness, transport, ...)                                                         \
    SimHarness harness = startSim(transport, ##__VA_ARGS__);                                       \
    QVERIFY2(!harness.address.isEmpty(), "simulator did not start")

// Compares the instrument's command log with `expected`: as a list over TCP, as one text over
// the serial line (see joinedLog).
#define COMPARE_LOG(harness, expected)                                                             \
    do {                                                                                           \
        const QStringList expected_ = (expected);                                                  \
        if ((harness).serial())                                                                    \
            QCOMPARE((harness).joinedLog(expected_.join(QString()).size()),                        \
                     expected_.join(QString()));                                                   \
        else                                                                                       \
            QCOMPARE((harness).log(expected_.size()), expected_);                                  \
    } while (false)

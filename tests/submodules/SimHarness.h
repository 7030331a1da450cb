#pragma once
// A simulated Q410 for one test case, reached the way the model reaches a real one: over TCP
// port 8888 on a loopback address of its own (so parallel suites never share an instrument),
// or over a pseudo-terminal whose path the model takes for a serial port.
#include "Simulator.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>

struct SimHarness {
    std::unique_ptr<velmorsim::Simulator> sim;
    QString address; // what Q410::setAddress takes

    bool serial() const { return address.startsWith(QLatin1Char('/')); }

    // Every command the instrument received, in order, once at least `n` have arrived (a
    // setting command over the serial line returns before the instrument has read it).
    QStringList log(int n) const
    {
        sim->waitForCommands(n);
        return sim->commandLog();
    }

    // The commands as one text. A serial line carries no terminator, and the simulated
    // instrument splits its input at pauses, so setting commands sent back to back may be
    // logged run together; their text and order are what count.
    QString joinedLog(int chars) const
    {
        QString all;
        for (int waited = 0; waited < 5000; waited += 10) {
            all = sim->commandLog().join(QString());
            if (all.size() >= chars)
                break;
            QTest::qWait(10);
        }
        return all;
    }
};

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

inline velmorsim::Options quietOptions()
{
    velmorsim::Options o;
    o.udp = false;
    o.noise = 0.0;
    return o;
}

// "tcp" or "pty". Fails the test when no instrument could be started.
inline SimHarness startSim(const QString& transport, velmorsim::Options o = quietOptions())
{
    SimHarness h;
    QString error;
    if (transport == QLatin1String("pty")) {
        o.tcp = false;
        o.serial = true;
        h.sim = std::make_unique<velmorsim::Simulator>(o);
        if (h.sim->start(&error))
            h.address = h.sim->ptyPath();
    } else {
        o.tcpPort = 8888;
        // Another suite may hold port 8888 on one loopback address: try others.
        for (int attempt = 0; attempt < 40 && h.address.isEmpty(); ++attempt) {
            const int n = QRandomGenerator::global()->bounded(50, 251);
            o.listenAddress = QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
            h.sim = std::make_unique<velmorsim::Simulator>(o);
            if (h.sim->start(&error))
                h.address = o.listenAddress.toString();
        }
    }
    if (h.address.isEmpty())
        qWarning("simulator did not start: %s", qPrintable(error));
    return h;
}

#define START_SIM(harness, transport, ...)                                                         \
    SimHarness harness = startSim(transport, ##__VA_ARGS__);                                       \
    QVERIFY2(!harness.address.isEmpty(), "simulator did not start")

// Discovery against simulated instruments: a TCP one on its own loopback address (the probe goes
// to that exact address, since a socket bound to one loopback address does not see a subnet
// broadcast on lo) and a serial one on a pseudo-terminal.
#include "Simulator.h"
#include "VelmorDeviceFinder.h"

#include <QRegularExpression>
#include <QtTest>
#include <memory>

using VelmorDeviceFinder::DeviceMap;

namespace
{

// Each simulator that serves TCP takes port 8888 on an address of its own; an address some
// other test already holds is passed over.
int g_nextHost = 60;

std::unique_ptr<velmorsim::Simulator> startNetworkSim(velmorsim::Options options = {})
{
    options.tcpPort = 8888;
    options.udpPort = 0;
    for (; g_nextHost < 100; ++g_nextHost) {
        options.listenAddress = QHostAddress(QStringLiteral("127.0.0.%1").arg(g_nextHost));
        auto sim = std::make_unique<velmorsim::Simulator>(options);
        if (sim->start()) {
            ++g_nextHost;
            return sim;
        }
    }
    return nullptr;
}

std::unique_ptr<velmorsim::Simulator> startSerialSim(velmorsim::Options options = {})
{
    options.tcp = false;
    options.udp = false;
    options.serial = true;
    auto sim = std::make_unique<velmorsim::Simulator>(options);
    QString error;
    if (!sim->start(&error)) {
        qWarning() << "serial simulator:" << error;
        return nullptr;
    }
    return sim;
}

void pointDiscoveryAt(const velmorsim::Simulator* sim)
{
    if (sim) {
        qputenv("VELMOR_DISCOVERY_ADDRESS", sim->address().toUtf8());
        qputenv("VELMOR_DISCOVERY_PORT", QByteArray::number(sim->udpPort()));
    } else {
        // A loopback address where nothing listens.
        qputenv("VELMOR_DISCOVERY_ADDRESS", "127.0.0.59");
        qunsetenv("VELMOR_DISCOVERY_PORT");
    }
}

void useSerialPorts(const QStringList& ports)
{
    qputenv("VELMOR_SERIAL_PORTS", ports.join(QLatin1Char(':')).toUtf8());
}

velmorsim::Options withTypeCode(int typeCode, int boardNumber = 1234)
{
    velmorsim::Options options;
    options.identity.typeCode = typeCode;
    options.identity.boardNumber = boardNumber;
    return options;
}

} // namespace

class TestDeviceFinder : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        useSerialPorts({});
        pointDiscoveryAt(nullptr);
    }

    void repeatedAddressKeepsItsPlaceAndTakesTheLastLabel()
    {
        DeviceMap map;
        map.insert("/dev/ttyACM0", "Q1");
        map.insert("127.0.0.5", "Q2");
        map.insert("/dev/ttyACM0", "Q3");
        QCOMPARE(map.keys(), QStringList({"/dev/ttyACM0", "127.0.0.5"}));
        QCOMPARE(map.value("/dev/ttyACM0"), QString("Q3"));
    }

    void broadcastAddressFollowsTheEnvironment()
    {
        qunsetenv("VELMOR_DISCOVERY_ADDRESS");
        QCOMPARE(VelmorDeviceFinder::broadcastAddress(), QString("255.255.255.255"));
        qputenv("VELMOR_DISCOVERY_ADDRESS", "127.0.0.9");
        QCOMPARE(VelmorDeviceFinder::broadcastAddress(), QString("127.0.0.9"));
    }

    void nothingAttachedGivesAnEmptyMap() { QVERIFY(VelmorDeviceFinder::findSMUs().isEmpty()); }

    void instrumentOnUsbAndNetworkIsListedTwiceSerialFirst()
    {
        velmorsim::Options options = withTypeCode(65, 7);
        options.serial = true;
        auto sim = startNetworkSim(options);
        QVERIFY(sim);
        useSerialPorts({sim->ptyPath()});
        pointDiscoveryAt(sim.get());

        QCOMPARE(VelmorDeviceFinder::searchTarnUsb(), QStringList{sim->ptyPath()});
        QCOMPARE(VelmorDeviceFinder::searchSmuNetwork(), QStringList{sim->address()});
        sim->clearLog();
        const DeviceMap map = VelmorDeviceFinder::findSMUs();
        QCOMPARE(map.keys(), QStringList({sim->ptyPath(), sim->address()}));
        QCOMPARE(map.value(sim->ptyPath()), QString("Q7"));
        QCOMPARE(map.value(sim->address()), QString("Q7"));
        // Identification: two board readings over serial; over TCP two readings and the product id.
        QCOMPARE(sim->commandLog(),
                 QStringList({"product id", "serial", "serial", "serial", "serial", "product id"}));
    }

    void serialProbeReadsExactlyTheProductId_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("found");
        QTest::newRow("exact") << QByteArray("Q-410") << true;
        QTest::newRow("with newline") << QByteArray("Q-410\n") << true;
        QTest::newRow("too short") << QByteArray("Q-41") << false;
        QTest::newRow("other product") << QByteArray("Q-411") << false;
        QTest::newRow("not UTF-8") << QByteArray("Q-\xff\xfe") << false;
    }
    void serialProbeReadsExactlyTheProductId()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, found);
        if (QTest::currentDataTag() == QByteArray("not UTF-8"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("answer is not UTF-8$"));
        auto sim = startSerialSim();
        QVERIFY(sim);
        velmorsim::Fault fault;
        fault.kind = velmorsim::Fault::Kind::Reply;
        fault.bytes = answer;
        fault.count = 1;
        sim->setFault("product id", fault);
        useSerialPorts({sim->ptyPath()});
        QCOMPARE(VelmorDeviceFinder::searchTarnUsb(),
                 found ? QStringList{sim->ptyPath()} : QStringList{});
        // Bytes left behind by the probe never reach the next exchange.
        if (found)
            QCOMPARE(VelmorDeviceFinder::findSMUs().value(sim->ptyPath()), QString("Q1234"));
    }

    void otherKindsOfBoardAreLeftOut_data()
    {
        QTest::addColumn<int>("typeCode");
        QTest::addColumn<bool>("listed");
        QTest::newRow("full") << 65 << true;
        QTest::newRow("half") << 66 << true;
        QTest::newRow("other kind") << 67 << false;
    }
    void otherKindsOfBoardAreLeftOut()
    {
        QFETCH(int, typeCode);
        QFETCH(bool, listed);
        velmorsim::Options options = withTypeCode(typeCode);
        options.serial = true;
        auto sim = startNetworkSim(options);
        QVERIFY(sim);
        useSerialPorts({sim->ptyPath()});
        pointDiscoveryAt(sim.get());
        const DeviceMap map = VelmorDeviceFinder::findSMUs();
        QCOMPARE(map.contains(sim->ptyPath()), listed);
        QCOMPARE(map.contains(sim->address()), listed);
    }

    void networkAnswerWithAnotherProductIdIsLeftOut()
    {
        auto sim = startNetworkSim();
        QVERIFY(sim);
        velmorsim::Fault fault;
        fault.kind = velmorsim::Fault::Kind::Reply;
        fault.bytes = "Q-999";
        sim->setFault("product id", fault);
        pointDiscoveryAt(sim.get());
        QVERIFY(VelmorDeviceFinder::findSMUs().isEmpty());
    }

    void failingInstrumentsAreSkippedWithAWarning()
    {
        // A serial instrument whose board identity is not hexadecimal, a port that cannot be
        // opened, and a network instrument that refuses the identification connection.
        auto badSerial = startSerialSim();
        auto goodSerial = startSerialSim(withTypeCode(66, 42));
        QVERIFY(badSerial && goodSerial);
        velmorsim::Fault notHex;
        notHex.kind = velmorsim::Fault::Kind::Reply;
        notHex.bytes = "zz";
        badSerial->setFault("serial", notHex);
        useSerialPorts({badSerial->ptyPath(), "/nonexistent/ttyVELMOR", goodSerial->ptyPath()});

        auto refusing = startNetworkSim();
        QVERIFY(refusing);
        refusing->setRefuseConnections(true);
        pointDiscoveryAt(refusing.get());

        const QRegularExpression skipped(QStringLiteral("^Discovery: skipping "));
        QTest::ignoreMessage(QtWarningMsg, skipped); // not hexadecimal
        QTest::ignoreMessage(QtWarningMsg, skipped); // refused connection
        const DeviceMap map = VelmorDeviceFinder::findSMUs();
        QCOMPARE(map.keys(), QStringList{goodSerial->ptyPath()});
        QCOMPARE(map.value(goodSerial->ptyPath()), QString("Q42"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceFinder)
#include "tst_devicefinder.moc"

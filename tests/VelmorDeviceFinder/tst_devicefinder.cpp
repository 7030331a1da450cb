// Discovery against simulated instruments: a TCP one on its own loopback address (the probe goes
// to that exact address, since a socket bound to one loopback address does not see a subnet
// broadcast on lo) and a serial one on a pseudo-terminal.
#include "SimFixture.h"
#include "VelmorDeviceFinder/VelmorDeviceFinder.h"
#include "quorvian/Connection.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using VelmorDeviceFinder::DeviceMap;

namespace
{

// A simulator serving TCP port 8888 on a loopback address of its own, answering the search on
// a free UDP port there.
std::unique_ptr<velmorsim::Simulator> networkSim(velmorsim::Options options = {})
{
    options.udpPort = 0;
    return startNetworkSim(options);
}

std::unique_ptr<velmorsim::Simulator> serialSim(velmorsim::Options options = {})
{
    options.udp = false;
    QString error;
    auto sim = startSerialSim(options, &error);
    if (!sim)
        qWarning() << "serial simulator:" << error;
    return sim;
}

void pointDiscoveryAt(const velmorsim::Simulator* sim)
{
    if (sim) {
        qputenv("VELMOR_DISCOVERY_ADDRESS", sim->address().toUtf8());
        qputenv("VELMOR_DISCOVERY_PORT", QByteArray::number(sim->udpPort()));
    } else {
        // A loopback address outside the fixtures' range, where nothing listens.
        qputenv("VELMOR_DISCOVERY_ADDRESS", silentLoopbackAddress().toUtf8());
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

// Answers one "quor" probe with `answers` datagrams from `address`, as an instrument that
// replies more than once would. Runs on a thread of its own: the search blocks the test's.
class RepeatingResponder
{
public:
    RepeatingResponder(const QHostAddress& address, int answers)
    {
        std::promise<quint16> bound;
        m_port = bound.get_future();
        m_thread = std::thread([this, address, answers, &bound] {
            QUdpSocket socket;
            bound.set_value(socket.bind(address, 0) ? socket.localPort() : 0);
            if (!socket.waitForReadyRead(30000))
                return;
            QHostAddress from;
            quint16 fromPort = 0;
            QByteArray probe(16, '\0');
            probe.resize(int(socket.readDatagram(probe.data(), probe.size(), &from, &fromPort)));
            if (probe != "quor")
                return;
            for (int k = 0; k < answers; ++k)
                socket.writeDatagram(QByteArrayLiteral("Q-410"), from, fromPort);
        });
        port = m_port.get();
    }
    ~RepeatingResponder() { m_thread.join(); }
    quint16 port = 0;

private:
    std::future<quint16> m_port;
    std::thread m_thread;
};

// TCP port 8888 on a loopback address of its own that never completes another connection: it
// listens with a queue of one, never accepts, and the queue is full, so the system drops every
// further handshake and a connect waits as it would for a device whose backlog is full.
class FullListenQueue
{
public:
    FullListenQueue()
    {
        for (int attempt = 0; attempt < 40 && m_listener < 0; ++attempt) {
            address = loopbackCandidate(); // another suite's simulator may hold 8888 there
            m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in where = socketAddress();
            if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
                ::listen(m_listener, 0) != 0) {
                ::close(m_listener);
                m_listener = -1;
            }
        }
        if (m_listener < 0)
            return;
        // Connections until one is left waiting: the queue holds the ones before it.
        for (int k = 0; k < 8 && !full; ++k) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m_fillers.push_back(c);
            const sockaddr_in where = socketAddress();
            if (::connect(c, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0)
                continue;
            if (errno != EINPROGRESS)
                return;
            pollfd p{c, POLLOUT, 0};
            full = ::poll(&p, 1, 300) == 0;
        }
    }
    ~FullListenQueue()
    {
        for (int c : m_fillers)
            ::close(c);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    FullListenQueue(const FullListenQueue&) = delete;
    FullListenQueue& operator=(const FullListenQueue&) = delete;

    QString address;
    bool full = false;

private:
    sockaddr_in socketAddress() const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(8888);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr);
        return a;
    }
    int m_listener = -1;
    std::vector<int> m_fillers;
};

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
        auto sim = networkSim(options);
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
        auto sim = serialSim();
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

    // The probe's answer must come within its own 100 ms, in however many pieces; a port that
    // is silent or late for that long is left out and the search goes on to the next one.
    void serialProbeWaitsOnlyItsOwnBound_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("found");
        QTest::newRow("in pieces") << int(velmorsim::Fault::Kind::Split) << 10 << true;
        QTest::newRow("late") << int(velmorsim::Fault::Kind::Slow) << 400 << false;
        QTest::newRow("mute") << int(velmorsim::Fault::Kind::NoAnswer) << 0 << false;
    }
    void serialProbeWaitsOnlyItsOwnBound()
    {
        QFETCH(int, kind);
        QFETCH(int, delayMs);
        QFETCH(bool, found);
        auto probed = serialSim();
        auto good = serialSim();
        QVERIFY(probed && good);
        velmorsim::Fault fault;
        fault.kind = velmorsim::Fault::Kind(kind);
        fault.delayMs = delayMs;
        fault.chunk = 2;
        fault.count = 1;
        probed->setFault("product id", fault);
        useSerialPorts({probed->ptyPath(), good->ptyPath()});

        // A probe that waited on the link's own bound would show as a hang here.
        quorvian::setFirstByteTimeout(std::chrono::minutes(10));
        QStringList ports;
        std::unique_ptr<QThread> search(
            QThread::create([&ports] { ports = VelmorDeviceFinder::searchTarnUsb(); }));
        search->start();
        const bool ended = search->wait(60000);
        if (!ended) {
            probed.reset(); // the port goes away, so the waiting read ends
            search->wait();
        }
        quorvian::setFirstByteTimeout(quorvian::kFirstByteTimeout);
        QVERIFY2(ended, "the serial probe hangs on a port that does not answer in time");
        QCOMPARE(ports, found ? QStringList({probed->ptyPath(), good->ptyPath()})
                              : QStringList{good->ptyPath()});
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
        auto sim = networkSim(options);
        QVERIFY(sim);
        useSerialPorts({sim->ptyPath()});
        pointDiscoveryAt(sim.get());
        const DeviceMap map = VelmorDeviceFinder::findSMUs();
        QCOMPARE(map.contains(sim->ptyPath()), listed);
        QCOMPARE(map.contains(sim->address()), listed);
    }

    void networkAnswerWithAnotherProductIdIsLeftOut()
    {
        auto sim = networkSim();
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
        auto badSerial = serialSim();
        auto goodSerial = serialSim(withTypeCode(66, 42));
        QVERIFY(badSerial && goodSerial);
        velmorsim::Fault notHex;
        notHex.kind = velmorsim::Fault::Kind::Reply;
        notHex.bytes = "zz";
        badSerial->setFault("serial", notHex);
        useSerialPorts({badSerial->ptyPath(), "/nonexistent/ttyVELMOR", goodSerial->ptyPath()});

        auto refusing = networkSim();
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

    void muteInstrumentIsSkippedWithoutHoldingTheSearch()
    {
        // One instrument, reached over USB and the network, that never answers "serial"; a
        // second one on another port answers normally.
        velmorsim::Options options = withTypeCode(65, 5);
        options.serial = true;
        auto mute = networkSim(options);
        auto good = serialSim(withTypeCode(65, 6));
        QVERIFY(mute && good);
        velmorsim::Fault never;
        never.kind = velmorsim::Fault::Kind::NoAnswer;
        mute->setFault("serial", never);
        useSerialPorts({mute->ptyPath(), good->ptyPath()});
        pointDiscoveryAt(mute.get());

        // With the link's own bound this long, identification that waited on it would show as
        // a hang here instead of a pass.
        quorvian::setFirstByteTimeout(std::chrono::minutes(10));
        const QRegularExpression skipped(QStringLiteral("^Discovery: skipping .*no reply"));
        QTest::ignoreMessage(QtWarningMsg, skipped); // over USB
        QTest::ignoreMessage(QtWarningMsg, skipped); // over the network
        QElapsedTimer took;
        took.start();
        DeviceMap map;
        std::unique_ptr<QThread> search(
            QThread::create([&map] { map = VelmorDeviceFinder::findSMUs(); }));
        search->start();
        const bool ended = search->wait(60000);
        const qint64 elapsed = took.elapsed();
        if (!ended) {
            mute.reset(); // the mute instrument goes away, so the waiting read ends
            search->wait();
        }
        quorvian::setFirstByteTimeout(quorvian::kFirstByteTimeout);
        QVERIFY2(ended, "discovery hangs on an instrument that never answers");
        qInfo("discovery with one mute instrument on two paths took %lld ms", elapsed);
        QCOMPARE(map.keys(), QStringList{good->ptyPath()});
        QCOMPARE(map.value(good->ptyPath()), QString("Q6"));
    }

    void connectionThatNeverCompletesIsSkippedAtTheIdentificationBound()
    {
        // Answers the search, but its TCP port never completes a connection: skipped once the
        // identification's 1 s has passed (the report names the bound), not after the
        // connect's own 3 s.
        FullListenQueue port;
        QVERIFY2(port.full, "no loopback port with a full listen queue could be made");
        RepeatingResponder answer(QHostAddress(port.address), 1);
        QVERIFY(answer.port != 0);
        qputenv("VELMOR_DISCOVERY_ADDRESS", port.address.toUtf8());
        qputenv("VELMOR_DISCOVERY_PORT", QByteArray::number(answer.port));

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Discovery: skipping %1 - identification failed: "
                                              "cannot connect to %1:8888: no connection within "
                                              "1 s$")
                                   .arg(QRegularExpression::escape(port.address))));
        QElapsedTimer took;
        took.start();
        const DeviceMap map = VelmorDeviceFinder::findSMUs();
        qInfo("discovery with one device that never completes a connection took %lld ms",
              took.elapsed());
        QVERIFY(map.isEmpty());
    }

    void addressAnsweringTwiceIsIdentifiedOnce()
    {
        velmorsim::Options options = withTypeCode(65, 8);
        options.udp = false;
        auto sim = networkSim(options);
        QVERIFY(sim);
        RepeatingResponder twice(QHostAddress(sim->address()), 2);
        QVERIFY(twice.port != 0);
        qputenv("VELMOR_DISCOVERY_ADDRESS", sim->address().toUtf8());
        qputenv("VELMOR_DISCOVERY_PORT", QByteArray::number(twice.port));

        const DeviceMap map = VelmorDeviceFinder::findSMUs();
        QCOMPARE(map.keys(), QStringList{sim->address()});
        QCOMPARE(map.value(sim->address()), QString("Q8"));
        QCOMPARE(sim->commandLog(), QStringList({"serial", "serial", "product id"}));
    }
};

QTEST_GUILESS_MAIN(TestDeviceFinder)
#include "tst_devicefinder.moc"

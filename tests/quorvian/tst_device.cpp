// Device exchanges over real loopback TCP and a real pseudo-terminal against the simulator.
#include "Connection.h"
#include "Device.h"
#include "Errors.h"

#include "Simulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace quorvian;
using namespace std::chrono_literals;

namespace
{
CallOptions noReply()
{
    CallOptions o;
    o.response = false;
    return o;
}
} // namespace

class TestDevice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void composesAndExchanges_data();
    void composesAndExchanges();
    void measurementsDecodeToMatrixAndArray_data();
    void measurementsDecodeToMatrixAndArray();
    void boardIdentityOverTheLink_data();
    void boardIdentityOverTheLink();
    void writingTheBoardIdentity();
    void noReplyBoundIsALinkErrorNamingTheCommand_data();
    void noReplyBoundIsALinkErrorNamingTheCommand();
    void splitReplyIsReadWhole_data();
    void splitReplyIsReadWhole();
    void bracketedReadEndsWithoutTheBound_data();
    void bracketedReadEndsWithoutTheBound();

    void responseZeroReturnsTheRawText();
    void tcpReadWithoutWaitStillCollects();
    void tcpEndOfStreamEndsTheRead();
    void connectingToAClosedPortFailsAtOnce();
    void staleSerialInputIsDiscardedOnOpen();
    void serialPortIsHeldExclusivelyWhileOpen();
    void undecodableSerialBytesEndTheRead();
    void vanishedSerialPortIsALinkError();
    void callbackModeDeliversTheReplyOnItsOwnThread();
    void duplicateKeepsItsPrefix();
    void serialPortsComeFromTheEnvironment();
    void networkSearchFindsTheSimulator();

private:
    Device open(const QString& transport);
    std::unique_ptr<velmorsim::Simulator> m_sim;
};

void TestDevice::initTestCase()
{
    velmorsim::Options o;
    o.tcpPort = 0;
    o.udpPort = 0;
    o.serial = true;
    m_sim = std::make_unique<velmorsim::Simulator>(o);
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
}

void TestDevice::init()
{
    m_sim->clearFaults();
    m_sim->clearLog();
    m_sim->setIdentity(velmorsim::Identity());
    setFirstByteTimeout(kFirstByteTimeout);
    setFormCompletion(true);
}

void TestDevice::cleanup()
{
    setFirstByteTimeout(kFirstByteTimeout);
    setFormCompletion(true);
}

Device TestDevice::open(const QString& transport)
{
    if (transport == QLatin1String("tcp"))
        return Device(m_sim->address(), m_sim->tcpPort());
    return Device(m_sim->ptyPath(), 0);
}

static void addTransports()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("pty") << "pty";
}

void TestDevice::composesAndExchanges_data()
{
    addTransports();
}

void TestDevice::composesAndExchanges()
{
    QFETCH(QString, transport);
    {
        Device dev = open(transport);
        dev["smu1"].sel("set").sel("voltage").call({1.5}, noReply());
    }
    QVERIFY(m_sim->waitForCommands(1));
    {
        Device dev = open(transport);
        QCOMPARE(toNumber(dev["smu1"].sel("get").sel("voltage")()), 1.5);
    }
    {
        Device dev = open(transport);
        QCOMPARE(toNumber(dev.sel("tarn").sel("get").sel("precision")()), 6.0);
    }
    QCOMPARE(m_sim->commandLog(),
             QStringList({"smu1 set voltage 1.5", "smu1 get voltage", "tarn get precision"}));
}

void TestDevice::measurementsDecodeToMatrixAndArray_data()
{
    addTransports();
}

void TestDevice::measurementsDecodeToMatrixAndArray()
{
    QFETCH(QString, transport);
    for (bool completion : {true, false}) {
        setFormCompletion(completion);
        {
            Device smu = open(transport);
            const Matrix pair = toMatrix(smu["smu1"].sel("measure")());
            QCOMPARE(pair.size(), 1);
            QCOMPARE(pair.at(0).size(), 2);
        }
        Device vsense = open(transport);
        QCOMPARE(toArray(vsense["vsense1"].sel("measure")()).size(), 1);
    }
}

void TestDevice::boardIdentityOverTheLink_data()
{
    addTransports();
}

void TestDevice::boardIdentityOverTheLink()
{
    QFETCH(QString, transport);
    Device dev = open(transport);
    const BoardIdentity id = dev.serial();
    QCOMPARE(id.label(), QStringLiteral("Q1234"));
    QCOMPARE(id.year, 65);
    QCOMPARE(dev.serial().model, 3); // every use asks again, on the same link
    QCOMPARE(m_sim->commandLog(), QStringList({"serial", "serial"}));
}

void TestDevice::writingTheBoardIdentity()
{
    Device dev(m_sim->address(), m_sim->tcpPort());
    BoardIdentityInput in;
    in.board_number = 7;
    in.week = 5;
    in.year = 66;
    in.model = 100;
    in.product = 9;
    const BoardIdentity id = dev.setSerial(in);
    QCOMPARE(id.label(), QStringLiteral("Q7"));
    QCOMPARE(id.year, 66);
    QCOMPARE(id.model, 100);
    const quint64 word = packBoardIdentity(in);
    QStringList expected;
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("eeprom set %1 %2").arg(16383 - i).arg((word >> (8 * i)) & 0xFF);
    expected << "serial";
    QCOMPARE(m_sim->commandLog(), expected);
}

void TestDevice::noReplyBoundIsALinkErrorNamingTheCommand_data()
{
    addTransports();
}

void TestDevice::noReplyBoundIsALinkErrorNamingTheCommand()
{
    QFETCH(QString, transport);
    setFirstByteTimeout(200ms);
    velmorsim::Fault silent;
    silent.kind = velmorsim::Fault::Kind::NoAnswer;
    m_sim->setFault("smu1 get voltage", silent);

    Device dev = open(transport);
    dev["smu1"].sel("get").sel("voltage");
    try {
        dev();
        QFAIL("a silent instrument must not hold the caller");
    } catch (const LinkError& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("no reply to 'smu1 get voltage' within 0.2 s"));
        QVERIFY(transport == "tcp" ? dynamic_cast<const SocketError*>(&e) != nullptr
                                   : dynamic_cast<const SerialPortError*>(&e) != nullptr);
    }
    // The words went with the failed exchange: the next command stands alone.
    QVERIFY(dev.current_selection.isEmpty());
    QVERIFY(!dev.in_progress);
    QCOMPARE(toNumber(dev.sel("tarn").sel("get").sel("precision")()), 6.0);
    QCOMPARE(m_sim->commandLog().last(), QStringLiteral("tarn get precision"));
}

void TestDevice::splitReplyIsReadWhole_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("completion");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("tcp measure") << "tcp"
                                 << "smu1 measure" << true << 20;
    QTest::newRow("tcp measure, silence only") << "tcp"
                                               << "smu1 measure" << false << 20;
    // A pause longer than the 70 ms of silence must not cut a bracketed reply.
    QTest::newRow("tcp measure, long pauses") << "tcp"
                                              << "smu1 measure" << true << 150;
    QTest::newRow("tcp query") << "tcp"
                               << "tarn get precision" << true << 20;
    // Serial ends a plain reply when nothing waits, but a bracketed one at its "]".
    QTest::newRow("pty measure") << "pty"
                                 << "smu1 measure" << true << 20;
    QTest::newRow("pty measure, long pauses") << "pty"
                                              << "smu1 measure" << true << 150;
}

void TestDevice::splitReplyIsReadWhole()
{
    QFETCH(QString, transport);
    QFETCH(QString, command);
    QFETCH(bool, completion);
    QFETCH(int, pauseMs);
    setFormCompletion(completion);
    velmorsim::Fault split;
    split.kind = velmorsim::Fault::Kind::Split;
    split.chunk = 3;
    split.delayMs = pauseMs;
    m_sim->setFault(command, split);

    Device dev = open(transport);
    const QString reply = dev.command(command, true);
    if (command.endsWith("measure")) {
        QVERIFY2(reply.startsWith('[') && reply.trimmed().endsWith(']'), qPrintable(reply));
        QCOMPARE(toMatrix(decodeAuto(reply)).at(0).size(), 2);
    } else {
        QCOMPARE(toNumber(decodeAuto(reply)), 6.0);
    }
}

void TestDevice::bracketedReadEndsWithoutTheBound_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("reply");
    for (const char* t : {"tcp", "pty"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 crlf").arg(t)))
            << t << QByteArray("[1.5,0.25]\r\n");
        QTest::newRow(qPrintable(QStringLiteral("%1 wrong form").arg(t))) << t << QByteArray("ERR");
    }
}

void TestDevice::bracketedReadEndsWithoutTheBound()
{
    QFETCH(QString, transport);
    QFETCH(QByteArray, reply);
    velmorsim::Fault f;
    f.kind = velmorsim::Fault::Kind::Reply;
    f.bytes = reply;
    m_sim->setFault(QStringLiteral("smu1 measure"), f);
    // With a bound this long, a read that waited for it would be caught as a hang below.
    setFirstByteTimeout(std::chrono::minutes(2));
    Device dev = open(transport);
    auto got = std::async(std::launch::async,
                          [&dev] { return dev.command(QStringLiteral("smu1 measure"), true); });
    QVERIFY(got.wait_for(std::chrono::seconds(8)) == std::future_status::ready);
    QCOMPARE(got.get(), QString::fromLatin1(reply));
}

void TestDevice::responseZeroReturnsTheRawText()
{
    velmorsim::Fault answer;
    answer.kind = velmorsim::Fault::Kind::Reply;
    answer.bytes = "6\n";
    m_sim->setFault("smu1 set osr", answer);
    Device dev(m_sim->address(), m_sim->tcpPort());
    CallOptions o = noReply();
    o.format = QStringLiteral("number");
    const Reply r = dev["smu1"].sel("set").sel("osr").call({6}, o);
    QVERIFY(std::holds_alternative<QString>(r));
    QCOMPARE(std::get<QString>(r), QStringLiteral("6\n"));
}

void TestDevice::tcpReadWithoutWaitStillCollects()
{
    Device dev(m_sim->address(), m_sim->tcpPort());
    QElapsedTimer t;
    t.start();
    const QString raw = dev.command("smu1 set voltage 2.0");
    QVERIFY(raw.isEmpty());
    QVERIFY2(t.elapsed() >= 60, "the read lasts until 0.07 s of silence");
}

void TestDevice::tcpEndOfStreamEndsTheRead()
{
    setFirstByteTimeout(30s); // a hang would show as the test's time-out, not as a pass
    velmorsim::Fault hangUp;
    hangUp.kind = velmorsim::Fault::Kind::CloseWithoutAnswer;
    m_sim->setFault("version", hangUp);
    Device dev(m_sim->address(), m_sim->tcpPort());
    QCOMPARE(dev.command("version", true), QString());
}

void TestDevice::connectingToAClosedPortFailsAtOnce()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QVERIFY_EXCEPTION_THROWN(Device(QStringLiteral("127.0.0.1"), port), SocketError);
}

void TestDevice::staleSerialInputIsDiscardedOnOpen()
{
    // A probe that leaves without reading: its reply stays queued on the line. The whole reply
    // must be queued before the probe leaves, or its tail could arrive after the next open's
    // flush; on a loaded machine the probe asks again rather than leave a partial reply.
    bool staleQueued = false;
    for (int attempt = 0; attempt < 3 && !staleQueued; ++attempt) {
        Device probe(m_sim->ptyPath(), 0);
        probe.command("product id");
        auto* serial = static_cast<SerialConnection*>(probe.connection());
        int queued = 0;
        for (int i = 0; i < 300 && queued < 5; ++i) {
            pollfd p{serial->connection, POLLIN, 0};
            ::poll(&p, 1, 10);
            ::ioctl(serial->connection, FIONREAD, &queued);
        }
        staleQueued = queued == 5;
    }
    if (!staleQueued)
        QSKIP("the simulator did not answer the probe in time; nothing stale to discard");
    Device dev(m_sim->ptyPath(), 0);
    QCOMPARE(toNumber(dev.sel("tarn").sel("get").sel("precision")()), 6.0);
}

void TestDevice::serialPortIsHeldExclusivelyWhileOpen()
{
    const QByteArray path = QFile::encodeName(m_sim->ptyPath());
    {
        Device first(m_sim->ptyPath(), 0);
        try {
            Device second(m_sim->ptyPath(), 0);
            QFAIL("a port in use must not be opened twice");
        } catch (const SerialPortError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).endsWith(QLatin1String(": port busy")), e.what());
        }
#ifdef TIOCGEXCL
        int exclusive = 0;
        auto* serial = static_cast<SerialConnection*>(first.connection());
        QCOMPARE(::ioctl(serial->connection, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 1);
#endif
        // Still usable after the refused second opener.
        QCOMPARE(toNumber(first.sel("tarn").sel("get").sel("precision")()), 6.0);
    }
#ifdef TIOCGEXCL
    // The flag lives on the terminal, which the simulator keeps open: closing must clear it.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    int exclusive = 1;
    QCOMPARE(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    QCOMPARE(exclusive, 0);
#endif
    Device again(m_sim->ptyPath(), 0);
    QCOMPARE(again.command("product id", true), QStringLiteral("Q-410"));
}

void TestDevice::undecodableSerialBytesEndTheRead()
{
    velmorsim::Fault garbage;
    garbage.kind = velmorsim::Fault::Kind::Reply;
    garbage.bytes = "\xff\xfe";
    m_sim->setFault("version", garbage);
    Device dev(m_sim->ptyPath(), 0);
    QCOMPARE(dev.command("version", true), QString());
}

void TestDevice::vanishedSerialPortIsALinkError()
{
    velmorsim::Options o;
    o.tcp = false;
    o.udp = false;
    o.serial = true;
    velmorsim::Simulator sim(o);
    QVERIFY(sim.start());
    velmorsim::Fault silent;
    silent.kind = velmorsim::Fault::Kind::NoAnswer;
    sim.setFault("version", silent);
    setFirstByteTimeout(60s); // the vanishing must end the read, not this bound

    Device dev(sim.ptyPath(), 0);
    std::thread unplug([&] {
        if (sim.waitForCommands(1, 20000))
            sim.closeSerial();
    });
    try {
        dev.command("version", true);
        QFAIL("a vanished port must fail the read");
    } catch (const SerialPortError& e) {
        QVERIFY2(!QString::fromUtf8(e.what()).startsWith(QLatin1String("no reply")), e.what());
    }
    unplug.join();
    QVERIFY_EXCEPTION_THROWN(Device(sim.ptyPath(), 0), SerialPortError);
}

void TestDevice::callbackModeDeliversTheReplyOnItsOwnThread()
{
    Device dev(m_sim->address(), m_sim->tcpPort());
    std::promise<Reply> delivered;
    CallOptions o;
    o.callback = [&](const Reply& r) { delivered.set_value(r); };
    const Reply immediate = dev.sel("tarn").sel("get").sel("precision").call({}, o);
    QVERIFY(isNothing(immediate));
    auto future = delivered.get_future();
    QCOMPARE(future.wait_for(10s), std::future_status::ready);
    QCOMPARE(toNumber(future.get()), 6.0);
}

void TestDevice::duplicateKeepsItsPrefix()
{
    Device dev(m_sim->address(), m_sim->tcpPort());
    dev["smu2"].sel("set");
    DeviceDuplicate smu2 = dev.dup();
    QVERIFY(dev.current_selection.isEmpty());
    QCOMPARE(smu2.prefix, QStringLiteral("smu2 set"));
    smu2.sel("voltage").call({0.25}, noReply());
    smu2.sel("limitv").call({5.0}, noReply());
    QCOMPARE(m_sim->commandLog(), QStringList({"smu2 set voltage 0.25", "smu2 set limitv 5.0"}));
}

void TestDevice::serialPortsComeFromTheEnvironment()
{
    const QByteArray saved = qgetenv("VELMOR_SERIAL_PORTS");
    qputenv("VELMOR_SERIAL_PORTS", (m_sim->ptyPath() + ":/nonexistent/ttyQ").toUtf8());
    QCOMPARE(serial_ports(), QStringList{m_sim->ptyPath()});
    Device viaFactory = Device::USB();
    QCOMPARE(static_cast<SerialConnection*>(viaFactory.connection())->port, m_sim->ptyPath());
    qputenv("VELMOR_SERIAL_PORTS", "");
    QVERIFY(serial_ports().isEmpty());
    QVERIFY_EXCEPTION_THROWN(Device::USB(), SerialPortError);
    qputenv("VELMOR_SERIAL_PORTS", saved);
}

void TestDevice::networkSearchFindsTheSimulator()
{
    qputenv("VELMOR_DISCOVERY_ADDRESS", m_sim->address().toUtf8());
    qputenv("VELMOR_DISCOVERY_PORT", QByteArray::number(m_sim->udpPort()));
    QCOMPARE(searchNetwork(QStringLiteral("255.255.255.255")), QStringList{m_sim->address()});
    qunsetenv("VELMOR_DISCOVERY_PORT");
}

QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"

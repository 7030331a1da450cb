// Device exchanges over real loopback TCP and a real pseudo-terminal against the simulator.
#include "quorvian/Connection.h"
#include "quorvian/Device.h"
#include "quorvian/Errors.h"
#include "quorvian/NetworkSearch.h"

#include "Simulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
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

// One step of what a scripted peer does once it has read a command.
struct Step {
    enum Kind { Send, Pause, Close, Reset, Flood, Trickle } kind;
    QByteArray bytes;
    int ms = 0;
};
using Script = QVector<Step>;
Step send(const QByteArray& b)
{
    return {Step::Send, b, 0};
}
Step pause(int ms)
{
    return {Step::Pause, {}, ms};
}
// Hang up (FIN), reset (RST), or send forever: 4 KiB or 1 byte at a time, `ms` apart.
Step act(Step::Kind kind, int ms = 0)
{
    return {kind, {}, ms};
}
} // namespace
Q_DECLARE_METATYPE(Script)

namespace
{
// A far end that does what no well-behaved instrument does: answers late, in pieces, never
// closes its "[", hangs up, resets, never stops talking. Over a loopback TCP connection or a
// pseudo-terminal of its own (closing its side is the port vanishing). Runs on a thread of its
// own, since the client blocks.
class ScriptedPeer
{
public:
    ScriptedPeer(const QString& transport, Script script) : m_script(std::move(script))
    {
        if (transport == QLatin1String("tcp")) {
            m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), len);
            ::listen(m_listener, 1);
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
            m_port = ntohs(a.sin_port);
        } else {
            int slave = -1;
            ::openpty(&m_fd, &slave, nullptr, nullptr, nullptr);
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
            termios tio{};
            ::tcgetattr(slave, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
            m_path = QString::fromLocal8Bit(::ttyname(slave));
            // Held open, so the line stays up between the client's opens; closed with the peer.
            m_slave = slave;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedPeer()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : {m_fd, m_listener, m_slave})
            if (fd >= 0)
                ::close(fd);
    }
    Device open() const
    {
        return m_path.isEmpty() ? Device(QStringLiteral("127.0.0.1"), m_port) : Device(m_path, 0);
    }

private:
    void run()
    {
        if (m_listener >= 0) {
            pollfd p{m_listener, POLLIN, 0};
            while (!m_stop && ::poll(&p, 1, 10) == 0) {
            }
            if (m_stop)
                return;
            m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        // The command: whatever comes until 20 ms of quiet.
        bool got = false;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            const int r = ::poll(&p, 1, got ? 20 : 10);
            if (m_stop)
                return;
            if (r == 0 && got)
                break;
            if (r > 0) {
                char buf[256];
                got = ::read(m_fd, buf, sizeof buf) > 0 || got;
            }
        }
        for (const Step& step : m_script) {
            switch (step.kind) {
            case Step::Send:
                writeAll(step.bytes);
                break;
            case Step::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case Step::Reset: {
                const linger hard{1, 0}; // close with RST instead of FIN
                ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                [[fallthrough]];
            }
            case Step::Close:
                hangUp();
                break;
            case Step::Flood:
            case Step::Trickle: {
                // Until the client gives up (closes) or the test ends.
                const QByteArray chunk(step.kind == Step::Flood ? 4096 : 1, '1');
                while (!m_stop && writeAll(chunk))
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            }
            }
        }
        while (!m_stop)
            std::this_thread::sleep_for(5ms);
    }

    // False once the client has gone.
    bool writeAll(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size() && !m_stop) {
            const ssize_t n = m_listener >= 0 ? ::send(m_fd, bytes.constData() + done,
                                                       size_t(bytes.size() - done), MSG_NOSIGNAL)
                                              : ::write(m_fd, bytes.constData() + done,
                                                        size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 10);
                continue;
            }
            return false;
        }
        return true;
    }

    void hangUp()
    {
        ::close(std::exchange(m_fd, -1));
        if (m_slave >= 0)
            ::close(std::exchange(m_slave, -1)); // the port vanishes for its user
    }

    Script m_script;
    int m_listener = -1;
    int m_fd = -1;
    int m_slave = -1;
    quint16 m_port = 0;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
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

    void readRulesAgainstAnUnkindPeer_data();
    void readRulesAgainstAnUnkindPeer();
    void errorReplyEndsAtItsNul_data();
    void errorReplyEndsAtItsNul();
    void errorReplyFromTheSimulator_data();
    void errorReplyFromTheSimulator();
    void bytesAfterTheNulStayOffTheReply_data();
    void bytesAfterTheNulStayOffTheReply();

    void tcpCloseLeavesNoTimeWaitAfterAWholeReply_data();
    void tcpCloseLeavesNoTimeWaitAfterAWholeReply();

    void responseZeroReturnsTheRawText();
    void tcpReadWithoutWaitStillCollects();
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
    setResetAfterReply(true);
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

void TestDevice::readRulesAgainstAnUnkindPeer_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("command"); // "... measure": a reply of the "[...]" form
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("boundMs");      // the first-byte bound for the read
    QTest::addColumn<QString>("expected"); // the reply, or "!" and the start of the link error
    const auto row = [](const char* transport, const char* rule, const char* command,
                        const Script& script, int boundMs, const QString& expected) {
        QTest::addRow("%s, %s", transport, rule)
            << transport << command << script << boundMs << expected;
    };
    const int minutes = 120000; // a bound no read here may wait for
    for (const char* t : {"tcp", "pty"}) {
        const bool tcp = QLatin1String(t) == QLatin1String("tcp");
        row(t, "late first byte within the bound", "tarn get precision", {pause(300), send("6")},
            5000, "6");
        row(t, "no reply within the bound", "tarn get precision", {}, 300,
            "!no reply to 'tarn get precision' within 0.3 s");
        row(t, "bracket never closes", "smu1 measure", {send("[1.5,0.2")}, minutes, "[1.5,0.2");
        row(t, "bracket closes after a pause longer than the silence", "smu1 measure",
            {send("[1.5,"), pause(200), send("0.25]\n")}, minutes, "[1.5,0.25]\n");
        // Serial ends a plain reply once nothing is waiting; TCP after 70 ms of silence.
        row(t, "plain reply in pieces", "tarn get precision", {send("12"), pause(30), send("34")},
            minutes, tcp ? "1234" : "12");
        row(t, "peer closes before the first byte", "version", {pause(50), act(Step::Close)},
            minutes,
            tcp ? "!127.0.0.1 closed the connection without replying to 'version'"
                : "!cannot read from");
        row(t, "peer closes after some bytes", "smu1 measure",
            {send("[1.5,"), pause(50), act(Step::Close)}, minutes,
            tcp ? "[1.5," : "!cannot read from");
        row(t, "connection reset mid-reply", "smu1 measure",
            {send("[1.5,"), pause(50), act(Step::Reset)}, minutes,
            tcp ? "!cannot receive from" : "!cannot read from");
        row(t, "endless talker", "smu1 measure", {send("["), act(Step::Flood, 1)}, 5000,
            "!the reply to 'smu1 measure'");
        // Only a "get error" reply ends at a NUL: any other keeps its own end.
        row(t, "NUL inside a bracketed reply", "smu1 measure",
            {send(QByteArray("[1.5\0,", 6)), pause(30), send("0.25]")}, minutes,
            QString::fromLatin1("[1.5\0,0.25]", 11));
        row(t, "NUL inside a plain reply", "tarn get precision",
            {send(QByteArray("1\0", 2)), pause(30), send("2")}, minutes,
            tcp ? QString::fromLatin1("1\0"
                                      "2",
                                      3)
                : QString::fromLatin1("1\0", 2));
        // Bytes that are not UTF-8: a link error on TCP; serial keeps what came before them.
        row(t, "bytes that are not UTF-8", "smu1 measure",
            {send("[1.5,"), pause(50), send("\xff]")}, minutes,
            tcp ? "!the reply to 'smu1 measure' from 127.0.0.1 is not valid UTF-8" : "[1.5,");
    }
    // Slower than the serial silence, so only TCP keeps reading: the time bound ends it.
    row("tcp", "endless slow talker", "version", {act(Step::Trickle, 20)}, 500,
        "!the reply to 'version' from 127.0.0.1 did not end within 0.5 s");
}

void TestDevice::readRulesAgainstAnUnkindPeer()
{
    QFETCH(QString, transport);
    QFETCH(QString, command);
    QFETCH(Script, script);
    QFETCH(int, boundMs);
    QFETCH(QString, expected);
    setFirstByteTimeout(std::chrono::milliseconds(boundMs));
    ScriptedPeer peer(transport, script);
    Device dev = peer.open();
    // Every rule ends the read long before this; a read that waited for a long bound hangs here.
    auto got = std::async(std::launch::async, [&dev, command]() -> QString {
        try {
            return dev.command(command, true);
        } catch (const SocketError& e) {
            return QStringLiteral("!tcp:") + QString::fromUtf8(e.what());
        } catch (const SerialPortError& e) {
            return QStringLiteral("!pty:") + QString::fromUtf8(e.what());
        }
    });
    QVERIFY(got.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    const QString reply = got.get();
    if (!expected.startsWith('!')) {
        QCOMPARE(reply, expected);
        return;
    }
    // A link error of the transport's own kind.
    const QString prefix = QStringLiteral("!%1:").arg(transport);
    QVERIFY2(reply.startsWith(prefix), qPrintable(reply));
    QVERIFY2(reply.mid(prefix.size()).startsWith(expected.mid(1)), qPrintable(reply));
}

void TestDevice::errorReplyEndsAtItsNul_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("completion");
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("boundMs");      // the first-byte bound for the reads
    QTest::addColumn<QString>("expected"); // "smu1 get error", or "!" and the start of the error
    QTest::addColumn<QString>("next");     // "smu1 measure" next on the same link; empty: not sent
    const QString trueNul = QString::fromLatin1("true\0", 5);
    const int longBound = 30000; // longer than the hang guard: no read here may wait for it
    // A peer that goes on talking after the reply: a read that waits for silence never gets it
    // and runs into the bound, so a read that ends without the bound ended at the NUL.
    const Script talksOn{send(QByteArray("true\0", 5)), act(Step::Trickle, 20)};
    QTest::newRow("tcp, ends at the NUL") << "tcp" << true << talksOn << longBound << trueNul << "";
    QTest::newRow("tcp, completion off: silence only")
        << "tcp" << false << talksOn << 500
        << "!the reply to 'smu1 get error' from 127.0.0.1 did "
           "not end within 0.5 s"
        << "";
    QTest::newRow("tcp, no NUL: silence as before")
        << "tcp" << true << Script{send("true"), act(Step::Trickle, 20)} << 500
        << "!the reply to 'smu1 get error' from 127.0.0.1 did not end within 0.5 s"
        << "";
    QTest::newRow("tcp, no NUL, quiet after it")
        << "tcp" << true << Script{send("true")} << longBound << "true"
        << "";
    // What came after the NUL is the next read's, neither lost nor run into this one.
    const Script runOn{send(QByteArray("true\0[1.5,0.25]", 15))};
    QTest::newRow("tcp, bytes after the NUL")
        << "tcp" << true << runOn << longBound << trueNul << "[1.5,0.25]";
    QTest::newRow("tcp, completion off: bytes after the NUL are the reply's")
        << "tcp" << false << runOn << 300 << QString::fromLatin1("true\0[1.5,0.25]", 15)
        << "!no reply to 'smu1 measure' within 0.3 s";
    // Serial ends a "get error" reply at its NUL too, not at the quiet line after it: a line
    // that never goes quiet would hold the read until the bound.
    QTest::newRow("pty, ends at the NUL") << "pty" << true
                                          << Script{send(QByteArray("true\0"
                                                                    "1111",
                                                                    9)),
                                                    act(Step::Trickle, 0)}
                                          << longBound << trueNul << "";
    QTest::newRow("pty, NUL") << "pty" << true << Script{send(QByteArray("true\0", 5))} << longBound
                              << trueNul << "";
    // Without a NUL the reply still ends once the line is quiet.
    QTest::newRow("pty, no NUL: the quiet line ends it")
        << "pty" << true << Script{send("true")} << longBound << "true"
        << "";
    QTest::newRow("pty, no NUL, more after a pause")
        << "pty" << true << Script{send("true"), pause(50), send("1")} << longBound << "true"
        << "";
    QTest::newRow("pty, bytes after the NUL in one burst")
        << "pty" << true << runOn << longBound << trueNul << "[1.5,0.25]";
    QTest::newRow("pty, completion off: bytes after the NUL are the reply's")
        << "pty" << false << runOn << 300 << QString::fromLatin1("true\0[1.5,0.25]", 15)
        << "!no reply to 'smu1 measure' within 0.3 s";
}

void TestDevice::errorReplyEndsAtItsNul()
{
    QFETCH(QString, transport);
    QFETCH(bool, completion);
    QFETCH(Script, script);
    QFETCH(int, boundMs);
    QFETCH(QString, expected);
    QFETCH(QString, next);
    setFormCompletion(completion);
    setFirstByteTimeout(std::chrono::milliseconds(boundMs));
    ScriptedPeer peer(transport, script);
    Device dev = peer.open();
    const auto ask = [&dev](const QString& command) -> QString {
        try {
            return dev.command(command, true);
        } catch (const LinkError& e) {
            return QStringLiteral("!") + QString::fromUtf8(e.what());
        }
    };
    // A hang guard only: every rule here ends the reads long before it.
    auto got = std::async(std::launch::async, [&] {
        const QString first = ask(QStringLiteral("smu1 get error"));
        return qMakePair(first, next.isEmpty() ? QString() : ask(QStringLiteral("smu1 measure")));
    });
    QVERIFY(got.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    const auto [reply, following] = got.get();
    if (expected.startsWith('!'))
        QVERIFY2(reply.startsWith(expected), qPrintable(reply));
    else
        QCOMPARE(reply, expected);
    if (next.startsWith('!'))
        QVERIFY2(following.startsWith(next), qPrintable(following));
    else
        QCOMPARE(following, next);
}

void TestDevice::errorReplyFromTheSimulator_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("completion");
    QTest::addColumn<bool>("nul"); // the instrument ends the reply with a NUL
    for (const char* t : {"tcp", "pty"})
        for (bool completion : {true, false})
            for (bool nul : {true, false})
                QTest::addRow("%s, completion %s, %s", t, completion ? "on" : "off",
                              nul ? "NUL" : "no NUL")
                    << QString::fromLatin1(t) << completion << nul;
}

void TestDevice::errorReplyFromTheSimulator()
{
    QFETCH(QString, transport);
    QFETCH(bool, completion);
    QFETCH(bool, nul);
    setFormCompletion(completion);
    if (!nul) {
        velmorsim::Fault bare;
        bare.kind = velmorsim::Fault::Kind::Reply;
        bare.bytes = "true";
        m_sim->setFault(QStringLiteral("smu1 get error"), bare);
    }
    m_sim->setCompliance(QStringLiteral("smu1"), true);
    Device dev = open(transport);
    const Reply state = dev["smu1"].sel("get").sel("error")();
    m_sim->setCompliance(QStringLiteral("smu1"), false);
    // Exactly the compliance text the loop compares with, NUL included when one came.
    QCOMPARE(toText(state), nul ? QString::fromLatin1("true\0", 5) : QStringLiteral("true"));
    // The same link goes on with the next reply, whole and alone.
    QCOMPARE(toMatrix(dev["smu1"].sel("measure")()).at(0).size(), 2);
    QCOMPARE(toText(dev["smu2"].sel("get").sel("error")()), QString::fromLatin1("false\0", 6));
}

void TestDevice::bytesAfterTheNulStayOffTheReply_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("completion");
    QTest::addColumn<QString>("expected");
    const QString trueNul = QString::fromLatin1("true\0", 5);
    const QString whole = QString::fromLatin1("true\0\n", 6);
    QTest::newRow("tcp") << "tcp" << true << trueNul;
    QTest::newRow("pty") << "pty" << true << trueNul;
    QTest::newRow("tcp, completion off") << "tcp" << false << whole;
    QTest::newRow("pty, completion off") << "pty" << false << whole;
}

void TestDevice::bytesAfterTheNulStayOffTheReply()
{
    QFETCH(QString, transport);
    QFETCH(bool, completion);
    QFETCH(QString, expected);
    setFormCompletion(completion);
    // An instrument that puts a line end after the NUL, in the same burst.
    velmorsim::Fault trailer;
    trailer.kind = velmorsim::Fault::Kind::Reply;
    trailer.bytes = QByteArray("true\0\n", 6);
    m_sim->setFault(QStringLiteral("smu1 get error"), trailer);
    {
        Device dev = open(transport);
        const QString raw = dev.command(QStringLiteral("smu1 get error"), true);
        QCOMPARE(raw, expected);
        QVERIFY(isComplianceReply(decodeAuto(raw)));
    }
    // The next exchange, on a link of its own as the loop makes it, gets its own reply only.
    Device dev = open(transport);
    QCOMPARE(toMatrix(dev["smu1"].sel("measure")()).at(0).size(), 2);
}

namespace
{
// The sockets of this network namespace that have host:port at either end, as
// (state, our local port) pairs; states as /proc shows them ("06" TIME_WAIT, "0A" LISTEN).
// Empty with ok false where /proc does not show them.
struct SocketsAt {
    bool ok = false;
    QSet<QByteArray> timeWaitsTowards; // local ports of our closed-first connections to it
    int settling = 0;                  // any end in a state other than TIME_WAIT or LISTEN
};

SocketsAt socketsAt(const QString& host, quint16 port)
{
    in_addr a{};
    ::inet_pton(AF_INET, host.toLatin1().constData(), &a);
    // /proc shows the address as the 32-bit word in memory read in host order, the port as is.
    const QByteArray end = QStringLiteral("%1:%2")
                               .arg(quint32(a.s_addr), 8, 16, QLatin1Char('0'))
                               .arg(port, 4, 16, QLatin1Char('0'))
                               .toUpper()
                               .toLatin1();
    SocketsAt at;
    QFile f(QStringLiteral("/proc/self/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return at;
    at.ok = true;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() <= 3 || (fields[1] != end && fields[2] != end))
            continue;
        if (fields[3] == "06") {
            if (fields[2] == end)
                at.timeWaitsTowards.insert(fields[1]);
        } else if (fields[3] != "0A") {
            ++at.settling;
        }
    }
    return at;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size());
}
} // namespace

void TestDevice::tcpCloseLeavesNoTimeWaitAfterAWholeReply_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("expectReply");
    QTest::addColumn<bool>("answers");  // false: the instrument never answers it
    QTest::addColumn<bool>("reset");    // resetAfterReply()
    QTest::addColumn<int>("timeWaits"); // left on our side per exchange
    QTest::newRow("get error, ends at its NUL") << "smu1 get error" << true << true << true << 0;
    QTest::newRow("measure, ends at its ]") << "smu1 measure" << true << true << true << 0;
    QTest::newRow("query, ends in silence") << "tarn get precision" << true << true << true << 0;
    // The instrument may not have read a command that has no reply when we close: nothing of
    // it may be thrown away by a reset.
    QTest::newRow("setting command") << "smu1 set osr 6" << false << true << true << 1;
    QTest::newRow("no reply within the bound")
        << "tarn get precision" << true << false << true << 1;
    QTest::newRow("reset turned off") << "smu1 measure" << true << true << false << 1;
}

void TestDevice::tcpCloseLeavesNoTimeWaitAfterAWholeReply()
{
    QFETCH(QString, command);
    QFETCH(bool, expectReply);
    QFETCH(bool, answers);
    QFETCH(bool, reset);
    QFETCH(int, timeWaits);
    const QString host = m_sim->address();
    const quint16 port = m_sim->tcpPort();
    if (!socketsAt(host, port).ok)
        QSKIP("no /proc/self/net/tcp");
    if (!answers) {
        velmorsim::Fault mute;
        mute.kind = velmorsim::Fault::Kind::NoAnswer;
        m_sim->setFault(command, mute);
        setFirstByteTimeout(200ms);
    }
    setResetAfterReply(reset);
    const int fds = openDescriptors();
    // Connections of earlier cases may still be closing (a slow instrument closes its end
    // late): they would turn into TIME_WAIT during this one. Count only what this case leaves.
    QTRY_COMPARE(socketsAt(host, port).settling, 0);
    const QSet<QByteArray> before = socketsAt(host, port).timeWaitsTowards;
    constexpr int kExchanges = 3;
    for (int k = 0; k < kExchanges; ++k) {
        Device dev(host, port);
        try {
            const QString reply = dev.command(command, expectReply);
            QCOMPARE(reply.isEmpty(), !(expectReply && answers));
        } catch (const SocketError&) {
            QVERIFY(!answers);
        }
    }
    setResetAfterReply(true);
    // Once no end is closing any more, each connection has ended one way or the other.
    QTRY_COMPARE(socketsAt(host, port).settling, 0);
    QCOMPARE(int((socketsAt(host, port).timeWaitsTowards - before).size()), kExchanges * timeWaits);
    // The instrument copes with a reset after its reply: it still answers, and keeps no socket
    // of a connection that has gone.
    QCOMPARE(toMatrix(Device(host, port)["smu2"].sel("measure")()).at(0).size(), 2);
    QTRY_COMPARE(openDescriptors(), fds);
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

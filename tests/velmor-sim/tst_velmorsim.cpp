// The simulated instrument, driven through raw sockets and a raw pty: no command library in
// between, so a fault there cannot hide one here.
#include "CommandParser.h"
#include "Simulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace velmorsim;

namespace
{

// The client's number pattern, and the reply shapes built from it.
const QString kNumber = QStringLiteral("[-+]?[0-9]+(\\.[0-9]+)?(e-?[0-9]+(\\.[0-9]+)?)?");
// kNumber holds three capture groups, so in kPair the second number starts at group 5: group 1 is
// the voltage and group 5 the current, which is what parsePair reads.
const QRegularExpression kPair(QStringLiteral("^\\[(%1),(%1)\\]$").arg(kNumber));
const QRegularExpression kSingle(QStringLiteral("^\\[(%1)\\]$").arg(kNumber));
// Checks numberText output against the client's number pattern as a whole; its exponent allows
// only an optional '-', so text such as 1e+16 would not match.
const QRegularExpression kWholeNumber(QStringLiteral("^%1$").arg(kNumber));

// Reads a TCP reply the way the client frames it: until it has been quiet for a while, or the
// peer closed. The first wait only bounds a hang.
QByteArray readReply(QTcpSocket& s, int firstMs = 5000, int quietMs = 80)
{
    // Takes what is already buffered first; the long first wait happens only if nothing has
    // arrived yet and the socket is still connected.
    QByteArray reply = s.readAll();
    if (reply.isEmpty() && s.state() == QAbstractSocket::ConnectedState &&
        s.waitForReadyRead(firstMs))
        reply += s.readAll();
    // After the first bytes every wait is the short quiet time, so a reply ends when no byte comes
    // for quietMs or the peer disconnects; with quietMs 80, pieces 20 ms apart are joined, pieces
    // 400 ms apart are not.
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(quietMs))
        reply += s.readAll();
    // A last readAll picks up bytes that arrived together with the disconnect, after the loop saw
    // the socket leave the connected state.
    return reply + s.readAll();
}

// One SMU reading as the "[v,i]" reply gives it: voltage and current.
struct Pair {
    double v = 0;
    double i = 0;
};

// Returns NaN in both fields when the reply lacks the "[v,i]" shape, so callers can test qIsNaN
// rather than a separate flag.
Pair parsePair(const QByteArray& reply)
{
    const auto m = kPair.match(QString::fromLatin1(reply));
    if (!m.hasMatch())
        return {qQNaN(), qQNaN()};
    return {m.captured(1).toDouble(), m.captured(5).toDouble()};
}

// A raw client on the pty slave, as a serial port would be opened.
class PtyClient
{
public:
    explicit PtyClient(const QString& path)
    {
        // O_NOCTTY keeps the pty from becoming this process's controlling terminal; a failed open
        // leaves m_fd at -1, which isOpen() reports.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        if (m_fd >= 0) {
            // Raw mode turns off echo, line buffering and character translation, so commands
            // without a newline reach the simulator byte for byte and replies come back unchanged;
            // the flush drops input left from an earlier client.
            termios tio{};
            ::tcgetattr(m_fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
            ::tcflush(m_fd, TCIFLUSH);
        }
    }
    ~PtyClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // A short or failed write returns false; nothing is retried.
    bool send(const QByteArray& bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Writes the command, then collects the reply: the first poll waits firstMs and each later one
    // quietMs, returning what it has on the first timeout, error or end of file; with firstMs 0 it
    // writes and returns almost at once, which tests use for pieces that must get no answer.
    QByteArray ask(const QByteArray& command, int firstMs = 5000, int quietMs = 150)
    {
        // The sentinel text cannot equal any expected reply, so a failed write shows up in the
        // comparison.
        if (::write(m_fd, command.constData(), size_t(command.size())) != command.size())
            return "<write failed>";
        QByteArray reply;
        int wait = firstMs;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, wait) <= 0)
                return reply;
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return reply;
            // Reads of 256 bytes suffice because the loop keeps reading until the line goes quiet.
            reply.append(buf, int(n));
            wait = quietMs;
        }
    }

private:
    int m_fd = -1;
};

} // namespace

class TestVelmorSim : public QObject
{
    Q_OBJECT

private:
    // The simulator under test; init() builds a fresh one for every test function and cleanup()
    // destroys it.
    std::unique_ptr<Simulator> sim;

    static Options quietOptions()
    {
        Options o;
        // Port 0 lets the system pick free ports; tests read the real ones back with tcpPort() and
        // udpPort() after start().
        o.tcpPort = 0;
        o.udpPort = 0;
        o.noise = 0.0; // exact readings, so curves can be compared point by point
        return o;
    }

    void restart(const Options& o)
    {
        // The old simulator is destroyed before the new one is built, so two are never alive at
        // once here.
        sim.reset();
        sim = std::make_unique<Simulator>(o);
        QString error;
        QVERIFY2(sim->start(&error), qPrintable(error));
    }

    bool connectTo(QTcpSocket& s)
    {
        s.connectToHost(QHostAddress::LocalHost, sim->tcpPort());
        return s.waitForConnected(5000);
    }

    // firstMs: how long to wait for a reply that may not come.
    QByteArray ask(const QByteArray& command, int firstMs = 5000)
    {
        // Each question gets its own connection, so nothing half-framed from an earlier one can
        // run into it; "<no connection>" cannot match an expected reply.
        QTcpSocket s;
        if (!connectTo(s))
            return "<no connection>";
        s.write(command);
        s.waitForBytesWritten(5000);
        return readReply(s, firstMs);
    }

    // A setting command: nothing comes back; returns once the simulator has run it.
    void tell(const QByteArray& command)
    {
        // Setting commands get no reply, so the only sign they have run is the log growing; its
        // size is taken before the write.
        const int before = sim->commandLog().size();
        QTcpSocket s;
        QVERIFY(connectTo(s));
        s.write(command);
        QVERIFY(s.waitForBytesWritten(5000));
        // Returns once the log holds before + 1 entries, so a following ask() sees the setting.
        QVERIFY(sim->waitForCommands(before + 1));
    }

private slots:
    // A fresh simulator with exact readings for each test; tests that need other options call
    // restart() themselves.
    void init() { restart(quietOptions()); }
    void cleanup() { sim.reset(); }

    void queriesAnswerThePowerOnState_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("product id") << QByteArray("product id") << QByteArray("Q-410");
        QTest::newRow("version") << QByteArray("version") << QByteArray("1.3,2.4.1");
        QTest::newRow("precision") << QByteArray("tarn get precision") << QByteArray("6");
        QTest::newRow("fan mode") << QByteArray("get fan mode") << QByteArray("1");
        QTest::newRow("fan, old firmware") << QByteArray("get fan") << QByteArray("1");
        QTest::newRow("dark mode") << QByteArray("get dark mode") << QByteArray("0");
        QTest::newRow("shutter") << QByteArray("get shutter") << QByteArray("0");
        QTest::newRow("serial") << QByteArray("serial") << QByteArray("1C0D04C04D2");
        QTest::newRow("mac") << QByteArray("eth0 mac") << QByteArray("02:56:4C:4D:04:D2");
        QTest::newRow("smu enabled") << QByteArray("smu1 get enabled") << QByteArray("0");
        QTest::newRow("smu voltage") << QByteArray("smu2 get voltage") << QByteArray("0");
        QTest::newRow("smu range") << QByteArray("smu1 get range") << QByteArray("1");
        QTest::newRow("smu osr") << QByteArray("smu1 get osr") << QByteArray("6");
        QTest::newRow("smu limitv") << QByteArray("smu1 get limitv") << QByteArray("10.5");
        QTest::newRow("smu limiti") << QByteArray("smu1 get limiti") << QByteArray("0.105");
        // The error reply ends in a NUL byte, hence the explicit length of 6.
        QTest::newRow("smu error") << QByteArray("smu1 get error") << QByteArray("false\0", 6);
        QTest::newRow("vsense enabled") << QByteArray("vsense2 get enabled") << QByteArray("0");
        QTest::newRow("vsense osr") << QByteArray("vsense1 get osr") << QByteArray("6");
        QTest::newRow("unknown") << QByteArray("smu3 get voltage") << QByteArray();
        // Commands must match word for word, so an extra space makes the command unknown and
        // unanswered.
        QTest::newRow("double space") << QByteArray("smu1  get osr") << QByteArray();
    }
    void queriesAnswerThePowerOnState()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        // Unknown and malformed commands get no reply at all, so for those rows the wait is cut to
        // 300 ms instead of the 5 s used when a reply is due.
        QCOMPARE(ask(command, reply.isEmpty() ? 300 : 5000), reply);
        // Even an unanswered command such as "smu3 get voltage" is logged exactly as sent.
        QCOMPARE(sim->commandLog(), QStringList{QString::fromLatin1(command)});
    }

    void productIdOverThePty()
    {
        Options o = quietOptions();
        o.serial = true;
        restart(o);
        // The pty path is set only when serial is on.
        QVERIFY(!sim->ptyPath().isEmpty());
        {
            // The inner scope closes the first client before the second opens.
            PtyClient port(sim->ptyPath());
            QVERIFY(port.isOpen());
            QCOMPARE(port.ask("product id"), QByteArray("Q-410"));
        }
        // The simulator keeps the line up: a second client after the first closed still works.
        PtyClient again(sim->ptyPath());
        QVERIFY(again.isOpen());
        QCOMPARE(again.ask("smu1 get osr"), QByteArray("6"));
        QCOMPARE(sim->commandLog(), (QStringList{"product id", "smu1 get osr"}));
    }

    void closeFaultOnTheSerialSideOnlyDropsTheAnswer()
    {
        Options o = quietOptions();
        o.serial = true;
        restart(o);
        Fault close;
        close.kind = Fault::Kind::CloseWithoutAnswer;
        close.count = 1;
        // Count 1, so only the first "product id" loses its answer; the line stays up and the
        // second ask is answered.
        sim->setFault("product id", close);
        PtyClient port(sim->ptyPath());
        // 300 ms bounds the wait for an answer that should not come.
        QCOMPARE(port.ask("product id", 300), QByteArray());
        QCOMPARE(port.ask("product id"), QByteArray("Q-410"));
    }

    void serialLinkPointsAtThePtyAndGoesWithClose()
    {
        QTemporaryDir dir;
        Options o = quietOptions();
        o.serial = true;
        o.serialLink = dir.filePath(QStringLiteral("ttyQ410"));
        restart(o);
        QCOMPARE(sim->ptyPath(), o.serialLink);
        // The link must be a symlink; its target, the pty device, is kept for the check after
        // closing.
        QVERIFY(QFileInfo(o.serialLink).isSymLink());
        const QString target = QFileInfo(o.serialLink).symLinkTarget();
        QCOMPARE(PtyClient(o.serialLink).ask("product id"), QByteArray("Q-410"));

        // closeSerial() removes the link; the check below accepts either a device that is gone or
        // one that can no longer be opened.
        sim->closeSerial();
        QVERIFY(!QFileInfo(o.serialLink).isSymLink());
        // The port vanishes for clients: the pty device is gone or cannot be opened.
        QVERIFY(!PtyClient(target).isOpen() || !QFile::exists(target));
    }

    void measurementsHaveTheClientShapes()
    {
        Options o = quietOptions();
        // Noise is on here, so the shapes are checked on noisy readings; no value is compared.
        o.noise = 1.0;
        restart(o);
        tell("smu1 set enabled True");
        tell("smu1 set voltage 0.6");
        // smu2 is not enabled and still answers in the pair shape; oneshot takes its voltage as an
        // argument.
        for (const QByteArray command : {"smu1 measure", "smu2 measure", "smu1 oneshot -0.99"}) {
            const QByteArray reply = ask(command);
            QVERIFY2(kPair.match(QString::fromLatin1(reply)).hasMatch(), reply.constData());
        }
        for (const QByteArray command : {"vsense1 measure", "vsense2 measure"}) {
            const QByteArray reply = ask(command);
            QVERIFY2(kSingle.match(QString::fromLatin1(reply)).hasMatch(), reply.constData());
        }
        // The oneshot left smu1 at -0.99 rather than the 0.6 set before it.
        QCOMPARE(sim->settings().smu[0].voltage, -0.99); // oneshot sets it
    }

    // Each row sets a value, then reads it back in the simulator's number format, so "2.0" reads
    // back as "2" and both "True" and "1" read back as "1".
    void settingsAreStoredAndReadBack_data()
    {
        QTest::addColumn<QByteArray>("set");
        QTest::addColumn<QByteArray>("get");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("enabled True") << QByteArray("smu1 set enabled True")
                                      << QByteArray("smu1 get enabled") << QByteArray("1");
        QTest::newRow("enabled 1, as the sweep sends it")
            << QByteArray("smu2 set enabled 1") << QByteArray("smu2 get enabled")
            << QByteArray("1");
        QTest::newRow("voltage") << QByteArray("smu2 set voltage -0.25")
                                 << QByteArray("smu2 get voltage") << QByteArray("-0.25");
        QTest::newRow("range") << QByteArray("smu1 set range 4") << QByteArray("smu1 get range")
                               << QByteArray("4");
        QTest::newRow("osr") << QByteArray("smu1 set osr 9") << QByteArray("smu1 get osr")
                             << QByteArray("9");
        QTest::newRow("limitv") << QByteArray("smu1 set limitv 2.0")
                                << QByteArray("smu1 get limitv") << QByteArray("2");
        QTest::newRow("limiti exponent") << QByteArray("smu1 set limiti 1e-05")
                                         << QByteArray("smu1 get limiti") << QByteArray("1e-05");
        QTest::newRow("vsense enabled") << QByteArray("vsense2 set enabled True")
                                        << QByteArray("vsense2 get enabled") << QByteArray("1");
        QTest::newRow("vsense osr")
            << QByteArray("vsense1 set osr 2") << QByteArray("vsense1 get osr") << QByteArray("2");
        QTest::newRow("fan mode") << QByteArray("set fan mode 0") << QByteArray("get fan mode")
                                  << QByteArray("0");
        QTest::newRow("fan, old firmware")
            << QByteArray("set fan 0") << QByteArray("get fan") << QByteArray("0");
        QTest::newRow("dark mode")
            << QByteArray("set dark mode True") << QByteArray("get dark mode") << QByteArray("1");
        QTest::newRow("shutter") << QByteArray("set shutter True") << QByteArray("get shutter")
                                 << QByteArray("1");
        // A value that does not parse as a number leaves the setting at its power-on 0.
        QTest::newRow("bad value leaves it") << QByteArray("smu1 set voltage abc")
                                             << QByteArray("smu1 get voltage") << QByteArray("0");
    }
    void settingsAreStoredAndReadBack()
    {
        QFETCH(QByteArray, set);
        QFETCH(QByteArray, get);
        QFETCH(QByteArray, reply);
        QTcpSocket s;
        QVERIFY(connectTo(s));
        s.write(set);
        QVERIFY(s.waitForBytesWritten(5000));
        // Nothing comes back for a setting.
        QVERIFY(sim->waitForCommands(1));
        QCOMPARE(readReply(s, 100), QByteArray());
        // The read-back goes over a new connection from ask().
        QCOMPARE(ask(get), reply);
    }

    void resetRestoresThePowerOnSettings()
    {
        tell("smu1 set enabled True");
        tell("smu1 set voltage 0.5");
        tell("set shutter True");
        // reset gives no reply; 300 ms only bounds the wait for one.
        QCOMPARE(ask("reset", 300), QByteArray());
        // Copied into a local so the three checks read one state.
        const Settings after = sim->settings();
        QCOMPARE(after.smu[0].enabled, false);
        QCOMPARE(after.smu[0].voltage, 0.0);
        QCOMPARE(after.shutter, false);
        // After reset the instrument still answers with its power-on version.
        QCOMPARE(ask("version"), QByteArray("1.3,2.4.1"));
    }

    void commandsAreFramedByQuietGapsAndNewlines()
    {
        QTcpSocket s;
        QVERIFY(connectTo(s));
        // Two lines in one write, as typed into nc, then a bare command on the same connection.
        s.write("smu1 get osr\r\nversion\n");
        // A newline, with or without \r, ends a command at once, and replies carry no terminator,
        // so the answers "6" and "1.3,2.4.1" arrive joined as "61.3,2.4.1".
        QCOMPARE(readReply(s), QByteArray("61.3,2.4.1"));
        // The bare "product id" has no newline; it is still answered because it takes no argument
        // and is complete as it stands.
        s.write("product id");
        QCOMPARE(readReply(s), QByteArray("Q-410"));
        QCOMPARE(sim->commandLog(), (QStringList{"smu1 get osr", "version", "product id"}));
        sim->clearLog();
        QVERIFY(sim->commandLog().isEmpty());
    }

    void commandEndsWhenTheClientHangsUp()
    {
        QTcpSocket s;
        QVERIFY(connectTo(s));
        s.write("smu1 set voltage 0.3");
        s.disconnectFromHost(); // flushes, then closes at once
        if (s.state() != QAbstractSocket::UnconnectedState)
            QVERIFY(s.waitForDisconnected(5000));
        // The command had no newline; the hang-up is what ends it, after which the voltage is
        // applied.
        QVERIFY(sim->waitForCommands(1));
        QCOMPARE(sim->settings().smu[0].voltage, 0.3);
    }

    // A setting command is logged once the line went quiet, after its client has moved on;
    // settle() waits for it, so a test can read the log as soon as its client is done.
    void settleWaitsUntilEverythingSentIsLogged_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("tcp, connection kept open") << "tcp open";
        QTest::newRow("tcp, closed at once") << "tcp closed";
        QTest::newRow("tcp, many connections") << "tcp many";
        QTest::newRow("pty") << "pty";
    }
    void settleWaitsUntilEverythingSentIsLogged()
    {
        QFETCH(QString, link);
        Options o = quietOptions();
        o.quietGapMs = 300; // long enough that a log read without waiting misses the commands
        // Only the pty row needs the serial side.
        o.serial = link == QLatin1String("pty");
        restart(o);
        QStringList sent;
        QTcpSocket open;
        // Only the pty row creates a client, so it is held by pointer.
        std::unique_ptr<PtyClient> port;
        if (link == QLatin1String("tcp open")) {
            QVERIFY(connectTo(open));
            open.write("smu1 set voltage 0.25");
            QVERIFY(open.waitForBytesWritten(5000));
            sent << "smu1 set voltage 0.25";
        } else if (link == QLatin1String("pty")) {
            port = std::make_unique<PtyClient>(sim->ptyPath());
            QVERIFY(port->isOpen());
            QVERIFY(port->send("smu2 set voltage 0.5"));
            sent << "smu2 set voltage 0.5";
        } else {
            // "tcp many" sends 20 commands over 20 connections and "tcp closed" one; each
            // connection closes right after its write, so settle() must also catch commands whose
            // client is already gone. The values run from "0.1" to "0.20".
            for (int i = 0; i < (link == QLatin1String("tcp many") ? 20 : 1); ++i) {
                QTcpSocket s;
                QVERIFY(connectTo(s));
                const QString command = QStringLiteral("smu1 set voltage 0.%1").arg(i + 1);
                s.write(command.toLatin1());
                s.disconnectFromHost();
                if (s.state() != QAbstractSocket::UnconnectedState)
                    QVERIFY(s.waitForDisconnected(5000));
                sent << command;
            }
        }
        // 20 s only bounds the wait; settle() returns once everything sent has been logged.
        QVERIFY(sim->settle(20000));
        QStringList logged = sim->commandLog();
        if (link == QLatin1String("tcp many")) { // connections may be taken in any order
            // Both lists are sorted as strings, so only which commands arrived is compared.
            std::sort(logged.begin(), logged.end());
            std::sort(sent.begin(), sent.end());
        }
        QCOMPARE(logged, sent);
    }

    void logFileGetsEveryCommand()
    {
        QTemporaryDir dir;
        Options o = quietOptions();
        o.logFile = dir.filePath(QStringLiteral("commands.log"));
        restart(o);
        // ask() reads a reply and tell() waits for the log, so both commands have run before
        // stop().
        ask("version");
        tell("smu1 set voltage 0.1");
        sim->stop();
        QFile f(o.logFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One command per line, each ended by a newline, in the order they ran.
        QCOMPARE(f.readAll(), QByteArray("version\nsmu1 set voltage 0.1\n"));
    }

    // Each row gives the identity fields and the serial word they make, printed as uppercase hex
    // without leading zeros; the first row is the default identity, the word "serial" answers at
    // power-on.
    void serialWordFollowsTheIdentity_data()
    {
        QTest::addColumn<int>("board");
        QTest::addColumn<int>("week");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("product");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("default") << 1234 << 12 << 65 << 3 << 7 << QByteArray("1C0D04C04D2");
        QTest::newRow("half board") << 1 << 0 << 66 << 0 << 0 << QByteArray("10800001");
        // Here the fields are 16, 6, 8, 8 and 10 bits of ones, 48 in all, so the word is twelve F
        // digits.
        QTest::newRow("all ones") << 0xFFFF << 0x3F << 0xFF << 0xFF << 0x3FF
                                  << QByteArray("FFFFFFFFFFFF");
    }
    void serialWordFollowsTheIdentity()
    {
        QFETCH(int, board);
        QFETCH(int, week);
        QFETCH(int, type);
        QFETCH(int, model);
        QFETCH(int, product);
        QFETCH(QByteArray, hex);
        Identity id;
        id.boardNumber = board;
        id.week = week;
        id.typeCode = type;
        id.model = model;
        id.product = product;
        // setIdentity changes the identity of the running simulator, with no restart.
        sim->setIdentity(id);
        QCOMPARE(ask("serial"), hex);
    }

    void eepromWritesChangeTheSerialWord()
    {
        // The new word 0x1C0D04C162E (board 5678), lowest byte first at the highest address.
        const quint64 word = 0x1C0D04C162EULL;
        // k runs 0 to 5: k=0 writes the lowest byte 0x2E (46) at address 16383 and k=5 writes 0x01
        // at 16378; each write is a tell(), so all six have run before "serial" is asked.
        for (int k = 0; k < 6; ++k)
            tell(QStringLiteral("eeprom set %1 %2")
                     .arg(16383 - k)
                     .arg((word >> (8 * k)) & 0xFF)
                     .toLatin1());
        QCOMPARE(ask("serial"), QByteArray("1C0D04C162E"));
        // The identity is read back from the written word: board 5678 is 0x162E, and the type code
        // stays at its default 65.
        QCOMPARE(sim->identity().boardNumber, 5678);
        QCOMPARE(sim->identity().typeCode, 65);
    }

    void udpProbeIsAnswered()
    {
        QUdpSocket u;
        // Bound to a system-chosen loopback port so the answer has somewhere to come back to.
        QVERIFY(u.bind(QHostAddress(QHostAddress::LocalHost), 0));
        u.writeDatagram("quor", QHostAddress::LocalHost, sim->udpPort());
        QVERIFY(u.waitForReadyRead(5000));
        QVERIFY(u.hasPendingDatagrams());
        // Only the sender address is checked, not the contents of the answer.
        QCOMPARE(u.receiveDatagram().senderAddress(), QHostAddress(QHostAddress::LocalHost));
        // Anything else is not a probe.
        u.writeDatagram("hello", QHostAddress::LocalHost, sim->udpPort());
        // 200 ms without a datagram counts as no answer.
        QVERIFY(!u.waitForReadyRead(200));
    }

    void simulatorsRunSideBySideOnLoopbackAddresses()
    {
        Options full = quietOptions();
        full.listenAddress = QHostAddress(QStringLiteral("127.0.0.2"));
        Simulator a(full);
        QString error;
        QVERIFY2(a.start(&error), qPrintable(error));
        Options half = full;
        half.listenAddress = QHostAddress(QStringLiteral("127.0.0.3"));
        half.identity.typeCode = 66;
        // Taking a's port numbers shows that b binds to its own address only, not to every
        // address.
        half.tcpPort = a.tcpPort(); // the same ports, on another address
        half.udpPort = a.udpPort();
        Simulator b(half);
        QVERIFY2(b.start(&error), qPrintable(error));
        // address() gives back the listen address as text.
        QCOMPARE(b.address(), QStringLiteral("127.0.0.3"));

        QUdpSocket u;
        QVERIFY(u.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // The probe goes to b's address, and the answer must come from that address rather than
        // from a's.
        u.writeDatagram("quor", QHostAddress(QStringLiteral("127.0.0.3")), b.udpPort());
        QVERIFY(u.waitForReadyRead(5000));
        QCOMPARE(u.receiveDatagram().senderAddress(), QHostAddress(QStringLiteral("127.0.0.3")));

        QTcpSocket s;
        s.connectToHost(QHostAddress(QStringLiteral("127.0.0.3")), b.tcpPort());
        QVERIFY(s.waitForConnected(5000));
        s.write("serial");
        QCOMPARE(readReply(s), QByteArray("1C0D08C04D2")); // type code 66
    }

    // Columns: rule text, command, expected reply and whether the simulator closes the connection;
    // prefixes match from the start, so "smu" leaves "vsense1 get osr" alone while "product"
    // matches "product id".
    void faultsChangeTheAnswer_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("closed");
        QTest::newRow("no answer")
            << "smu1 measure=noanswer" << QByteArray("smu1 measure") << QByteArray() << false;
        QTest::newRow("close") << "version=close" << QByteArray("version") << QByteArray() << true;
        QTest::newRow("reply") << "smu1 get error=reply:true\\0" << QByteArray("smu1 get error")
                               << QByteArray("true\0", 5) << false;
        QTest::newRow("catch-all reply")
            << "=reply:garbage" << QByteArray("serial") << QByteArray("garbage") << false;
        QTest::newRow("other commands untouched")
            << "smu=noanswer" << QByteArray("vsense1 get osr") << QByteArray("6") << false;
        QTest::newRow("slow still answers")
            << "product=slow:300" << QByteArray("product id") << QByteArray("Q-410") << false;
        QTest::newRow("split arrives whole")
            << "product id=split:2:20" << QByteArray("product id") << QByteArray("Q-410") << false;
    }
    void faultsChangeTheAnswer()
    {
        QFETCH(QString, rule);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        QFETCH(bool, closed);
        QString prefix;
        Fault fault;
        QVERIFY(velmorsim::parseFaultRule(rule, &prefix, &fault));
        sim->setFault(prefix, fault);
        Fault never; // a longer prefix that does not match must not take over
        never.kind = Fault::Kind::Reply;
        never.bytes = "wrong";
        // The "never" prefix is the command plus " extra", longer than the command, so it can
        // never match it.
        sim->setFault(QString::fromLatin1(command) + QStringLiteral(" extra"), never);

        QTcpSocket s;
        QVERIFY(connectTo(s));
        s.write(command);
        // For a close, 5 s bounds the wait and 150 ms of quiet is enough because the disconnect
        // ends the read; otherwise 1 s bounds a reply that does not come and outlasts the 300 ms
        // slow delay, and 500 ms of quiet joins split pieces 20 ms apart.
        QCOMPARE(readReply(s, closed ? 5000 : 1000, closed ? 150 : 500), reply);
        if (closed) {
            if (s.state() != QAbstractSocket::UnconnectedState)
                s.waitForDisconnected(5000);
            QCOMPARE(s.state(), QAbstractSocket::UnconnectedState);
        } else {
            QCOMPARE(s.state(), QAbstractSocket::ConnectedState);
        }
        // Whatever the fault, the command is logged once, as sent.
        QCOMPARE(sim->commandLog(), QStringList{QString::fromLatin1(command)});
    }

    void slowFaultHoldsTheReplyBack()
    {
        Fault slow;
        slow.kind = Fault::Kind::Slow;
        slow.delayMs = 2000;
        // A 2 s delay, far longer than the 300 ms check below.
        sim->setFault("version", slow);
        QTcpSocket s;
        QVERIFY(connectTo(s));
        s.write("version");
        QVERIFY(s.waitForBytesWritten(5000));
        // Waits for the command to be logged, so the 300 ms of silence is counted after the
        // simulator took it.
        QVERIFY(sim->waitForCommands(1));
        QVERIFY(!s.waitForReadyRead(300));
        // readReply's 5 s first wait covers the rest of the 2 s delay.
        QCOMPARE(readReply(s), QByteArray("1.3,2.4.1"));
    }

    void splitFaultSendsPieces()
    {
        Fault split;
        split.kind = Fault::Kind::Split;
        // Chunks of 2 with 400 ms between them send "Q-410" as "Q-", "41" and "0".
        split.chunk = 2;
        split.delayMs = 400;
        sim->setFault("product id", split);
        QTcpSocket s;
        QVERIFY(connectTo(s));
        s.write("product id");
        QVERIFY(s.waitForReadyRead(5000));
        // The first readyRead yields only the first piece, since the next is 400 ms away.
        QCOMPARE(s.readAll(), QByteArray("Q-"));
        // A 1 s quiet time outlasts the 400 ms gaps, so the remaining pieces join into "410".
        QCOMPARE(readReply(s, 5000, 1000), QByteArray("410"));
    }

    void faultCountRunsOut()
    {
        Fault once;
        once.kind = Fault::Kind::Reply;
        once.bytes = "1.0,1.0,1.0";
        once.count = 1;
        // Count 1: the changed version is answered once, then the power-on reply comes back.
        sim->setFault("version", once);
        QCOMPARE(ask("version"), QByteArray("1.0,1.0,1.0"));
        QCOMPARE(ask("version"), QByteArray("1.3,2.4.1"));

        // Set again, then cleared before any use, so the real version answers.
        sim->setFault("version", once);
        sim->clearFaults();
        QCOMPARE(ask("version"), QByteArray("1.3,2.4.1"));
    }

    void refusedConnectionsComeBack()
    {
        const quint16 port = sim->tcpPort();
        // While refusing, connects fail with ConnectionRefusedError rather than timing out;
        // switching refusal off keeps the same port.
        sim->setRefuseConnections(true);
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!s.waitForConnected(5000));
        QCOMPARE(s.error(), QAbstractSocket::ConnectionRefusedError);
        sim->setRefuseConnections(false);
        QCOMPARE(sim->tcpPort(), port);
        QCOMPARE(ask("product id"), QByteArray("Q-410"));

        // Asked before start: refusing from the first moment, yet the port is known.
        sim = std::make_unique<Simulator>(quietOptions());
        // The simulator was replaced just above, which destroys the old one; this one is told to
        // refuse before start().
        sim->setRefuseConnections(true);
        QVERIFY(sim->start());
        // start() still binds a port while refusing, so tcpPort() is known.
        QVERIFY(sim->tcpPort() != 0);
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, sim->tcpPort());
        QVERIFY(!late.waitForConnected(5000));
        QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);
    }

    void ivSweepTracesADiodeCurve()
    {
        tell("smu1 set enabled 1");
        QVector<Pair> points;
        // k/10.0 passed through QString::arg gives -1, -0.9, ..., 1: 21 points, with index 12 at
        // 0.2 V.
        for (int k = -10; k <= 10; ++k) {
            const Pair p =
                parsePair(ask(QStringLiteral("smu1 oneshot %1").arg(k / 10.0).toLatin1()));
            QVERIFY(!qIsNaN(p.v));
            points.append(p);
        }
        // At each step the current must not drop and the voltage must rise; a failure prints the
        // index.
        for (int k = 1; k < points.size(); ++k) {
            QVERIFY2(points[k].i >= points[k - 1].i, qPrintable(QString::number(k)));
            QVERIFY(points[k].v > points[k - 1].v);
        }
        // Reverse: about the saturation current; forward: a conducting diode behind 100 ohms.
        QVERIFY(points.first().i < 0 && points.first().i > -2e-9);
        QVERIFY(points.last().i > 1e-3 && points.last().i < 1e-2);
        // At 1 V the current must exceed 100 times that at 0.2 V.
        QVERIFY(points.last().i > 100 * points[12].i); // exponential, not linear
    }

    void transistorLoadFollowsTheGate()
    {
        Options o = quietOptions();
        o.load = Load::Transistor;
        restart(o);
        tell("smu1 set enabled 1");
        tell("smu2 set enabled 1");
        // Sets the gate on smu2, then drives the drain on smu1 with oneshot and returns the drain
        // current.
        const auto drainAt = [&](double gate, double drain) {
            tell(QStringLiteral("smu2 set voltage %1").arg(gate).toLatin1());
            return parsePair(ask(QStringLiteral("smu1 oneshot %1").arg(drain).toLatin1())).i;
        };
        // Below the threshold only the leakage of 1 GOhm flows.
        QVERIFY(std::fabs(drainAt(0.5, 1.0) - 1e-9) < 1e-12);
        // Above it: k (Vg - Vth)^2 tanh(Vd / Vsat) + leakage, saturating with the drain.
        const double k = 2e-3, vth = 0.7, vsat = 0.3;
        // For a gate at 2.0 V: 2e-3 × 1.3² × tanh(3.33) ≈ 2e-3 × 1.69 × 0.9975 ≈ 3.37e-3 A, plus
        // 1e-9 of leakage; the check allows a relative error of 1e-6.
        const double expected = k * (2.0 - vth) * (2.0 - vth) * std::tanh(1.0 / vsat) + 1e-9;
        QVERIFY(std::fabs(drainAt(2.0, 1.0) / expected - 1) < 1e-6);
        // At 2 V the tanh is about 1.0 against 0.9975 at 1 V, so the current may grow by only
        // about 0.25%, inside the 1% allowed.
        QVERIFY(drainAt(2.0, 2.0) < 1.01 * drainAt(2.0, 1.0));
        QVERIFY(drainAt(3.0, 1.0) > drainAt(2.0, 1.0));
        // Negative drain voltage: the current turns round.
        QVERIFY(drainAt(2.0, -1.0) < 0);
        // The gate draws next to nothing; a gate switched off leaves the channel closed.
        QVERIFY(std::fabs(parsePair(ask("smu2 measure")).i) < 1e-11);
        tell("smu2 set enabled 0");
        QVERIFY(std::fabs(parsePair(ask("smu1 measure")).i) < 1e-8);
        // The current limit clamps the drain as it clamps the diode.
        tell("smu2 set enabled 1");
        // A 3 V gate would drive about 2e-3 × 2.3² × tanh(3.33) ≈ 1.06e-2 A at a 1 V drain, above
        // the 1 mA limit, so the current is clamped and the voltage falls below the 1 V asked for.
        tell("smu2 set voltage 3");
        tell("smu1 set limiti 0.001");
        const Pair p = parsePair(ask("smu1 oneshot 1"));
        QCOMPARE(p.i, 0.001);
        QVERIFY(p.v > 0 && p.v < 1.0);
        // Clamping sets the compliance error, read as "true" with its NUL.
        QCOMPARE(ask("smu1 get error"), QByteArray("true\0", 5));
    }

    void currentLimitClampsAndReportsCompliance()
    {
        tell("smu1 set enabled True");
        // At 1 V the diode behind 100 ohms draws over 1e-3 A, as the sweep test shows, so the
        // 0.001 A limit is hit.
        tell("smu1 set voltage 1");
        tell("smu1 set limiti 0.001");
        const Pair p = parsePair(ask("smu1 measure"));
        QCOMPARE(p.i, 0.001);
        QVERIFY(p.v < 1.0);
        QCOMPARE(ask("smu1 get error"), QByteArray("true\0", 5));
        // At 0.2 V the diode draws under a hundredth of its 1 V current, well below the limit, so
        // the error clears and the voltage is sourced exactly.
        tell("smu1 set voltage 0.2");
        QCOMPARE(ask("smu1 get error"), QByteArray("false\0", 6));
        QCOMPARE(parsePair(ask("smu1 measure")).v, 0.2);
    }

    void forcedComplianceAndDisabledChannel()
    {
        // A disabled SMU sources nothing.
        QCOMPARE(parsePair(ask("smu2 measure")).i, 0.0);
        // setCompliance forces the error flag whatever the channel draws; false clears it again.
        sim->setCompliance("smu2", true);
        QCOMPARE(ask("smu2 get error"), QByteArray("true\0", 5));
        sim->setCompliance("smu2", false);
        QCOMPARE(ask("smu2 get error"), QByteArray("false\0", 6));
    }

    void errorRepliesWithoutTheirNulWhenAsked()
    {
        Options o = quietOptions();
        // errorNul false drops the trailing NUL from error replies.
        o.errorNul = false;
        restart(o);
        QCOMPARE(ask("smu1 get error"), QByteArray("false"));
        sim->setCompliance("smu1", true);
        QCOMPARE(ask("smu1 get error"), QByteArray("true"));
    }

    void halfBoardHasNothingOnChannelTwo()
    {
        Options o = quietOptions();
        // Type code 66 is a half board: channel 2 ignores settings and measures zeros, while
        // channel 1 keeps working.
        o.identity.typeCode = 66;
        restart(o);
        tell("smu2 set voltage 0.5");
        QCOMPARE(ask("smu2 get voltage"), QByteArray("0"));
        QCOMPARE(ask("smu2 measure"), QByteArray("[0,0]"));
        QCOMPARE(ask("vsense2 measure"), QByteArray("[0]"));
        QCOMPARE(ask("smu1 get osr"), QByteArray("6"));
    }

    void noiseShrinksWithOversampling()
    {
        // Calls respond() on a State directly, with no server or sockets in between.
        Physics physics;
        State coarse;
        coarse.physics = physics;
        coarse.smu[0].osr = 1;
        // fine starts as a copy of coarse, so the two differ only in osr.
        State fine = coarse;
        fine.smu[0].osr = 9;
        auto spread = [](State& st) {
            double lo = 1e9, hi = -1e9;
            for (int k = 0; k < 200; ++k) {
                const double v = parsePair(respond(st, "smu1 measure", nullptr)).v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            return hi - lo;
        };
        QVERIFY(spread(fine) > 0.0);
        // Over 200 readings each, osr 9 must cut the spread by more than four times compared with
        // osr 1, yet leave some noise.
        QVERIFY(spread(coarse) > 4 * spread(fine));
    }

    void measuringTimeFollowsOsrAndSpeed()
    {
        // At osr 6 one measurement takes 4096 / 40000 = 0.1024 s.
        QCOMPARE(measurementSeconds(6), 4096 / 40000.0);
        QVERIFY(measurementSeconds(9) > measurementSeconds(1));
        State st;
        QCOMPARE(respondFull(st, "smu1 measure").busySeconds, measurementSeconds(6));
        // A query that measures nothing takes no time.
        QCOMPARE(respondFull(st, "smu1 get voltage").busySeconds, 0.0);

        // Through the server: with a large speed the reply is held back while measuring.
        Options o = quietOptions();
        o.speed = 50.0; // 5 s at osr 6
        restart(o);
        QTcpSocket s;
        QVERIFY(connectTo(s));
        s.write("smu1 measure");
        QVERIFY(s.waitForBytesWritten(5000));
        // The command is logged at once, but its reply is held for the measuring time, so nothing
        // arrives within 300 ms.
        QVERIFY(sim->waitForCommands(1));
        QVERIFY(!s.waitForReadyRead(300));
    }

    // Each value must print as the given text, match the client's number pattern and read back to
    // the same double.
    void numberTextReadsBackAsTheClientNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("small") << 1e-05 << QByteArray("1e-05");
        QTest::newRow("limit") << 0.105 << QByteArray("0.105");
        QTest::newRow("whole") << 6.0 << QByteArray("6");
        QTest::newRow("negative") << -0.25 << QByteArray("-0.25");
        // 1e16 prints without a plus sign in its exponent, which the client pattern would not
        // accept.
        QTest::newRow("large") << 1e16 << QByteArray("1e16");
        QTest::newRow("tiny") << 1.5e-07 << QByteArray("1.5e-07");
    }
    void numberTextReadsBackAsTheClientNumber()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        const QByteArray got = numberText(value);
        QCOMPARE(got, text);
        QVERIFY(kWholeNumber.match(QString::fromLatin1(got)).hasMatch());
        QCOMPARE(got.toDouble(), value);
    }
    // Complete commands are answered without waiting for the quiet gap; the second list holds text
    // that may still grow, such as "get fan" before " mode", setters whose value may be
    // unfinished, partial words, an unknown channel, a trailing space and the empty string.
    void commandsWithoutArgumentAreCompleteAtOnce_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("complete");
        for (const char* c :
             {"version", "tarn get precision", "get fan mode", "get dark mode", "get shutter",
              "serial", "eth0 mac", "product id", "reset", "smu1 get enabled", "smu2 get voltage",
              "smu1 get range", "vsense2 get osr", "smu1 get limitv", "smu2 get limiti",
              "smu1 get error", "smu2 measure", "vsense1 measure"})
            QTest::newRow(c) << QByteArray(c) << true;
        // The start of "get fan mode", values that may still be arriving, unfinished words.
        for (const char* c :
             {"get fan", "smu1 set voltage 1.5", "smu1 oneshot 0.5", "set shutter True", "smu1 get",
              "smu1 measur", "smu3 measure", "smu1 get osr ", "version smu1", ""})
            QTest::newRow(*c ? c : "empty") << QByteArray(c) << false;
    }
    void commandsWithoutArgumentAreCompleteAtOnce()
    {
        QFETCH(QByteArray, command);
        QTEST(isCompleteWithoutArgument(command), "complete");
    }

    // With a quiet gap far longer than any wait below, only the framing at once can answer in
    // time, and whatever waits for the gap must be joined with what follows it.
    void framingWithoutTheQuietGap_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("log");
        for (const QString transport : {"tcp", "pty"}) {
            // The row name must outlive the call: qPrintable of a temporary would dangle.
            const auto name = [&](const char* what) {
                return (transport + QStringLiteral(": ") + QLatin1String(what)).toUtf8();
            };
            QTest::newRow(name("query").constData())
                << transport << QByteArrayList{"smu1 get osr"} << QByteArray("6")
                << QStringList{"smu1 get osr"};
            QTest::newRow(name("measure").constData())
                << transport << QByteArrayList{"smu2 measure"} << QByteArray("[0,0]")
                << QStringList{"smu2 measure"};
            QTest::newRow(name("query in two writes").constData())
                << transport << QByteArrayList{"tarn get", " precision"} << QByteArray("6")
                << QStringList{"tarn get precision"};
            // Without a pause, a setter and a query are one text still waiting for the gap: no
            // answer, nothing taken apart.
            QTest::newRow(name("setter run together with a query").constData())
                << transport << QByteArrayList{"smu1 set voltage 1.5smu1 get voltage"}
                << QByteArray() << QStringList{};
            QTest::newRow(name("get fan waits for mode").constData())
                << transport << QByteArrayList{"get fan", " mode"} << QByteArray("1")
                << QStringList{"get fan mode"};
        }
    }
    void framingWithoutTheQuietGap()
    {
        QFETCH(QString, transport);
        QFETCH(QByteArrayList, writes);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, log);
        const int firstMs = reply.isEmpty() ? 300 : 5000; // only bounds a reply that may come
        Options o = quietOptions();
        // Serial is on for both rows, so the pty exists whichever transport the row uses.
        o.quietGapMs = 600000;
        o.serial = true;
        restart(o);

        QByteArray got;
        QTcpSocket s; // kept open to the end: hanging up would end a command
        if (transport == QLatin1String("tcp")) {
            QVERIFY(connectTo(s));
            for (const QByteArray& w : writes) {
                s.write(w);
                QVERIFY(s.waitForBytesWritten(5000));
                // A 1 ms pause keeps the pieces in separate writes on the line.
                QThread::msleep(1); // separate pieces, as a slow writer would send them
            }
            got = readReply(s, firstMs);
        } else {
            PtyClient port(sim->ptyPath());
            QVERIFY(port.isOpen());
            // Every piece but the last goes out with ask(w, 0, 0), which must return nothing: an
            // early answer to a partial command would show here.
            for (int k = 0; k + 1 < writes.size(); ++k) {
                QCOMPARE(port.ask(writes.at(k), 0, 0), QByteArray());
                QThread::msleep(1);
            }
            // Only the last piece waits for a reply.
            got = port.ask(writes.last(), firstMs);
        }
        QCOMPARE(got, reply);
        // The log shows what was framed: the pieces joined into one command, or nothing at all for
        // the row still waiting on the gap.
        QCOMPARE(sim->commandLog(), log);
    }

    // Setters carry no terminator: only a pause on the line tells them apart. Text that arrives
    // run together is one (unknown) command, never taken apart at a command name.
    void commandsAreToldApartBySilenceOnly_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("pauseMs"); // between the two writes; -1: one write
        QTest::addColumn<QStringList>("log");
        // Run together, the two setters read "smu1 set enabled Truesmu2 set osr 7" and are logged
        // as that one command.
        const QStringList two{"smu1 set enabled True", "smu2 set osr 7"};
        for (const QString transport : {"tcp", "pty"}) {
            const auto name = [&](const char* what) {
                return (transport + QStringLiteral(": ") + QLatin1String(what)).toUtf8();
            };
            QTest::newRow(name("one write").constData())
                << transport << -1 << QStringList{two.join(QString())};
            QTest::newRow(name("no pause").constData())
                << transport << 0 << QStringList{two.join(QString())};
            QTest::newRow(name("a pause longer than the gap").constData())
                << transport << 60 << two;
        }
    }
    void commandsAreToldApartBySilenceOnly()
    {
        QFETCH(QString, transport);
        QFETCH(int, pauseMs);
        QFETCH(QStringList, log);
        Options o = quietOptions();
        // "no pause" must stay within the gap however late this thread runs; the pause row
        // stays well above it.
        o.quietGapMs = pauseMs < 0 ? 5 : 20;
        o.serial = true;
        restart(o);
        const QByteArrayList writes =
            pauseMs < 0 ? QByteArrayList{"smu1 set enabled Truesmu2 set osr 7"}
                        : QByteArrayList{"smu1 set enabled True", "smu2 set osr 7"};
        QTcpSocket s;
        PtyClient port(sim->ptyPath());
        if (transport == QLatin1String("tcp"))
            QVERIFY(connectTo(s));
        else
            QVERIFY(port.isOpen());
        for (const QByteArray& w : writes) {
            // Pauses before every write but the first, told apart by comparing addresses with the
            // list's first element.
            if (&w != &writes.first() && pauseMs > 0)
                QThread::msleep(ulong(pauseMs));
            if (transport == QLatin1String("tcp")) {
                s.write(w);
                QVERIFY(s.waitForBytesWritten(5000));
            } else {
                // Setters get no answer, so the pty write waits for none.
                QCOMPARE(port.ask(w, 0, 0), QByteArray());
            }
        }
        // Waits for one log entry for the joined text, or two for the split pair.
        QVERIFY(sim->waitForCommands(log.size()));
        // A query after them is answered once everything before it has been framed: a wrong
        // split shows up as a further command ahead of it.
        QByteArray version;
        if (transport == QLatin1String("tcp")) {
            s.write("version");
            QVERIFY(s.waitForBytesWritten(5000));
            version = readReply(s);
        } else {
            version = port.ask("version");
        }
        QVERIFY(!version.isEmpty());
        // Exactly the expected commands, then "version", with no extra command from a wrong split.
        QCOMPARE(sim->commandLog(), log + QStringList{"version"});
        // Run together, the text is no command: nothing was switched on.
        QCOMPARE(sim->settings().smu[0].enabled, log.size() == 2);
    }
};

// Creates a QCoreApplication without GUI, on which the sockets and their waits run.
QTEST_GUILESS_MAIN(TestVelmorSim)
#include "tst_velmorsim.moc"

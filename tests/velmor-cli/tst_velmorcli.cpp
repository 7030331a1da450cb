// velmor-cli end to end: the built program run with QProcess against an in-process simulated
// instrument on a loopback address of its own (TCP 8888 there) or on a pseudo-terminal.
#include "CliRun.h"
#include "SimFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

using clirun::configure;
using clirun::kHangMs;
using clirun::lines;
using clirun::Run;
using clirun::runCli;

// Simulator options with noise off, so readings are exact and tests can compare values such as the
// logged 0.5 V directly.
velmorsim::Options exactReadings()
{
    velmorsim::Options o;
    o.noise = 0.0;
    return o;
}

// Exact readings from a board reporting type code 66, which the status test expects to be reported
// as "half".
velmorsim::Options halfBoard()
{
    velmorsim::Options o = exactReadings();
    o.identity.typeCode = 66;
    return o;
}

// Discovery answers too, from a port of its own.
std::unique_ptr<velmorsim::Simulator> startSim(velmorsim::Options o = exactReadings())
{
    o.udpPort = 0;
    return startNetworkSim(o);
}

// The header the log command writes whatever channels are asked for: Time and all six columns, so
// a row always has 7 cells and unlogged channels still have a column.
const QString kLogHeader = QStringLiteral(
    "Time,SMU 1 V (V),SMU 1 I (A),SMU 2 V (V),SMU 2 I (A),Vsense 1 V (V),Vsense 2 V (V)");

// The last four commands every sweep must leave in the simulator's log, whether it ended normally,
// by a signal or by a failure.
const QStringList kIvSwitchOff = {"smu1 set enabled False", "smu2 set enabled False",
                                  "smu1 set voltage 0", "smu2 set voltage 0"};

// Exact matches only, so "smu1 measure" is not counted in other commands that contain it.
int countOf(const QStringList& log, const QString& command)
{
    return int(std::count(log.begin(), log.end(), command));
}

// Reads the channel until it holds `n` lines (or the hang bound passes); what was read.
QByteArray waitForLines(QProcess& process, QProcess::ProcessChannel channel, int n)
{
    process.setReadChannel(channel);
    QByteArray seen;
    // Stops once n newlines have been seen, or when nothing arrives within kHangMs; a silent
    // process therefore returns what it had, and the caller's line count fails the test.
    while (seen.count('\n') < n && process.waitForReadyRead(kHangMs))
        seen += process.readAll();
    return seen;
}

// Between the program and the simulator on an address of its own (TCP 8888): passes every
// connection through, except one whose command begins with `cut`, which it resets as soon as
// that command has arrived, unsent: the link failing in the middle of a block of settings.
class CuttingRelay
{
public:
    CuttingRelay(const QString& target, const QByteArray& cut) : m_target(target), m_cut(cut) {}
    // Stopping and joining before closing the listening socket keeps the relay thread from polling
    // a socket already closed; the loops poll in 20 ms steps, so the join waits at most about that
    // long once a connection ends.
    ~CuttingRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    // Listens on a loopback address no one holds; false when none could be had.
    bool start()
    {
        // Up to 40 candidate addresses; each one that cannot be bound or listened on has its
        // socket closed before the next try.
        for (int attempt = 0; attempt < 40; ++attempt) {
            const QString host = loopbackCandidate();
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // The relay must take TCP 8888 too, as the program connects on that port, so it is
            // told apart from the simulator only by its address.
            const sockaddr_in addr = socketAddress(host);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                ::listen(fd, 8) == 0) {
                m_listen = fd;
                m_address = host;
                // The thread starts only after m_listen is set, since serve polls it right away.
                m_thread = std::thread([this] { serve(); });
                return true;
            }
            ::close(fd);
        }
        return false;
    }
    QString address() const { return m_address; }

private:
    // Port 8888 in network byte order; the host string is parsed as dotted IPv4.
    static sockaddr_in socketAddress(const QString& host)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(8888);
        ::inet_pton(AF_INET, host.toLatin1().constData(), &addr.sin_addr);
        return addr;
    }

    // The 20 ms bound keeps the loops checking m_stop, so the destructor is never kept waiting by
    // a quiet socket.
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }

    // One connection at a time: relay returns only when that connection ends, and a further
    // connection waits in the backlog until then.
    void serve()
    {
        while (!m_stop) {
            if (!readable(m_listen))
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client >= 0)
                relay(client);
        }
    }

    // The simulator is reached first; if it cannot be, both sockets close and the program sees its
    // connection closed.
    void relay(int client)
    {
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in addr = socketAddress(m_target);
        if (::connect(upstream, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(upstream);
            ::close(client);
            return;
        }
        QByteArray held; // the command's start, until it is known whether it is the one cut
        // Only the first bytes of a connection are looked at; once it is known whether they begin
        // the cut command, everything later passes straight through.
        bool decided = false;
        char buffer[512];
        while (!m_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                if (decided) {
                    ::send(upstream, buffer, size_t(n), MSG_NOSIGNAL);
                    continue;
                }
                held.append(buffer, int(n));
                // Keep collecting while the bytes could still grow into the cut command: with
                // "smu1 set voltage", a first read of "smu1 set" waits for more, while "smu1 get"
                // is forwarded at once.
                if (held.size() < m_cut.size() && m_cut.startsWith(held))
                    continue;
                decided = true;
                if (held.startsWith(m_cut)) {
                    // Linger on with a zero timeout makes the close send RST, so the program's
                    // next read fails instead of seeing an orderly end; the held command is never
                    // forwarded, so the simulator never logs it.
                    const linger reset{1, 0}; // close with RST: the sender's read fails
                    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    break;
                }
                ::send(upstream, held.constData(), size_t(held.size()), MSG_NOSIGNAL);
            }
            // Replies from the simulator go back unchanged, so every connection that is not cut
            // behaves as a direct one.
            if (p[1].revents) {
                const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                ::send(client, buffer, size_t(n), MSG_NOSIGNAL);
            }
        }
        ::close(client);
        ::close(upstream);
    }

    const QString m_target;
    const QByteArray m_cut;
    // Empty until start succeeds; a test tells from it whether the relay was used at all.
    QString m_address;
    int m_listen = -1;
    // Atomic because the destructor sets it on the test's thread while the relay thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Each test runs the built program against a fresh simulator, and the simulator's command log is
// the record of what actually reached the instrument: which commands, in which order, and whether
// any were sent at all.
class TestVelmorCli : public QObject
{
    Q_OBJECT

private slots:
    void everySubcommandHasHelp_data()
    {
        QTest::addColumn<QString>("command");
        for (const char* c : {"discover", "send", "status", "log", "iv"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    // No simulator is given, so discovery is pointed at a silent address; help must still succeed,
    // with the usage line for that command first on standard output and nothing on standard error.
    void everySubcommandHasHelp()
    {
        QFETCH(QString, command);
        const Run run = runCli({command, "--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.isEmpty());
        QVERIFY(run.out.first().startsWith("Usage: velmor-cli " + command));
        QVERIFY(run.err.isEmpty());
    }

    // The serial candidates are exactly the simulator's pseudo-terminal, so the list holds the
    // serial entry first, then the network one, each as address, tab and "Q" with the board number
    // 77.
    void discoverListsSerialAndNetworkInstruments()
    {
        velmorsim::Options o = exactReadings();
        o.serial = true;
        o.identity.boardNumber = 77;
        auto sim = startSim(o);
        QVERIFY(sim);
        const Run run = runCli({"discover"}, sim.get(), {sim->ptyPath()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringList({sim->ptyPath() + "\tQ77", sim->address() + "\tQ77"}));
    }

    void sendPrintsTheDecodedReply_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("number") << QStringList{"smu1", "get", "voltage"} << QStringList{"0.0"};
        QTest::newRow("text") << QStringList{"version"} << QStringList{"1.3,2.4.1"};
        QTest::newRow("matrix row")
            << QStringList{"smu1", "oneshot", "0.0"} << QStringList{"0.0,0.0"};
    }
    // The words travel joined by single spaces as one command, and the decoded reply is all that
    // is printed.
    void sendPrintsTheDecodedReply()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli(QStringList{"send", sim->address()} + words, sim.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, expected);
        QCOMPARE(sim->commandLog(), QStringList{words.join(' ')});
    }

    // "-0.5" would look like an option; it must be taken as a word of the command. With no reply
    // awaited the program may end before the simulator has logged the command, hence the wait.
    void sendWithoutReplyTakesNegativeNumbersAsWords()
    {
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli(
            {"send", "--no-reply", sim->address(), "smu1", "set", "voltage", "-0.5"}, sim.get());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.isEmpty());
        QVERIFY(sim->waitForCommands(1));
        QCOMPARE(sim->commandLog(), QStringList{"smu1 set voltage -0.5"});
    }

    // A separate run switches SMU 1 on first, so the snapshot must show it on; the version
    // "1.3,2.3.9" is expected split at the comma into hardware and firmware, and type code 66
    // reported as "half".
    void statusJsonHoldsTheStartUpSnapshot()
    {
        velmorsim::Options o = exactReadings();
        o.identity.typeCode = 66;
        o.identity.version = "1.3,2.3.9";
        auto sim = startSim(o);
        QVERIFY(sim);
        QCOMPARE(runCli({"send", "--no-reply", sim->address(), "smu1", "set", "enabled", "True"},
                        sim.get())
                     .exitCode,
                 0);
        const Run run = runCli({"status", "--json", sim->address()}, sim.get());
        QCOMPARE(run.exitCode, 0);
        QJsonParseError error;
        const QJsonObject status =
            QJsonDocument::fromJson(run.out.join('\n').toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(status["hardware"].toString(), QString("1.3"));
        QCOMPARE(status["firmware"].toString(), QString("2.3.9"));
        QCOMPARE(status["mac"].toString(), o.identity.mac);
        QCOMPARE(status["boardtype"].toString(), QString("half"));
        QCOMPARE(status["smu1"]["status"].toBool(), true);
        QCOMPARE(status["status"]["smu1"].toBool(), true);
        QCOMPARE(status["status"]["vsense1"].toBool(), false);
        QCOMPARE(status["smu1"]["osr"].toDouble(), 6.0);
        QVERIFY(status["system"].isObject());
    }

    // Three passes give the header and three rows; with exact readings SMU 1 reads the 0.5 V set,
    // SMU 2's unlogged column is "0" and Vsense 1 reads something. The run must end with the
    // logged channels switched off in the order they were asked for.
    void logWritesTheHeaderAndOneRowPerPassThenSwitchesOff()
    {
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli({"log", sim->address(), "--channels", "smu1,vsense1", "--voltage",
                                "0.5", "--passes", "3"},
                               sim.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.size(), 4);
        QCOMPARE(run.out.first(), kLogHeader);
        for (const QString& row : run.out.mid(1)) {
            const QStringList cells = row.split(',');
            QCOMPARE(cells.size(), 7);
            QVERIFY(QTime::fromString(cells[0], "HH:mm:ss").isValid());
            QCOMPARE(cells[1].toDouble(), 0.5);
            QCOMPARE(cells[3], QString("0"));
            QVERIFY(cells[5] != QLatin1String("0"));
        }
        const QStringList log = sim->commandLog();
        QCOMPARE(log.mid(log.size() - 2),
                 QStringList({"smu1 set enabled False", "vsense1 set enabled False"}));
    }

    // A .txt output is tab-delimited, and with --out nothing goes to standard output.
    void logToATextFileIsTabDelimited()
    {
        auto sim = startSim();
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath("live.txt");
        const Run run = runCli({"log", sim->address(), "--channels", "smu2", "--limiti", "0.002",
                                "--range", "2", "--passes", "2", "--out", path},
                               sim.get());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList written = lines(file.readAll());
        QCOMPARE(written.size(), 3);
        QCOMPARE(written.first(), QString(kLogHeader).replace(',', '\t'));
        QCOMPARE(written[1].split('\t').size(), 7);
        QVERIFY(sim->commandLog().contains("smu2 set range 2"));
        // The user's current limit is the last one the SMU received, also after the range.
        QCOMPARE(sim->settings().smu[1].limiti, 0.002);
    }

    void logMeasuresExactlyThePassesAskedFor_data()
    {
        QTest::addColumn<int>("passes");
        QTest::newRow("one") << 1;
        QTest::newRow("five") << 5;
    }
    // Each pass sends one measure and one error query for the SMU, so both counts must equal the
    // passes asked for.
    void logMeasuresExactlyThePassesAskedFor()
    {
        QFETCH(int, passes);
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli(
            {"log", sim->address(), "--channels", "smu1", "--passes", QString::number(passes)},
            sim.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.size(), passes + 1);
        QCOMPARE(countOf(sim->commandLog(), "smu1 measure"), passes);
        QCOMPARE(countOf(sim->commandLog(), "smu1 get error"), passes);
    }

    // When the time bound ends the run, every measured pass must have its row, so rows and measure
    // commands match one for one, and switching off is the last command.
    void logEndedByTimeKeepsEveryMeasuredPass()
    {
        auto sim = startSim();
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath("live.csv");
        const Run run =
            runCli({"log", sim->address(), "--channels", "smu1", "--seconds", "1", "--out", path},
                   sim.get());
        QCOMPARE(run.exitCode, 0);
        const QStringList written = fileLines(path);
        QVERIFY(written.size() > 1);
        QCOMPARE(written.size() - 1, countOf(sim->commandLog(), "smu1 measure"));
        QCOMPARE(sim->commandLog().constLast(), QString("smu1 set enabled False"));
    }

    void logTimeForms_data()
    {
        QTest::addColumn<QStringList>("time"); // the option's words, none for the default
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("form");
        QTest::newRow("default") << QStringList{} << "Time"
                                 << "clock";
        QTest::newRow("clock") << QStringList{"--time", "clock"} << "Time"
                               << "clock";
        QTest::newRow("iso") << QStringList{"--time", "iso"} << "Time"
                             << "iso";
        QTest::newRow("elapsed") << QStringList{"--time", "elapsed"} << "Time (s)"
                                 << "elapsed";
    }
    void logTimeForms()
    {
        QFETCH(QStringList, time);
        QFETCH(QString, title);
        QFETCH(QString, form);
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli(
            QStringList{"log", sim->address(), "--channels", "vsense1", "--passes", "4"} + time,
            sim.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.size(), 5);
        // Only the first header cell changes with the form; the rest must stay as in kLogHeader.
        QCOMPARE(run.out.first().split(',').first(), title);
        QCOMPARE(run.out.first().section(',', 1), kLogHeader.section(',', 1));
        double previous = 0.0;
        for (const QString& row : run.out.mid(1)) {
            const QString cell = row.split(',').first();
            if (form == QLatin1String("clock")) {
                QVERIFY2(QTime::fromString(cell, "HH:mm:ss").isValid(), qPrintable(cell));
            } else if (form == QLatin1String("iso")) {
                // An ISO stamp must carry milliseconds and an explicit numeric offset: the pattern
                // rejects a trailing "Z" and stamps without a fraction.
                const QDateTime t = QDateTime::fromString(cell, Qt::ISODateWithMs);
                QVERIFY2(t.isValid() && t.timeSpec() != Qt::LocalTime, qPrintable(cell));
                QVERIFY(QRegularExpression(R"(\.\d{3}[+-]\d\d:\d\d$)").match(cell).hasMatch());
            } else {
                // Seconds since the loop started, from the monotonic stamps: never negative,
                // never going back, milliseconds.
                QVERIFY2(QRegularExpression(R"(^\d+\.\d{3}$)").match(cell).hasMatch(),
                         qPrintable(cell));
                QVERIFY(cell.toDouble() >= previous);
                previous = cell.toDouble();
            }
        }
        QCOMPARE(sim->commandLog().constLast(), QString("vsense1 set enabled False"));
    }

    // One row per interval for long unattended runs: the loop still polls without pause, the
    // file takes the newest pass of each interval.
    void logIntervalWritesOneRowPerInterval()
    {
        auto sim = startSim();
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath("slow.csv");
        const Run run = runCli({"log", sim->address(), "--channels", "smu1", "--seconds", "2",
                                "--interval", "0.5", "--time", "elapsed", "--out", path},
                               sim.get());
        QCOMPARE(run.exitCode, 0);
        const QStringList written = fileLines(path);
        // Rows exclude the header line.
        const int rows = written.size() - 1;
        // Four intervals, and the newest pass of the last short one; timers on a busy machine
        // may shift one either way.
        QVERIFY2(rows >= 2 && rows <= 6, qPrintable(QString::number(rows)));
        const QStringList log = sim->commandLog();
        // More measures than rows shows that the loop keeps polling between the rows it writes.
        QVERIFY(countOf(log, "smu1 measure") > rows);
        QCOMPARE(log.constLast(), QString("smu1 set enabled False"));
        double previous = -1.0;
        // Elapsed times must rise strictly, so no interval yields two rows with the same time.
        for (const QString& row : written.mid(1)) {
            const double t = row.split(',').first().toDouble();
            QVERIFY(t > previous);
            previous = t;
        }
    }

    void logIntervalWithPassesWritesThatManyRows()
    {
        auto sim = startSim();
        QVERIFY(sim);
        // With an interval, --passes counts rows written, not measurements; the loop may measure
        // more often than that.
        const Run run = runCli({"log", sim->address(), "--channels", "smu1,vsense1", "--passes",
                                "3", "--interval", "0.1"},
                               sim.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.size(), 4);
        const QStringList log = sim->commandLog();
        QVERIFY(countOf(log, "smu1 measure") >= 3);
        QCOMPARE(log.mid(log.size() - 2),
                 QStringList({"smu1 set enabled False", "vsense1 set enabled False"}));
    }

    void logIntervalEndedByASignalSwitchesOff()
    {
        auto sim = startSim();
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath("data.csv");
        QProcess process;
        configure(process, sim.get(), {});
        process.setArguments({"log", sim->address(), "--channels", "smu1", "--seconds", "600",
                              "--interval", "0.1", "--out", path});
        process.start();
        QVERIFY(process.waitForStarted(kHangMs));
        // Waits for the header and two rows, so the signal arrives in the middle of a run and not
        // before it.
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() >= 3, kHangMs);
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(kHangMs));
        // Lets the simulator log the switch-off commands that arrive after the program has ended,
        // before the log is read.
        QVERIFY(sim->settle());
        // 128 plus the signal number is the status the program must end with after an ending
        // signal.
        QCOMPARE(process.exitCode(), 128 + SIGTERM);
        const QStringList written = fileLines(path);
        QVERIFY(written.size() >= 3);
        // At most one row per pass (how many passes fit an interval depends on the machine).
        QVERIFY(written.size() - 1 <= countOf(sim->commandLog(), "smu1 measure"));
        QCOMPARE(sim->commandLog().constLast(), QString("smu1 set enabled False"));
    }

    void logSwitchOnFailureSwitchesOffEveryChannelAskedFor()
    {
        auto sim = startSim();
        QVERIFY(sim);
        // The program is pointed at the relay, and the simulator is passed only for discovery and
        // for settling the log.
        CuttingRelay relay(sim->address(), "smu1 set voltage");
        QVERIFY(relay.start());
        // The first channel fails: nothing of the run was on before it.
        const Run run = runCli({"log", relay.address(), "--channels", "smu1,vsense1,smu2",
                                "--voltage", "0.5", "--passes", "3"},
                               sim.get());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.size(), 1);
        QVERIFY(run.out.isEmpty()); // no pass, no row: not even the header
        const QStringList log = sim->commandLog();
        const int on = log.indexOf("smu1 set enabled True");
        QVERIFY(on >= 0);
        // Nothing after the cut block was switched on, everything asked for is switched off.
        QVERIFY(!log.contains("smu2 set enabled True"));
        // After SMU 1 was switched on, the log must hold nothing but the switch-off of every
        // channel asked for, in the order given, including those never switched on.
        QCOMPARE(log.mid(on + 1),
                 QStringList({"smu1 set enabled False", "vsense1 set enabled False",
                              "smu2 set enabled False"}));
    }

    // A run that ends before its first pass leaves yesterday's file and its metadata file as
    // they were, and says only what failed: nothing was switched on that could not go off.
    void logKeepsAnExistingFileUntilItsFirstPass_data()
    {
        QTest::addColumn<QString>("address"); // "@": the simulator's, "@relay": through a relay
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("half");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QStringList smu1{"--channels", "smu1"};
        // Failures found before any pass: an unopenable serial path or an address without an
        // instrument end with status 1, option values the checks reject end with 2.
        QTest::newRow("mistyped serial port")
            << "/dev/velmor-no-such-port" << smu1 << false << 1 << "cannot open";
        QTest::newRow("no instrument at the address")
            << silentLoopbackAddress() << smu1 << false << 1 << "cannot connect";
        QTest::newRow("half board asked for smu2")
            << "@" << QStringList{"--channels", "smu1,smu2"} << true << 1 << "half board";
        QTest::newRow("voltage outside the box")
            << "@" << smu1 + QStringList{"--voltage", "50"} << false << 2 << "--voltage";
        QTest::newRow("current limit outside the range")
            << "@" << smu1 + QStringList{"--range", "5", "--limiti", "0.001"} << false << 2
            << "range 5";
        // An empty message matches any error line; here the cut happens at switch-on, after the
        // file would otherwise have been started.
        QTest::newRow("switch-on cut") << "@relay" << smu1 << false << 1 << "";
    }
    void logKeepsAnExistingFileUntilItsFirstPass()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, options);
        QFETCH(bool, half);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        auto sim = startSim(half ? halfBoard() : exactReadings());
        QVERIFY(sim);
        CuttingRelay relay(sim->address(), "smu1 set voltage");
        if (address == QLatin1String("@relay")) {
            QVERIFY(relay.start());
            address = relay.address();
        } else if (address == QLatin1String("@")) {
            address = sim->address();
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("data.csv");
        // A data file and its JSON metadata written beforehand; after the failed run both must
        // still hold exactly these bytes.
        const QByteArray yesterday = "Time,SMU 1 V (V)\n12:00:00,0.5\n";
        const QByteArray described = "{\"data_file\": \"data.csv\"}\n";
        for (const auto& [file, bytes] :
             {std::pair{path, yesterday}, std::pair{path + ".json", described}}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        }

        const Run run = runCli(
            QStringList{"log", address, "--passes", "2", "--out", path} + options, sim.get());
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err.size(), 1);
        QVERIFY2(run.err.first().contains(message), qPrintable(run.err.first()));
        // The single error line names only what failed, never switching on or off.
        QVERIFY2(!run.err.first().contains("switch"), qPrintable(run.err.first()));
        for (const auto& [file, bytes] :
             {std::pair{path, yesterday}, std::pair{path + ".json", described}}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bytes);
        }
        // The relay's address is set only in the relay row: there SMU 1 was on and must end
        // switched off; in every other row no setting command may have reached the simulator.
        if (!relay.address().isEmpty()) // the cut block was switched off again
            QCOMPARE(sim->commandLog().constLast(), QString("smu1 set enabled False"));
        else
            QVERIFY(sim->commandLog().filter(" set ").isEmpty());
    }

    void logToAnAddressWithoutAnInstrumentSaysOnlyThat()
    {
        const Run run =
            runCli({"log", silentLoopbackAddress(), "--channels", "smu1,vsense1", "--passes", "1"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.err.size(), 1);
        QVERIFY2(
            run.err.first().startsWith(
                QStringLiteral("velmor-cli: cannot connect to %1").arg(silentLoopbackAddress())),
            qPrintable(run.err.first()));
        // With nothing switched on, the message must not speak of switching off.
        QVERIFY2(!run.err.first().contains("off"), qPrintable(run.err.first()));
    }

    void logDefaultCurrentLimitSuitsTheRange_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("limiti");
        // The limit the simulator holds after a run given only --range, compared as numbers, so
        // "2.1e-05" matches however the program writes it.
        QTest::newRow("200 mA") << "1"
                                << "0.105";
        QTest::newRow("2000 uA") << "3"
                                 << "0.0021";
        QTest::newRow("200 uA") << "4"
                                << "0.000225";
        QTest::newRow("20 uA") << "5"
                               << "2.1e-05";
    }
    void logDefaultCurrentLimitSuitsTheRange()
    {
        QFETCH(QString, range);
        QFETCH(QString, limiti);
        auto sim = startSim();
        QVERIFY(sim);
        const Run run =
            runCli({"log", sim->address(), "--channels", "smu1", "--range", range, "--passes", "1"},
                   sim.get());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(sim->commandLog().contains("smu1 set range " + range));
        QCOMPARE(sim->settings().smu[0].limiti, limiti.toDouble());
    }

    void endingSignalsSwitchOffAndKeepWhatWasMeasured_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("signal");
        for (const char* command : {"log", "iv"}) {
            // Two commands times four signals give eight rows, named like "log SIGINT".
            for (const auto& [name, number] : {std::pair{"SIGINT", SIGINT},
                                               {"SIGHUP", SIGHUP},
                                               {"SIGQUIT", SIGQUIT},
                                               {"SIGTERM", SIGTERM}})
                QTest::addRow("%s %s", command, name) << QString(command) << number;
        }
    }
    void endingSignalsSwitchOffAndKeepWhatWasMeasured()
    {
        QFETCH(QString, command);
        QFETCH(int, signal);
        const bool iv = command == QLatin1String("iv");
        velmorsim::Options o = exactReadings();
        o.speed = iv ? 1.0 : 0.0; // a sweep long enough to be interrupted
        auto sim = startSim(o);
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath("data.csv");
        QProcess process;
        configure(process, sim.get(), {});
        // The sweep runs 0 to 1 V in 0.01 V steps and back, about two hundred points, long enough
        // to interrupt at simulator speed 1.
        process.setArguments(iv ? QStringList{"iv", sim->address(), "--start", "0", "--end", "1",
                                              "--step", "0.01", "--hysteresis", "--out", path}
                                : QStringList{"log", sim->address(), "--channels", "smu1",
                                              "--seconds", "600", "--out", path});
        process.start();
        QVERIFY(process.waitForStarted(kHangMs));
        // Points or rows are coming: the count line and two points, or the header and a row.
        if (iv)
            QVERIFY(waitForLines(process, QProcess::StandardError, 3).count('\n') >= 3);
        else
            QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() >= 2, kHangMs);
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(kHangMs));
        QVERIFY(sim->settle());
        // A normal exit with status 128 plus the signal means the program caught the signal and
        // ended itself after switching off, rather than being killed by it.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + signal);

        const QStringList log = sim->commandLog();
        const QStringList written = fileLines(path);
        QVERIFY(written.size() >= 2);
        // Progress lines are left out; exactly one line starting "velmor-cli: " may explain the
        // end.
        const QStringList errors =
            lines(process.readAllStandardError()).filter(QRegularExpression("^velmor-cli: "));
        QCOMPARE(errors.size(), 1);
        if (iv) {
            QCOMPARE(written.first(), QString("Voltage (V),Current (A)"));
            // Each row of an interrupted sweep must match one oneshot sent, so nothing measured is
            // dropped and nothing unmeasured is written.
            QCOMPARE(written.size() - 1,
                     int(log.filter(QRegularExpression("^smu1 oneshot ")).size()));
            QCOMPARE(log.mid(log.size() - kIvSwitchOff.size()), kIvSwitchOff);
        } else {
            QCOMPARE(written.first(), kLogHeader);
            QCOMPARE(written.size() - 1, countOf(log, "smu1 measure"));
            QCOMPARE(log.constLast(), QString("smu1 set enabled False"));
        }
    }

    void ivPrintsEveryPointOfTheSweep_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("points");
        // 0 to 1 V by 0.1 is 11 points, doubled by the return leg to 22; 1 to -1 by 0.5 becomes a
        // step of -0.5, giving 1, 0.5, 0, -0.5, -1; -0.2 to 0.2 by 0.2 gives 3. "--start=-0.2"
        // keeps the negative value from being read as an option.
        QTest::newRow("return leg")
            << QStringList{"--start", "0", "--end", "1", "--step", "0.1", "--hysteresis"} << 22;
        QTest::newRow("falling, step sign corrected")
            << QStringList{"--start", "1", "--end", "-1", "--step", "0.5"} << 5;
        QTest::newRow("settled, smu2")
            << QStringList{"--start=-0.2", "--end", "0.2",      "--step", "0.2",
                           "--settle",     "0.01",  "--source", "smu2"}
            << 3;
    }
    void ivPrintsEveryPointOfTheSweep()
    {
        QFETCH(QStringList, options);
        QFETCH(int, points);
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli(QStringList{"iv", sim->address()} + options, sim.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.size(), points + 1);
        QCOMPARE(run.out.first(), QString("Voltage (V),Current (A)"));
        QCOMPARE(run.out[1].split(',').size(), 2);
        // The count, then one progress line per point.
        QCOMPARE(run.err.size(), points + 1);
        QVERIFY2(run.err.first().startsWith(QString("%1 points,").arg(points)),
                 qPrintable(run.err.first()));
    }

    // The source SMU's limit goes right after its range (a range change resets it), before the
    // switch-on and the first point; the limit in force is read back and recorded, also when
    // the instrument's own was kept.
    void ivCurrentLimitGoesAfterTheRangeAndIsRecorded_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("held"); // the limit the instrument holds before the sweep
        QTest::addColumn<QString>("p");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("sent"); // empty: no "set limiti"
        QTest::addColumn<double>("recorded");
        QTest::newRow("range 1") << QStringList{"--limiti", "0.0005"} << "0.105"
                                 << "smu1"
                                 << "1"
                                 << "0.0005" << 0.0005;
        QTest::newRow("range 4, smu2")
            << QStringList{"--range", "4", "--limiti", "0.0001", "--source", "smu2"} << "0.105"
            << "smu2"
            << "4"
            << "0.0001" << 0.0001;
        // Without --limiti the limit the instrument already holds, 0.0007, is kept, no "set
        // limiti" is sent and the default range 1 applies.
        QTest::newRow("the instrument's own") << QStringList{} << "0.0007"
                                              << "smu1"
                                              << "1" << QString() << 0.0007;
    }
    void ivCurrentLimitGoesAfterTheRangeAndIsRecorded()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, held);
        QFETCH(QString, p);
        QFETCH(QString, range);
        QFETCH(QString, sent);
        QFETCH(double, recorded);
        // The other SMU, set to 0 V and switched on with the source.
        const QString s = p == "smu1" ? "smu2" : "smu1";
        auto sim = startSim();
        QVERIFY(sim);
        // A first run leaves the limit the instrument holds; clearing the log afterwards keeps
        // that run's commands out of the checks.
        QCOMPARE(runCli({"send", sim->address(), p, "set", "limiti", held}, sim.get()).exitCode, 0);
        sim->clearLog();
        QTemporaryDir dir;
        const QString path = dir.filePath("iv.csv");
        const Run run = runCli(QStringList{"iv", sim->address(), "--start", "0", "--end", "0.2",
                                           "--step", "0.1", "--out", path} +
                                   options,
                               sim.get());
        QCOMPARE(run.exitCode, 0);

        // The commands must arrive as one unbroken block in this order, ending with the limit read
        // back and the first point.
        QStringList block{p + " set range " + range};
        if (!sent.isEmpty())
            block << p + " set limiti " + sent;
        block << p + " set osr 6" << p + " set voltage 0.0" << s + " set voltage 0.0"
              << p + " set enabled 1" << s + " set enabled 1" << p + " get limiti"
              << p + " oneshot 0.0";
        const QStringList log = sim->commandLog();
        const int first = log.indexOf(block.first());
        QVERIFY2(first >= 0, qPrintable(log.join('\n')));
        QCOMPARE(log.mid(first, block.size()), block);
        // " limiti" matches the read-back always and the set only when a limit was given, hence
        // one or two.
        QCOMPARE(log.filter(" limiti").size(), sent.isEmpty() ? 1 : 2);

        QFile file(path + ".json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject meta = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonArray channels = meta["channels"].toArray();
        QCOMPARE(channels.size(), 4);
        // Four channels are recorded, SMU 1 first and SMU 2 second, so the source's index depends
        // on which SMU sources.
        const QJsonObject source = channels.at(p == "smu1" ? 0 : 1).toObject();
        QCOMPARE(source["channel"].toString(), p);
        QCOMPARE(source["on"].toBool(), true);
        QCOMPARE(source["range_index"].toInt(), range.toInt());
        QCOMPARE(source["current_limit_A"].toDouble(), recorded);
        const QJsonObject curve = meta["curves"].toArray().at(0).toObject();
        QCOMPARE(curve["current_limit_A"].toDouble(), recorded);
        const QJsonObject other = channels.at(p == "smu1" ? 1 : 0).toObject();
        // The default of -1 makes a missing set voltage fail instead of reading as 0.
        QCOMPARE(other["set_voltage_V"].toDouble(-1), 0.0);
        QVERIFY(other["current_limit_A"].isNull()); // neither set nor read
    }

    // Points that sit at the limit are named on standard error, whoever left the limit there.
    void ivWarnsOfPointsAtTheCurrentLimit_data()
    {
        QTest::addColumn<QString>("left"); // what an earlier "log --limiti" left, empty: nothing
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("limit"); // in the warning, empty: no warning
        QTest::newRow("left by log") << "0.0005" << QStringList{} << "0.0005";
        QTest::newRow("given") << QString() << QStringList{"--limiti", "0.0005"} << "0.0005";
        QTest::newRow("given, wide enough")
            << "0.0005" << QStringList{"--limiti", "0.05"} << QString();
    }
    void ivWarnsOfPointsAtTheCurrentLimit()
    {
        QFETCH(QString, left);
        QFETCH(QStringList, options);
        QFETCH(QString, limit);
        auto sim = startSim();
        QVERIFY(sim);
        // An earlier log run with --limiti leaves that limit on the instrument for the sweep to
        // meet.
        if (!left.isEmpty())
            QCOMPARE(runCli({"log", sim->address(), "--channels", "smu1", "--limiti", left,
                             "--passes", "1"},
                            sim.get())
                         .exitCode,
                     0);
        const Run run = runCli(
            QStringList{"iv", sim->address(), "--start", "0", "--end", "1", "--step", "0.25"} +
                options,
            sim.get());
        QCOMPARE(run.exitCode, 0);
        // 0 to 1 V in steps of 0.25 is 5 points, plus the header.
        QCOMPARE(run.out.size(), 6);
        int atLimit = 0;
        for (const QString& row : run.out.mid(1))
            atLimit += std::fabs(row.section(',', 1, 1).toDouble()) >= 0.99 * limit.toDouble();
        const QStringList warnings = run.err.filter(QRegularExpression("^warning: "));
        if (limit.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
            return;
        }
        QVERIFY(atLimit >= 1 && atLimit < 5); // the diode reaches 0.5 mA near 0.66 V
        // The warning must be the only line starting "warning: " and give the count out of 5 with
        // the limit as given on the command line.
        QCOMPARE(warnings,
                 QStringList{QStringLiteral("warning: %1 of 5 points at the current limit of "
                                            "smu1, %2 A")
                                 .arg(atLimit)
                                 .arg(limit)});
    }

    void ivCurveIsADiode()
    {
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli(
            {"iv", sim->address(), "--start", "0", "--end", "1", "--step", "0.1"}, sim.get());
        QCOMPARE(run.exitCode, 0);
        // 11 points plus the header; the starting value of -1 lets any first current pass, and
        // each later one must rise.
        QCOMPARE(run.out.size(), 12);
        double previous = -1.0;
        for (const QString& row : run.out.mid(1)) {
            const double current = row.split(',').at(1).toDouble();
            QVERIFY2(current > previous, qPrintable(row));
            previous = current;
        }
        QVERIFY(previous > 1e-4); // forward-biased at 1 V
    }

    void failuresExitNonZeroWithOneLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // "@" stands for the simulator's address and is replaced before the run. Status 1 marks
        // sweeps the program finds impossible, 2 option values it refuses; an empty message
        // accepts any single line.
        QTest::newRow("zero step")
            << QStringList{"iv", "@", "--start", "0", "--end", "1", "--step", "0"} << 1
            << "Voltage increment cannot be zero.";
        QTest::newRow("equal ends")
            << QStringList{"iv", "@", "--start", "1", "--end", "1", "--step", "0.1"} << 1
            << "Start and end voltage cannot be equal.";
        QTest::newRow("no instrument")
            << QStringList{"send", silentLoopbackAddress(), "version"} << 1 << "";
        QTest::newRow("unknown channel")
            << QStringList{"log", "@", "--channels", "smu3", "--passes", "1"} << 2 << "smu3";
        QTest::newRow("passes and seconds")
            << QStringList{"log", "@", "--channels", "smu1", "--passes", "1", "--seconds", "1"} << 2
            << "";
        QTest::newRow("samples") << QStringList{"iv", "@",      "--start", "0",         "--end",
                                                "1",  "--step", "0.5",     "--samples", "1000"}
                                 << 2 << "--samples";
        QTest::newRow("unknown command") << QStringList{"measure"} << 2 << "measure";
        // Values the program's boxes would not take.
        const QStringList log{"log", "@", "--channels", "smu1", "--passes", "1"};
        const QStringList iv{"iv", "@", "--start", "0", "--end", "1", "--step", "0.1"};
        QTest::newRow("log voltage") << log + QStringList{"--voltage", "50"} << 2 << "--voltage";
        QTest::newRow("log negative voltage limit")
            << log + QStringList{"--limitv", "-3"} << 2 << "--limitv";
        QTest::newRow("log negative current limit")
            << log + QStringList{"--limiti", "-1"} << 2 << "--limiti";
        QTest::newRow("log current limit above the range")
            << log + QStringList{"--range", "4", "--limiti", "0.105"} << 2 << "range 4";
        QTest::newRow("iv current limit above the range")
            << iv + QStringList{"--range", "4", "--limiti", "0.105"} << 2 << "range 4";
        QTest::newRow("iv current limit below the range")
            << iv + QStringList{"--limiti", "1e-7"} << 2 << "--limiti";
        QTest::newRow("iv current limit not a number")
            << iv + QStringList{"--limiti", "half"} << 2 << "--limiti";
        QTest::newRow("log time form") << log + QStringList{"--time", "utc"} << 2 << "--time";
        QTest::newRow("log interval") << log + QStringList{"--interval", "0"} << 2 << "--interval";
        QTest::newRow("iv start") << QStringList{"iv",    "@", "--start", "50",
                                                 "--end", "1", "--step",  "0.1"}
                                  << 2 << "--start";
        QTest::newRow("iv second") << iv + QStringList{"--second", "-30"} << 2 << "--second";
        // A step of 1e-17 V over 1 V is refused as an option value, status 2, and not attempted.
        QTest::newRow("iv endless step")
            << QStringList{"iv", "@", "--start", "0", "--end", "1", "--step", "1e-17"} << 2
            << "--step";
        QTest::newRow("iv settle") << iv + QStringList{"--settle", "60"} << 2 << "--settle";
        QTest::newRow("iv step and points")
            << iv + QStringList{"--points", "11"} << 2 << "--log-points";
        QTest::newRow("iv half a family")
            << iv + QStringList{"--second-end", "1"} << 2 << "--second-step";
        QTest::newRow("iv one point")
            << QStringList{"iv", "@", "--start", "0", "--end", "1", "--points", "1"} << 1
            << "Number of points must be at least 2.";
        QTest::newRow("iv log across zero")
            << QStringList{"iv", "@", "--start", "-1", "--end", "1", "--log-points", "5"} << 1
            << "Log spacing needs start and end voltages of the same sign.";
        QTest::newRow("iv secondary equal ends")
            << iv + QStringList{"--second", "0.5", "--second-end", "0.5", "--second-step", "0.1"}
            << 1 << "Secondary voltage and secondary end cannot be equal.";
        QTest::newRow("send timeout")
            << QStringList{"send", "--timeout", "0", "@", "version"} << 2 << "--timeout";
        // Outputs that cannot be written are found before anything is sent.
        QTest::newRow("iv unwritable out")
            << iv + QStringList{"--out", "/nonexistent-velmor/iv.csv"} << 1
            << "/nonexistent-velmor/iv.csv";
        QTest::newRow("log unwritable out")
            << log + QStringList{"--out", "/nonexistent-velmor/live.csv"} << 1
            << "/nonexistent-velmor/live.csv";
    }
    void failuresExitNonZeroWithOneLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        auto sim = startSim();
        QVERIFY(sim);
        // Only an argument that is exactly "@" is replaced, so other words are left alone.
        args.replaceInStrings(QRegularExpression("^@$"), sim->address());
        const Run run = runCli(args, sim.get());
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err.size(), 1);
        QVERIFY2(run.err.first().contains(message), qPrintable(run.err.first()));
        QVERIFY(run.out.isEmpty());
        // A rejected setting never reaches the instrument.
        QVERIFY(sim->commandLog().isEmpty());
    }

    void halfBoardHasNoChannelTwo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("log smu2") << QStringList{"log",       "@",        "--channels",
                                                 "smu1,smu2", "--passes", "1"};
        QTest::newRow("log vsense2")
            << QStringList{"log", "@", "--channels", "vsense2", "--passes", "1"};
        QTest::newRow("iv source smu2") << QStringList{
            "iv", "@", "--start", "0", "--end", "1", "--step", "0.5", "--source", "smu2"};
        QTest::newRow("iv second") << QStringList{"iv", "@",      "--start", "0",        "--end",
                                                  "1",  "--step", "0.5",     "--second", "0.2"};
        QTest::newRow("iv family")
            << QStringList{"iv",     "@",   "--start",      "0", "--end",         "1",
                           "--step", "0.5", "--second-end", "1", "--second-step", "0.5"};
    }
    void halfBoardHasNoChannelTwo()
    {
        QFETCH(QStringList, args);
        auto sim = startSim(halfBoard());
        QVERIFY(sim);
        args.replaceInStrings(QRegularExpression("^@$"), sim->address());
        const Run run = runCli(args, sim.get());
        QCOMPARE(run.exitCode, 1);
        // Other lines may come first on standard error, but exactly one starts "velmor-cli: ", and
        // the last one names the half board.
        QCOMPARE(run.err.filter(QRegularExpression("^velmor-cli: ")).size(), 1);
        QVERIFY2(run.err.constLast().contains("half board"), qPrintable(run.err.constLast()));
        QVERIFY(run.out.size() <= 1); // at most the header
        // The board was asked what it is, and nothing was switched.
        QCOMPARE(sim->commandLog(), QStringList({"serial", "serial"}));
    }

    void halfBoardStillSweepsSmuOne()
    {
        auto sim = startSim(halfBoard());
        QVERIFY(sim);
        // A secondary of 0 is accepted on a half board, while 0.2 is refused; 0 to 1 V by 0.5
        // gives three points plus the header.
        const Run run = runCli(
            {"iv", sim->address(), "--start", "0", "--end", "1", "--step", "0.5", "--second", "0"},
            sim.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.size(), 4);
    }

    void ivFamilyIsOneTableInLongForm()
    {
        velmorsim::Options o = exactReadings();
        o.load = velmorsim::Load::Transistor;
        auto sim = startSim(o);
        QVERIFY(sim);
        const Run run = runCli({"iv", sim->address(), "--start", "0", "--end", "1", "--points", "3",
                                "--second", "1", "--second-end", "2", "--second-step", "0.5"},
                               sim.get());
        QCOMPARE(run.exitCode, 0);
        // Three secondary values, 1, 1.5 and 2 V, times three points give nine rows under one
        // header, the secondary repeated on each row.
        QCOMPARE(run.out.size(), 1 + 3 * 3);
        QCOMPARE(run.out.first(), QString("Secondary (V),Voltage (V),Current (A)"));
        QStringList secondaries, voltages;
        for (const QString& row : run.out.mid(1)) {
            const QStringList cells = row.split(',');
            QCOMPARE(cells.size(), 3);
            secondaries << cells.at(0);
            voltages << cells.at(1);
        }
        QCOMPARE(secondaries,
                 (QStringList{"1.0", "1.0", "1.0", "1.5", "1.5", "1.5", "2.0", "2.0", "2.0"}));
        QCOMPARE(voltages.mid(0, 3), (QStringList{"0.0", "0.5", "1.0"}));
        // The transistor: more current at the same drain voltage for a higher gate voltage.
        const auto current = [&](int row) { return run.out.at(row).split(',').at(2).toDouble(); };
        QVERIFY(current(3) > 0);
        QVERIFY(current(6) > current(3));
        QVERIFY(current(9) > current(6));
        // The note, then one progress line per point, naming its curve.
        QVERIFY2(run.err.first().startsWith("9 points in 3 curves,"), qPrintable(run.err.first()));
        QCOMPARE(run.err.size(), 1 + 9);
        // Standard error holds the note, then curve one's three points, so its fifth line is the
        // first point of the 1.5 V curve.
        QVERIFY2(run.err.at(4).startsWith("V2 = 1.50 V, point 1:"), qPrintable(run.err.at(4)));
        // The secondary held each value while its curve was measured, then off as a sweep ends.
        const QStringList log = sim->commandLog();
        const int second = log.indexOf("smu2 set voltage 1.5");
        // The secondary changes only after the previous curve's last point and right before the
        // next curve's first.
        QVERIFY(second > log.indexOf("smu1 oneshot 1.0"));
        QCOMPARE(log.at(second + 1), QString("smu1 oneshot 0.0"));
        QCOMPARE(log.mid(log.size() - kIvSwitchOff.size()), kIvSwitchOff);
    }

    void ivFailurePartWayKeepsThePointsMeasured()
    {
        auto sim = startSim();
        QVERIFY(sim);
        velmorsim::Fault garbage;
        garbage.kind = velmorsim::Fault::Kind::Reply;
        garbage.bytes = "garbage";
        // The garbage reply comes at the third point, so 0.0 and 0.1 V are measured and kept.
        sim->setFault("smu1 oneshot 0.2", garbage);
        QTemporaryDir dir;
        const QString path = dir.filePath("iv.txt");
        const Run run = runCli(
            {"iv", sim->address(), "--start", "0", "--end", "0.5", "--step", "0.1", "--out", path},
            sim.get());
        QCOMPARE(run.exitCode, 1);
        const QStringList errors = run.err.filter(QRegularExpression("^velmor-cli: "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains("smu1 oneshot 0.2"), qPrintable(errors.first()));
        const QStringList written = fileLines(path);
        QCOMPARE(written.size(), 3); // the header and the two points before the failure
        // A .txt output is tab-delimited.
        QCOMPARE(written.first(), QString("Voltage (V)\tCurrent (A)"));
        const QStringList log = sim->commandLog();
        QCOMPARE(log.mid(log.size() - kIvSwitchOff.size()), kIvSwitchOff);
    }

    void logFailurePrintsOneLineWithTheReason()
    {
        auto sim = startSim();
        QVERIFY(sim);
        velmorsim::Fault garbage;
        garbage.kind = velmorsim::Fault::Kind::Reply;
        garbage.bytes = "garbage";
        // Every measure of SMU 1 gets garbage, so the run fails at its first pass.
        sim->setFault("smu1 measure", garbage);
        const Run run =
            runCli({"log", sim->address(), "--channels", "smu1", "--passes", "3"}, sim.get());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.size(), 1);
        QVERIFY2(run.err.first().startsWith("velmor-cli: Error communicating with the SMU."),
                 qPrintable(run.err.first()));
        QVERIFY2(run.err.first().contains("smu1 measure"), qPrintable(run.err.first()));
        QCOMPARE(sim->commandLog().constLast(), QString("smu1 set enabled False"));
    }

    void logRidesOutALostLink_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("fault"); // set once three passes were measured
        QTest::addColumn<QString>("reconnect");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // in the last line on standard error
        QTest::newRow("tcp, away for a while") << "tcp"
                                               << "smu1 measure=1*away:1200"
                                               << "60" << 0 << "Reconnected";
        // A serial reply that never comes costs the first-byte bound before the loss is seen.
        QTest::newRow("pty, away for a while") << "pty"
                                               << "smu1 measure=1*away:1200"
                                               << "60" << 0 << "Reconnected";
        QTest::newRow("tcp, power-cycled") << "tcp"
                                           << "smu1 measure=1*powercycle:700"
                                           << "60" << 1 << "came back changed (SMU 1 is off)";
        QTest::newRow("tcp, away beyond the bound")
            << "tcp"
            << "smu1 measure=1*away:60000"
            << "1.5" << 1 << "no answer after reconnecting for 1.5 s";
        // Without --reconnect a lost link is a plain communication failure, with status 1.
        QTest::newRow("tcp, reconnecting off")
            << "tcp"
            << "smu1 measure=1*away:1200" << QString() << 1 << "Error communicating with the SMU.";
    }
    void logRidesOutALostLink()
    {
        // A blip: the rows go on in the same file, the gap in its metadata, --passes rows in
        // all. An instrument that comes back reset, or not at all: exit status 1, the reason,
        // and nothing switched on again.
        QFETCH(QString, transport);
        QFETCH(QString, fault);
        QFETCH(QString, reconnect);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // h gives the transport's address, whether it is serial, and the simulator.
        START_SIM(h, transport, exactReadings());
        QTemporaryDir dir;
        const QString path = dir.filePath("live.csv");
        QProcess process;
        // Over serial no network simulator is named for discovery.
        configure(process, h.serial() ? nullptr : h.sim.get(), {});
        // A serial pass takes tens of milliseconds; over TCP hundreds fit in a second.
        const int passes = h.serial() ? 60 : 500;
        QStringList args{"log",       h.address, "--channels", "smu1",
                         "--voltage", "0.5",     "--passes",   QString::number(passes),
                         "--out",     path};
        if (!reconnect.isEmpty())
            args << "--reconnect" << reconnect;
        process.setArguments(args);
        process.start();
        QVERIFY(process.waitForStarted(kHangMs));
        // The fault is set only once three passes have been measured, so rows exist before the
        // link is lost.
        QTRY_VERIFY_WITH_TIMEOUT(countOf(h.sim->commandLog(), "smu1 measure") >= 3, kHangMs);
        // Commands logged up to here are the run's own switch-on; only later ones are checked.
        const int logged = h.sim->commandLog().size();
        QString prefix;
        velmorsim::Fault f;
        QVERIFY(velmorsim::parseFaultRule(fault, &prefix, &f));
        h.sim->setFault(prefix, f);
        QVERIFY(process.waitForFinished(kHangMs));
        const QStringList err = lines(process.readAllStandardError());
        QCOMPARE(process.exitCode(), exitCode);
        QVERIFY(!err.isEmpty());
        QVERIFY2(err.constLast().contains(said), qPrintable(err.join('\n')));
        if (!reconnect.isEmpty())
            QVERIFY2(QRegularExpression("^Link lost at \\d\\d:\\d\\d:\\d\\d; reconnecting "
                                        "\\(attempt 1\\)\\.\\.\\.$")
                         .match(err.first())
                         .hasMatch(),
                     qPrintable(err.first()));
        // After the loss nothing may be switched on or set to a voltage again, whether the link
        // came back or not.
        const QString after = h.sim->commandLog().mid(logged).join('|');
        QVERIFY2(!after.contains("set enabled True") && !after.contains("set voltage"),
                 qPrintable(after));

        const QStringList written = fileLines(path);
        QCOMPARE(written.first(), kLogHeader);
        // A reconnection continues the same file without writing its header a second time.
        QCOMPARE(written.count(kLogHeader), 1);
        QFile meta(path + ".json");
        QVERIFY(meta.open(QIODevice::ReadOnly));
        const QJsonArray gaps = QJsonDocument::fromJson(meta.readAll())["gaps"].toArray();
        // A ridden-out loss gives every pass its row and one gap in the metadata, whose start is
        // not after its end and which has a reason.
        if (exitCode == 0) {
            QCOMPARE(written.size(), 1 + passes);
            QCOMPARE(gaps.size(), 1);
            const QJsonObject gap = gaps.first().toObject();
            const QDateTime from = QDateTime::fromString(gap["from"].toString(), Qt::ISODateWithMs);
            const QDateTime to = QDateTime::fromString(gap["to"].toString(), Qt::ISODateWithMs);
            QVERIFY(from.isValid() && to.isValid() && from <= to);
            QVERIFY(!gap["reason"].toString().isEmpty());
            return;
        }
        // A run that ends in failure records no gap and keeps the rows measured before it, fewer
        // than asked for.
        QVERIFY(gaps.isEmpty());
        // What was measured before the loss is kept.
        QVERIFY(written.size() >= 1 + 3 && written.size() < 1 + passes);
        // Switched off as after any failure (lost while the instrument is away).
        if (fault.contains("powercycle"))
            QVERIFY(!h.sim->settings().smu[0].enabled);
    }

    void ivDryRunPrintsTheSetPointsAndSendsNothing_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("points");
        QTest::addColumn<QString>("where"); // how the note ends when a step misses its end
        // Repeated addition: the third sum is 0.30000000000000004, past the end.
        QTest::newRow("end not reached")
            << QStringList{"--start", "0", "--end", "0.3", "--step", "0.1"}
            << QStringList{"0.0", "0.1", "0.2"} << "; ends at 0.2 V";
        // Here that sum is within the end, and goes out as the microvolt it sets.
        QTest::newRow("sums at the instrument's resolution")
            << QStringList{"--start", "0", "--end", "0.5", "--step", "0.1"}
            << QStringList{"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"} << "";
        // The step's sign is corrected to point towards the end; the return leg repeats 1.0 and
        // runs back to 0.0.
        QTest::newRow("sign corrected, return leg")
            << QStringList{"--start", "0", "--end", "1", "--step", "-0.25", "--hysteresis"}
            << QStringList{"0.0", "0.25", "0.5", "0.75", "1.0", "1.0", "0.75", "0.5", "0.25", "0.0"}
            << "";
        QTest::newRow("return leg short of both ends")
            << QStringList{"--start", "0", "--end", "1", "--step", "0.3", "--hysteresis"}
            << QStringList{"0.0", "0.3", "0.6", "0.9", "0.9", "0.6", "0.3"}
            << "; turns at 0.9 V, ends at 0.3 V";
        QTest::newRow("points, both ends")
            << QStringList{"--start", "-1", "--end", "1", "--points", "5"}
            << QStringList{"-1.0", "-0.5", "0.0", "0.5", "1.0"} << "";
        // With --log-points 1 the points go by a factor of 10 from -0.01 to -10 V.
        QTest::newRow("log points, negative")
            << QStringList{"--start", "-0.01", "--end", "-10", "--log-points", "1"}
            << QStringList{"-0.01", "-0.1", "-1.0", "-10.0"} << "";
        // Each line is the secondary then the set point: secondaries 0, 0.5 and 1 V, each with the
        // two points 0 and 1 V.
        QTest::newRow("family: secondary, set point")
            << QStringList{"--start",      "0", "--end",         "1",  "--points", "2",
                           "--second-end", "1", "--second-step", "0.5"}
            << QStringList{"0.0,0.0", "0.0,1.0", "0.5,0.0", "0.5,1.0", "1.0,0.0", "1.0,1.0"} << "";
    }
    void ivDryRunPrintsTheSetPointsAndSendsNothing()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, points);
        QFETCH(QString, where);
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli(QStringList{"iv", sim->address(), "--dry-run"} + options, sim.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, points);
        // A dry run writes the set points and one note on standard error; only when a leg misses
        // its end does the note end with where it turns and ends.
        QCOMPARE(run.err.size(), 1);
        QVERIFY2(run.err.first().startsWith(QString("%1 points").arg(points.size())),
                 qPrintable(run.err.first()));
        if (where.isEmpty())
            QVERIFY2(!run.err.first().contains(" at "), qPrintable(run.err.first()));
        else
            QVERIFY2(run.err.first().endsWith(where), qPrintable(run.err.first()));
        QVERIFY(sim->commandLog().isEmpty());
    }

    void sendSettingCommandWaitsForNoReply_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<double>("voltage");
        QTest::addColumn<double>("limitv");
        QTest::newRow("channel setting")
            << QStringList{"smu1", "set", "voltage", "0.5"} << 0.5 << 3.0;
        // A reset must leave SMU 1 at 0 V with a limit of 10.5 V, undoing the 3 V set first.
        QTest::newRow("reset") << QStringList{"reset"} << 0.0 << 10.5;
    }
    void sendSettingCommandWaitsForNoReply()
    {
        QFETCH(QStringList, words);
        auto sim = startSim();
        QVERIFY(sim);
        // The 3 V limit set first gives both rows a non-default starting state.
        QCOMPARE(runCli({"send", sim->address(), "smu1", "set", "limitv", "3"}, sim.get()).exitCode,
                 0);
        const Run run = runCli(QStringList{"send", sim->address()} + words, sim.get());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.isEmpty());
        QVERIFY(run.err.isEmpty());
        // Two commands, the setup and this one; the program does not wait for the simulator to act
        // on them.
        QVERIFY(sim->waitForCommands(2));
        QCOMPARE(sim->commandLog().constLast(), words.join(' '));
        const velmorsim::SmuState smu1 = sim->settings().smu[0];
        // QTEST compares against the column of that name in the current row.
        QTEST(smu1.voltage, "voltage");
        QTEST(smu1.limitv, "limitv");
    }

    void sendQueryWaitsAsLongAsTheTimeoutSays()
    {
        auto sim = startSim();
        QVERIFY(sim);
        velmorsim::Fault silent;
        silent.kind = velmorsim::Fault::Kind::NoAnswer;
        // The simulator never answers this query, so the program must give up after the 0.3 s
        // asked for and name it.
        sim->setFault("smu1 get voltage", silent);
        const Run run = runCli(
            {"send", "--timeout", "0.3", sim->address(), "smu1", "get", "voltage"}, sim.get());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.size(), 1);
        QVERIFY2(run.err.first().contains("0.3 s"), qPrintable(run.err.first()));
    }

    void statusReportsTheLimitTheInstrumentHolds()
    {
        auto sim = startSim();
        QVERIFY(sim);
        QCOMPARE(
            runCli({"send", sim->address(), "smu1", "set", "limiti", "0.3"}, sim.get()).exitCode,
            0);
        const Run json = runCli({"status", "--json", sim->address()}, sim.get());
        QCOMPARE(json.exitCode, 0);
        const QJsonObject status = QJsonDocument::fromJson(json.out.join('\n').toUtf8()).object();
        // A range index of 1 and the 0.3 A limit must be reported; the text form ends SMU 1's line
        // with "/ 0.3 A".
        QCOMPARE(status["smu1"]["irange"].toDouble(), 1.0);
        QCOMPARE(status["smu1"]["limiti"].toDouble(), 0.3);
        const Run text = runCli({"status", sim->address()}, sim.get());
        QCOMPARE(text.exitCode, 0);
        QVERIFY(text.out.filter(QRegularExpression("^smu1 .* / 0\\.3 A$")).size() == 1);
    }

    void everyProgramTellsItsVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        // The front panel is checked only when its path is defined for the build.
        QTest::newRow("velmor-cli") << VELMOR_CLI_PATH << "velmor-cli";
        QTest::newRow("velmor-sim") << VELMOR_SIM_PATH << "velmor-sim";
#ifdef VELMOR_FRONT_PANEL_PATH
        QTest::newRow("velmor-front-panel") << VELMOR_FRONT_PANEL_PATH << "velmor-front-panel";
#endif
    }
    void everyProgramTellsItsVersion()
    {
        QFETCH(QString, program);
        QFETCH(QString, name);
        QProcess process;
        process.start(program, {"--version"});
        QVERIFY(process.waitForFinished(kHangMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The version goes to standard output as one line: the program's name, a space and the
        // version.
        QCOMPARE(lines(process.readAllStandardOutput()),
                 QStringList{name + ' ' + QStringLiteral(VELMOR_VERSION)});
    }
};

// Runs the tests under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestVelmorCli)
#include "tst_velmorcli.moc"

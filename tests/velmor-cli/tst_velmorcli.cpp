// velmor-cli end to end: the built program run with QProcess against an in-process simulated
// instrument on a loopback address of its own (TCP 8888 there) or on a pseudo-terminal.
#include "Simulator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

namespace
{

// Bounds only catch a hang.
constexpr int kHangMs = 60000;

int g_nextHost = 100;

velmorsim::Options exactReadings()
{
    velmorsim::Options o;
    o.noise = 0.0;
    return o;
}

std::unique_ptr<velmorsim::Simulator> startSim(velmorsim::Options o = exactReadings())
{
    o.tcpPort = 8888;
    o.udpPort = 0;
    for (; g_nextHost < 140; ++g_nextHost) {
        o.listenAddress = QHostAddress(QStringLiteral("127.0.0.%1").arg(g_nextHost));
        auto sim = std::make_unique<velmorsim::Simulator>(o);
        if (sim->start()) {
            ++g_nextHost;
            return sim;
        }
    }
    return nullptr;
}

struct Run {
    int exitCode = -1;
    QStringList out; // lines of standard output
    QStringList err; // lines of standard error
};

QStringList lines(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void configure(QProcess& process, const velmorsim::Simulator* sim, const QStringList& serialPorts)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMOR_SERIAL_PORTS", serialPorts.join(QLatin1Char(':')));
    env.insert("VELMOR_DISCOVERY_ADDRESS", sim ? sim->address() : QStringLiteral("127.0.0.99"));
    if (sim)
        env.insert("VELMOR_DISCOVERY_PORT", QString::number(sim->udpPort()));
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(VELMOR_CLI_PATH));
}

Run runCli(const QStringList& args, const velmorsim::Simulator* sim = nullptr,
           const QStringList& serialPorts = {})
{
    QProcess process;
    configure(process, sim, serialPorts);
    process.setArguments(args);
    process.start();
    Run run;
    if (!process.waitForFinished(kHangMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = lines(process.readAllStandardOutput());
    run.err = lines(process.readAllStandardError());
    return run;
}

const QString kLogHeader = QStringLiteral(
    "Time,SMU 1 V (V),SMU 1 I (A),SMU 2 V (V),SMU 2 I (A),Vsense 1 V (V),Vsense 2 V (V)");

} // namespace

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
    void everySubcommandHasHelp()
    {
        QFETCH(QString, command);
        const Run run = runCli({command, "--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.isEmpty());
        QVERIFY(run.out.first().startsWith("Usage: velmor-cli " + command));
        QVERIFY(run.err.isEmpty());
    }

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
        QCOMPARE(sim->setting("smu2", "limiti"), QString("0.002"));
    }

    void ctrlCSwitchesTheChannelsOff()
    {
        auto sim = startSim();
        QVERIFY(sim);
        QProcess process;
        configure(process, sim.get(), {});
        process.setArguments({"log", sim->address(), "--channels", "smu1", "--seconds", "600"});
        process.start();
        QVERIFY(process.waitForStarted(kHangMs));
        // Header and at least one row: the loop is running.
        QByteArray out;
        while (out.count('\n') < 2 && process.waitForReadyRead(kHangMs))
            out += process.readAllStandardOutput();
        QVERIFY(out.count('\n') >= 2);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(kHangMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(lines(process.readAllStandardError()).size(), 1);
        QCOMPARE(sim->commandLog().constLast(), QString("smu1 set enabled False"));
    }

    void ivPrintsEveryPointOfTheSweep_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("points");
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
        QCOMPARE(run.err.size(), points); // one progress line per point
    }

    void ivCurveIsADiode()
    {
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli(
            {"iv", sim->address(), "--start", "0", "--end", "1", "--step", "0.1"}, sim.get());
        QCOMPARE(run.exitCode, 0);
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
        QTest::newRow("zero step")
            << QStringList{"iv", "@", "--start", "0", "--end", "1", "--step", "0"} << 1
            << "Voltage increment cannot be zero.";
        QTest::newRow("equal ends")
            << QStringList{"iv", "@", "--start", "1", "--end", "1", "--step", "0.1"} << 1
            << "Start and end voltage cannot be equal.";
        QTest::newRow("no instrument") << QStringList{"send", "127.0.0.98", "version"} << 1 << "";
        QTest::newRow("unknown channel")
            << QStringList{"log", "@", "--channels", "smu3", "--passes", "1"} << 2 << "smu3";
        QTest::newRow("passes and seconds")
            << QStringList{"log", "@", "--channels", "smu1", "--passes", "1", "--seconds", "1"} << 2
            << "";
        QTest::newRow("samples") << QStringList{"iv", "@",      "--start", "0",         "--end",
                                                "1",  "--step", "0.5",     "--samples", "1000"}
                                 << 2 << "--samples";
        QTest::newRow("unknown command") << QStringList{"measure"} << 2 << "measure";
    }
    void failuresExitNonZeroWithOneLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        auto sim = startSim();
        QVERIFY(sim);
        args.replaceInStrings(QRegularExpression("^@$"), sim->address());
        const Run run = runCli(args, sim.get());
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err.size(), 1);
        QVERIFY2(run.err.first().contains(message), qPrintable(run.err.first()));
        QVERIFY(run.out.isEmpty());
        // A rejected setting never reaches the instrument.
        QVERIFY(sim->commandLog().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVelmorCli)
#include "tst_velmorcli.moc"

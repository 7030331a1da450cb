// velmor-cli log --rate: passes start at most that often, --passes still means rows, and a long
// wait between passes never holds up the end of a run (its time, a signal). The built velmor-cli
// against an in-process simulated instrument, over TCP and a pseudo-terminal.
#include "CliRun.h"
#include "SimFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

namespace
{

using clirun::configure;
using clirun::kHangMs;
using clirun::Run;
using clirun::runCli;

// Passes a second whose wait no test outlasts (50 s): what ends a run is seen long before it.
const QString kLongWaitRate = QStringLiteral("0.02");
// Well inside that wait: a run that must end sooner has, or it hangs.
constexpr int kWokenBoundMs = 20000;

std::unique_ptr<velmorsim::Simulator> startInstrument(const QString& transport)
{
    return transport == QLatin1String("pty") ? startSerialSim(quietOptions())
                                             : startNetworkSim(quietOptions());
}

QString addressOf(const velmorsim::Simulator& sim, const QString& transport)
{
    return transport == QLatin1String("pty") ? sim.ptyPath() : sim.address();
}

int countOf(const QStringList& log, const QString& command)
{
    return int(log.count(command));
}

} // namespace

class TestVelmorCliPace : public QObject
{
    Q_OBJECT

private slots:
    void passesRowsAtTheRate_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("pty") << "pty";
    }
    void passesRowsAtTheRate()
    {
        QFETCH(QString, transport);
        auto sim = startInstrument(transport);
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("paced.csv"));
        const QString address = addressOf(*sim, transport);
        const Run run = runCli({"log", address, "--channels", "smu1,vsense1", "--passes", "6",
                                "--rate", "10", "--time", "elapsed", "--out", path},
                               sim.get(), {address});
        QCOMPARE(run.exitCode, 0);
        const QStringList rows = fileLines(path).mid(1);
        QCOMPARE(rows.size(), 6);
        QCOMPARE(countOf(sim->commandLog(), "smu1 measure"), 6);
        // Each row's time is its pass's start (ms): never closer than the pace, with a margin
        // for a stamp taken late.
        for (int k = 1; k < rows.size(); ++k) {
            const double gap = rows.at(k).section(',', 0, 0).toDouble() -
                               rows.at(k - 1).section(',', 0, 0).toDouble();
            QVERIFY2(gap >= 0.08, qPrintable(rows.join('\n')));
        }
    }

    // --seconds ends a run in its wait; so does a signal, and the channels still go off.
    void aLongWaitNeverHoldsUpTheEnd_data()
    {
        QTest::addColumn<bool>("signal");
        QTest::newRow("seconds") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void aLongWaitNeverHoldsUpTheEnd()
    {
        QFETCH(bool, signal);
        auto sim = startInstrument(QStringLiteral("tcp"));
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.csv"));
        QProcess process;
        configure(process, sim.get(), {});
        process.setArguments(QStringList{"log", sim->address(), "--channels", "vsense1",
                                         "--seconds", signal ? "600" : "1", "--rate", kLongWaitRate,
                                         "--out", path});
        process.start();
        QVERIFY(process.waitForStarted(kHangMs));
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() == 2, kHangMs);
        if (signal)
            ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(kWokenBoundMs));
        QCOMPARE(process.exitCode(), signal ? 128 + SIGTERM : 0);
        QCOMPARE(fileLines(path).size(), 2); // the header and the one pass
        QCOMPARE(countOf(sim->commandLog(), "vsense1 measure"), 1);
        QCOMPARE(sim->commandLog().constLast(), QString("vsense1 set enabled False"));
    }

    void aRateMustBeAboveZero_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-5";
        QTest::newRow("not a number") << "fast";
        QTest::newRow("infinite") << "inf";
    }
    void aRateMustBeAboveZero()
    {
        QFETCH(QString, rate);
        auto sim = startInstrument(QStringLiteral("tcp"));
        QVERIFY(sim);
        const Run run =
            runCli({"log", sim->address(), "--channels", "smu1", "--passes", "1", "--rate", rate},
                   sim.get());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err.size(), 1);
        QVERIFY2(run.err.first().contains("--rate"), qPrintable(run.err.first()));
        QVERIFY(run.out.isEmpty());
        QVERIFY(sim->commandLog().isEmpty()); // refused before anything is sent
    }

    void helpNamesTheRate()
    {
        const Run run = runCli({"log", "--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.join('\n').contains("--rate HZ"));
    }
};

QTEST_GUILESS_MAIN(TestVelmorCliPace)
#include "tst_velmorcli_pace.moc"

// The real program, ended by the system (SIGTERM at shutdown, SIGHUP at logout, SIGINT from a
// terminal's Ctrl+C) while a channel is on: it switches the instrument off as "Exit?" answered
// Yes does, then ends cleanly. Run without a display (offscreen), against a simulator of its own.
// The program's benchmark build, whose hooks connect and switch channels on from the environment;
// the start-up and the signal handling are the installed program's.
#include "E2E.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

class TestProgramSignals : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    // The program, connected to `address` (none: not connected) with `channels` switched on.
    void start(QProcess& program, const QString& address, const QString& channels)
    {
        QProcessEnvironment env = programEnvironment(m_home.path());
        env.insert(QStringLiteral("VELMOR_REPORT_SHOWN"), QStringLiteral("1"));
        if (!address.isEmpty()) {
            env.insert(QStringLiteral("VELMOR_AUTOCONNECT"), address);
            env.insert(QStringLiteral("VELMOR_AUTOON"), channels);
        }
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        program.start(QStringLiteral(VELMOR_BENCH_PROGRAM), QStringList());
    }

    // Spins the event loop (the simulator answers on a thread of its own) until the program ends.
    static bool ended(QProcess& program)
    {
        if (program.state() == QProcess::NotRunning)
            return true;
        QSignalSpy finished(&program, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        return finished.wait(kHang);
    }

private slots:
    void initTestCase() { QVERIFY(m_home.isValid()); }

    void endedBySignalSwitchesTheInstrumentOff_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM (shutdown)") << int(SIGTERM);
        QTest::newRow("SIGHUP (logout)") << int(SIGHUP);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    }
    void endedBySignalSwitchesTheInstrumentOff()
    {
        QFETCH(int, signalNumber);
        E2E e;
        QVERIFY(e.startSim(QStringLiteral("tcp")));
        QProcess program;
        start(program, e.address, QStringLiteral("smu1,vsense1"));
        QVERIFY2(program.waitForStarted(kHang), qPrintable(program.errorString()));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("polling"),
                                 kHang);
        QTRY_VERIFY_WITH_TIMEOUT(e.logged(QStringLiteral("vsense1 measure")), kHang);
        QTRY_VERIFY_WITH_TIMEOUT(e.logged(QStringLiteral("smu1 measure")), kHang);

        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY2(ended(program), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, (err + program.readAllStandardError()).constData());
        // The switch-off block, after the last reading.
        const QStringList log = e.log();
        const int lastMeasure = std::max(log.lastIndexOf(QStringLiteral("smu1 measure")),
                                         log.lastIndexOf(QStringLiteral("vsense1 measure")));
        const int shutter = log.lastIndexOf(QStringLiteral("set shutter False"));
        const int smu1 = log.lastIndexOf(QStringLiteral("smu1 set enabled False"));
        const int vsense1 = log.lastIndexOf(QStringLiteral("vsense1 set enabled False"));
        QVERIFY2(shutter > lastMeasure && smu1 > shutter && vsense1 > smu1,
                 qPrintable(log.mid(lastMeasure).join(QLatin1Char('|'))));
        // The window placement was kept, as for any accepted close.
        QVERIFY(QFile::exists(m_home.filePath(QStringLiteral("config/Velmor/Front Panel.conf"))));
    }

    void endedBySignalWhileNotConnected()
    {
        QProcess program;
        start(program, QString(), QString());
        QVERIFY2(program.waitForStarted(kHang), qPrintable(program.errorString()));
        // Once the window is up: before the handlers exist the signal's default action applies.
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("shown"), kHang);
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY2(ended(program), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_MAIN(TestProgramSignals)
#include "tst_program_signals.moc"

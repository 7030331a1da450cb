// The installed program's command line, the program started as a process: --connect connects
// at start-up and switches nothing on, whatever the benchmark variables say; --help and
// --version answer without a display; anything else is refused before a window opens, with
// the usual status of a usage fault (2), and without a display unless the toolkit's own options
// are on the line.
#include "E2E.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

class TestProgramCommandLine : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    // The program with `arguments` and the benchmark build's variables set as for an automatic
    // connection with SMU 1 and Vsense 1 switched on: the installed program must not read them.
    void start(QProcess& program, const QStringList& arguments, const QString& address)
    {
        QProcessEnvironment env = programEnvironment(m_home.path());
        env.insert(QStringLiteral("VELMOR_AUTOCONNECT"), address);
        env.insert(QStringLiteral("VELMOR_AUTOON"), QStringLiteral("smu1,vsense1"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VELMOR_PROGRAM), arguments);
    }

    // Ends the program as the system would and waits for it; its standard error.
    static QByteArray end(QProcess& program)
    {
        const QByteArray err = program.readAllStandardError();
        if (::kill(pid_t(program.processId()), SIGTERM) != 0)
            return err + "kill failed";
        if (program.state() != QProcess::NotRunning) {
            QSignalSpy finished(&program,
                                qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
            if (!finished.wait(kHang))
                return err + "the program did not end";
        }
        return err + program.readAllStandardError();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qRegisterMetaType<QProcess::ExitStatus>(); // for the spy on `finished`
    }

    void connectOptionConnectsAndSwitchesNothingOn_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("pty") << "pty";
    }
    void connectOptionConnectsAndSwitchesNothingOn()
    {
        QFETCH(QString, transport);
        E2E e;
        QVERIFY(e.startSim(transport));
        QProcess program;
        start(program, {QStringLiteral("--connect"), e.address}, e.address);
        QVERIFY2(program.waitForStarted(kHang), qPrintable(program.errorString()));
        // The last of the start-up reads; a switch-on would follow it at once.
        QTRY_VERIFY_WITH_TIMEOUT(e.logged(QStringLiteral("vsense2 get osr")), kHang);

        const QByteArray err = end(program);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, err.constData());
        QVERIFY(e.at(QStringLiteral("version")) >= 0);
        QVERIFY(e.at(QStringLiteral("smu1 get enabled")) >= 0);
        // The only settings are the switch-off block of the ending, after the start-up reads.
        const QString log = e.joined();
        const int switchOff = log.indexOf(QStringLiteral("set shutter False"));
        QVERIFY2(switchOff > log.indexOf(QStringLiteral("vsense2 get osr")), qPrintable(log));
        QVERIFY2(!log.left(switchOff).contains(QStringLiteral(" set ")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("True")), qPrintable(log));
    }

    void connectOptionToASilentAddressFailsAsConnectDoes()
    {
        QProcess program;
        start(program, {QStringLiteral("--connect"), silentLoopbackAddress()},
              silentLoopbackAddress());
        QVERIFY2(program.waitForStarted(kHang), qPrintable(program.errorString()));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError())
                                     .contains(QStringLiteral("connection to %1 failed")
                                                   .arg(silentLoopbackAddress())
                                                   .toUtf8()),
                                 kHang);
        // Still running, and ends as usual.
        err += end(program);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, err.constData());
    }

    void commandLineAnswers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display"); // false: no display of any kind is reachable
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << false << 0 << "--connect <address>"
                                << "";
        QTest::newRow("-h") << QStringList{"-h"} << false << 0 << "--connect <address>"
                            << "";
        QTest::newRow("--version")
            << QStringList{"--version"} << false << 0 << "velmor-front-panel "
            << "";
        // The toolkit's own option is left to it, not read as -r -e -v (--version) and so on;
        // the line is judged once the application has taken it out, so that needs a display.
        QTest::newRow("toolkit option") << QStringList{"-reverse", "--bogus"} << true << 2 << ""
                                        << "velmor-front-panel: Unknown option 'bogus'.";
        QTest::newRow("toolkit option with a value")
            << QStringList{"-style", "fusion", "stray"} << true << 2 << ""
            << "velmor-front-panel: Unexpected argument: stray";
        // Without one, a refused line needs no display either.
        QTest::newRow("unknown option") << QStringList{"--conect", "127.0.0.1"} << false << 2 << ""
                                        << "velmor-front-panel: Unknown option 'conect'.";
        QTest::newRow("unknown option after --help")
            << QStringList{"--help", "--bogus"} << false << 2 << ""
            << "velmor-front-panel: Unknown option 'bogus'.";
        QTest::newRow("argument") << QStringList{"127.0.0.1"} << false << 2 << ""
                                  << "velmor-front-panel: Unexpected argument: 127.0.0.1";
        QTest::newRow("--connect without an address")
            << QStringList{"--connect"} << false << 2 << ""
            << "velmor-front-panel: Missing value after '--connect'.";
        QTest::newRow("--connect with an empty address")
            << QStringList{"--connect", " "} << false << 2 << ""
            << "velmor-front-panel: --connect needs an address";
    }
    void commandLineAnswers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess program;
        QProcessEnvironment env = programEnvironment(m_home.path());
        if (!display) {
            // An application object for the screen would abort here.
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        }
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VELMOR_PROGRAM), arguments);
        QVERIFY2(program.waitForFinished(kHang), "the program did not answer and end");
        const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, qPrintable(stdErr));
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    }
};

QTEST_MAIN(TestProgramCommandLine)
#include "tst_program_commandline.moc"

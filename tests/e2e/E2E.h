#pragma once
// The program against a simulated Q410 of its own (see SimFixture.h), the window answering its
// questions from a script. What is left here is what only these suites ask of the log.
#include "SimFixture.h"
#include "TestSettings.h"
#include "WindowFixture.h"

#include "gui/FrontPanel.h"
#include "gui/IVCurveView.h"
#include "gui/LivePlot.h"
#include "gui/MainUI.h"
#include "gui/VelmorWidgets.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

constexpr int kHang = 20000;    // bounds a wait only to catch a hang
constexpr int kSettleMs = 2000; // the log is read anyway after it: a check, not an assertion

// For the program started as a process: no display (offscreen), discovery on loopback only, and
// the settings store and crash log in `home`.
inline QProcessEnvironment programEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELMOR_DISCOVERY_ADDRESS"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("VELMOR_SERIAL_PORTS"), QString());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("TMPDIR"), home);
    return env;
}

struct E2E : SimHarness {
    std::unique_ptr<WindowFixture> win;

    MainWindow* w() const { return win->window.get(); }
    ScriptedPrompts* prompts() const { return win->prompts; }
    MainUI* ui() const { return w()->main_ui; }

    // What each suite's init() does: a cleared settings store, no instrument and no window yet.
    static std::unique_ptr<E2E> fresh()
    {
        QSettings().clear();
        return std::make_unique<E2E>();
    }

    // "tcp" or "pty"; false when the instrument could not be started.
    bool startSim(const QString& transport, const velmorsim::Identity& id = velmorsim::Identity())
    {
        velmorsim::Options o = quietOptions();
        o.identity = id;
        static_cast<SimHarness&>(*this) = ::startSim(transport, o);
        return !address.isEmpty();
    }

    void makeWindow() { win = std::make_unique<WindowFixture>(); }

    // Lists the simulator as the search would and presses Connect (which blocks while reading).
    void connect()
    {
        ui()->connbar->updateAddress({{address, QStringLiteral("Q1234")}});
        ui()->connbar->connbtn->click();
    }

    // A simulator, a new window and Connect pressed: the message line then ("Connected"), or
    // empty when the instrument did not start.
    QString startAndConnect(const QString& transport = QStringLiteral("tcp"),
                            const velmorsim::Identity& id = velmorsim::Identity())
    {
        if (!startSim(transport, id))
            return QString();
        makeWindow();
        connect();
        return ui()->errorlog->text();
    }

    // Both wait (briefly) until what the window has sent is logged: a setting command is
    // logged only once the line went quiet, after the window has moved on.
    QStringList log() const
    {
        sim->settle(kSettleMs);
        return sim->commandLog();
    }
    // The commands as one text: over the serial line commands sent back to back may be logged
    // run together; their text and order are what count.
    QString joined() const
    {
        sim->settle(kSettleMs);
        return sim->commandLog().join(QLatin1Char('|'));
    }
    bool logged(const QString& command) const
    {
        return serial() ? sim->commandLog().join(QString()).contains(command)
                        : sim->commandLog().contains(command);
    }
    // Position of a command in the log text (-1 when absent), for order checks on both links.
    int at(const QString& command, int from = 0) const
    {
        return sim->commandLog().join(QString()).indexOf(command, from);
    }

    // The window goes first, without the unsaved question, then the instrument.
    ~E2E() { WindowFixture::close(win); }
};

// The base of the suites here: a settings store of the process alone, a temporary directory, and
// for each test a new E2E (no instrument, no window yet), ended after it. Qt Test runs these
// slots for the derived suite; one that needs more in init() declares its own and calls
// E2ESuite::init() first.
class E2ESuite : public QObject
{
    Q_OBJECT
protected:
    E2E& e() { return *m_e; }

    QTemporaryDir m_dir;
    std::unique_ptr<E2E> m_e;

protected slots:
    void initTestCase()
    {
        useTestSettings();
        QVERIFY(m_dir.isValid());
    }
    void init() { m_e = E2E::fresh(); }
    void cleanup() { m_e.reset(); }
};

#include "LiveShots.h"

#include "Simulator.h"

#include "gui/FrontPanel.h"
#include "gui/IVCurveView.h"
#include "gui/LivePlot.h"
#include "gui/MainUI.h"
#include "gui/OptionsDialog.h"
#include "gui/VelmorWidgets.h"
#include "main/MainWindow.h"
#include "main/Prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <memory>

namespace
{

constexpr int kHangMs = 60000; // bounds a wait only to catch a hang

// Readings come at a believable pace (a measurement takes a fifth of the instrument's time), so
// the plots fill within seconds and show the noise.
constexpr double kSimSpeed = 0.05;
constexpr double kFirstDiodeIs = 1e-9; // the simulator's own diode
// The IV pictures beyond the first: tall enough for every row of the sweep settings at full
// height (at the window's minimum height they are squeezed).
constexpr QSize kIVSize(1075, 860);

// Nobody is there to answer: every question is declined and every file dialog cancelled, but
// "Clear Plot?", which the session answers Yes between its IV pictures.
class DeclinePrompts : public Prompts
{
public:
    QMessageBox::StandardButton ask(QWidget*, const QString& title, const QString&,
                                    QMessageBox::StandardButtons,
                                    QMessageBox::StandardButton) override
    {
        return title == QLatin1String("Clear Plot?") ? QMessageBox::Yes : QMessageBox::NoButton;
    }
    FileChoice saveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    std::optional<QString> askText(QWidget*, const QString&, const QString&,
                                   const QString&) override
    {
        return std::nullopt;
    }
};

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(kHangMs))
            return false;
        pause(20);
    }
    return true;
}

// The simulated instrument with a diode of saturation current `diodeIs` as its load, or the
// transistor (SMU 1 the drain, SMU 2 the gate). The TCP side keeps port 8888 on `address`, so a
// restart looks to the program like the same instrument.
std::unique_ptr<velmorsim::Simulator> startInstrument(const QHostAddress& address, double diodeIs,
                                                      velmorsim::Load load = velmorsim::Load::Diode)
{
    velmorsim::Options o;
    o.load = load;
    o.listenAddress = address;
    o.tcpPort = 8888;
    o.udpPort = 0;
    o.speed = kSimSpeed;
    o.diodeIs = diodeIs;
    o.seed = quint32(diodeIs * 1e12);
    auto sim = std::make_unique<velmorsim::Simulator>(o);
    QString error;
    if (!sim->start(&error))
        return nullptr;
    return sim;
}

// A loopback address of its own, so a running velmor-sim or a test suite is left alone; the
// same one each time when it is free, so the pictures do not change without reason.
std::unique_ptr<velmorsim::Simulator> startOnFreeAddress(double diodeIs)
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        const int n = attempt == 0 ? 2 : QRandomGenerator::global()->bounded(50, 251);
        if (auto sim = startInstrument(QHostAddress(QStringLiteral("127.0.0.%1").arg(n)), diodeIs))
            return sim;
    }
    return nullptr;
}

bool fail(const char* what)
{
    qCritical("live screenshots: %s", what);
    return false;
}

class LiveSession
{
public:
    bool run(const QString& outDir, const QSize& size);

private:
    bool connectInstrument();
    bool liveReadings();
    bool timeAxis(const QSize& size);
    bool options();
    bool ivFamily();
    bool ivLog();
    bool transistorFamily();
    bool restartInstrument(double diodeIs, velmorsim::Load load = velmorsim::Load::Diode);
    bool clearIV();
    bool sweep(int curves = 1);
    bool save(int tab, const QString& name);

    std::unique_ptr<velmorsim::Simulator> m_sim;
    QHostAddress m_address;
    std::unique_ptr<MainWindow> m_window;
    QString m_outDir;
    QSize m_size;
};

bool LiveSession::run(const QString& outDir, const QSize& size)
{
    m_outDir = outDir;
    m_size = size;
    m_sim = startOnFreeAddress(kFirstDiodeIs);
    if (!m_sim)
        return fail("cannot start the simulated instrument on a loopback address");
    m_address = QHostAddress(m_sim->address());

    // Discovery finds exactly this instrument; no serial port of the machine is touched.
    qputenv("VELMOR_DISCOVERY_ADDRESS", m_sim->address().toUtf8());
    qputenv("VELMOR_DISCOVERY_PORT", QByteArray::number(m_sim->udpPort()));
    qputenv("VELMOR_SERIAL_PORTS", QByteArray());

    for (const auto& stage : MainWindow::preparationStages())
        stage();
    m_window = std::make_unique<MainWindow>(std::make_unique<DeclinePrompts>());
    m_window->resize(size);
    QApplication::processEvents();

    const bool ok = connectInstrument() && liveReadings() && timeAxis(size) && options() &&
                    ivFamily() && ivLog() && transistorFamily();
    // Leave without the unsaved-data question, and with the loop ended before the instrument.
    m_window->setWindowTitle(m_window->title);
    m_window.reset();
    m_sim.reset();
    return ok;
}

bool LiveSession::connectInstrument()
{
    MainUI* ui = m_window->main_ui;
    const int found = ui->connbar->addrbox->findText(m_sim->address());
    if (found < 0)
        return fail("the search did not list the simulated instrument");
    ui->connbar->addrbox->setCurrentIndex(found);
    ui->connbar->connbtn->click();
    if (ui->errorlog->text() != QLatin1String("Connected"))
        return fail("could not connect to the simulated instrument");
    return true;
}

bool LiveSession::liveReadings()
{
    FrontPanelUI* fp = m_window->main_ui->frontpanel;
    // A diode on each SMU: a few hundred microamperes on SMU 1, tens on SMU 2.
    fp->smu1->voltspin->setValue(0.58);
    fp->smu2->voltspin->setValue(0.5);
    fp->smu1->togglebtn->click();
    fp->smu2->togglebtn->click();
    fp->vsense1->togglebtn->click();
    if (!waitFor([&] { return m_sim->settings().vsense[0].enabled; }))
        return fail("the channels were not switched on");
    pause(3000);

    // The user turns SMU 1 up in steps and logs a reading at each: the readings, the plots and
    // the log all show the change.
    for (int k = 0; k < 8; ++k) {
        fp->smu1->voltspin->setValue(0.58 + 0.01 * k);
        pause(2000);
        m_window->recordReading();
    }
    pause(2000);
    return save(0, QStringLiteral("front-panel.png")) &&
           save(1, QStringLiteral("data-plots.png")) && save(2, QStringLiteral("logged-data.png"));
}

bool LiveSession::ivFamily()
{
    IVCurveUI* iv = m_window->main_ui->iv_curve;
    m_window->main_ui->windowTabs->setCurrentIndex(3);
    iv->iv_settings->v_start_spin->setValue(-0.2);
    iv->iv_settings->v_end_spin->setValue(1.0);
    iv->iv_settings->v_inc_spin->setValue(0.02);

    // One sweep per diode: the loads of the simulated instrument are independent of each other,
    // so another second voltage or sample count alone would draw the same curve again. Between
    // sweeps the user puts the next diode in the fixture (the instrument restarts with another
    // saturation current on the same address; each command opens its own connection).
    const double saturation[] = {kFirstDiodeIs, 3e-9, 10e-9, 30e-9};
    const int samples[] = {3, 4, 5, 4};
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && !restartInstrument(saturation[k]))
            return false;
        iv->iv_system->osr_box->setCurrentIndex(samples[k]);
        iv->iv_settings->v_second_spin->setValue(0.1 * k);
        if (!sweep())
            return false;
    }
    return save(3, QStringLiteral("iv-curve.png"));
}

// The live plots on the time axis with the legends' statistics, which need the room of a larger
// window beside the plots. The default picture above keeps the sample axis.
bool LiveSession::timeAxis(const QSize& size)
{
    LivePlotUI* plots = m_window->main_ui->liveplot;
    plots->timeAxisAction->trigger(); // as the plots' context menu does
    m_window->resize(size.expandedTo(QSize(1400, 800)));
    QApplication::processEvents();
    const bool ok = save(1, QStringLiteral("data-plots-time.png"));
    m_window->resize(size);
    plots->sampleAxisAction->trigger();
    QApplication::processEvents();
    return ok;
}

// The dialog of "Options…" on the connection bar, on its own, with ISO time stamps chosen.
bool LiveSession::options()
{
    m_window->main_ui->connbar->optionsbtn->click();
    QApplication::processEvents();
    auto* dialog = m_window->findChild<OptionsDialog*>();
    if (!dialog)
        return fail("\"Options…\" opened no dialog");
    dialog->timestamps->setCurrentIndex(1);
    QApplication::processEvents();
    const QString path = QDir(m_outDir).filePath(QStringLiteral("options.png"));
    const bool ok = dialog->grab().save(path);
    dialog->reject(); // nothing stored
    QApplication::processEvents();
    if (!ok)
        qCritical("live screenshots: cannot write %s", qPrintable(path));
    return ok;
}

// One diode from reverse bias to forward on the "Log |I|" axis: the leakage of a nanoampere
// shows decades below the forward current. The cursor marks a point of the reverse branch.
bool LiveSession::ivLog()
{
    IVCurveUI* iv = m_window->main_ui->iv_curve;
    if (!restartInstrument(kFirstDiodeIs) || !clearIV())
        return false;
    m_window->resize(m_size.expandedTo(kIVSize));
    iv->iv_system->osr_box->setCurrentIndex(7); // quiet enough for the leakage
    IVSettingsBox* s = iv->iv_settings;
    s->v_start_spin->setValue(-1.0);
    s->v_end_spin->setValue(0.8);
    s->spacing_box->setCurrentIndex(s->spacing_box->findText(QStringLiteral("Points")));
    s->points_spin->setValue(91); // every 20 mV, both ends included
    s->v_second_spin->setValue(0.0);
    if (!sweep())
        return false;
    IVGraph* graph = iv->iv_graph;
    graph->log_action->trigger(); // as the plot's context menu does
    m_window->main_ui->windowTabs->setCurrentIndex(3);
    QApplication::processEvents();
    graph->iv_graph->replot(QCustomPlot::rpImmediateRefresh);
    const IVResult& r = m_window->iv_data_list.constLast();
    const int at = int(r.voltage.size() / 4);
    graph->hoverAt(QPointF(graph->iv_graph->xAxis->coordToPixel(r.voltage.at(at)),
                           graph->iv_graph->yAxis->coordToPixel(std::fabs(r.current.at(at)))));
    const bool ok = save(3, QStringLiteral("iv-log.png"));
    graph->hideCursor();
    graph->log_action->trigger();
    return ok;
}

// The transistor in the fixture: drain on SMU 1, gate on SMU 2. One family of output curves,
// the gate stepped by the secondary voltage.
bool LiveSession::transistorFamily()
{
    IVCurveUI* iv = m_window->main_ui->iv_curve;
    if (!restartInstrument(kFirstDiodeIs, velmorsim::Load::Transistor) || !clearIV())
        return false;
    IVSettingsBox* s = iv->iv_settings;
    iv->iv_system->osr_box->setCurrentIndex(2);
    s->v_start_spin->setValue(0.0);
    s->v_end_spin->setValue(2.0);
    s->spacing_box->setCurrentIndex(s->spacing_box->findText(QStringLiteral("Points")));
    s->points_spin->setValue(41);
    s->v_second_spin->setValue(0.0);
    s->v_second_end_spin->setValue(3.0);
    s->v_second_step_spin->setValue(0.5);
    if (!sweep(7))
        return false;
    // The legend's two columns sit in the plot's top left corner, where the steepest curves
    // rise: the user zooms out two wheel notches at the bottom right corner (2 V, 0 A) to make
    // room for it.
    WhitePlot* plot = iv->iv_graph->iv_graph;
    m_window->main_ui->windowTabs->setCurrentIndex(3);
    QApplication::processEvents();
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const QPointF corner(plot->xAxis->coordToPixel(2.0), plot->yAxis->coordToPixel(0.0));
    QWheelEvent wheel(corner, QPointF(plot->mapToGlobal(corner.toPoint())), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    return save(3, QStringLiteral("iv-family.png"));
}

// Between sweeps the user puts another device in the fixture: the instrument restarts on the
// same address (each command opens its own connection).
bool LiveSession::restartInstrument(double diodeIs, velmorsim::Load load)
{
    m_sim.reset();
    m_sim = startInstrument(m_address, diodeIs, load);
    return m_sim || fail("cannot restart the simulated instrument");
}

// "Clear" beside the IV plot, its question answered Yes.
bool LiveSession::clearIV()
{
    m_window->main_ui->iv_curve->iv_save->clear_btn->click();
    QApplication::processEvents();
    return m_window->iv_data_list.isEmpty() || fail("the IV plot was not cleared");
}

bool LiveSession::sweep(int curves)
{
    MainUI* ui = m_window->main_ui;
    const int before = m_window->iv_data_list.size();
    ui->iv_curve->iv_controls->start_btn->click(); // as the Measure button does
    if (!waitFor([&] { return ui->connbar->isEnabled(); }))
        return fail("the IV sweep did not finish");
    if (m_window->iv_data_list.size() != before + curves) {
        qCritical("live screenshots: the IV sweep failed: %s", qPrintable(ui->errorlog->text()));
        return false;
    }
    return true;
}

bool LiveSession::save(int tab, const QString& name)
{
    const QString path = QDir(m_outDir).filePath(name);
    if (!grabTab(*m_window, m_window->main_ui->windowTabs, tab, path)) {
        qCritical("live screenshots: cannot write %s", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

bool grabTab(QWidget& window, QTabWidget* tabs, int index, const QString& path)
{
    tabs->setCurrentIndex(index);
    QApplication::processEvents();
    for (WhitePlot* plot : window.findChildren<WhitePlot*>())
        if (plot->isVisible())
            plot->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
    return window.grab().save(path);
}

int runLiveShots(const QString& outDir, const QSize& size)
{
    // A settings store of this run alone: the user's window placement and IV choices stay as
    // they are, and stored ones do not change the pictures.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velmor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Front Panel"));

    QDir().mkpath(outDir);
    LiveSession session;
    return session.run(outDir, size) ? 0 : 1;
}

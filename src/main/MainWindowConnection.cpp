// MainWindow's connection: the loop's plumbing, connect, disconnect, reset and link failures.
#include "main/ComplianceIndicator.h"
#include "main/IVSession.h"
#include "main/MainWindow.h"

#include "main/MainWindowLog.h"

#include "VelmorDeviceFinder/VelmorDeviceFinder.h"
#include "gui/IVCurveView.h"
#include "gui/MainUI.h"
#include "gui/RefreshCoalescer.h"
#include "gui/VelmorWidgets.h"
#include "quorvian/Device.h"
#include "quorvian/Errors.h"
#include "submodules/IVCurveModel.h"
#include "submodules/IVSettingsStore.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"
#include "util/LinkOptions.h"
#include "util/NumberText.h"
#include "util/PaceOption.h"

#include <QScopedValueRollback>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <exception>
#include <utility>

namespace
{

constexpr int kReconnectDelayMs = 3000;

} // namespace

// ---------------------------------------------------------------------------------------------
// Connection

bool MainWindow::loopRunning() const
{
    return measure && measure->on;
}

void MainWindow::makeLoop()
{
    // Only an ended loop is dropped: the pool has drained before a new one takes its place.
    threadpool.waitForDone();
    measure = std::make_unique<UpdateDisplays>(q410conn.get());
    measure->setPool(&threadpool);
    measure->setSave(main_ui->system->savecheck->isChecked());
    measure->setReconnect(util::reconnectBound());
    m_linkGone.clear();
    measure->setRate(util::paceOption());
    if (!q410conn)
        return;
    UpdateSignals* sig = measure->signals_.get();
    connect(sig, &UpdateSignals::ended, this, &MainWindow::loopEnded);
    connect(sig, &UpdateSignals::reconnecting, this, &MainWindow::linkReconnecting);
    connect(sig, &UpdateSignals::reconnected, this, &MainWindow::linkReconnected);
    connect(sig, &UpdateSignals::reconnectfailed, this, &MainWindow::linkGone);
    connect(sig, &UpdateSignals::commerror, this, &MainWindow::communicationError);
    // Passes can come faster than a screen shows them: only the drawing is thinned out, every
    // reading still reaches the buffers and every row is still streamed. Direct: the loop leaves
    // its readings and plot buffers with the coalescer on its own thread, instead of waking the
    // GUI thread five times a pass (four channels) for data that is mostly replaced unseen.
    connect(sig, &UpdateSignals::plotsignal, m_refresh, &RefreshCoalescer::setPlotBuffers,
            Qt::DirectConnection);
    connect(sig, &UpdateSignals::update, m_refresh, &RefreshCoalescer::setReading,
            Qt::DirectConnection);
    connect(sig, &UpdateSignals::savesignal, this, &MainWindow::dataStream);
    connect(sig, &UpdateSignals::error, this, &MainWindow::complianceReached);
}

void MainWindow::startLoop()
{
    measure->start();
}

void MainWindow::perform(std::function<void(Q410&)> op, When when)
{
    Q410* model = q410conn.get();
    if (!model || closing())
        return;
    auto bound = [model, op = std::move(op)] { op(*model); };
    // Refused while the connection ends.
    if (when == When::OnLoop) {
        measure->performOnLoop(std::move(bound));
        return;
    }
    try {
        measure->perform(std::move(bound));
    } catch (const std::exception& e) {
        // Run here while idle: a broken link like any other, not a crash.
        qCWarning(lcApp).noquote() << e.what();
        linkFailed(QString::fromUtf8(e.what()));
    }
}

void MainWindow::updateAddresses()
{
    const VelmorDeviceFinder::DeviceMap found = VelmorDeviceFinder::findSMUs();
    main_ui->connbar->updateAddress(AddressList(found.begin(), found.end()));
}

void MainWindow::systemConn()
{
    errorMessage(tr("Connecting to the System..."));
    main_ui->connbar->reset();
    main_ui->repaint(); // the reads below block the GUI thread
    keepIVSelections();

    const QString address = main_ui->connbar->addrbox->currentText();
    makeModel(address);
    InstrumentState state;
    try {
        state = readInstrument();
    } catch (const std::exception& e) {
        // Any failure here (a broken link, a reply that is not a number or not a version) leaves
        // the interface usable again instead of stuck in the connecting state.
        qCWarning(lcApp).noquote() << "connection to" << address << "failed:" << e.what();
        main_ui->connbar->turnOff();
        errorMessage(tr("Could not connect, please check the connection"));
        dropModel();
        updateAddresses();
        return;
    }
    if (!q410conn->newFirmware())
        main_ui->setOldVersionRanges();
    else
        main_ui->setNewVersionRanges();
    makeLoop();
    showConnected(state);
    rememberInstrument(state);

    const StatusSnapshot& st = state.snapshot.status;
    if (st.smu1 || st.smu2 || st.vsense1 || st.vsense2)
        startLoop();
    errorMessage(tr("Connected"));
}

void MainWindow::keepIVSelections()
{
    // The IV lists are refilled on connecting; keep what the user had chosen (or, the first
    // time, what the store holds) to select it again.
    if (!m_ivListsFilled)
        return;
    m_ivSource = main_ui->iv_curve->iv_system->smu_box->currentIndex();
    m_ivRange = main_ui->iv_curve->iv_system->range_box->currentIndex();
}

void MainWindow::makeModel(const QString& address)
{
    q410conn = std::make_unique<Q410>();
    q410conn->setAddress(address);
    m_address = q410conn->address;
    m_port = q410conn->port;
    // The model's `disconnected` is not needed here: the loop's `ended` reports every close.
    connect(&q410conn->smu1, &SMU::rangechanged, this, &MainWindow::rangeReported);
    connect(&q410conn->smu2, &SMU::rangechanged, this, &MainWindow::rangeReported);
    connect(q410conn.get(), &Q410::deviceoff, this, [this](const QString& c) { resetDisplay(c); });
}

MainWindow::InstrumentState MainWindow::readInstrument()
{
    InstrumentState state;
    state.snapshot = q410conn->startUp();
    const double p = state.snapshot.system.precision;
    if (!std::isfinite(p) || p < 1 || p > 20)
        throw quorvian::ValueError("precision out of range: " + util::numberText(p).toStdString());
    precision = int(p);
    state.version = q410conn->versionText();
    state.mac = q410conn->readIdentity().mac;
    return state;
}

void MainWindow::showConnected(const InstrumentState& state)
{
    // Filling the views moves no output: a box that clamps or rounds the instrument's value
    // (10.4 V shown as 10.000, 1.23456 V as 1.235) shows it, and only a user's edit sends.
    const QScopedValueRollback<bool> filling(m_settingViews, true);
    main_ui->versions->updateVersion(state.version);
    main_ui->versions->updateMAC(state.mac);
    main_ui->connbar->turnOn();
    main_ui->system->turnOn(state.snapshot.system);
    main_ui->liveplot->setPrecision(precision);
    const StartUpSnapshot& s = state.snapshot;
    main_ui->turnOn(s.smu1, s.smu2, s.vsense1, s.vsense2, q410conn->boardtype);
    applyIVSelections();
}

void MainWindow::applyIVSelections()
{
    auto* box = main_ui->iv_curve->iv_system;
    if (!m_ivListsFilled) {
        // First connection: the stored choices, read as the IV tab reads them at start-up.
        QSettings s;
        const IVSystemSettings stored = loadIVSettings(s).SYSTEM;
        m_ivSource = stored.v_source;
        m_ivRange = stored.i_range;
        m_ivListsFilled = true;
    }
    if (m_ivSource >= 0 && m_ivSource < box->smu_box->count())
        box->smu_box->setCurrentIndex(m_ivSource);
    if (m_ivRange >= 0 && m_ivRange < box->range_box->count())
        box->range_box->setCurrentIndex(m_ivRange);
}

void MainWindow::closeConn(const QString& option)
{
    endConnection(option);
}

void MainWindow::disableCommands()
{
    main_ui->connbar->reset();
    main_ui->system->setEnabled(false);
    main_ui->frontpanel->setEnabled(false);
    main_ui->iv_curve->iv_controls->enableUI(false);
}

void MainWindow::endConnection(const QString& option, bool exit)
{
    if (m_ending) {
        m_ending->exit = m_ending->exit || exit;
        return;
    }
    disableCommands();
    if (!q410conn) {
        // Nothing to switch off; the interface goes off as after any close.
        systemDis();
        if (exit) {
            m_exitReady = true;
            close();
        }
        return;
    }
    m_ending = Ending{option, exit, false};
    errorMessage(option == QLatin1String("reset") ? tr("Resetting system...")
                                                  : tr("Closing connection..."));
    if (m_sweeping) {
        // The sweep switches its own SMUs off as it stops; the close follows its end.
        m_ending->afterSweep = true;
        m_ivSession->stopAsked();
        iv_model->setStop();
        return;
    }
    // Measure pressed: the loop is switching the live channels off; loopEnded closes after it.
    if (m_sweepDue)
        return;
    proceedClose();
}

void MainWindow::proceedClose()
{
    m_ending->afterSweep = false;
    if (!measure->beginClose(m_ending->option))
        startLoop(); // idle: a run of its own switches off, so the window never waits on it
}

void MainWindow::loopEnded(const LoopEnd& end)
{
    if (end.option == QLatin1String("sweep") && !end.failed() && end.switchedOff()) {
        const std::optional<IVSettings> due = std::exchange(m_sweepDue, std::nullopt);
        if (m_ending) // the window is closing or a signal came: no sweep, the close goes on
            proceedClose();
        else if (due)
            beginSweep(*due);
        return;
    }
    m_sweepDue.reset();
    const Ending ending = m_ending.value_or(Ending{end.option});
    m_ending.reset();
    // Measure disabled the whole window; what follows sets each part as a closed connection
    // has it (the logged data stays usable).
    main_ui->enableUI(true);
    if (end.failed()) {
        // Said as it happened: the link failed, and the outputs went off or may still be on.
        qCWarning(lcApp).noquote() << "link failed:" << end.failure;
        // Taken first: dropping the model makes the next loop, which forgets it.
        const QString failure = std::exchange(m_linkGone, QString());
        resetDisplay(channels::kAll);
        systemDis();
        errorMessage((failure.isEmpty() ? tr("Error communicating with the SMU.") : failure) +
                     (end.switchedOff() ? tr(" Every output was switched off.")
                                        : tr(" The outputs could not be switched off.")));
        updateAddresses();
    } else if (!end.switchedOff()) {
        qCWarning(lcApp).noquote() << "close failed:" << end.switchOffError;
        systemDis();
        errorMessage(tr("Could not communicate with the system"));
        updateAddresses();
    } else if (end.option == QLatin1String("reset")) {
        systemReset();
    } else {
        systemDis();
        if (!ending.exit)
            errorMessage(tr("Disconnected"));
    }
    if (ending.exit) {
        m_exitReady = true;
        close();
    }
}

void MainWindow::dropModel()
{
    // The loop holds the model; it has ended before the model goes (its run reports last, so
    // this wait is short), and the placeholder that replaces it holds none.
    threadpool.waitForDone();
    q410conn.reset();
    makeLoop();
}

void MainWindow::systemDis()
{
    if (!q410conn) {
        errorMessage(tr("Could not safetly disconnect"));
        updateAddresses();
    } else {
        dropModel();
    }
    m_compliance->clearAll();
    main_ui->turnOff();
}

void MainWindow::systemReset()
{
    errorMessage(tr("Resetting system..."));
    try {
        quorvian::Device dev(m_address, m_port);
        dev.command(QStringLiteral("reset"), false);
    } catch (const quorvian::LinkError& e) {
        qCWarning(lcApp).noquote() << "reset failed:" << e.what();
        systemDis();
        errorMessage(tr("Could not reset the system"));
        updateAddresses();
        main_ui->connbar->turnOff();
        return;
    }
    systemDis();
    main_ui->connbar->reset();
    QTimer::singleShot(kReconnectDelayMs, this, [this] { systemConn(); });
}

void MainWindow::communicationError()
{
    // The loop is making its switch-off attempt (on a silent instrument, up to the reply
    // bound): nothing may be sent meanwhile, and the user learns at once.
    if (!m_ending)
        m_ending = Ending{QStringLiteral("disconnect"), false, false};
    disableCommands();
    errorMessage(m_linkGone.isEmpty() ? tr("Error communicating with the SMU.") : m_linkGone);
}

void MainWindow::linkReconnecting(const QString& message)
{
    errorMessage(message);
}

void MainWindow::linkReconnected(const LinkGap& gap)
{
    errorMessage(
        tr("Reconnected at %1; polling goes on").arg(gap.to.toString(QStringLiteral("HH:mm:ss"))));
    if (main_ui->system->savecheck->isChecked() && !m_liveStream.stopped())
        streamGap(main_ui->system->saveline->text(), gap);
}

void MainWindow::linkGone(const QString& message)
{
    m_linkGone = message;
}

void MainWindow::linkFailed(const QString& failure)
{
    communicationError();
    // The GUI thread's own exchange failed while the loop was idle: the loop's run makes the
    // one switch-off attempt and reports, as after a failed pass.
    if (!measure->beginClose(m_ending->option, failure))
        startLoop();
}

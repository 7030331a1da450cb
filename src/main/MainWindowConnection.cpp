// MainWindow's connection: the loop's plumbing, connect, disconnect, reset and link failures.
#include "MainWindow.h"

#include "MainWindowLog.h"

#include "Device.h"
#include "Errors.h"
#include "IVCurveView.h"
#include "IVSettingsStore.h"
#include "MainUI.h"
#include "NumberText.h"
#include "Q410Thread.h"
#include "Q410sys.h"
#include "RefreshCoalescer.h"
#include "VelmorDeviceFinder.h"
#include "VelmorWidgets.h"

#include <QScopedValueRollback>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <exception>

namespace
{

constexpr int kReconnectDelayMs = 3000;

// The number a reply holds as text ("version", "eth0 mac").
QString replyText(const quorvian::Reply& reply)
{
    if (const auto* s = std::get_if<QString>(&reply))
        return *s;
    if (const auto* l = std::get_if<QStringList>(&reply))
        return l->join(QLatin1Char(','));
    if (const auto* d = std::get_if<double>(&reply))
        return util::numberText(*d);
    return QString();
}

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
    measure->setSave(main_ui->system->savecheck->isChecked());
    if (!q410conn)
        return;
    UpdateSignals* sig = measure->signals_.get();
    connect(sig, &UpdateSignals::finished, this, [this] { finishClose(m_pendingClose); });
    connect(sig, &UpdateSignals::restart, this, [this] { finishClose(m_pendingClose); });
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
    measure->setOn();
    threadpool.start(measure.get());
}

bool MainWindow::handOver(std::function<void(Q410&)> op)
{
    Q410* model = q410conn.get();
    if (!model)
        return false;
    return measure->setPause([model, op = std::move(op)] { op(*model); });
}

void MainWindow::runOrHandOver(std::function<void(Q410&)> op)
{
    if (loopRunning()) {
        if (!handOver(std::move(op))) // the loop ended meanwhile: start it to run the operation
            startLoop();
    } else if (q410conn)
        op(*q410conn);
}

void MainWindow::updateAddresses()
{
    const VelmorDeviceFinder::DeviceMap found = VelmorDeviceFinder::findSMUs();
    main_ui->connbar->updateAddress(AddressList(found.begin(), found.end()));
}

void MainWindow::systemConn()
{
    errorMessage(QStringLiteral("Connecting to the System..."));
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
        errorMessage(QStringLiteral("Could not connect, please check the connection"));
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
    errorMessage(QStringLiteral("Connected"));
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
    connect(q410conn.get(), &Q410::disconnected, this, &MainWindow::threadStop);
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
    {
        quorvian::Device dev(m_address, m_port);
        state.version = replyText(dev.sel(QStringLiteral("version"))());
    }
    {
        quorvian::Device dev(m_address, m_port);
        state.mac = replyText(dev.sel(QStringLiteral("eth0")).sel(QStringLiteral("mac"))());
    }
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
    main_ui->connbar->reset();
    errorMessage(option == QLatin1String("reset") ? QStringLiteral("Resetting system...")
                                                  : QStringLiteral("Closing connection..."));
    m_pendingClose = option;
    if (loopRunning()) {
        // Marked as the close, so a pass that fails before it runs still switches off; a loop
        // that ended meanwhile is started to run it.
        if (!measure->setPauseClose(option))
            startLoop();
        return;
    }
    if (!q410conn) {
        finishClose(option);
        return;
    }
    try {
        q410conn->close(option);
    } catch (const quorvian::LinkError& e) {
        qCWarning(lcApp).noquote() << "close failed:" << e.what();
        m_pendingClose.clear();
        errorMessage(QStringLiteral("Could not communicate with the system"));
        systemDis();
        updateAddresses();
    }
}

void MainWindow::threadStop(const QString& option)
{
    // The loop may be ending by itself (the close switched every channel off) while we ask it to
    // stop. requestStop/requestReset decide under the loop's own guard whether a run will still
    // report; if none will, the close is finished here. finishClose acts once per close.
    if (measure) {
        const bool loopReports =
            option == QLatin1String("reset") ? measure->requestReset() : measure->requestStop();
        if (loopReports)
            return;
    }
    finishClose(option);
}

void MainWindow::finishClose(const QString& option)
{
    if (m_pendingClose.isEmpty() || option != m_pendingClose)
        return;
    m_pendingClose.clear();
    if (option == QLatin1String("reset"))
        systemReset();
    else
        systemDis();
}

void MainWindow::dropModel()
{
    // The loop holds the model; it has ended before the model goes, and the placeholder that
    // replaces it holds none.
    threadpool.waitForDone();
    q410conn.reset();
    makeLoop();
}

void MainWindow::systemDis()
{
    if (!q410conn) {
        errorMessage(QStringLiteral("Could not safetly disconnect"));
        updateAddresses();
    } else {
        dropModel();
    }
    for (const QString& smu : channels::kSmus)
        clearCompliance(smu);
    m_complianceSeen.clear();
    main_ui->turnOff();
}

void MainWindow::systemReset()
{
    errorMessage(QStringLiteral("Resetting system..."));
    try {
        quorvian::Device dev(m_address, m_port);
        dev.command(QStringLiteral("reset"), false);
    } catch (const quorvian::LinkError& e) {
        qCWarning(lcApp).noquote() << "reset failed:" << e.what();
        systemDis();
        errorMessage(QStringLiteral("Could not reset the system"));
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
    m_pendingClose.clear();
    errorMessage(QStringLiteral("Error communicating with the SMU."));
    resetDisplay(channels::kAll);
    main_ui->turnOff();
    if (q410conn)
        dropModel();
    for (const QString& smu : channels::kSmus)
        clearCompliance(smu);
    m_complianceSeen.clear();
    updateAddresses();
}

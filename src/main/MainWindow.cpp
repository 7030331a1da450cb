#include "MainWindow.h"

#include "CrashHook.h"
#include "DataLogger.h"
#include "Device.h"
#include "Errors.h"
#include "FrontPanel.h"
#include "IVCurveModel.h"
#include "IVCurveView.h"
#include "IVSettingsStore.h"
#include "LivePlot.h"
#include "LiveRowCells.h"
#include "MainUI.h"
#include "NumberText.h"
#include "PlotTheme.h"
#include "Q410Thread.h"
#include "Q410sys.h"
#include "RefreshCoalescer.h"
#include "SIFormat.h"
#include "SaveLoadData.h"
#include "VelmorDeviceFinder.h"
#include "VelmorWidgets.h"
#include "Version.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QScreen>
#include <QSettings>

#include <cmath>
#include <exception>

namespace
{

const QString kFileTypes =
    QStringLiteral("CSV (Comma delimited) (*.csv);;Text (Tab delimited) (*.txt)");
const QString kPermissionDenied =
    QStringLiteral("Error, unable to save data: permission was denied");
constexpr int kReconnectDelayMs = 3000;

Q_LOGGING_CATEGORY(lcApp, "velmor.app")

QString complianceMessage(const QString& smu)
{
    return (smu == channels::kSmu1 ? QStringLiteral("SMU 1") : QStringLiteral("SMU 2")) +
           QStringLiteral(" in compliance");
}

// A readout's reading as Log Data logs it: the shown digits with the exponent of the shown
// prefix, so the logged number is the reading as shown at any prefix. A readout without a
// reading belongs to a channel that is off (switched off, disconnected, never on): 0, as the
// live stream writes it.
QString loggedText(const std::optional<InputDisplay::Reading>& shown)
{
    if (!shown)
        return QStringLiteral("0");
    QString text = util::numberText(shown->digits);
    if (shown->exponent != 0)
        text += QLatin1Char('e') + QString::number(shown->exponent);
    return text;
}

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
// Construction

MainWindow::MainWindow(std::unique_ptr<Prompts> prompts, QWidget* parent)
    : QMainWindow(parent),
      m_prompts(prompts ? std::move(prompts) : std::make_unique<DialogPrompts>())
{
    registerRecordTypes();
    initUI();
}

MainWindow::~MainWindow()
{
    // The loop holds the model and the buffers: it must have ended before they go. A close that
    // was handed over still runs (it switches everything off, and the loop then ends by itself).
    if (measure && measure->on && m_pendingClose.isEmpty())
        measure->setStop();
    threadpool.waitForDone();
}

std::vector<std::function<void()>> MainWindow::preparationStages()
{
    // Each stage makes one layer ready; the splash counts them.
    return {
        [] { QLocale::setDefault(QLocale::c()); },                 // general utilities
        [] { registerRecordTypes(); },                             // shared record types
        [] { (void)util::numberText(1.0); },                       // number text
        [] { QIcon::setThemeName(QIcon::themeName()); },           // the toolkit
        [] { (void)QGuiApplication::primaryScreen(); },            // screens
        [] { applyPlotTheme(); },                                  // plotting facility
        [] { (void)siFormat(1.0, 10, QStringLiteral("V")); },      // SI formatter
        [] { (void)quorvian::renderCommand({}); },                 // serial-port facility
        [] { (void)quorvian::decodeAuto(QStringLiteral("0")); },   // command library
        [] { (void)VelmorDeviceFinder::broadcastAddress(); },      // discovery
        [] { (void)QPixmap(QStringLiteral(":/velmor-logo")); },    // interface modules
        [] { (void)parseVersion(QStringLiteral("2.4.0")); },       // instrument model
        [] { QThreadPool::globalInstance(); },                     // acquisition loop
        [] { (void)qMetaTypeId<IVResult>(); },                     // IV engine
        [] { (void)util::delimiterFor(QStringLiteral("a.csv")); }, // data files
    };
}

void MainWindow::initUI()
{
    main_ui = new MainUI(this);
    setCentralWidget(main_ui);

    title = QStringLiteral("Velmor Front Panel v") + QLatin1String(velmor::kVersion);
    setWindowTitle(title);
    setWindowIcon(QIcon(QStringLiteral(":/velmor-icon")));
    setMinimumSize(1075, 750);

    precision = 6;
    clip = QApplication::clipboard();
    table = main_ui->datalog->table;
    defaultpath = QDir::homePath();
    messageReset.setInterval(10000);
    m_refresh = new RefreshCoalescer(this);
    connect(m_refresh, &RefreshCoalescer::plotsReady, main_ui->liveplot, &LivePlotUI::updatePlot);
    connect(m_refresh, &RefreshCoalescer::readingReady, this, &MainWindow::displayResults);
    makeLoop();
    iv_model = new IVMeasurement(this);
    iv_data_list.clear();

    // The live data file is chosen through the same seam as every other file.
    main_ui->system->chooseFile = [this](const QString& caption, const QString& path,
                                         const QString& filter) {
        return m_prompts->saveFileName(this, caption, path, filter).path;
    };
    // The IV view's clear question goes through the same seam as every other question.
    main_ui->iv_curve->ask = [this](const QString& t, const QString& text) {
        return m_prompts->ask(this, t, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };

    updateAddresses();
    connectSignals();
    readIVConfig();
    readWindowConfig();
}

void MainWindow::connectSignals()
{
    connect(&messageReset, &QTimer::timeout, this, &MainWindow::messageTimeout);

    auto* bar = main_ui->connbar;
    connect(bar->addrrefresh, &QPushButton::clicked, this, [this] { updateAddresses(); });
    connect(bar->connbtn, &QPushButton::clicked, this, [this] { systemConn(); });
    connect(bar->resetbtn, &QPushButton::clicked, this,
            [this] { closeConn(QStringLiteral("reset")); });
    connect(bar->disbtn, &QPushButton::clicked, this,
            [this] { closeConn(QStringLiteral("disconnect")); });

    auto* sys = main_ui->system;
    connect(sys->fanbtn, &QPushButton::clicked, this, &MainWindow::fanClicked);
    connect(sys->darkbtn, &QPushButton::clicked, this, &MainWindow::SMULightsClicked);
    connect(sys->shutterbtn, &QPushButton::clicked, this, &MainWindow::shutterClicked);
    connect(sys->logbtn, &QPushButton::clicked, this, [this] { recordReading(); });

    auto* fp = main_ui->frontpanel;
    for (const QString& c : channels::kSmus) {
        SMUDisplay* d = fp->smu(c);
        connect(d->voltspin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, c] { settingChanged(c, QStringLiteral("voltage")); });
        connect(d->rangebox, qOverload<int>(&QComboBox::activated), this,
                [this, c] { settingChanged(c, QStringLiteral("irange")); });
        connect(d->osrbox, qOverload<int>(&QComboBox::activated), this,
                [this, c] { settingChanged(c, QStringLiteral("osr")); });
        connect(d->voltlimitspin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, c] { settingChanged(c, QStringLiteral("vlimit")); });
        connect(d->currentlimitspin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, c] { settingChanged(c, QStringLiteral("ilimit")); });
        connect(d->togglebtn, &QPushButton::clicked, this, [this, c] { setSMU(c); });
    }
    for (const QString& c : channels::kVsenses) {
        VsenseDisplay* d = fp->vsense(c);
        connect(d->osrbox, qOverload<int>(&QComboBox::activated), this,
                [this, c] { settingChanged(c, QStringLiteral("osr")); });
        connect(d->togglebtn, &QPushButton::clicked, this, [this, c] { setVsense(c); });
    }

    auto* log = main_ui->datalog;
    connect(log->clear, &QPushButton::clicked, this, [this] { clearTableData(); });
    connect(log->save, &QPushButton::clicked, this, [this] { saveTableData(); });
    connect(log->table->copyAction, &QAction::triggered, this, [this] { copyTableData(); });
    connect(log->table->deleteAction, &QAction::triggered, this, [this] { deleteTableRow(); });
    connect(main_ui->liveplot, &LivePlotUI::savedata, this, &MainWindow::savePlotData);
    connect(main_ui->liveplot, &LivePlotUI::errorsig, this,
            [this](const QString& m) { errorMessage(m); });
    // The loop changes at each connection; these two reach whichever loop is current.
    connect(main_ui->liveplot->clearbtn, &QPushButton::clicked, this, [this] {
        if (measure)
            measure->resetPlotData();
    });
    connect(sys->savecheck, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            m_streamStopped = false;
        if (measure)
            measure->setSave(on);
    });

    auto* iv = main_ui->iv_curve;
    connect(iv, &IVCurveUI::start_signal, this, &MainWindow::startIVMeasure);
    connect(iv, &IVCurveUI::stop_signal, this, &MainWindow::stopIVMeasure);
    connect(iv, &IVCurveUI::data_save_signal, this, &MainWindow::saveIVData);
    connect(iv, &IVCurveUI::clear_signal, this, &MainWindow::clearIVPlot);
    connect(iv_model, &IVMeasurement::error_signal, this, &MainWindow::ivError);
    connect(iv_model, &IVMeasurement::finished_signal, this, &MainWindow::IVFinished);
    connect(iv_model, &IVMeasurement::result_signal, this, &MainWindow::storeIVResult);
    connect(iv_model, &IVMeasurement::data_signal, this, &MainWindow::updateIVPlot);
}

// ---------------------------------------------------------------------------------------------
// Window frame

QPoint MainWindow::centreWindow() const
{
    const QSize hint = sizeHint();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect();
    return QPoint(int(avail.width() / 2.0 - hint.width() / 2.0),
                  int(avail.height() / 2.0 - hint.height() / 2.0));
}

void MainWindow::writeWindowConfig()
{
    QSettings s;
    s.beginGroup(QStringLiteral("MainWindow"));
    s.setValue(QStringLiteral("maximised"), isMaximized());
    s.setValue(QStringLiteral("pos"), pos());
    s.setValue(QStringLiteral("geometry"), geometry());
    s.endGroup();
}

namespace
{
// A damaged store can make QSettings throw while it decodes a value (a serialized variant with a
// garbage size ends in std::bad_alloc); such a value counts as missing.
QVariant storedValue(const QSettings& s, const QString& key, const QVariant& fallback = {})
{
    try {
        return s.value(key, fallback);
    } catch (const std::exception&) {
        return fallback;
    }
}
} // namespace

void MainWindow::readWindowConfig()
{
    QSettings s;
    s.beginGroup(QStringLiteral("MainWindow"));
    if (storedValue(s, QStringLiteral("maximised"), false).toBool()) {
        s.endGroup();
        showMaximized();
        return;
    }
    move(storedValue(s, QStringLiteral("pos"), centreWindow()).toPoint());
    // Without a stored geometry the current one stays; setting it again would place the client
    // area where the frame was asked to go, off by the frame's margins.
    const QRect geometry = storedValue(s, QStringLiteral("geometry")).toRect();
    if (geometry.isValid())
        setGeometry(geometry);
    s.endGroup();
    showNormal();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A link error while closing the instrument is ignored: the window closes anyway.
    auto closeIgnoringLinkErrors = [this](bool waitForLoop) {
        try {
            closeConn(QStringLiteral("disconnect"));
        } catch (const quorvian::LinkError&) {
        }
        if (waitForLoop)
            threadpool.waitForDone();
    };

    // Unsaved logged readings, then IV curves never exported: each is asked about in turn; a
    // Cancel, or a save that fails or is cancelled, keeps the window open.
    const bool unsavedTable = windowTitle().startsWith(QLatin1Char('*'));
    const bool unsavedIV = m_ivUnexported;
    if (unsavedTable || unsavedIV) {
        bool saved = false;
        auto askToSave = [this, &saved](const QString& title, const QString& text,
                                        const std::function<bool()>& save) {
            const auto answer = m_prompts->ask(
                this, title, text, QMessageBox::Discard | QMessageBox::Save | QMessageBox::Cancel,
                QMessageBox::Cancel);
            if (answer == QMessageBox::Discard)
                return true;
            if (answer != QMessageBox::Save || !save())
                return false;
            saved = true;
            return true;
        };
        if (unsavedTable &&
            !askToSave(QStringLiteral("Save and Exit?"),
                       QStringLiteral("There is unsaved data, do you want to save before exiting?"),
                       [this] { return saveTableData(); })) {
            event->ignore();
            return;
        }
        if (unsavedIV && !askToSave(QStringLiteral("Save IV Data and Exit?"),
                                    QStringLiteral("There are IV curves that have not been "
                                                   "exported, do you want to save them before "
                                                   "exiting?"),
                                    [this] { return saveIVData(); })) {
            event->ignore();
            return;
        }
        if (!saved) {
            if (loopRunning())
                closeIgnoringLinkErrors(false);
            writeWindowConfig();
            event->accept();
        } else {
            if (q410conn) {
                if (loopRunning())
                    m_pendingClose = QStringLiteral("disconnect"); // let the loop run it
                try {
                    runOrHandOver([](Q410& m) { m.close(QStringLiteral("disconnect")); });
                } catch (const quorvian::LinkError&) {
                }
            }
            writeWindowConfig();
            event->accept();
        }
        return;
    }
    if (loopRunning()) {
        if (!confirm(QStringLiteral("Exit?"),
                     QStringLiteral("Measurement is still running, are you sure you want to "
                                    "exit?"))) {
            event->ignore();
            return;
        }
        closeIgnoringLinkErrors(true);
        writeWindowConfig();
        event->accept();
        return;
    }
    writeWindowConfig();
    event->accept();
}

void MainWindow::shutDown()
{
    iv_model->setStop();
    iv_model->threadpool.waitForDone();
    try {
        if (loopRunning()) {
            closeConn(QStringLiteral("disconnect"));
            threadpool.waitForDone();
        } else if (q410conn) {
            // No channel is on, but the shutter may be open.
            q410conn->close(QStringLiteral("disconnect"));
        }
    } catch (const quorvian::LinkError& e) {
        qCWarning(lcApp).noquote() << "switch-off before exit failed:" << e.what();
    }
    writeWindowConfig();
}

// ---------------------------------------------------------------------------------------------
// Message line

void MainWindow::errorMessage(const QString& message)
{
    main_ui->errorlog->setText(message);
    messageReset.stop();
    if (!message.isEmpty())
        messageReset.start();
}

void MainWindow::messageTimeout()
{
    main_ui->errorlog->clear();
    messageReset.stop();
}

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
    // reading still reaches the buffers and every row is still streamed.
    connect(sig, &UpdateSignals::plotsignal, m_refresh, &RefreshCoalescer::setPlotBuffers);
    connect(sig, &UpdateSignals::update, m_refresh, &RefreshCoalescer::setReading);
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

    // The IV lists are refilled below; keep what the user had chosen (or, the first time, what
    // the store holds) to select it again.
    if (m_ivListsFilled) {
        m_ivSource = main_ui->iv_curve->iv_system->smu_box->currentIndex();
        m_ivRange = main_ui->iv_curve->iv_system->range_box->currentIndex();
    }

    const QString address = main_ui->connbar->addrbox->currentText();
    q410conn = std::make_unique<Q410>();
    q410conn->setAddress(address);
    m_address = q410conn->address;
    m_port = q410conn->port;
    connect(q410conn.get(), &Q410::disconnected, this, &MainWindow::threadStop);
    connect(&q410conn->smu1, &SMU::rangechanged, this, &MainWindow::ilimitRange);
    connect(&q410conn->smu2, &SMU::rangechanged, this, &MainWindow::ilimitRange);
    connect(q410conn.get(), &Q410::deviceoff, this, [this](const QString& c) { resetDisplay(c); });

    StartUpSnapshot snapshot;
    QString version;
    QString mac;
    try {
        snapshot = q410conn->startUp();
        const double p = snapshot.system.precision;
        if (!std::isfinite(p) || p < 1 || p > 20)
            throw quorvian::ValueError("precision out of range: " +
                                       util::numberText(p).toStdString());
        precision = int(p);
        {
            quorvian::Device dev(m_address, m_port);
            version = replyText(dev.sel(QStringLiteral("version"))());
        }
        {
            quorvian::Device dev(m_address, m_port);
            mac = replyText(dev.sel(QStringLiteral("eth0")).sel(QStringLiteral("mac"))());
        }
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

    main_ui->versions->updateVersion(version);
    main_ui->versions->updateMAC(mac);
    main_ui->connbar->turnOn();
    main_ui->system->turnOn(snapshot.system);
    main_ui->turnOn(snapshot.smu1, snapshot.smu2, snapshot.vsense1, snapshot.vsense2,
                    q410conn->boardtype);
    applyIVSelections();

    const StatusSnapshot& st = snapshot.status;
    if (st.smu1 || st.smu2 || st.vsense1 || st.vsense2)
        startLoop();
    errorMessage(QStringLiteral("Connected"));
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

// ---------------------------------------------------------------------------------------------
// Channels and settings

double MainWindow::limitInAmperes(const QString& channel) const
{
    const SMUDisplay* d = main_ui->frontpanel->smu(channel);
    const int range = d->rangebox->currentIndex() + 1;
    return d->currentlimitspin->value() * currentLimitUnitFactor(range);
}

void MainWindow::setSMU(const QString& channel)
{
    const SMUDisplay* d = main_ui->frontpanel->smu(channel);
    const bool on = d->togglebtn->isChecked();
    main_ui->liveplot->deviceOn(channel, on);

    ChannelSettings rec;
    rec.device = channel;
    rec.status = on;
    if (on) {
        rec.voltage = d->voltspin->value();
        rec.irange = d->rangebox->currentIndex() + 1;
        rec.osr = d->osrbox->currentIndex() + 1;
        rec.limitv = d->voltlimitspin->value();
        rec.limiti = limitInAmperes(channel);
    } else {
        // Its last reading is no reading of a channel that is off (Log Data would log it).
        resetDisplay(channel);
    }
    // Started only when the loop refuses the hand-over: a run that took it switches on itself.
    if (!handOver([rec](Q410& m) { m.smuToggle(rec); }) && on)
        startLoop();
}

void MainWindow::setVsense(const QString& channel)
{
    const VsenseDisplay* d = main_ui->frontpanel->vsense(channel);
    const bool on = d->togglebtn->isChecked();
    main_ui->liveplot->deviceOn(channel, on);

    ChannelSettings rec;
    rec.device = channel;
    rec.status = on;
    rec.osr = d->osrbox->currentIndex() + 1;
    if (!on)
        resetDisplay(channel);
    // Started only when the loop refuses the hand-over: a run that took it switches on itself.
    if (!handOver([rec](Q410& m) { m.vsenseToggle(rec); }) && on)
        startLoop();
}

// A system toggle runs at once while the loop is idle; a link that fails then is a broken link
// like any other, not a crash.
void MainWindow::runSystemToggle(std::function<void(Q410&)> op)
{
    try {
        runOrHandOver(std::move(op));
    } catch (const quorvian::LinkError& e) {
        qCWarning(lcApp).noquote() << e.what();
        communicationError();
    }
}

void MainWindow::fanClicked(bool checked)
{
    runSystemToggle([checked](Q410& m) { m.fanToggle(checked); });
}

void MainWindow::SMULightsClicked(bool checked)
{
    runSystemToggle([checked](Q410& m) { m.darkToggle(checked); });
}

void MainWindow::shutterClicked(bool checked)
{
    runSystemToggle([checked](Q410& m) { m.shutterToggle(checked); });
}

void MainWindow::settingChanged(const QString& channel, const QString& setting)
{
    // A re-scaled limit box is not a user's edit; the range change sends the limit itself.
    if (m_rescaling)
        return;
    auto* fp = main_ui->frontpanel;
    const SMUDisplay* sd = fp->smu(channel);
    const VsenseDisplay* vd = fp->vsense(channel);
    const bool checked = fp->isSwitchedOn(channel);

    if (setting == QLatin1String("irange")) {
        ilimitRange(channel, sd->rangebox->currentIndex() + 1);
        if (!checked)
            return;
        // The instrument resets the limit on every range change; send the box's limit after it
        // so that the box and the instrument agree.
        const SettingChange range{channel, setting, double(sd->rangebox->currentIndex() + 1)};
        const SettingChange limit{channel, QStringLiteral("ilimit"), limitInAmperes(channel)};
        handOver([range](Q410& m) { m.changeSetting(range); });
        handOver([limit](Q410& m) { m.changeSetting(limit); });
        return;
    }
    if (!checked)
        return;
    SettingChange change{channel, setting, 0.0};
    if (setting == QLatin1String("voltage"))
        change.value = sd->voltspin->value();
    else if (setting == QLatin1String("osr"))
        change.value = (sd ? sd->osrbox->currentIndex() : vd->osrbox->currentIndex()) + 1;
    else if (setting == QLatin1String("vlimit"))
        change.value = sd->voltlimitspin->value();
    else if (setting == QLatin1String("ilimit"))
        change.value = limitInAmperes(channel);
    else
        return;
    handOver([change](Q410& m) { m.changeSetting(change); });
}

void MainWindow::ilimitRange(const QString& channel, int range)
{
    m_rescaling = true;
    main_ui->frontpanel->smu(channel)->setLimitRange(range);
    m_rescaling = false;
}

void MainWindow::complianceReached(const QString& channel)
{
    SMUDisplay* smu = main_ui->frontpanel->smu(channel);
    if (!smu)
        return;
    // Indication only: the automatic recovery (range 1 with a 105 mA limit) could harm the
    // device under test, so the instrument is left as the user set it.
    m_complianceSeen[channel] = true;
    smu->showCompliance(true);
    errorMessage(complianceMessage(channel));
}

bool MainWindow::inCompliance(const QString& channel) const
{
    const SMUDisplay* smu = main_ui->frontpanel->smu(channel);
    return smu && smu->showsCompliance();
}

void MainWindow::clearCompliance(const QString& channel)
{
    if (!inCompliance(channel))
        return;
    main_ui->frontpanel->smu(channel)->showCompliance(false);
    if (main_ui->errorlog->text() == complianceMessage(channel))
        errorMessage();
}

// ---------------------------------------------------------------------------------------------
// Readings and logged data

void MainWindow::displayResults(const QString& channel, const Reading& reading)
{
    // A reading of a pass that was under way when its channel was switched off would bring back
    // what the switch-off cleared.
    if (q410conn && !main_ui->frontpanel->isSwitchedOn(channel))
        return;
    main_ui->frontpanel->showReading(channel, reading, precision);
    if (!channels::isSMU(channel))
        return;
    // A reading without a compliance report since the previous one ends the indication.
    if (m_complianceSeen.value(channel))
        m_complianceSeen[channel] = false;
    else
        clearCompliance(channel);
}

void MainWindow::resetDisplay(const QString& channel, const QString& text)
{
    // A reading still waiting to be drawn would overwrite the dashes.
    if (channel == channels::kAll)
        m_refresh->clear();
    else
        m_refresh->clearReading(channel);
    main_ui->frontpanel->resetReadouts(channel, text);
    for (const QString& smu : channels::kSmus)
        if (channel == channels::kAll || channel == smu)
            clearCompliance(smu);
}

void MainWindow::setUnsaved(bool unsaved)
{
    setWindowTitle(unsaved ? QStringLiteral("*") + title : title);
}

bool MainWindow::confirm(const QString& title, const QString& text)
{
    return m_prompts->ask(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void MainWindow::recordReading()
{
    QStringList row{QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))};
    for (const std::optional<InputDisplay::Reading>& shown : main_ui->frontpanel->shownReadings())
        row << loggedText(shown);
    table->appendRow(row);
    if (table->loggedRows() == 1)
        main_ui->datalog->turnOn();
    setUnsaved(true);
}

void MainWindow::copyTableData()
{
    if (table->hasSelection())
        clip->setText(table->selectionText());
}

void MainWindow::deleteTableRow()
{
    if (!table->hasSelection() ||
        !confirm(QStringLiteral("Delete Rows?"),
                 QStringLiteral("Are you sure you want to delete the selected rows?")))
        return;
    table->deleteSelectedRows();
    setUnsaved(true);
    if (table->loggedRows() == 0) {
        main_ui->datalog->turnOff();
        setUnsaved(false);
    }
}

void MainWindow::clearTableData()
{
    if (!confirm(QStringLiteral("Clear Table?"),
                 QStringLiteral("Are you sure you want to remove all data from the table?")))
        return;
    table->clearRows();
    main_ui->datalog->turnOff();
    setUnsaved(false);
}

QString MainWindow::askSaveName(const QString& caption)
{
    const Prompts::FileChoice choice =
        m_prompts->saveFileName(this, caption, defaultpath, kFileTypes);
    return withChosenSuffix(choice.path, choice.filter);
}

// A failed save: a refused permission has its fixed message, any other failure (missing
// directory, full disk) names its reason. Never a crash dialog.
static QString saveFailureText(const util::SaveResult& result)
{
    if (result.permissionDenied || result.reason.isEmpty())
        return kPermissionDenied;
    return QStringLiteral("Error, unable to save data: ") + result.reason;
}

// Writes a table, reports on the message line and remembers the folder for the next dialog.
bool MainWindow::saveRows(const util::Table& rows, const QString& name)
{
    const util::SaveResult result = util::saveToFile(rows, name);
    if (!result.ok) {
        errorMessage(saveFailureText(result));
        return false;
    }
    defaultpath = name.left(name.lastIndexOf(QLatin1Char('/')));
    errorMessage(QStringLiteral("Data saved"));
    return true;
}

bool MainWindow::saveTableData()
{
    errorMessage(QStringLiteral("Saving..."));
    const QString name = askSaveName(QStringLiteral("Save Data"));
    if (name.isEmpty()) {
        errorMessage(QStringLiteral("Saving cancelled"));
        return false;
    }
    util::Table rows;
    for (const QStringList& texts : table->textRows())
        rows.append(textRow(texts));
    if (!saveRows(rows, name))
        return false;
    setUnsaved(false);
    return true;
}

void MainWindow::savePlotData(const QVector<QVector<double>>& data)
{
    errorMessage(QStringLiteral("Saving..."));
    const QString name = askSaveName(QStringLiteral("Save Data"));
    if (name.isEmpty()) {
        errorMessage(QStringLiteral("Saving cancelled"));
        return;
    }
    util::Table rows{textRow(table->headers.mid(1))};
    for (const QVector<double>& values : data) {
        util::Row row;
        for (double v : values)
            row.append(util::Cell(v));
        rows.append(row);
    }
    saveRows(rows, name);
}

void MainWindow::dataStream(const LiveRow& liveRow)
{
    // Rows of passes that were under way when a failed write stopped the stream.
    if (m_streamStopped)
        return;
    // The field is read-only while the stream runs, so every row goes to the same file.
    const QString path = main_ui->system->saveline->text();
    util::Table rows;
    // A file that is missing, or empty because an earlier first write failed, starts with the
    // header; header and row go in one write.
    const QFileInfo file(path);
    if (!file.exists() || file.size() == 0)
        rows.append(textRow(liveRowTitles()));
    rows.append(liveRowCells(liveRow));
    const util::SaveResult result = util::appendToFile(rows, path);
    if (!result.ok) {
        // Stopped rather than dropping row after row behind a button that still shows it on;
        // turning the button off also ends the loop's saving and frees the path field.
        m_streamStopped = true;
        main_ui->system->savecheck->setChecked(false);
        errorMessage(saveFailureText(result));
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_C || event->key() == Qt::Key_Insert)) {
        copyTableData();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        if (main_ui->windowTabs->currentIndex() == 2)
            deleteTableRow();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// IV

void MainWindow::startIVMeasure()
{
    if (!q410conn)
        return;
    if (loopRunning()) {
        const QMap<QString, bool> status = main_ui->getStatus();
        measure->setOff();
        for (const QString& c : channels::kEvery) {
            main_ui->frontpanel->switchOf(c)->setChecked(false);
            // The legends' switches too: left on, their first click would switch a channel
            // that is off "off".
            main_ui->liveplot->deviceOn(c, false);
            if (status.value(c))
                resetDisplay(c);
        }
        main_ui->liveplot->turnOff();
        threadpool.waitForDone();
        try {
            for (const QString& c : channels::kSmus)
                if (status.value(c)) {
                    ChannelSettings rec;
                    rec.device = c;
                    rec.status = false;
                    q410conn->smuToggle(rec);
                }
            for (const QString& c : channels::kVsenses)
                if (status.value(c)) {
                    ChannelSettings rec;
                    rec.device = c;
                    rec.status = false;
                    q410conn->vsenseToggle(rec);
                }
        } catch (const quorvian::LinkError& e) {
            qCWarning(lcApp).noquote() << e.what();
            communicationError();
            return;
        }
    }
    main_ui->enableUI(false);
    const IVSettings settings = main_ui->getIVSettings();
    writeIVConfig(settings);
    m_ivSource = settings.SYSTEM.v_source;
    m_ivRange = settings.SYSTEM.i_range;
    main_ui->iv_curve->createPlotItem();
    iv_model->run(settings, *q410conn);
}

void MainWindow::writeIVConfig(const IVSettings& settings)
{
    QSettings s;
    saveIVSettings(s, settings);
}

void MainWindow::readIVConfig()
{
    QSettings s;
    main_ui->setIVSettings(s);
}

void MainWindow::stopIVMeasure()
{
    iv_model->setStop();
}

void MainWindow::ivError(const QString& message)
{
    errorMessage(message);
    main_ui->iv_curve->measurementError();
}

void MainWindow::updateIVPlot(const IVResult& points)
{
    main_ui->iv_curve->updatePlot(points);
}

void MainWindow::storeIVResult(const IVResult& result)
{
    iv_data_list.append(result);
    m_ivUnexported = true;
    main_ui->iv_curve->plotFinished();
}

void MainWindow::IVFinished()
{
    main_ui->enableUI(true);
}

void MainWindow::clearIVPlot()
{
    iv_data_list.clear();
    m_ivUnexported = false;
}

bool MainWindow::saveIVData()
{
    if (iv_data_list.isEmpty()) {
        errorMessage(QStringLiteral("No IV data to save"));
        return false;
    }
    errorMessage(QStringLiteral("Saving..."));
    const QString name = askSaveName(QStringLiteral("Save IV Data"));
    if (name.isEmpty()) {
        errorMessage(QStringLiteral("Saving cancelled"));
        return false;
    }
    int longest = 0;
    for (const IVResult& r : iv_data_list)
        longest = std::max({longest, int(r.voltage.size()), int(r.current.size())});
    util::Table rows;
    util::Row header;
    for (int i = 0; i < iv_data_list.size(); ++i)
        header << util::Cell(QStringLiteral("Voltage (V)"))
               << util::Cell(QStringLiteral("Current (A)"));
    rows.append(header);
    for (int k = 0; k < longest; ++k) {
        util::Row row;
        for (const IVResult& r : iv_data_list) {
            row << (k < r.voltage.size() ? util::Cell(r.voltage[k]) : util::Cell(util::Absent{}));
            row << (k < r.current.size() ? util::Cell(r.current[k]) : util::Cell(util::Absent{}));
        }
        rows.append(row);
    }
    if (!saveRows(rows, name))
        return false;
    m_ivUnexported = false;
    return true;
}

#include "main/MainWindow.h"

#include "main/ComplianceIndicator.h"
#include "main/IVSession.h"

#include "main/MainWindowLog.h"

#include "VelmorDeviceFinder/VelmorDeviceFinder.h"
#include "gui/DataLogger.h"
#include "gui/FrontPanel.h"
#include "gui/IVCurveView.h"
#include "gui/LivePlot.h"
#include "gui/MainUI.h"
#include "gui/PlotTheme.h"
#include "gui/RefreshCoalescer.h"
#include "gui/SIFormat.h"
#include "gui/VelmorWidgets.h"
#include "main/CrashHook.h"
#include "quorvian/Device.h"
#include "quorvian/Errors.h"
#include "submodules/IVCurveModel.h"
#include "submodules/IVSettingsStore.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"
#include "util/NumberText.h"
#include "util/SaveLoadData.h"
#include "util/StoredSetting.h"
#include "util/Version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSettings>

Q_LOGGING_CATEGORY(lcApp, "velmor.app")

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
    // A window that goes without having closed its connection (a test, a program that quits
    // without closing it) still switches everything off: a sweep first (it switches its SMUs
    // off), then the loop's one close, which reports to nobody.
    iv_model->setStop();
    iv_model->threadpool.waitForDone();
    if (q410conn && measure && !measure->beginClose(QStringLiteral("disconnect")))
        startLoop();
    threadpool.waitForDone();
    // The loop goes first, through its run mutex: waitForDone's own ordering is inside Qt, where
    // the thread sanitizer cannot see it, and the model declared after the loop would go first.
    measure.reset();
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
        [] { (void)instrument::isNewFirmware(Version()); },        // instrument model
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
    restoreDataPaths();
    messageReset.setInterval(10000);
    m_refresh = new RefreshCoalescer(this);
    m_ivSession = std::make_unique<IVSession>();
    m_compliance = std::make_unique<ComplianceIndicator>(
        main_ui->frontpanel, [this] { return main_ui->errorlog->text(); },
        [this](const QString& message) { errorMessage(message); });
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
    main_ui->iv_curve->askText = [this](const QString& t, const QString& label,
                                        const QString& text) {
        return m_prompts->askText(this, t, label, text);
    };
    // Every plot's "Save Image…" asks through the same seam and reports on the message line.
    for (WhitePlot* plot : main_ui->findChildren<WhitePlot*>()) {
        plot->chooseImage = [this](const QString& caption, const QString& dir,
                                   const QString& filters,
                                   const QSize& plotSize) -> std::optional<WhitePlot::ImageChoice> {
            const Prompts::FileChoice file = m_prompts->saveFileName(this, caption, dir, filters);
            const QString path = withChosenSuffix(file.path, file.filter);
            if (path.isEmpty())
                return std::nullopt;
            const auto format = plotimage::formatFor(path);
            if (!format) // the save names the suffix it cannot write
                return WhitePlot::ImageChoice{path, {}};
            const auto size =
                m_prompts->imageSize(this, plotSize, *format == plotimage::Format::Png);
            if (!size)
                return std::nullopt;
            return WhitePlot::ImageChoice{path, *size};
        };
        connect(plot, &WhitePlot::imagesig, this, [this](const QString& m) { errorMessage(m); });
    }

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
    connect(sys->savecheck, &QPushButton::toggled, this, &MainWindow::streamToggled);

    connect(main_ui->connbar->optionsbtn, &QToolButton::clicked, this, &MainWindow::showOptions);

    auto* iv = main_ui->iv_curve;
    connect(iv, &IVCurveUI::start_signal, this, &MainWindow::startIVMeasure);
    connect(iv, &IVCurveUI::stop_signal, this, &MainWindow::stopIVMeasure);
    connect(iv, &IVCurveUI::data_save_signal, this, &MainWindow::saveIVData);
    connect(iv, &IVCurveUI::clear_signal, this, &MainWindow::clearIVPlot);
    connect(iv, &IVCurveUI::remove_signal, this, &MainWindow::removeIVResult);
    connect(iv, &IVCurveUI::rename_signal, this, &MainWindow::renameIVResult);
    connect(iv_model, &IVMeasurement::error_signal, this, &MainWindow::ivError);
    connect(iv_model, &IVMeasurement::finished_signal, this, &MainWindow::IVFinished);
    connect(iv_model, &IVMeasurement::result_signal, this, &MainWindow::storeIVResult);
    connect(iv_model, &IVMeasurement::data_signal, this, &MainWindow::updateIVPlot);
    connectIVProgress();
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

void MainWindow::readWindowConfig()
{
    QSettings s;
    s.beginGroup(QStringLiteral("MainWindow"));
    if (util::storedSetting(s, QStringLiteral("maximised"), false).toBool()) {
        s.endGroup();
        showMaximized();
        return;
    }
    move(util::storedSetting(s, QStringLiteral("pos"), centreWindow()).toPoint());
    // Without a stored geometry the current one stays; setting it again would place the client
    // area where the frame was asked to go, off by the frame's margins.
    const QRect geometry = util::storedSetting(s, QStringLiteral("geometry"), QRect()).toRect();
    if (geometry.isValid())
        setGeometry(geometry);
    s.endGroup();
    showNormal();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_exitReady) { // the instrument is off (or was never there): the window goes
        writeWindowConfig();
        event->accept();
        return;
    }
    if (m_ending) { // closing already: the window goes once the instrument is off
        m_ending->exit = true;
        event->ignore();
        return;
    }
    const bool unsavedTable = windowTitle().startsWith(QLatin1Char('*'));
    const bool unsavedIV = m_ivUnexported;
    if (unsavedTable || unsavedIV) {
        if (!askToSaveBeforeClose(unsavedTable, unsavedIV)) {
            event->ignore();
            return;
        }
    } else if (loopRunning() || m_sweeping) {
        if (!confirm(tr("Exit?"), tr("Measurement is still running, are you sure you want to "
                                     "exit?"))) {
            event->ignore();
            return;
        }
    }
    if (!q410conn) {
        writeWindowConfig();
        event->accept();
        return;
    }
    // Every answer that lets the window go ends the connection the one way: the window stays
    // (its controls off, the message line saying so) until the loop reports the switch-off.
    event->ignore();
    endConnection(QStringLiteral("disconnect"), true);
}

std::optional<bool> MainWindow::askToSaveBeforeClose(bool unsavedTable, bool unsavedIV)
{
    // Unsaved logged readings, then IV curves never exported: each is asked about in turn; a
    // Cancel, or a save that fails or is cancelled, keeps the window open.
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
    if (unsavedTable && !askToSave(tr("Save and Exit?"),
                                   tr("There is unsaved data, do you want to save before exiting?"),
                                   [this] { return saveTableData(); }))
        return std::nullopt;
    if (unsavedIV && !askToSave(tr("Save IV Data and Exit?"),
                                tr("There are IV curves that have not been "
                                   "exported, do you want to save them before "
                                   "exiting?"),
                                [this] { return saveIVData(); }))
        return std::nullopt;
    return saved;
}

void MainWindow::shutDown()
{
    // Nobody is there to wait for: the sweep and the close are waited for here.
    iv_model->setStop();
    iv_model->threadpool.waitForDone();
    m_sweeping = false; // its end report is moot now
    m_sweepDue.reset();
    if (q410conn) {
        // Whatever was under way (a sweep's switch-off included), a close of its own follows.
        m_ending.reset();
        endConnection(QStringLiteral("disconnect"), false);
        threadpool.waitForDone();
    }
    writeWindowConfig();
}

// ---------------------------------------------------------------------------------------------
// Message line

void MainWindow::errorMessage(const QString& message)
{
    main_ui->errorlog->setText(message);
    // The line is narrow at the window's minimum width; the whole message is its tooltip.
    main_ui->errorlog->setToolTip(message);
    messageReset.stop();
    if (!message.isEmpty())
        messageReset.start();
}

void MainWindow::messageTimeout()
{
    main_ui->errorlog->clear();
    main_ui->errorlog->setToolTip(QString());
    messageReset.stop();
}

bool MainWindow::confirm(const QString& title, const QString& text)
{
    return m_prompts->ask(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

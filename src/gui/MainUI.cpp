#include "gui/MainUI.h"

#include "gui/PlotTheme.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

#include <array>

namespace
{

// A label inside a page that changes its text (a readout's unit, up to every reading) sends a
// layout request up to the tab widget, and the tab widget answers every one by repainting itself
// whole: the entire window, several times a second. A request that changes none of the sizes the
// tab widget is laid out by is dropped; its resizes and tab changes lay it out as before.
class TabRelayoutFilter : public QObject
{
public:
    explicit TabRelayoutFilter(QTabWidget* tabs)
        : QObject(tabs), m_tabs(tabs),
          m_stack(tabs->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly))
    {
        tabs->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_tabs || event->type() != QEvent::LayoutRequest || !m_stack)
            return false;
        const Hints now = hints();
        if (m_seen && now == m_last)
            return true;
        m_last = now;
        m_seen = true;
        return false;
    }

private:
    using Hints = std::array<QSize, 5>;
    Hints hints() const
    {
        return {m_tabs->tabBar()->sizeHint(), m_stack->sizeHint(), m_stack->minimumSizeHint(),
                m_stack->minimumSize(), m_stack->maximumSize()};
    }

    QTabWidget* m_tabs;
    QStackedWidget* m_stack;
    Hints m_last;
    bool m_seen = false;
};

// The style sheet's "min-width: 75px" for buttons replaces the minimum that the label would
// give, so in a crowded bar (large system text, minimum window width) a label like
// "Save Live Data" would be cut. After each polish, which is when the style sheet sets that
// minimum, raise it to the label's full width.
class KeepLabelWidth : public QObject
{
public:
    using QObject::QObject;

    void watch(QPushButton* button) { button->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if (type == QEvent::Polish || type == QEvent::FontChange || type == QEvent::StyleChange) {
            auto* button = static_cast<QPushButton*>(watched);
            const int width = button->sizeHint().width();
            if (button->minimumWidth() < width && width <= button->maximumWidth())
                button->setMinimumWidth(width);
        }
        return false;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

ConnectionBar::ConnectionBar(QWidget* parent)
    : QGroupBox(parent), addrlabel(new LargeLabel(tr("Connected SMUs"), this)),
      addrbox(new LargeFontBox(this)), addrrefresh(new RefreshButton(this)),
      connbtn(new GreenButton(tr("Connect"), this)), resetbtn(new BlueButton(tr("Reset"), this)),
      disbtn(new RedButton(tr("Disconnect"), this)), optionsbtn(new QToolButton(this))
{
    optionsbtn->setText(tr("Options\u2026"));
    optionsbtn->setToolTip(tr("How data files are written"));
    addrrefresh->setToolTip(tr("Search for connected systems"));
    resetbtn->setToolTip(
        tr("Resets all settings on the system, then closes and reopens the connection."));

    auto* address = new QGridLayout;
    address->setSpacing(10);
    address->addWidget(addrlabel, 0, 0);
    address->addWidget(addrbox, 0, 1);
    address->addWidget(addrrefresh, 0, 2);
    address->setColumnStretch(1, 1);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(30);
    grid->addLayout(address, 0, 0);
    grid->addWidget(connbtn, 0, 1);
    grid->addWidget(resetbtn, 0, 2);
    grid->addWidget(disbtn, 0, 3);
    // At the end and without stretch: the four specified columns keep their shares.
    grid->addWidget(optionsbtn, 0, 4);
    grid->setColumnMinimumWidth(0, 300);
    for (int c = 0; c <= 3; ++c)
        grid->setColumnStretch(c, 1);

    auto* keep = new KeepLabelWidth(this);
    for (QPushButton* button :
         {static_cast<QPushButton*>(connbtn), static_cast<QPushButton*>(resetbtn),
          static_cast<QPushButton*>(disbtn)})
        keep->watch(button);

    connbtn->setEnabled(false);
    resetbtn->setEnabled(false);
    disbtn->setEnabled(false);
}

void ConnectionBar::updateAddress(const AddressList& devices)
{
    addrbox->clear();
    for (const auto& device : devices)
        addrbox->addItem(device.first, device.second); // the board label is not shown
    connbtn->setEnabled(addrbox->count() > 0);
}

void ConnectionBar::turnOn()
{
    addrbox->setEnabled(false);
    addrrefresh->setEnabled(false);
    connbtn->setEnabled(false);
    resetbtn->setEnabled(true);
    disbtn->setEnabled(true);
}

void ConnectionBar::turnOff()
{
    addrbox->setEnabled(true);
    addrrefresh->setEnabled(true);
    connbtn->setEnabled(true);
    resetbtn->setEnabled(false);
    disbtn->setEnabled(false);
}

void ConnectionBar::reset()
{
    addrbox->setEnabled(false);
    addrrefresh->setEnabled(false);
    connbtn->setEnabled(false);
    resetbtn->setEnabled(false);
    disbtn->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------

SystemSettings::SystemSettings(QWidget* parent)
    : QGroupBox(parent), fanbtn(new CheckButton(tr("Fan"), this)),
      darkbtn(new CheckButton(tr("SMU Lights"), this)),
      shutterbtn(new CheckButton(tr("Shutter"), this)),
      logbtn(new BlueButton(tr("Log Data"), this)),
      savecheck(new CheckButton(tr("Save Live Data"), this)),
      saveline(new DirectoryLineEdit(
          QDir::toNativeSeparators(QDir(QDir::homePath()).filePath(QStringLiteral("data.csv"))),
          this))
{
    chooseFile = [this](const QString& caption, const QString& path, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, path, filter);
    };
    darkbtn->setChecked(true);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(30);
    grid->addWidget(fanbtn, 0, 0);
    grid->addWidget(darkbtn, 0, 1);
    grid->addWidget(shutterbtn, 0, 2);
    grid->addWidget(logbtn, 0, 3);
    grid->addWidget(savecheck, 0, 4);
    grid->addWidget(saveline, 0, 5);
    for (int c = 0; c <= 4; ++c)
        grid->setColumnStretch(c, 1);

    auto* keep = new KeepLabelWidth(this);
    for (QPushButton* button :
         {static_cast<QPushButton*>(fanbtn), static_cast<QPushButton*>(darkbtn),
          static_cast<QPushButton*>(shutterbtn), static_cast<QPushButton*>(logbtn),
          static_cast<QPushButton*>(savecheck)})
        keep->watch(button);

    connect(saveline->open, &QAction::triggered, this, &SystemSettings::updateSavePath);
    // One stream, one file: the path cannot change under a running stream (each keystroke would
    // otherwise start a new file).
    connect(savecheck, &QPushButton::toggled, this, [this](bool on) {
        saveline->setReadOnly(on);
        saveline->open->setEnabled(!on);
        saveline->setToolTip(on ? tr("The file cannot change while Save Live Data is on")
                                : QString());
    });
    setEnabled(false);
}

void SystemSettings::turnOn(const SystemSnapshot& system)
{
    fanbtn->setChecked(system.fan);
    darkbtn->setChecked(!system.darkmode);
    shutterbtn->setChecked(system.shutter);
    setEnabled(true);
}

void SystemSettings::turnOff()
{
    setEnabled(false);
}

void SystemSettings::updateSavePath()
{
    if (savecheck->isChecked())
        return;
    const QString path =
        chooseFile(tr("Save Data"), saveline->text(), tr("CSV (Comma delimited) (*.csv)"));
    if (!path.isEmpty())
        saveline->setText(path);
}

// ---------------------------------------------------------------------------------------------

// The labels get their parent when the bar is placed into MainUI's grid.
VersionBar::VersionBar()
    : QGridLayout(), hard_version_label(new VersionLabel(tr("Hardware Version: -.-.-"))),
      firm_version_label(new VersionLabel(tr("Firmware Version: -.-.-"))),
      mac_addr_label(new VersionLabel(tr("MAC Address:"))),
      mac_addr_line(new QLineEdit(QStringLiteral("--:--:--:--:--:--")))
{
    mac_addr_line->setReadOnly(true);
    // Wide enough for a whole address, which would otherwise scroll out of the field.
    const QFontMetrics metrics(mac_addr_line->font());
    mac_addr_line->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("DD:DD:DD:DD:DD:DD")) +
                                   2 * metrics.averageCharWidth());
    auto* mac = new QGridLayout;
    mac->addWidget(mac_addr_label, 0, 0, Qt::AlignRight);
    mac->addWidget(mac_addr_line, 0, 1);

    addWidget(hard_version_label, 0, 0);
    addWidget(firm_version_label, 0, 1);
    addLayout(mac, 0, 2, Qt::AlignRight);
    setColumnMinimumWidth(2, 200);
    for (int c = 0; c <= 2; ++c)
        setColumnStretch(c, 1);
}

void VersionBar::updateVersion(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char(','));
    if (parts.size() == 2) {
        hard_version_label->setText(tr("Hardware Version: ") + parts.at(0));
        firm_version_label->setText(tr("Firmware Version: ") + parts.at(1));
    } else {
        firm_version_label->setText(tr("Firmware Version: ") + version);
    }
}

void VersionBar::updateMAC(const QString& mac)
{
    mac_addr_line->setText(mac);
}

// ---------------------------------------------------------------------------------------------

MainUI::MainUI(QWidget* parent) : QWidget(parent)
{
    // Before any plot exists: plots take the global colours when they are built.
    applyPlotTheme(Qt::white, Qt::black);

    connbar = new ConnectionBar(this);
    system = new SystemSettings(this);
    frontpanel = new FrontPanelUI(this);
    liveplot = new LivePlotUI(this);
    datalog = new DataLoggerUI(this);
    iv_curve = new IVCurveUI(this);
    versions = new VersionBar;
    errorlog = new ErrorLine(this);

    windowTabs = new QTabWidget(this);
    windowTabs->addTab(frontpanel, tr("Front Panel"));
    windowTabs->addTab(liveplot, tr("Data Plots"));
    windowTabs->addTab(datalog, tr("Logged Data"));
    windowTabs->addTab(iv_curve, tr("IV Curve"));
    new TabRelayoutFilter(windowTabs);

    auto* grid = new QGridLayout(this);
    grid->addWidget(connbar, 0, 0, 1, 2);
    grid->addWidget(system, 1, 0, 1, 2);
    grid->addWidget(windowTabs, 2, 0, 1, 2);
    grid->addLayout(versions, 3, 0, 1, 1);
    grid->addWidget(errorlog, 3, 1, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // Switches: legend click -> front-panel switch (once, as a user click).
    connect(liveplot->smu1->togglebtn, &QPushButton::clicked, this, &MainUI::plotSMU1Clicked);
    connect(liveplot->smu2->togglebtn, &QPushButton::clicked, this, &MainUI::plotSMU2Clicked);
    connect(liveplot->vsense1->togglebtn, &QPushButton::clicked, this, &MainUI::plotVS1Clicked);
    connect(liveplot->vsense2->togglebtn, &QPushButton::clicked, this, &MainUI::plotVS2Clicked);

    const auto tieSMU = [this](SMUDisplay* panel, SMULegend* legend,
                               void (MainUI::*rangeForwarder)(int)) {
        // Set voltage both ways; setting a field to the value it holds emits nothing, so the
        // pair settles after one exchange.
        connect(panel->voltspin, QOverload<double>::of(&QDoubleSpinBox::valueChanged),
                legend->voltspin, &QDoubleSpinBox::setValue);
        connect(legend->voltspin, QOverload<double>::of(&QDoubleSpinBox::valueChanged),
                panel->voltspin, &QDoubleSpinBox::setValue);
        // Range: the panel's index follows into the legend (no activated signal there); a pick
        // in the legend goes back through the forwarder.
        connect(panel->rangebox, QOverload<int>::of(&QComboBox::currentIndexChanged),
                legend->rangebox, &QComboBox::setCurrentIndex);
        connect(legend->rangebox, QOverload<int>::of(&QComboBox::activated), this, rangeForwarder);
    };
    tieSMU(frontpanel->smu1, liveplot->smu1, &MainUI::plotSMU1RangeChanged);
    tieSMU(frontpanel->smu2, liveplot->smu2, &MainUI::plotSMU2RangeChanged);
}

void MainUI::turnOn(const SMUSnapshot& smu1Settings, const SMUSnapshot& smu2Settings,
                    const VsenseSnapshot& vsense1Settings, const VsenseSnapshot& vsense2Settings,
                    const QString& board)
{
    frontpanel->turnOn(smu1Settings, smu2Settings, vsense1Settings, vsense2Settings, board);
    liveplot->turnOn(smu1Settings, smu2Settings, vsense1Settings, vsense2Settings, board);
    iv_curve->turnOn(board);
}

void MainUI::turnOn(const StartUpSnapshot& snapshot, const QString& board)
{
    turnOn(snapshot.smu1, snapshot.smu2, snapshot.vsense1, snapshot.vsense2, board);
}

void MainUI::turnOff()
{
    connbar->turnOff();
    system->turnOff();
    frontpanel->turnOff();
    liveplot->turnOff();
    iv_curve->turnOff();
    versions->updateVersion();
    versions->updateMAC();
}

void MainUI::enableUI(bool enabled)
{
    // Children disabled on their own (Connect while connected, a half board's channels) stay
    // disabled when their container is enabled again.
    connbar->setEnabled(enabled);
    system->setEnabled(enabled);
    frontpanel->setEnabled(enabled);
    datalog->setEnabled(enabled);
    liveplot->setPlotEnabled(enabled);
    iv_curve->enableUI(enabled);
}

QMap<QString, bool> MainUI::getStatus() const
{
    return frontpanel->getStatus();
}

IVSettings MainUI::getIVSettings() const
{
    return iv_curve->getSettings();
}

void MainUI::setIVSettings(QSettings& settings)
{
    iv_curve->setSettings(settings);
}

void MainUI::setOldVersionRanges()
{
    frontpanel->setOldVersionRanges();
    liveplot->setOldVersionRanges();
    iv_curve->setOldVersionRanges();
}

void MainUI::setNewVersionRanges()
{
    frontpanel->setNewVersionRanges();
    liveplot->setNewVersionRanges();
    iv_curve->setNewVersionRanges();
}

namespace
{
void forwardClick(QPushButton* panelSwitch, bool checked)
{
    panelSwitch->setChecked(checked);
    emit panelSwitch->clicked(checked);
}

void forwardRange(QComboBox* panelBox, int index)
{
    panelBox->setCurrentIndex(index);
    emit panelBox->activated(index);
}
} // namespace

void MainUI::plotSMU1Clicked(bool checked)
{
    forwardClick(frontpanel->smu1->togglebtn, checked);
}
void MainUI::plotSMU2Clicked(bool checked)
{
    forwardClick(frontpanel->smu2->togglebtn, checked);
}
void MainUI::plotVS1Clicked(bool checked)
{
    forwardClick(frontpanel->vsense1->togglebtn, checked);
}
void MainUI::plotVS2Clicked(bool checked)
{
    forwardClick(frontpanel->vsense2->togglebtn, checked);
}
void MainUI::plotSMU1RangeChanged(int index)
{
    forwardRange(frontpanel->smu1->rangebox, index);
}
void MainUI::plotSMU2RangeChanged(int index)
{
    forwardRange(frontpanel->smu2->rangebox, index);
}

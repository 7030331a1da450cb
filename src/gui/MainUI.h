#pragma once
// The main window's central widget: connection bar, system settings bar, the four tabs and the
// bottom row (versions, message line). Forwards the controller's whole-interface operations to
// the tabs and ties the live-plot legends to the front panel. GUI thread only.
#include "gui/DataLogger.h"
#include "gui/FrontPanel.h"
#include "gui/IVCurveView.h"
#include "gui/LivePlot.h"
#include "gui/VelmorWidgets.h"
#include "instrument/Firmware.h" // the board types
#include "submodules/Records.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QList>
#include <QPair>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QLineEdit;
class QSettings;
class QTabWidget;

// Discovery result as the address list takes it: address -> board label, in discovery order.
using AddressList = QList<QPair<QString, QString>>;

class ConnectionBar : public QGroupBox
{
    Q_OBJECT
public:
    explicit ConnectionBar(QWidget* parent = nullptr);

    // Lists the addresses alone, in the given order, each with its board label as item data;
    // Connect is enabled only for a non-empty list.
    void updateAddress(const AddressList& devices);
    void turnOn();  // connected
    void turnOff(); // disconnected or connection failed
    void reset();   // a connection is being made or ended

    LargeLabel* addrlabel;
    LargeFontBox* addrbox;
    RefreshButton* addrrefresh;
    GreenButton* connbtn;
    BlueButton* resetbtn;
    RedButton* disbtn;
    // "Options…": how data files are written. Enabled whatever the connection does.
    QToolButton* optionsbtn;
};

class SystemSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit SystemSettings(QWidget* parent = nullptr);

    // "SMU Lights" checked means the instrument's dark mode is off.
    void turnOn(const SystemSnapshot& system);
    void turnOff();
    // Asks for the live data file; does nothing while "Save Live Data" is on.
    void updateSavePath();

    // Chooses a save file (caption, start path, filter); an empty result means cancelled.
    // Tests replace it so that no dialog opens.
    std::function<QString(const QString& caption, const QString& path, const QString& filter)>
        chooseFile;

    CheckButton* fanbtn;
    CheckButton* darkbtn;
    CheckButton* shutterbtn;
    BlueButton* logbtn;
    CheckButton* savecheck;
    DirectoryLineEdit* saveline;
};

class VersionBar : public QGridLayout
{
    Q_OBJECT
public:
    VersionBar();

    // "hardware,firmware"; anything that is not exactly two parts is shown whole as firmware.
    void updateVersion(const QString& version = QStringLiteral("-.-.-,-.-.-"));
    void updateMAC(const QString& mac = QStringLiteral("--:--:--:--:--:--"));

    VersionLabel* hard_version_label;
    VersionLabel* firm_version_label;
    VersionLabel* mac_addr_label;
    QLineEdit* mac_addr_line;
};

class MainUI : public QWidget
{
    Q_OBJECT
public:
    explicit MainUI(QWidget* parent = nullptr);

    void turnOn(const SMUSnapshot& smu1Settings, const SMUSnapshot& smu2Settings,
                const VsenseSnapshot& vsense1Settings, const VsenseSnapshot& vsense2Settings,
                const QString& board = instrument::kFullBoard);
    // Convenience: the four channel records of a start-up snapshot.
    void turnOn(const StartUpSnapshot& snapshot, const QString& board = instrument::kFullBoard);
    void turnOff();
    void enableUI(bool enabled = true);
    QMap<QString, bool> getStatus() const;
    IVSettings getIVSettings() const;
    void setIVSettings(QSettings& settings);
    void setOldVersionRanges();
    void setNewVersionRanges();

    // Live-plot legend -> front panel: the front-panel control takes the value and re-emits its
    // user signal once, so the controller acts exactly as for a front-panel click or pick.
    void plotSMU1Clicked(bool checked = false);
    void plotSMU2Clicked(bool checked = false);
    void plotVS1Clicked(bool checked = false);
    void plotVS2Clicked(bool checked = false);
    void plotSMU1RangeChanged(int index = 0);
    void plotSMU2RangeChanged(int index = 0);

    ConnectionBar* connbar;
    SystemSettings* system;
    FrontPanelUI* frontpanel;
    LivePlotUI* liveplot;
    DataLoggerUI* datalog;
    IVCurveUI* iv_curve;
    VersionBar* versions;
    ErrorLine* errorlog;
    QTabWidget* windowTabs;
};

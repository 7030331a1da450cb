#pragma once
// "Front Panel" tab: one dark display per channel with its switch, settings and seven-segment
// readouts. The displays only take the instrument's state on connection; MainWindow connects
// their controls and writes the readings. GUI thread only.
#include "Records.h"
#include "VelmorWidgets.h"

#include <QMap>
#include <QString>
#include <QWidget>

class QGridLayout;

// Display of one source-measure channel.
class SMUDisplay : public PanelFrame
{
    Q_OBJECT
public:
    explicit SMUDisplay(const QString& name = QStringLiteral("SMU 1"), QWidget* parent = nullptr);

    // Takes the channel's state as read at connection. The switch is set first and from code,
    // so no clicked signal reaches the controller and later value changes see the real state.
    void initialise(const SMUSnapshot& settings);
    // The state the display was built with (switch off, 0 V, the first range, "4096", 10.5 V,
    // 225 mA), for a channel the connected board does not have.
    void restoreDefaults();

    DeviceLabel* smulabel;
    WhiteLabel* voltlabel;
    LargeVoltSpinBox* voltspin;
    WhiteLabel* rangelabel;
    LargeRangeComboBox* rangebox;
    WhiteLabel* osrlabel;
    LargeOSRComboBox* osrbox;
    DeviceButton* togglebtn;
    // Readouts and unit labels are created voltage first: "Log Data" and the readout reset walk
    // the panel's children in this order.
    InputDisplay* outvolt;
    UnitLabel* voltunit;
    WhiteLabel* voltlimitlabel;
    LargeVoltSpinBox* voltlimitspin;
    InputDisplay* outcurrent;
    UnitLabel* currentunit;
    WhiteLabel* currentlimitlabel;
    CurrentLimit* currentlimitspin;
};

// Display of one voltage-sense channel.
class VsenseDisplay : public PanelFrame
{
    Q_OBJECT
public:
    explicit VsenseDisplay(const QString& name = QStringLiteral("Vsense 1"),
                           QWidget* parent = nullptr);

    void initialise(const VsenseSnapshot& settings);
    // Switch off and "4096", for a channel the connected board does not have.
    void restoreDefaults();

    DeviceLabel* vsenselabel;
    DeviceButton* togglebtn;
    InputDisplay* outvolt;
    UnitLabel* voltunit;
    WhiteLabel* osrlabel;
    LargeOSRComboBox* osrbox;
};

class FrontPanelUI : public QWidget
{
    Q_OBJECT
public:
    explicit FrontPanelUI(QWidget* parent = nullptr);

    // Loads the four displays and enables the panel; on a "half" board SMU 2 and Vsense 2 keep
    // their built settings and stay disabled on their own, so re-enabling the panel after an IV
    // sweep keeps them off.
    void turnOn(const SMUSnapshot& smu1Settings, const SMUSnapshot& smu2Settings,
                const VsenseSnapshot& vsense1Settings, const VsenseSnapshot& vsense2Settings,
                const QString& board = QStringLiteral("full"));
    void turnOff();
    // Checked state of each channel's switch, keyed "smu1", "smu2", "vsense1", "vsense2".
    QMap<QString, bool> getStatus() const;
    void setOldVersionRanges();
    void setNewVersionRanges();

    SMUDisplay* smu1;
    SMUDisplay* smu2;
    VsenseDisplay* vsense1;
    VsenseDisplay* vsense2;
};

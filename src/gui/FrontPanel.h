#pragma once
// "Front Panel" tab: one dark display per channel with its switch, settings and seven-segment
// readouts. The displays take the instrument's state on connection and present the readings
// MainWindow hands them; MainWindow connects their controls. GUI thread only.
#include "gui/VelmorWidgets.h"
#include "instrument/Firmware.h" // the board types
#include "submodules/Records.h"

#include <QMap>
#include <QString>
#include <QVector>
#include <QWidget>

#include <optional>

class QGridLayout;

// Display of one source-measure channel.
class SMUDisplay : public PanelFrame
{
    Q_OBJECT
public:
    explicit SMUDisplay(const QString& name = QStringLiteral("SMU 1"), QWidget* parent = nullptr);

    // Takes the channel's state as read at connection. The switch is set first and from code,
    // so no clicked signal reaches the controller and later value changes see the real state.
    // A value a box cannot hold exactly is shown as near as the box can (clamped to its bounds,
    // rounded to its decimals); the limit box takes the scale of the range read.
    void initialise(const SMUSnapshot& settings);
    // What the boxes hold now, in the instrument's terms: range and samples as its codes (from
    // 1), the current limit in amperes.
    SMUSnapshot settings() const;
    // The state the display was built with (switch off, 0 V, the first range, "4096", 10.5 V,
    // 225 mA), for a channel the connected board does not have.
    void restoreDefaults();

    // Shows the voltage and the current (none shows 0 A) SI-prefixed to `precision` digits, a
    // negative value with the same number of digits as a positive one.
    void showReading(const Reading& reading, int precision);
    // The current readout in the compliance colour, or back to its own.
    void showCompliance(bool on);
    bool showsCompliance() const;
    // Both readouts show `text` (the dashes) on 7 digits; the unit labels keep their texts.
    void resetReadouts(const QString& text);
    // The limit box and its label for a current range: mA for ranges 1 to 3, μA from 4 on.
    void setLimitRange(int range);

    DeviceLabel* smulabel;
    WhiteLabel* voltlabel;
    LargeVoltSpinBox* voltspin;
    WhiteLabel* rangelabel;
    LargeRangeComboBox* rangebox;
    WhiteLabel* osrlabel;
    LargeOSRComboBox* osrbox;
    DeviceButton* togglebtn;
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
    VsenseSnapshot settings() const;
    // Switch off and "4096", for a channel the connected board does not have.
    void restoreDefaults();

    // Shows the voltage SI-prefixed to `precision` digits.
    void showReading(const Reading& reading, int precision);
    // The readout shows `text` (the dashes) on 7 digits; the unit label keeps its text.
    void resetReadouts(const QString& text);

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
                const QString& board = instrument::kFullBoard);
    void turnOff();
    // Checked state of each channel's switch, keyed "smu1", "smu2", "vsense1", "vsense2".
    QMap<QString, bool> getStatus() const;
    void setOldVersionRanges();
    void setNewVersionRanges();

    // A channel's display by its identifier; null for an identifier of the other kind.
    SMUDisplay* smu(const QString& channel) const;
    VsenseDisplay* vsense(const QString& channel) const;
    // A channel's on/off switch; null for an unknown identifier.
    DeviceButton* switchOf(const QString& channel) const;
    bool isSwitchedOn(const QString& channel) const;

    // Shows a reading on the channel's display.
    void showReading(const QString& channel, const Reading& reading, int precision);
    // The readouts of a channel, or of every channel for "all", show `text`.
    void resetReadouts(const QString& channel, const QString& text);
    // The reading each readout shows, in the logged table's column order (SMU 1 voltage and
    // current, SMU 2 voltage and current, Vsense 1, Vsense 2); none where it shows no reading.
    QVector<std::optional<InputDisplay::Reading>> shownReadings() const;

    SMUDisplay* smu1;
    SMUDisplay* smu2;
    VsenseDisplay* vsense1;
    VsenseDisplay* vsense2;
};

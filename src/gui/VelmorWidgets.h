#pragma once
// The widget kit: the small classes every view is built from. The application style sheet
// selects on these class names, so each one carries Q_OBJECT, lives in no namespace and keeps
// exactly its base: renaming or re-basing a class changes the program's look.
// This header is the kit's one entry: it brings the channel tables, the seven-segment readout,
// the plot and its curves, which live in files of their own. GUI thread only.
#include "gui/ChannelTables.h"
#include "gui/InputDisplay.h"
#include "gui/PlotCurves.h"
#include "gui/WhitePlot.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

class QAction;
class QEvent;
class QPaintEvent;

// Registers the VelmorRC resource bundle (style sheet and images). Runs once by itself before
// main() through a static initialiser of this module; calling it again is harmless.
void initVelmorResources();

// ---------------------------------------------------------------------------------------------
// Labels and text fields.

class DeviceLabel : public QLabel
{
    Q_OBJECT
public:
    explicit DeviceLabel(const QString& text = {}, QWidget* parent = nullptr);
};

class LargeLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LargeLabel(const QString& text = {}, QWidget* parent = nullptr);
};

class WhiteLabel : public LargeLabel
{
    Q_OBJECT
public:
    explicit WhiteLabel(const QString& text = {}, QWidget* parent = nullptr);
};

// The unit beside a readout. As wide as the widest prefixed unit ("mA", "MV") in its font, so
// that a reading that changes the prefix ("V" to "mV") moves nothing on the panel.
class UnitLabel : public QLabel
{
    Q_OBJECT
public:
    explicit UnitLabel(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitWidestUnit();
};

class VersionLabel : public QLabel
{
    Q_OBJECT
public:
    explicit VersionLabel(const QString& text = {}, QWidget* parent = nullptr);
};

// Paints its image scaled to fit and centred; holds no pixmap of its own, so it asks the layout
// for no particular size and follows whatever room it is given.
class Logo : public QLabel
{
    Q_OBJECT
public:
    explicit Logo(const QString& imagePath = {}, QWidget* parent = nullptr);
    const QPixmap& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
};

class ImageLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ImageLabel(const QString& imagePath = {}, QWidget* parent = nullptr);
};

// The message line: read-only and never focused (focus would show its text selected). A long
// message shows its start; the whole text is its tooltip.
class ErrorLine : public QLineEdit
{
    Q_OBJECT
public:
    explicit ErrorLine(QWidget* parent = nullptr);
};

class DirectoryLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DirectoryLineEdit(const QString& text = {}, QWidget* parent = nullptr);
    // The folder action at the trailing end; its triggered signal asks for a file choice.
    QAction* open = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Buttons. All descend from LargeFontButton.

class LargeFontButton : public QPushButton
{
    Q_OBJECT
public:
    explicit LargeFontButton(const QString& label = {}, QWidget* parent = nullptr);
};

class BlueButton : public LargeFontButton
{
    Q_OBJECT
public:
    explicit BlueButton(const QString& label = {}, QWidget* parent = nullptr);
};

class GreenButton : public LargeFontButton
{
    Q_OBJECT
public:
    explicit GreenButton(const QString& label = {}, QWidget* parent = nullptr);
};

class RedButton : public LargeFontButton
{
    Q_OBJECT
public:
    explicit RedButton(const QString& label = {}, QWidget* parent = nullptr);
};

// Red while unchecked, green while checked (style sheet).
class CheckButton : public LargeFontButton
{
    Q_OBJECT
public:
    explicit CheckButton(const QString& label = {}, QWidget* parent = nullptr);
};

class RefreshButton : public BlueButton
{
    Q_OBJECT
public:
    explicit RefreshButton(QWidget* parent = nullptr);
};

class LargeSaveButton : public GreenButton
{
    Q_OBJECT
public:
    explicit LargeSaveButton(QWidget* parent = nullptr);
};

class LargeDeleteButton : public RedButton
{
    Q_OBJECT
public:
    explicit LargeDeleteButton(QWidget* parent = nullptr);
};

class LargeIconButton : public BlueButton
{
    Q_OBJECT
public:
    explicit LargeIconButton(const QString& iconPath = {}, QWidget* parent = nullptr);
};

class SmallButton : public BlueButton
{
    Q_OBJECT
public:
    explicit SmallButton(const QString& iconPath = {}, QWidget* parent = nullptr);
};

// Channel on/off switch.
class DeviceButton : public CheckButton
{
    Q_OBJECT
public:
    explicit DeviceButton(QWidget* parent = nullptr);
};

// Channel switch of the live-plot legends.
class SmallDeviceButton : public CheckButton
{
    Q_OBJECT
public:
    explicit SmallDeviceButton(QWidget* parent = nullptr);
};

// ---------------------------------------------------------------------------------------------
// Frames, readouts, group boxes.

class PanelFrame : public QFrame
{
    Q_OBJECT
public:
    explicit PanelFrame(QWidget* parent = nullptr);
};

class LegendBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit LegendBox(QWidget* parent = nullptr);
};

// ---------------------------------------------------------------------------------------------
// Spin boxes. Keyboard tracking off: valueChanged fires on a committed edit, not per keystroke.

class LargeFontDoubleSpin : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit LargeFontDoubleSpin(QWidget* parent = nullptr);
};

// -10..10 V, 3 decimals, step 0.001, starts at 0.
class LargeVoltSpinBox : public LargeFontDoubleSpin
{
    Q_OBJECT
public:
    explicit LargeVoltSpinBox(QWidget* parent = nullptr);
};

// SMU current limit, in mA for ranges 1 to 3 and in μA for ranges 4 and 5.
class CurrentLimit : public LargeFontDoubleSpin
{
    Q_OBJECT
public:
    explicit CurrentLimit(int rangeIndex = 1, QWidget* parent = nullptr);
public slots:
    // Range, decimals, step, then value, in that order; each change of the value emits
    // valueChanged like a committed edit. Indices other than 1..5 change nothing.
    void setCurrentRange(int rangeIndex);

public:
    // The range index whose scale the box has (1..5).
    int currentRange() const { return m_range; }

private:
    int m_range = 1;
};

// IV sweep voltages: -10.5..10.5 V, 3 decimals (1 mV), step 0.01, keyboard tracking on.
class VoltSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit VoltSpinBox(double value = 0.0, QWidget* parent = nullptr);
public slots:
    // 0.01 for index 1, 0.1 for index 2, 1 otherwise.
    void rangeChanged(int rangeIndex);
};

// 1..200.
class MinOneSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit MinOneSpinBox(int value = 1, QWidget* parent = nullptr);
};

// ---------------------------------------------------------------------------------------------
// Combo boxes. The range boxes hold no items (index -1) until the first fill.

class LargeFontBox : public QComboBox
{
    Q_OBJECT
public:
    explicit LargeFontBox(QWidget* parent = nullptr);
};

class LargeRangeComboBox : public LargeFontBox
{
    Q_OBJECT
public:
    explicit LargeRangeComboBox(QWidget* parent = nullptr);
public slots:
    // Clear, then add the five items: emits currentIndexChanged (-1, then 0), never activated.
    void setNewVersionRanges();
    void setOldVersionRanges();
};

class RangeComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit RangeComboBox(QWidget* parent = nullptr);
public slots:
    void setNewVersionRanges();
    void setOldVersionRanges();
};

class OSRComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit OSRComboBox(QWidget* parent = nullptr);
};

class LargeOSRComboBox : public LargeFontBox
{
    Q_OBJECT
public:
    explicit LargeOSRComboBox(QWidget* parent = nullptr);
};

// ---------------------------------------------------------------------------------------------
// Start-up and crash hook.

// Splash-screen progress bar; its look is the style sheet's.
class SplashProgress : public QProgressBar
{
    Q_OBJECT
public:
    explicit SplashProgress(QWidget* parent = nullptr);
};

// Crash dialog: "<name> Error", the log path in the text and the logged block as details.
// `logFailure` is empty when the block was logged, otherwise why it could not be.
class ErrorDialog : public QMessageBox
{
    Q_OBJECT
public:
    ErrorDialog(const QString& softwareName, const QStringList& record, const QString& logPath,
                const QString& logFailure = QString(), QWidget* parent = nullptr);
};

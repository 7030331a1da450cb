#pragma once
// The widget kit: the small classes every view is built from. The application style sheet
// selects on these class names, so each one carries Q_OBJECT, lives in no namespace and keeps
// exactly its base: renaming or re-basing a class changes the program's look.
// GUI thread only.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QVariantList>

#include <optional>

#include <qcustomplot.h>

class QAction;
class QPaintEvent;

// Registers the VelmorRC resource bundle (style sheet and images). Runs once by itself before
// main() through a static initialiser of this module; calling it again is harmless.
void initVelmorResources();

// ---------------------------------------------------------------------------------------------
// Shared tables of an SMU channel.

// Current-range item texts; item n - 1 is range index n. "μ" is U+03BC.
QStringList newVersionRangeItems(); // firmware 2.4.0 and later: "200 mA", "20 mA", ...
QStringList oldVersionRangeItems(); // before 2.4.0: "150 mA", "20 mA", ...

// Samples-per-point items "128" ... "32768"; the instrument's OSR code is item index + 1.
QStringList osrItems();
constexpr int kDefaultOsrIndex = 5; // "4096", code 6

// Scale of the current-limit field for one range index.
struct CurrentLimitScale {
    double minimum;
    double maximum;
    int decimals;
    double step;
    double value; // the value setCurrentRange puts in
};
// The scale of range index 1..5 (1 and 4 share one, 2 and 5 another); nothing for other indices.
std::optional<CurrentLimitScale> currentLimitScale(int rangeIndex);
// Amperes per unit of the current-limit field: 0.001 (mA) for ranges 1 to 3, 0.000001 (μA)
// otherwise. Range 3 is named "2000 μA" but its limit is entered in mA.
double currentLimitUnitFactor(int rangeIndex);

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

class UnitLabel : public QLabel
{
    Q_OBJECT
public:
    explicit UnitLabel(const QString& text = {}, QWidget* parent = nullptr);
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

// Seven-segment readout; starts with 7 digit positions showing the initial text.
class InputDisplay : public QLCDNumber
{
    Q_OBJECT
public:
    // A reading as shown: the digits on the display and the power of ten of the unit label's
    // prefix (-15 for "fA"), so that the reading is digits x 10^exponent exactly as read.
    struct Reading {
        double digits = 0.0;
        int exponent = 0;
    };

    explicit InputDisplay(const QString& text = QStringLiteral("---.---"),
                          QWidget* parent = nullptr);

    // Shows `digits` and keeps them with the prefix's exponent.
    void showReading(const QString& digits, int exponent);
    // Shows a text that is no reading (the dashes); the kept reading is dropped.
    void showText(const QString& text);
    // The reading shown; none while the display shows no reading. QLCDNumber::display called
    // directly leaves it unchanged: use the two functions above.
    std::optional<Reading> reading() const { return m_reading; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void maskWidgetsAbove();

    QWidget* m_watched = nullptr;
    bool m_maskPending = false;
    std::optional<Reading> m_reading;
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
};

// IV sweep voltages: -10.5..10.5 V, 2 decimals, step 0.01, keyboard tracking on.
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
// Plot and curves (QCustomPlot).

// Ticker that scales tick labels by the SI prefix matching the visible range and keeps the
// axis title as "Label (prefix unit)". An empty unit leaves labels and title unscaled.
class SIAxisTicker : public QCPAxisTicker
{
public:
    SIAxisTicker(QCPAxis* axis, const QString& label, const QString& unit);
    void setLabel(const QString& label, const QString& unit);
    QString label() const { return m_label; }
    QString unit() const { return m_unit; }
    double scale() const { return m_scale; } // axis value per shown tick value

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override;

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    void updateTitle(const QCPRange& range);

    QCPAxis* m_axis;
    QString m_label;
    QString m_unit;
    double m_scale = 1.0;
};

// White plot with framed axes, grid, SI-prefixed axis titles, mouse zoom and pan and no
// context menu. Axes listed in autoRange() follow the data of the visible curves at every
// replot; dragging or wheeling stops that for the axes moved, a double click brings it back.
class WhitePlot : public QCustomPlot
{
    Q_OBJECT
public:
    explicit WhitePlot(const QString& xlabel = {}, const QString& xunit = {},
                       const QString& ylabel = {}, const QString& yunit = {},
                       QWidget* parent = nullptr);

    void setXLabel(const QString& label, const QString& unit = {});
    void setYLabel(const QString& label, const QString& unit = {});

    // Default: Qt::Vertical (y follows the data, x as set by the user of the plot).
    void setAutoRange(Qt::Orientations orientations);
    Qt::Orientations autoRange() const { return m_autoRange; }
    // Fit the auto-ranged axes to the visible curves now (also done before every replot).
    void applyAutoRange();

    // Shows the plot's legend inside the plot area at `offset` px from its top-left corner,
    // border RGB (83, 86, 90), fill RGB (235, 237, 245). Returns the legend (`legend`).
    QCPLegend* showInsetLegend(const QPoint& offset = QPoint(5, 5));

    SIAxisTicker* xTicker() const { return m_xTicker.data(); }
    SIAxisTicker* yTicker() const { return m_yTicker.data(); }

signals:
    // Declared for users of the plot; nothing emits it.
    void coordsig(const QVariantList& coords);

private:
    QSharedPointer<SIAxisTicker> m_xTicker;
    QSharedPointer<SIAxisTicker> m_yTicker;
    Qt::Orientations m_autoRange = Qt::Vertical;
    Qt::Orientations m_defaultAutoRange = Qt::Vertical;
};

// The four live-plot curves: a solid 3 px pen of their colour. Each is owned by its plot.
// On screen, without antialiasing, the line is drawn as pixel runs (ThickLine.h): Qt's own
// stroking of a wide pen is most of a live-plot redraw.
// Constructed on the plot's bottom and left axes, or on the axes given.
class BlueCurve : public QCPGraph
{
    Q_OBJECT
public:
    explicit BlueCurve(QCustomPlot* plot);
    BlueCurve(QCPAxis* keyAxis, QCPAxis* valueAxis);

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};

class OrangeCurve : public QCPGraph
{
    Q_OBJECT
public:
    explicit OrangeCurve(QCustomPlot* plot);
    OrangeCurve(QCPAxis* keyAxis, QCPAxis* valueAxis);

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};

class GreenCurve : public QCPGraph
{
    Q_OBJECT
public:
    explicit GreenCurve(QCustomPlot* plot);
    GreenCurve(QCPAxis* keyAxis, QCPAxis* valueAxis);

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};

class RedCurve : public QCPGraph
{
    Q_OBJECT
public:
    explicit RedCurve(QCustomPlot* plot);
    RedCurve(QCPAxis* keyAxis, QCPAxis* valueAxis);

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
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

#include "VelmorWidgets.h"

#include "PlotTheme.h"
#include "SIFormat.h"
#include "ThickLine.h"

#include <QAction>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <cmath>

// Q_INIT_RESOURCE must be used outside any namespace.
void initVelmorResources()
{
    Q_INIT_RESOURCE(VelmorRC);
}

namespace
{
// Registers the bundle before main(): the style sheet is read right after the application
// object is made, and tests use the images without a main() of ours.
const bool kResourcesRegistered = (initVelmorResources(), true);

const QString kMicro = QString(QChar(0x03BC)); // Greek mu, as the instrument's range names

constexpr int kIvLegendBorder[] = {83, 86, 90};
constexpr int kIvLegendFill[] = {235, 237, 245};
} // namespace

// ---------------------------------------------------------------------------------------------
// Tables

QStringList newVersionRangeItems()
{
    return {QStringLiteral("200 mA"), QStringLiteral("20 mA"),
            QStringLiteral("2000 ") + kMicro + 'A', QStringLiteral("200 ") + kMicro + 'A',
            QStringLiteral("20 ") + kMicro + 'A'};
}

QStringList oldVersionRangeItems()
{
    QStringList items = newVersionRangeItems();
    items[0] = QStringLiteral("150 mA");
    return items;
}

QStringList osrItems()
{
    QStringList items;
    for (int code = 1; code <= 9; ++code)
        items << QString::number(1 << (code + 6));
    return items;
}

std::optional<CurrentLimitScale> currentLimitScale(int rangeIndex)
{
    switch (rangeIndex) {
    case 1:
    case 4:
        return CurrentLimitScale{0.001, 225.0, 3, 1.0, 225.0};
    case 2:
    case 5:
        return CurrentLimitScale{0.0001, 22.0, 4, 0.1, 21.0};
    case 3:
        return CurrentLimitScale{0.00001, 2.2, 5, 0.01, 2.1};
    default:
        return std::nullopt;
    }
}

double currentLimitUnitFactor(int rangeIndex)
{
    return (rangeIndex >= 1 && rangeIndex <= 3) ? 0.001 : 0.000001;
}

// ---------------------------------------------------------------------------------------------
// Labels and text fields

DeviceLabel::DeviceLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

LargeLabel::LargeLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

WhiteLabel::WhiteLabel(const QString& text, QWidget* parent) : LargeLabel(text, parent) {}

UnitLabel::UnitLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

VersionLabel::VersionLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

Logo::Logo(const QString& imagePath, QWidget* parent) : QLabel(parent)
{
    if (!imagePath.isEmpty())
        m_image = QPixmap(imagePath);
}

void Logo::paintEvent(QPaintEvent*)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QPixmap scaled = m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(this);
    painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
}

ImageLabel::ImageLabel(const QString& imagePath, QWidget* parent) : QLabel(parent)
{
    if (!imagePath.isEmpty())
        setPixmap(QPixmap(imagePath));
}

ErrorLine::ErrorLine(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
}

DirectoryLineEdit::DirectoryLineEdit(const QString& text, QWidget* parent) : QLineEdit(parent)
{
    setText(text);
    open = addAction(QIcon(QStringLiteral(":/directory-icon")), QLineEdit::TrailingPosition);
}

// ---------------------------------------------------------------------------------------------
// Buttons

LargeFontButton::LargeFontButton(const QString& label, QWidget* parent) : QPushButton(label, parent)
{
    setCursor(Qt::PointingHandCursor);
}

BlueButton::BlueButton(const QString& label, QWidget* parent) : LargeFontButton(label, parent) {}

GreenButton::GreenButton(const QString& label, QWidget* parent) : LargeFontButton(label, parent) {}

RedButton::RedButton(const QString& label, QWidget* parent) : LargeFontButton(label, parent) {}

CheckButton::CheckButton(const QString& label, QWidget* parent) : LargeFontButton(label, parent)
{
    setCheckable(true);
}

RefreshButton::RefreshButton(QWidget* parent) : BlueButton(QString(), parent)
{
    setIcon(QIcon(QStringLiteral(":/refresh-icon")));
    setIconSize(QSize(15, 15));
}

LargeSaveButton::LargeSaveButton(QWidget* parent) : GreenButton(QString(), parent)
{
    setIcon(QIcon(QStringLiteral(":/save-icon")));
    setIconSize(QSize(20, 20));
    setToolTip(QStringLiteral("Save Data"));
}

LargeDeleteButton::LargeDeleteButton(QWidget* parent) : RedButton(QString(), parent)
{
    setIcon(QIcon(QStringLiteral(":/delete-icon")));
    setIconSize(QSize(20, 20));
}

LargeIconButton::LargeIconButton(const QString& iconPath, QWidget* parent)
    : BlueButton(QString(), parent)
{
    setIcon(QIcon(iconPath));
    setIconSize(QSize(30, 30));
}

SmallButton::SmallButton(const QString& iconPath, QWidget* parent) : BlueButton(QString(), parent)
{
    setIcon(QIcon(iconPath));
    setIconSize(QSize(15, 15));
}

DeviceButton::DeviceButton(QWidget* parent) : CheckButton(QString(), parent)
{
    setIcon(QIcon(QStringLiteral(":/switch-icon")));
    setIconSize(QSize(30, 30));
}

SmallDeviceButton::SmallDeviceButton(QWidget* parent) : CheckButton(QString(), parent)
{
    setIcon(QIcon(QStringLiteral(":/switch-icon")));
    setIconSize(QSize(20, 20));
}

// ---------------------------------------------------------------------------------------------
// Frames, readouts, group boxes

PanelFrame::PanelFrame(QWidget* parent) : QFrame(parent) {}

InputDisplay::InputDisplay(const QString& text, QWidget* parent) : QLCDNumber(parent)
{
    setDigitCount(7);
    setSegmentStyle(QLCDNumber::Flat);
    display(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Paints every pixel itself: a new reading then repaints the display alone, not the panel
    // and the labels behind and beside it (most of a readout's cost, several times a second).
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void InputDisplay::showReading(const QString& digits, int exponent)
{
    display(digits);
    bool ok = false;
    const double shown = digits.toDouble(&ok); // QString parses in the C locale
    m_reading = Reading{ok ? shown : value(), exponent};
}

void InputDisplay::showText(const QString& text)
{
    display(text);
    m_reading.reset();
}

// A limit field (label and spin box) lies over the bottom of each SMU readout: the panel's grid
// overlaps them. A new reading repaints the whole display and, with it, every widget lying over
// it: more than the display itself costs. The mask takes those widgets' rectangles out of the
// display, so a reading repaints the digits alone; the panel behind them has the display's own
// colour (#111111, #303030 disabled), so nothing looks different.
bool InputDisplay::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        if (m_watched != parentWidget()) {
            if (m_watched)
                m_watched->removeEventFilter(this);
            m_watched = parentWidget();
            if (m_watched)
                m_watched->installEventFilter(this);
        }
        [[fallthrough]];
    case QEvent::Resize:
    case QEvent::Move:
        maskWidgetsAbove();
        break;
    default:
        break;
    }
    return QLCDNumber::event(event);
}

bool InputDisplay::eventFilter(QObject* watched, QEvent* event)
{
    // Siblings are laid out after the parent sees these: look once the layout has run.
    if (watched == m_watched && !m_maskPending &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize ||
         event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        m_maskPending = true;
        QTimer::singleShot(0, this, [this] {
            m_maskPending = false;
            maskWidgetsAbove();
        });
    }
    return QLCDNumber::eventFilter(watched, event);
}

void InputDisplay::maskWidgetsAbove()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    QRegion shown(rect());
    const QObjectList& siblings = parent->children();
    for (int i = siblings.indexOf(this) + 1; i > 0 && i < siblings.size(); ++i) {
        auto* w = qobject_cast<QWidget*>(siblings[i]);
        if (w && !w->isWindow() && w->isVisibleTo(parent) && w->geometry().intersects(geometry()))
            shown -= w->geometry().translated(-pos());
    }
    if (shown == QRegion(rect()))
        shown = QRegion(); // nothing over it: no mask
    if (shown != mask())
        setMask(shown);
}

void InputDisplay::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        if (testAttribute(Qt::WA_StyledBackground)) {
            // The style sheet's background, as Qt paints it for a widget that is not opaque.
            QStyleOption option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        } else {
            painter.fillRect(rect(), palette().brush(backgroundRole()));
        }
    }
    QLCDNumber::paintEvent(event);
}

LegendBox::LegendBox(QWidget* parent) : QGroupBox(parent) {}

// ---------------------------------------------------------------------------------------------
// Spin boxes

LargeFontDoubleSpin::LargeFontDoubleSpin(QWidget* parent) : QDoubleSpinBox(parent) {}

LargeVoltSpinBox::LargeVoltSpinBox(QWidget* parent) : LargeFontDoubleSpin(parent)
{
    setRange(-10.0, 10.0);
    setDecimals(3);
    setSingleStep(0.001);
    setKeyboardTracking(false);
    setValue(0.0);
}

CurrentLimit::CurrentLimit(int rangeIndex, QWidget* parent) : LargeFontDoubleSpin(parent)
{
    setCurrentRange(rangeIndex);
    setKeyboardTracking(false);
}

void CurrentLimit::setCurrentRange(int rangeIndex)
{
    const auto scale = currentLimitScale(rangeIndex);
    if (!scale)
        return;
    // This order is part of the contract: the controller sees each clamp and rounding as an
    // edit. QDoubleSpinBox keeps the unrounded bounds, so the decimals set after the range
    // still give the exact minimum.
    setRange(scale->minimum, scale->maximum);
    setDecimals(scale->decimals);
    setSingleStep(scale->step);
    setValue(scale->value);
}

VoltSpinBox::VoltSpinBox(double value, QWidget* parent) : QDoubleSpinBox(parent)
{
    setRange(-10.5, 10.5);
    setDecimals(2);
    setSingleStep(0.01);
    setValue(value);
}

void VoltSpinBox::rangeChanged(int rangeIndex)
{
    setValue(rangeIndex == 1 ? 0.01 : rangeIndex == 2 ? 0.1 : 1.0);
}

MinOneSpinBox::MinOneSpinBox(int value, QWidget* parent) : QSpinBox(parent)
{
    setRange(1, 200);
    setValue(value);
}

// ---------------------------------------------------------------------------------------------
// Combo boxes

LargeFontBox::LargeFontBox(QWidget* parent) : QComboBox(parent) {}

LargeRangeComboBox::LargeRangeComboBox(QWidget* parent) : LargeFontBox(parent) {}

void LargeRangeComboBox::setNewVersionRanges()
{
    clear();
    addItems(newVersionRangeItems());
}

void LargeRangeComboBox::setOldVersionRanges()
{
    clear();
    addItems(oldVersionRangeItems());
}

RangeComboBox::RangeComboBox(QWidget* parent) : QComboBox(parent) {}

void RangeComboBox::setNewVersionRanges()
{
    clear();
    addItems(newVersionRangeItems());
}

void RangeComboBox::setOldVersionRanges()
{
    clear();
    addItems(oldVersionRangeItems());
}

OSRComboBox::OSRComboBox(QWidget* parent) : QComboBox(parent)
{
    addItems(osrItems());
    setCurrentIndex(kDefaultOsrIndex);
}

LargeOSRComboBox::LargeOSRComboBox(QWidget* parent) : LargeFontBox(parent)
{
    addItems(osrItems());
    setCurrentIndex(kDefaultOsrIndex);
}

// ---------------------------------------------------------------------------------------------
// Plot

SIAxisTicker::SIAxisTicker(QCPAxis* axis, const QString& label, const QString& unit) : m_axis(axis)
{
    setLabel(label, unit);
}

void SIAxisTicker::setLabel(const QString& label, const QString& unit)
{
    m_label = label;
    m_unit = unit;
    updateTitle(m_axis ? m_axis->range() : QCPRange());
}

void SIAxisTicker::updateTitle(const QCPRange& range)
{
    QString prefix;
    m_scale = 1.0;
    if (!m_unit.isEmpty()) {
        const SIPrefix p = siPrefixFor(std::max(std::fabs(range.lower), std::fabs(range.upper)));
        m_scale = p.scale();
        prefix = p.prefix;
    }
    QString title = m_label;
    if (!m_unit.isEmpty())
        title += (title.isEmpty() ? QString() : QStringLiteral(" ")) + '(' + prefix + m_unit + ')';
    // QCPAxis::setLabel only invalidates the margin cache; safe to call while ticks are made.
    if (m_axis)
        m_axis->setLabel(title);
}

void SIAxisTicker::generate(const QCPRange& range, const QLocale& locale, QChar formatChar,
                            int precision, QVector<double>& ticks, QVector<double>* subTicks,
                            QVector<QString>* tickLabels)
{
    updateTitle(range);
    QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
}

QString SIAxisTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                   int precision)
{
    return QCPAxisTicker::getTickLabel(tick / m_scale, locale, formatChar, precision);
}

WhitePlot::WhitePlot(const QString& xlabel, const QString& xunit, const QString& ylabel,
                     const QString& yunit, QWidget* parent)
    : QCustomPlot(parent)
{
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Wide curves that QCustomPlot draws itself (exports, the IV curves) are stroked segment by
    // segment: without antialiasing that costs about half of stroking them as one polyline.
    setPlottingHint(QCP::phFastPolylines, true);
    // Grid lines are horizontal and vertical: antialiasing them only blurs them and costs time.
    setNotAntialiasedElements(QCP::aeGrid | QCP::aeSubGrid | QCP::aeZeroLine);
    // Nothing is drawn on the overlay layer (no selection rectangle): as a buffer of its own it
    // would be cleared and blended over the plot on every redraw.
    if (QCPLayer* overlay = layer(QStringLiteral("overlay")))
        overlay->setMode(QCPLayer::lmLogical);

    const PlotTheme& theme = plotTheme();
    setBackground(theme.background);
    axisRect()->setBackground(theme.background);

    // Top and right axes mirror the ranges and ticks and carry no values: a framed plot.
    axisRect()->setupFullAxesBox(true);

    m_xTicker.reset(new SIAxisTicker(xAxis, xlabel, xunit));
    m_yTicker.reset(new SIAxisTicker(yAxis, ylabel, yunit));
    xAxis->setTicker(m_xTicker);
    xAxis2->setTicker(m_xTicker);
    yAxis->setTicker(m_yTicker);
    yAxis2->setTicker(m_yTicker);

    QFont labelFont = font();
    labelFont.setPointSize(12);
    QFont tickFont = font();
    tickFont.setPointSize(10);
    QColor gridColour = theme.foreground;
    gridColour.setAlpha(40);
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        axis->setBasePen(QPen(theme.foreground, 1));
        axis->setTickPen(QPen(theme.foreground, 1));
        axis->setSubTickPen(QPen(theme.foreground, 1));
        axis->setLabelColor(theme.foreground);
        axis->setTickLabelColor(theme.foreground);
        axis->setLabelFont(labelFont);
        axis->setTickLabelFont(tickFont);
        axis->setTickLabelPadding(5);
        axis->grid()->setPen(QPen(gridColour, 1, Qt::SolidLine));
        axis->grid()->setZeroLinePen(QPen(gridColour, 1, Qt::SolidLine));
    }
    xAxis->grid()->setVisible(true);
    yAxis->grid()->setVisible(true);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    connect(this, &QCustomPlot::beforeReplot, this, &WhitePlot::applyAutoRange);
    // A user who drags or zooms takes over those axes; a double click hands them back.
    connect(this, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        if (event->buttons() & Qt::LeftButton)
            m_autoRange &= ~axisRect()->rangeDrag();
    });
    connect(this, &QCustomPlot::mouseWheel, this,
            [this](QWheelEvent*) { m_autoRange &= ~axisRect()->rangeZoom(); });
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) {
        m_autoRange = m_defaultAutoRange;
        replot();
    });
}

void WhitePlot::setXLabel(const QString& label, const QString& unit)
{
    m_xTicker->setLabel(label, unit);
}

void WhitePlot::setYLabel(const QString& label, const QString& unit)
{
    m_yTicker->setLabel(label, unit);
}

void WhitePlot::setAutoRange(Qt::Orientations orientations)
{
    m_autoRange = orientations;
    m_defaultAutoRange = orientations;
}

namespace
{
// Pads a data range so the curve does not touch the frame; a flat curve gets a band around it.
QCPRange padded(QCPRange r)
{
    double pad = (r.upper - r.lower) * 0.02;
    if (pad <= 0.0)
        pad = r.lower == 0.0 ? 1.0 : std::fabs(r.lower) * 0.05;
    return QCPRange(r.lower - pad, r.upper + pad);
}
} // namespace

void WhitePlot::applyAutoRange()
{
    const bool autoX = m_autoRange.testFlag(Qt::Horizontal);
    const bool autoY = m_autoRange.testFlag(Qt::Vertical);
    if (!autoX && !autoY)
        return;
    bool haveKeys = false, haveValues = false;
    QCPRange keys, values;
    for (int i = 0; i < plottableCount(); ++i) {
        QCPAbstractPlottable* p = plottable(i);
        if (!p->realVisibility() || p->keyAxis() != xAxis || p->valueAxis() != yAxis)
            continue;
        bool found = false;
        if (autoX) {
            const QCPRange r = p->getKeyRange(found);
            if (found) {
                keys = haveKeys
                           ? QCPRange(std::min(keys.lower, r.lower), std::max(keys.upper, r.upper))
                           : r;
                haveKeys = true;
            }
        }
        if (autoY) {
            // With a fixed x range, follow only the part of the curve that is in view.
            const QCPRange r =
                p->getValueRange(found, QCP::sdBoth, autoX ? QCPRange() : xAxis->range());
            if (found) {
                values = haveValues ? QCPRange(std::min(values.lower, r.lower),
                                               std::max(values.upper, r.upper))
                                    : r;
                haveValues = true;
            }
        }
    }
    if (haveKeys)
        xAxis->setRange(padded(keys));
    if (haveValues)
        yAxis->setRange(padded(values));
}

QCPLegend* WhitePlot::showInsetLegend(const QPoint& offset)
{
    legend->setVisible(true);
    legend->setBorderPen(QPen(QColor(kIvLegendBorder[0], kIvLegendBorder[1], kIvLegendBorder[2])));
    legend->setBrush(QColor(kIvLegendFill[0], kIvLegendFill[1], kIvLegendFill[2]));
    legend->setTextColor(plotTheme().foreground);
    QCPLayoutInset* inset = axisRect()->insetLayout();
    inset->setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
    inset->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    inset->setMargins(QMargins(offset.x(), offset.y(), offset.x(), offset.y()));
    return legend;
}

// ---------------------------------------------------------------------------------------------
// Curves

namespace
{
void setCurvePen(QCPGraph* curve, const QColor& colour)
{
    curve->setPen(QPen(colour, 3, Qt::SolidLine));
}
} // namespace

BlueCurve::BlueCurve(QCustomPlot* plot) : BlueCurve(plot->xAxis, plot->yAxis) {}
BlueCurve::BlueCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis)
{
    setCurvePen(this, QColor(57, 73, 156));
}

OrangeCurve::OrangeCurve(QCustomPlot* plot) : OrangeCurve(plot->xAxis, plot->yAxis) {}
OrangeCurve::OrangeCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis)
{
    setCurvePen(this, QColor(228, 142, 62));
}

GreenCurve::GreenCurve(QCustomPlot* plot) : GreenCurve(plot->xAxis, plot->yAxis) {}
GreenCurve::GreenCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis)
{
    // #009643, a shade apart from the #009639 of the green buttons and swatch.
    setCurvePen(this, QColor(0, 150, 67));
}

RedCurve::RedCurve(QCustomPlot* plot) : RedCurve(plot->xAxis, plot->yAxis) {}
RedCurve::RedCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis)
{
    setCurvePen(this, QColor(172, 27, 44));
}

void BlueCurve::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    applyDefaultAntialiasingHint(painter);
    if (!thickline::draw(*painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}

void OrangeCurve::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    applyDefaultAntialiasingHint(painter);
    if (!thickline::draw(*painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}

void GreenCurve::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    applyDefaultAntialiasingHint(painter);
    if (!thickline::draw(*painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}

void RedCurve::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    applyDefaultAntialiasingHint(painter);
    if (!thickline::draw(*painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}

// ---------------------------------------------------------------------------------------------
// Start-up and crash hook

SplashProgress::SplashProgress(QWidget* parent) : QProgressBar(parent) {}

ErrorDialog::ErrorDialog(const QString& softwareName, const QStringList& record,
                         const QString& logPath, const QString& logFailure, QWidget* parent)
    : QMessageBox(parent)
{
    setWindowTitle(softwareName + QStringLiteral(" Error"));
    setWindowIcon(QIcon(QStringLiteral(":/velmor-icon")));
    setIcon(QMessageBox::Critical);
    setStandardButtons(QMessageBox::Ok);
    // Plain text: a path or a failure message may hold '<' and must not be read as markup.
    setTextFormat(Qt::PlainText);
    // Never claims a log entry that was not written: the details are then the only record.
    setText(softwareName + QStringLiteral(" has encountered an unexpected error.\n") +
            (logFailure.isEmpty() ? QStringLiteral("It has been logged in ") + logPath + '.'
                                  : QStringLiteral("It could not be logged in ") + logPath +
                                        QStringLiteral(": ") + logFailure + '.'));
    // Each record line keeps its own line end, so the lines join with nothing between them.
    setDetailedText(record.join(QString()));
}

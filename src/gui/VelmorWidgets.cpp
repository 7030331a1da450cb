#include "gui/VelmorWidgets.h"

#include "gui/SIFormat.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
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

} // namespace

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
    fitWidestUnit();
}

void UnitLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // The style sheet sets the 25 pt font when the label is polished.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitWidestUnit();
}

void UnitLabel::fitWidestUnit()
{
    // Every prefix the readouts can show, before either unit they show.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int exponent = -24; exponent <= 24; exponent += 3) {
        const QString prefix = siPrefixFor(2.0 * std::pow(10.0, exponent)).prefix;
        for (const QChar unit : {QChar('V'), QChar('A')})
            widest = std::max(widest, metrics.horizontalAdvance(prefix + unit));
    }
    const QMargins margins = contentsMargins();
    setFixedWidth(widest + margins.left() + margins.right() + 2 * margin() + 2);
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
    setFocusPolicy(Qt::NoFocus);
    // setText leaves the cursor at the end, which scrolls a long message to its last words.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        setCursorPosition(0);
        setToolTip(text);
    });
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
    setToolTip(tr("Save Data"));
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

LegendBox::LegendBox(QWidget* parent) : QGroupBox(parent) {}

// ---------------------------------------------------------------------------------------------
// Spin boxes

LargeFontDoubleSpin::LargeFontDoubleSpin(QWidget* parent) : QDoubleSpinBox(parent) {}

LargeVoltSpinBox::LargeVoltSpinBox(QWidget* parent) : LargeFontDoubleSpin(parent)
{
    setRange(limits::kSetVoltage.minimum, limits::kSetVoltage.maximum);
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
    m_range = rangeIndex;
    setValue(scale->value);
}

VoltSpinBox::VoltSpinBox(double value, QWidget* parent) : QDoubleSpinBox(parent)
{
    setRange(limits::kSweepVoltage.minimum, limits::kSweepVoltage.maximum);
    // 1 mV, as the front panel's set voltage: a log sweep may start at a few millivolts, and
    // the tab sets up every sweep the command line can.
    setDecimals(3);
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
// Start-up and crash hook

SplashProgress::SplashProgress(QWidget* parent) : QProgressBar(parent) {}

ErrorDialog::ErrorDialog(const QString& softwareName, const QStringList& record,
                         const QString& logPath, const QString& logFailure, QWidget* parent)
    : QMessageBox(parent)
{
    setWindowTitle(tr("%1 Error").arg(softwareName));
    setWindowIcon(QIcon(QStringLiteral(":/velmor-icon")));
    setIcon(QMessageBox::Critical);
    setStandardButtons(QMessageBox::Ok);
    // Plain text: a path or a failure message may hold '<' and must not be read as markup.
    setTextFormat(Qt::PlainText);
    // Never claims a log entry that was not written: the details are then the only record.
    setText(tr("%1 has encountered an unexpected error.").arg(softwareName) + QLatin1Char('\n') +
            (logFailure.isEmpty()
                 ? tr("It has been logged in %1.").arg(logPath)
                 : tr("It could not be logged in %1: %2.").arg(logPath, logFailure)));
    // Each record line keeps its own line end, so the lines join with nothing between them.
    setDetailedText(record.join(QString()));
}

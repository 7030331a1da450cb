#include "gui/FrontPanel.h"

#include "gui/SIFormat.h"
#include "instrument/ChannelLimits.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <cmath>

namespace
{

// Readout row: spacer, readout over two columns, unit label, spacer. The two spacers share the
// spare width, so the unit stays beside its digits however wide the window; the unit label's
// fixed width keeps the digits in place when its prefix changes.
QGridLayout* readoutGrid(InputDisplay* readout, UnitLabel* unit)
{
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    grid->addWidget(readout, 0, 1, 1, 2);
    grid->addWidget(unit, 0, 3);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    grid->setColumnMinimumWidth(2, 50);
    for (int c : {0, 1, 2, 4})
        grid->setColumnStretch(c, 1);
    return grid;
}

QGridLayout* labelledGrid(QWidget* label, QWidget* field, int fieldSpan)
{
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(label, 0, 0);
    grid->addWidget(field, 0, 1, 1, fieldSpan);
    return grid;
}

// The readout keeps the digits it shows with the prefix's power of ten: Log Data logs exactly
// what is shown, whatever the prefix. One more character for a minus sign keeps the digits.
void showValue(InputDisplay* readout, UnitLabel* unit, double value, const QString& baseUnit,
               int precision)
{
    const int width = precision + (value < 0 ? 2 : 1);
    readout->setDigitCount(precision + 2);
    const SIParts parts = siReadoutParts(value, width);
    readout->showReading(parts.number, parts.prefix.exponent);
    unit->setText(parts.prefix.prefix + baseUnit);
    // What a screen reader says after the name: "1.234 V". Only a string per reading; the
    // change is announced only while an assistive tool listens.
    readout->setAccessibleDescription(parts.number.trimmed() + QLatin1Char(' ') + unit->text());
}

void showNoReading(InputDisplay* readout, const QString& text)
{
    readout->setDigitCount(7);
    readout->showText(text);
    readout->setAccessibleDescription(QCoreApplication::translate("FrontPanel", "no reading"));
}

// The names a screen reader gives a channel's switch and readouts ("SMU 1 voltage").
void nameForAssistiveTools(const QString& channel, QPushButton* toggle, InputDisplay* volt,
                           InputDisplay* current = nullptr)
{
    toggle->setAccessibleName(QCoreApplication::translate("FrontPanel", "%1 switch").arg(channel));
    volt->setAccessibleName(QCoreApplication::translate("FrontPanel", "%1 voltage").arg(channel));
    volt->setAccessibleDescription(QCoreApplication::translate("FrontPanel", "no reading"));
    if (current) {
        current->setAccessibleName(
            QCoreApplication::translate("FrontPanel", "%1 current").arg(channel));
        current->setAccessibleDescription(QCoreApplication::translate("FrontPanel", "no reading"));
    }
}

int toIndex(double code)
{
    return std::isfinite(code) ? static_cast<int>(std::lround(code)) - 1 : -1;
}

} // namespace

SMUDisplay::SMUDisplay(const QString& name, QWidget* parent)
    : PanelFrame(parent), smulabel(new DeviceLabel(name, this)),
      voltlabel(new WhiteLabel(tr("Set Voltage (V)"), this)), voltspin(new LargeVoltSpinBox(this)),
      rangelabel(new WhiteLabel(tr("Current Range"), this)), rangebox(new LargeRangeComboBox(this)),
      osrlabel(new WhiteLabel(tr("Samples per Point"), this)), osrbox(new LargeOSRComboBox(this)),
      togglebtn(new DeviceButton(this)), outvolt(new InputDisplay(QStringLiteral("---.---"), this)),
      voltunit(new UnitLabel(QStringLiteral("V"), this)),
      voltlimitlabel(new WhiteLabel(tr("Voltage Limit (V)"), this)),
      voltlimitspin(new LargeVoltSpinBox(this)),
      outcurrent(new InputDisplay(QStringLiteral("---.---"), this)),
      currentunit(new UnitLabel(QStringLiteral("mA"), this)),
      currentlimitlabel(new WhiteLabel(tr("Current Limit (mA)"), this)),
      currentlimitspin(new CurrentLimit(1, this))
{
    // Range before value: the value would otherwise be clamped to the old range of ±10 V.
    voltlimitspin->setRange(limits::kVoltageLimit.minimum, limits::kVoltageLimit.maximum);
    voltlimitspin->setDecimals(2);
    voltlimitspin->setSingleStep(0.1);
    voltlimitspin->setValue(limits::kDefaultVoltageLimit);
    voltlimitspin->setKeyboardTracking(false);

    auto* settings = new QGridLayout;
    settings->setSpacing(10);
    settings->addWidget(smulabel, 0, 0);
    settings->addWidget(voltlabel, 1, 0);
    settings->addWidget(voltspin, 1, 1);
    settings->addWidget(rangelabel, 2, 0);
    settings->addWidget(rangebox, 2, 1);
    settings->addWidget(osrlabel, 3, 0);
    settings->addWidget(osrbox, 3, 1);

    auto* frame = new QGridLayout(this);
    frame->setHorizontalSpacing(30);
    frame->setVerticalSpacing(10);
    frame->setContentsMargins(20, 0, 20, 20);
    frame->addLayout(settings, 0, 0, 3, 1);
    frame->addWidget(togglebtn, 0, 1, 3, 1);
    frame->addLayout(readoutGrid(outvolt, voltunit), 0, 2, 3, 3);
    frame->addLayout(labelledGrid(voltlimitlabel, voltlimitspin, 2), 2, 2, 1, 3, Qt::AlignHCenter);
    frame->addLayout(readoutGrid(outcurrent, currentunit), 0, 5, 3, 3);
    frame->addLayout(labelledGrid(currentlimitlabel, currentlimitspin, 2), 2, 5, 1, 3,
                     Qt::AlignHCenter);
    nameForAssistiveTools(name, togglebtn, outvolt, outcurrent);
    frame->setColumnMinimumWidth(1, 75);
    frame->setRowStretch(0, 0);
    frame->setRowStretch(1, 1);
    frame->setRowStretch(3, 0);
}

void SMUDisplay::restoreDefaults()
{
    // Switch first: the value changes below then reach the controller for a channel that is off.
    togglebtn->setChecked(false);
    voltspin->setValue(0.0);
    rangebox->setCurrentIndex(0); // the first range, as a fill leaves it; none before a fill
    osrbox->setCurrentIndex(kDefaultOsrIndex);
    voltlimitspin->setValue(limits::kDefaultVoltageLimit);
    setLimitRange(1);
}

void SMUDisplay::showReading(const Reading& reading, int precision)
{
    showValue(outvolt, voltunit, reading.voltage, QStringLiteral("V"), precision);
    showValue(outcurrent, currentunit, reading.current.value_or(0.0), QStringLiteral("A"),
              precision);
}

void SMUDisplay::showCompliance(bool on)
{
    outcurrent->setProperty("compliance", on);
    outcurrent->setStyleSheet(on ? QStringLiteral("color: #FFB000;") : QString());
}

bool SMUDisplay::showsCompliance() const
{
    return outcurrent->property("compliance").toBool();
}

void SMUDisplay::resetReadouts(const QString& text)
{
    showNoReading(outvolt, text);
    showNoReading(outcurrent, text);
}

void SMUDisplay::setLimitRange(int range)
{
    currentlimitspin->setCurrentRange(range);
    currentlimitlabel->setText(range <= 3 ? tr("Current Limit (mA)")
                                          : tr("Current Limit (μA)"));
}

void SMUDisplay::initialise(const SMUSnapshot& settings)
{
    togglebtn->setChecked(settings.status);
    voltspin->setValue(settings.voltage);
    // An index outside the table leaves the box with no selection.
    rangebox->setCurrentIndex(toIndex(settings.irange));
    osrbox->setCurrentIndex(toIndex(settings.osr));
    voltlimitspin->setValue(settings.limitv);
    // The limit box takes the scale of the range read with the limit, whatever it had before:
    // a limit of 100 mA must not meet the 2.2 mA bound of range 3 left from an earlier fill.
    setLimitRange(toIndex(settings.irange) + 1);
    // Ranges 1-3 take their limit in mA, 4 and 5 in µA: the same split the controller uses
    // when it turns the field back into amperes.
    const double scale = settings.irange <= 3 ? 1e3 : 1e6;
    currentlimitspin->setValue(settings.limiti * scale);
}

SMUSnapshot SMUDisplay::settings() const
{
    SMUSnapshot s;
    s.status = togglebtn->isChecked();
    s.voltage = voltspin->value();
    s.irange = rangebox->currentIndex() + 1;
    s.osr = osrbox->currentIndex() + 1;
    s.limitv = voltlimitspin->value();
    s.limiti = currentlimitspin->value() * currentLimitUnitFactor(int(s.irange));
    return s;
}

VsenseDisplay::VsenseDisplay(const QString& name, QWidget* parent)
    : PanelFrame(parent), vsenselabel(new DeviceLabel(name, this)),
      togglebtn(new DeviceButton(this)), outvolt(new InputDisplay(QStringLiteral("---.---"), this)),
      voltunit(new UnitLabel(QStringLiteral("V"), this)),
      osrlabel(new WhiteLabel(tr("Samples per Point"), this)), osrbox(new LargeOSRComboBox(this))
{
    nameForAssistiveTools(name, togglebtn, outvolt);
    // As the SMU readouts: the unit beside the digits, the spare width on both sides.
    auto* readout = new QGridLayout;
    readout->setSpacing(10);
    readout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    readout->addWidget(outvolt, 0, 1, 1, 3);
    readout->addWidget(voltunit, 0, 4);
    readout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 5);
    for (int c : {0, 1, 2, 3, 5})
        readout->setColumnStretch(c, 1);

    auto* frame = new QGridLayout(this);
    frame->setHorizontalSpacing(30);
    frame->setVerticalSpacing(10);
    frame->setContentsMargins(20, 20, 20, 20);
    frame->addWidget(togglebtn, 0, 0, 3, 1);
    frame->addWidget(vsenselabel, 3, 0, Qt::AlignHCenter);
    frame->addLayout(readout, 0, 1, 3, 3);
    frame->addLayout(labelledGrid(osrlabel, osrbox, 1), 3, 1, 1, 3, Qt::AlignHCenter);
    frame->setColumnMinimumWidth(0, 75);
    frame->setColumnStretch(1, 1);
    frame->setRowStretch(1, 1);
}

void VsenseDisplay::restoreDefaults()
{
    togglebtn->setChecked(false);
    osrbox->setCurrentIndex(kDefaultOsrIndex);
}

void VsenseDisplay::initialise(const VsenseSnapshot& settings)
{
    togglebtn->setChecked(settings.status);
    osrbox->setCurrentIndex(toIndex(settings.osr));
}

VsenseSnapshot VsenseDisplay::settings() const
{
    VsenseSnapshot s;
    s.status = togglebtn->isChecked();
    s.osr = osrbox->currentIndex() + 1;
    return s;
}

void VsenseDisplay::showReading(const Reading& reading, int precision)
{
    showValue(outvolt, voltunit, reading.voltage, QStringLiteral("V"), precision);
}

void VsenseDisplay::resetReadouts(const QString& text)
{
    showNoReading(outvolt, text);
}

FrontPanelUI::FrontPanelUI(QWidget* parent)
    : QWidget(parent), smu1(new SMUDisplay(QStringLiteral("SMU 1"), this)),
      smu2(new SMUDisplay(QStringLiteral("SMU 2"), this))
{
    auto* logo = new Logo(QStringLiteral(":/velmor-logo"), this);
    vsense1 = new VsenseDisplay(QStringLiteral("Vsense 1"), this);
    vsense2 = new VsenseDisplay(QStringLiteral("Vsense 2"), this);

    // The Vsense displays go into the grid first: the grid spreads a spanning item's minimum
    // width over its columns in insertion order, and the SMU rows placed first would give the
    // logo column a fifth of their width, pushing the panel past the window's 1075 px.
    auto* grid = new QGridLayout(this);
    grid->setSpacing(10);
    grid->addWidget(vsense1, 2, 1, 1, 2);
    grid->addWidget(vsense2, 2, 3, 1, 2);
    grid->addWidget(smu1, 0, 0, 1, 5);
    grid->addWidget(smu2, 1, 0, 1, 5);
    grid->addWidget(logo, 2, 0, 1, 1);
    for (int c = 0; c <= 4; ++c)
        grid->setColumnStretch(c, 1);

    setEnabled(false);
}

void FrontPanelUI::turnOn(const SMUSnapshot& smu1Settings, const SMUSnapshot& smu2Settings,
                          const VsenseSnapshot& vsense1Settings,
                          const VsenseSnapshot& vsense2Settings, const QString& board)
{
    const bool full = board != instrument::kHalfBoard;
    smu1->initialise(smu1Settings);
    vsense1->initialise(vsense1Settings);
    if (full) {
        smu2->initialise(smu2Settings);
        vsense2->initialise(vsense2Settings);
    } else {
        // What a half board reports for the channels it lacks is no setting: blanks and
        // odd limits. Their displays show what they were built with.
        smu2->restoreDefaults();
        vsense2->restoreDefaults();
    }
    setEnabled(true);
    smu2->setEnabled(full);
    vsense2->setEnabled(full);
}

void FrontPanelUI::turnOff()
{
    setEnabled(false);
}

QMap<QString, bool> FrontPanelUI::getStatus() const
{
    QMap<QString, bool> status;
    for (const QString& channel : channels::kEvery)
        status.insert(channel, isSwitchedOn(channel));
    return status;
}

SMUDisplay* FrontPanelUI::smu(const QString& channel) const
{
    if (channel == channels::kSmu1)
        return smu1;
    if (channel == channels::kSmu2)
        return smu2;
    return nullptr;
}

VsenseDisplay* FrontPanelUI::vsense(const QString& channel) const
{
    if (channel == channels::kVsense1)
        return vsense1;
    if (channel == channels::kVsense2)
        return vsense2;
    return nullptr;
}

DeviceButton* FrontPanelUI::switchOf(const QString& channel) const
{
    if (SMUDisplay* d = smu(channel))
        return d->togglebtn;
    if (VsenseDisplay* d = vsense(channel))
        return d->togglebtn;
    return nullptr;
}

bool FrontPanelUI::isSwitchedOn(const QString& channel) const
{
    const DeviceButton* button = switchOf(channel);
    return button && button->isChecked();
}

void FrontPanelUI::showReading(const QString& channel, const Reading& reading, int precision)
{
    if (SMUDisplay* d = smu(channel))
        d->showReading(reading, precision);
    else if (VsenseDisplay* d = vsense(channel))
        d->showReading(reading, precision);
}

void FrontPanelUI::resetReadouts(const QString& channel, const QString& text)
{
    const bool all = channel == channels::kAll;
    for (const QString& c : channels::kSmus)
        if (all || channel == c)
            smu(c)->resetReadouts(text);
    for (const QString& c : channels::kVsenses)
        if (all || channel == c)
            vsense(c)->resetReadouts(text);
}

QVector<std::optional<InputDisplay::Reading>> FrontPanelUI::shownReadings() const
{
    return {smu1->outvolt->reading(),    smu1->outcurrent->reading(), smu2->outvolt->reading(),
            smu2->outcurrent->reading(), vsense1->outvolt->reading(), vsense2->outvolt->reading()};
}

void FrontPanelUI::setOldVersionRanges()
{
    smu1->rangebox->setOldVersionRanges();
    smu2->rangebox->setOldVersionRanges();
}

void FrontPanelUI::setNewVersionRanges()
{
    smu1->rangebox->setNewVersionRanges();
    smu2->rangebox->setNewVersionRanges();
}

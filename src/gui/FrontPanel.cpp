#include "FrontPanel.h"

#include <QGridLayout>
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

int toIndex(double code)
{
    return std::isfinite(code) ? static_cast<int>(std::lround(code)) - 1 : -1;
}

} // namespace

SMUDisplay::SMUDisplay(const QString& name, QWidget* parent)
    : PanelFrame(parent), smulabel(new DeviceLabel(name, this)),
      voltlabel(new WhiteLabel(QStringLiteral("Set Voltage (V)"), this)),
      voltspin(new LargeVoltSpinBox(this)),
      rangelabel(new WhiteLabel(QStringLiteral("Current Range"), this)),
      rangebox(new LargeRangeComboBox(this)),
      osrlabel(new WhiteLabel(QStringLiteral("Samples per Point"), this)),
      osrbox(new LargeOSRComboBox(this)), togglebtn(new DeviceButton(this)),
      outvolt(new InputDisplay(QStringLiteral("---.---"), this)),
      voltunit(new UnitLabel(QStringLiteral("V"), this)),
      voltlimitlabel(new WhiteLabel(QStringLiteral("Voltage Limit (V)"), this)),
      voltlimitspin(new LargeVoltSpinBox(this)),
      outcurrent(new InputDisplay(QStringLiteral("---.---"), this)),
      currentunit(new UnitLabel(QStringLiteral("mA"), this)),
      currentlimitlabel(new WhiteLabel(QStringLiteral("Current Limit (mA)"), this)),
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
    currentlimitspin->setCurrentRange(1);
    currentlimitlabel->setText(QStringLiteral("Current Limit (mA)"));
}

void SMUDisplay::initialise(const SMUSnapshot& settings)
{
    togglebtn->setChecked(settings.status);
    voltspin->setValue(settings.voltage);
    // An index outside the table leaves the box with no selection.
    rangebox->setCurrentIndex(toIndex(settings.irange));
    osrbox->setCurrentIndex(toIndex(settings.osr));
    voltlimitspin->setValue(settings.limitv);
    // Ranges 1-3 take their limit in mA, 4 and 5 in µA: the same split the controller uses
    // when it turns the field back into amperes.
    const double scale = settings.irange <= 3 ? 1e3 : 1e6;
    currentlimitspin->setValue(settings.limiti * scale);
}

VsenseDisplay::VsenseDisplay(const QString& name, QWidget* parent)
    : PanelFrame(parent), vsenselabel(new DeviceLabel(name, this)),
      togglebtn(new DeviceButton(this)), outvolt(new InputDisplay(QStringLiteral("---.---"), this)),
      voltunit(new UnitLabel(QStringLiteral("V"), this)),
      osrlabel(new WhiteLabel(QStringLiteral("Samples per Point"), this)),
      osrbox(new LargeOSRComboBox(this))
{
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

FrontPanelUI::FrontPanelUI(QWidget* parent)
    : QWidget(parent), smu1(new SMUDisplay(QStringLiteral("SMU 1"), this)),
      smu2(new SMUDisplay(QStringLiteral("SMU 2"), this))
{
    // Child order matters (smu1, smu2, logo, vsense1, vsense2): readouts are walked in it.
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
    const bool full = board != QLatin1String("half");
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
    return {{QStringLiteral("smu1"), smu1->togglebtn->isChecked()},
            {QStringLiteral("smu2"), smu2->togglebtn->isChecked()},
            {QStringLiteral("vsense1"), vsense1->togglebtn->isChecked()},
            {QStringLiteral("vsense2"), vsense2->togglebtn->isChecked()}};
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

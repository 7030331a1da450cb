#include "gui/OptionsDialog.h"

#include "util/FileOptions.h"
#include "util/LinkOptions.h"
#include "util/PaceOption.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

OptionsDialog::OptionsDialog(QWidget* parent)
    : QDialog(parent), timestamps(new QComboBox(this)),
      plottime(new QCheckBox(QStringLiteral("Add sample time to saved live plots"), this)),
      metadata(new QCheckBox(QStringLiteral("Write a metadata file beside each data file"), this)),
      reconnect(new QCheckBox(QStringLiteral("Reconnect after a lost link, for up to"), this)),
      reconnectminutes(new QSpinBox(this)), pace(new QComboBox(this)),
      rotateHours(new QSpinBox(this)), rotateMegabytes(new QSpinBox(this)),
      buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(QStringLiteral("Options"));
    timestamps->addItem(QStringLiteral("Clock time, as the files have always had it"));
    timestamps->addItem(QStringLiteral("ISO 8601 with milliseconds and zone"));
    timestamps->setToolTip(QStringLiteral("The time written in each row of the logged table and "
                                          "of the live data stream"));
    plottime->setToolTip(QStringLiteral("A first column \"Time (s)\" in the file of the Data "
                                        "Plots' save button: seconds since its first sample"));
    metadata->setToolTip(QStringLiteral(
        "Beside data.csv, data.csv.json: the program, the time, the instrument, the channels' "
        "settings and the columns"));
    timestamps->setCurrentIndex(util::timeStampOption() == util::TimeStamps::Iso8601 ? 1 : 0);
    plottime->setChecked(util::plotTimeOption());
    metadata->setChecked(util::metadataOption());
    reconnect->setToolTip(QStringLiteral(
        "When the instrument stops answering, keep the stream open and try again; go on only "
        "if every channel is still on with its settings. Nothing is switched on by itself."));
    reconnectminutes->setRange(1, 24 * 60);
    reconnectminutes->setSuffix(QStringLiteral(" minutes"));
    reconnect->setChecked(util::reconnectOption());
    reconnectminutes->setValue(util::reconnectMinutesOption());
    reconnectminutes->setEnabled(reconnect->isChecked());
    connect(reconnect, &QCheckBox::toggled, reconnectminutes, &QSpinBox::setEnabled);
    for (double hz : util::paceChoices())
        pace->addItem(hz > 0.0 ? QString::number(hz)
                               : QStringLiteral("As fast as the instrument answers"),
                      hz);
    pace->setToolTip(QStringLiteral("How often the live readings are taken while channels are on; "
                                    "each one still reaches the displays, the plots and the "
                                    "live data file"));
    pace->setCurrentIndex(std::max(0, pace->findData(util::paceOption())));
    // A month of hours, a terabyte of megabytes.
    rotateHours->setRange(0, 24 * 31);
    rotateHours->setSuffix(QStringLiteral(" hours"));
    rotateHours->setSpecialValueText(QStringLiteral("never"));
    rotateHours->setValue(util::streamRotateHoursOption());
    rotateMegabytes->setRange(0, 1000000);
    rotateMegabytes->setSuffix(QStringLiteral(" MB"));
    rotateMegabytes->setSpecialValueText(QStringLiteral("never"));
    rotateMegabytes->setValue(util::streamRotateMegabytesOption());
    const QString rotation = QStringLiteral(
        "The live data stream goes on in a new file named with its start time, "
        "data-20261216-184002.csv beside data.csv, each with its header and metadata file");
    rotateHours->setToolTip(rotation);
    rotateMegabytes->setToolTip(rotation);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Time stamps:"), timestamps);
    form->addRow(plottime);
    form->addRow(metadata);
    form->addRow(QStringLiteral("Readings per second:"), pace);
    auto* link = new QHBoxLayout;
    link->addWidget(reconnect);
    link->addWidget(reconnectminutes);
    link->addStretch();
    form->addRow(link);
    form->addRow(QStringLiteral("Start a new stream file every:"), rotateHours);
    form->addRow(QStringLiteral("or when it holds:"), rotateMegabytes);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);
}

void OptionsDialog::accept()
{
    util::setTimeStampOption(timestamps->currentIndex() == 1 ? util::TimeStamps::Iso8601
                                                             : util::TimeStamps::Clock);
    util::setPlotTimeOption(plottime->isChecked());
    util::setMetadataOption(metadata->isChecked());
    util::setReconnectOption(reconnect->isChecked());
    util::setReconnectMinutesOption(reconnectminutes->value());
    util::setPaceOption(pace->currentData().toDouble());
    util::setStreamRotateHoursOption(rotateHours->value());
    util::setStreamRotateMegabytesOption(rotateMegabytes->value());
    QDialog::accept();
}

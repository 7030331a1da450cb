/*
 * Shows and edits the program's options: time-stamp format, plot save times, metadata files,
 * reading pace, reconnection after a lost link, stream-file rotation and the English-only switch.
 * The constructor fills each control from its util getter, so the dialog opens on the stored
 * values. accept writes every control back through the matching util setter before closing. Cancel
 * goes through QDialog::reject and writes nothing, so the stored options stay as they were.
 */
#include "gui/OptionsDialog.h"

#include "util/FileOptions.h"
#include "util/LanguageOption.h"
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
      plottime(new QCheckBox(tr("Add sample time to saved live plots"), this)),
      metadata(new QCheckBox(tr("Write a metadata file beside each data file"), this)),
      reconnect(new QCheckBox(tr("Reconnect after a lost link, for up to"), this)),
      reconnectminutes(new QSpinBox(this)), pace(new QComboBox(this)),
      rotateHours(new QSpinBox(this)), rotateMegabytes(new QSpinBox(this)),
      english(new QCheckBox(tr("Always use English (from the next start)"), this)),
      buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Options"));
    timestamps->addItem(tr("Clock time, as the files have always had it"));
    timestamps->addItem(tr("ISO 8601 with milliseconds and zone"));
    timestamps->setToolTip(tr("The time written in each row of the logged table and "
                              "of the live data stream"));
    plottime->setToolTip(tr("A first column \"Time (s)\" in the file of the Data "
                            "Plots' save button: seconds since its first sample"));
    metadata->setToolTip(
        tr("Beside data.csv, data.csv.json: the program, the time, the instrument, the channels' "
           "settings and the columns"));
    // Index 1 is ISO 8601 and index 0 is clock time, matching the addItem order above; accept maps
    // the index back with the same test, so reordering the items needs both places changed.
    timestamps->setCurrentIndex(util::timeStampOption() == util::TimeStamps::Iso8601 ? 1 : 0);
    plottime->setChecked(util::plotTimeOption());
    metadata->setChecked(util::metadataOption());
    reconnect->setToolTip(
        tr("When the instrument stops answering, keep the stream open and try again; go on only "
           "if every channel is still on with its settings. Nothing is switched on by itself."));
    reconnectminutes->setRange(1, 24 * 60);
    reconnectminutes->setSuffix(tr(" minutes"));
    reconnect->setChecked(util::reconnectOption());
    reconnectminutes->setValue(util::reconnectMinutesOption());
    // This sets the starting state; the toggled connection below keeps the minutes box usable only
    // while reconnecting is checked.
    reconnectminutes->setEnabled(reconnect->isChecked());
    connect(reconnect, &QCheckBox::toggled, reconnectminutes, &QSpinBox::setEnabled);
    // Each item keeps its rate in Hz as item data. A choice of zero or less gets the "as fast as
    // the instrument answers" label but keeps its number, which is what accept stores.
    for (double hz : util::paceChoices())
        pace->addItem(hz > 0.0 ? QString::number(hz) : tr("As fast as the instrument answers"), hz);
    pace->setToolTip(tr("How often the live readings are taken while channels are on; "
                        "each one still reaches the displays, the plots and the "
                        "live data file"));
    // findData returns -1 when the stored pace is not one of the choices. For example, a stored
    // 7.5 absent from the list gives max(0, -1) = 0, so the first choice is selected instead of
    // none.
    pace->setCurrentIndex(std::max(0, pace->findData(util::paceOption())));
    // A month of hours, a terabyte of megabytes.
    rotateHours->setRange(0, 24 * 31);
    rotateHours->setSuffix(tr(" hours"));
    // At the minimum, 0, the box shows "never" instead of "0 hours", so 0 stands for no rotation
    // by time; the range runs 0 to 744 (24 × 31).
    rotateHours->setSpecialValueText(tr("never"));
    rotateHours->setValue(util::streamRotateHoursOption());
    rotateMegabytes->setRange(0, 1000000);
    rotateMegabytes->setSuffix(QStringLiteral(" MB"));
    // Likewise 0 megabytes reads "never"; the two limits are independent boxes, stored separately
    // by accept.
    rotateMegabytes->setSpecialValueText(tr("never"));
    rotateMegabytes->setValue(util::streamRotateMegabytesOption());
    const QString rotation =
        tr("The live data stream goes on in a new file named with its start time, "
           "data-20261216-184002.csv beside data.csv, each with its header and metadata file");
    rotateHours->setToolTip(rotation);
    rotateMegabytes->setToolTip(rotation);

    auto* form = new QFormLayout;
    form->addRow(tr("Time stamps:"), timestamps);
    form->addRow(plottime);
    form->addRow(metadata);
    form->addRow(tr("Readings per second:"), pace);
    auto* link = new QHBoxLayout;
    link->addWidget(reconnect);
    link->addWidget(reconnectminutes);
    link->addStretch();
    // The check box and its minutes box share one row without a label, with the stretch keeping
    // them together at the left.
    form->addRow(link);
    form->addRow(tr("Start a new stream file every:"), rotateHours);
    form->addRow(tr("or when it holds:"), rotateMegabytes);
    english->setToolTip(tr("The window's texts in English whatever the system's language. The "
                           "program reads this when it starts."));
    english->setChecked(util::alwaysEnglishOption());
    form->addRow(english);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);
}

// Saves every field, including unchanged ones, then closes the dialog as accepted.
void OptionsDialog::accept()
{
    util::setTimeStampOption(timestamps->currentIndex() == 1 ? util::TimeStamps::Iso8601
                                                             : util::TimeStamps::Clock);
    util::setPlotTimeOption(plottime->isChecked());
    util::setMetadataOption(metadata->isChecked());
    util::setReconnectOption(reconnect->isChecked());
    util::setReconnectMinutesOption(reconnectminutes->value());
    // Reads back the Hz stored as item data, not the displayed text.
    util::setPaceOption(pace->currentData().toDouble());
    util::setStreamRotateHoursOption(rotateHours->value());
    util::setStreamRotateMegabytesOption(rotateMegabytes->value());
    util::setAlwaysEnglishOption(english->isChecked());
    QDialog::accept();
}

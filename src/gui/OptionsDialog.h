#pragma once
// The options of the files the program writes: how rows carry their time, whether a saved live
// plot has a time column, and whether a metadata file is written beside each data file; how
// often the live readings are taken, and whether the live loop reconnects after a lost link.
// Shows the stored choices and stores them on OK (through util's FileOptions, PaceOption and
// LinkOptions, the places that keep them). GUI thread only.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QSpinBox;

class OptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OptionsDialog(QWidget* parent = nullptr);

    // Stores the choices, then closes.
    void accept() override;

    // Items in the order of util::TimeStamps: the files' long-standing form, then ISO 8601.
    QComboBox* timestamps;
    QCheckBox* plottime;
    QCheckBox* metadata;
    // "Reconnect after a lost link, for up to" N "minutes"; off by default.
    QCheckBox* reconnect;
    QSpinBox* reconnectminutes;
    // "Readings per second": util::paceChoices() in order, each item's data its value.
    QComboBox* pace;
    // The live stream's rotation: hours and megabytes, 0 (shown as "never") off.
    QSpinBox* rotateHours;
    QSpinBox* rotateMegabytes;
    // The window's texts in English whatever the system's language; read at start-up.
    QCheckBox* english;
    QDialogButtonBox* buttons;
};

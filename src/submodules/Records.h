#pragma once
// The keyed records that travel between the controller, the model, the engines and the views.
// Field names are the record keys. QtCore only; registered as metatypes for queued signals.
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <QVector>

// Channel settings record: taken by Q410::smuToggle / vsenseToggle.
struct ChannelSettings {
    QString device;       // "smu1", "smu2", "vsense1", "vsense2"
    bool status = false;  // true: switch on
    double voltage = 0.0; // SMU, volts
    int irange = 1;       // SMU, 1-based; 0 stands for range 5
    int osr = 6;          // 1-based oversampling index
    double limitv = 10.5; // SMU, volts
    double limiti = 0.105; // SMU, amperes (already converted from the box's unit)
};

// Setting change record: taken by Q410::changeSetting.
struct SettingChange {
    QString device;
    QString setting; // "voltage", "irange", "osr", "vlimit", "ilimit"
    double value = 0.0;
};

// Compliance record: taken by Q410::compliance.
struct ComplianceRecord {
    QString device;
    double voltage = 0.0;
};

// Start-up snapshot record, returned by Q410::startUp. Numbers as decoded from the replies.
struct SystemSnapshot {
    double precision = 6.0;
    bool fan = true;
    bool darkmode = false;
    bool shutter = false;
};
struct SMUSnapshot {
    bool status = false;
    double voltage = 0.0;
    double irange = 1;
    double osr = 6;
    double limitv = 10.5;
    double limiti = 0.105;
};
struct VsenseSnapshot {
    bool status = false;
    double osr = 6;
};
struct StatusSnapshot {
    bool smu1 = false, smu2 = false, vsense1 = false, vsense2 = false;
};
struct StartUpSnapshot {
    SystemSnapshot system;
    SMUSnapshot smu1, smu2;
    VsenseSnapshot vsense1, vsense2;
    StatusSnapshot status;
};

// IV settings record, groups "SYSTEM" and "IV" (same keys in the settings store).
// Defaults are those used when a stored key is missing.
struct IVSystemSettings {
    int v_source = 0; // 0: SMU 1 primary, SMU 2 secondary; other: the reverse
    int i_range = 0;  // 0-based index into the firmware's range table
    int osr = 5;      // 0-based index into "128".."32768"
};
struct IVSweepSettings {
    double v_start = -1.0;
    double v_end = 1.0;
    double v_inc = 0.01;
    double settle_time = 0.0;
    bool hysteresis = false;
    double v_second = 0.0;
};
struct IVSettings {
    IVSystemSettings SYSTEM;
    IVSweepSettings IV;
};

// IV result record: one entry per measured point, forward leg then return leg.
struct IVResult {
    QVector<double> voltage;
    QVector<double> current;
};

// Plot buffers map: "smu1v", "smu1i", "smu2v", "smu2i", "vsense1", "vsense2" -> latest <= 300
// values (0 for a pass in which the channel was off). Crosses threads as a copy.
using PlotBuffers = QMap<QString, QVector<double>>;

// Live data row: time text "%H:%M:%S", then six values: double, or int 0 for a channel that is off.
using LiveRow = QVariantList;

Q_DECLARE_METATYPE(ChannelSettings)
Q_DECLARE_METATYPE(SettingChange)
Q_DECLARE_METATYPE(ComplianceRecord)
Q_DECLARE_METATYPE(StartUpSnapshot)
Q_DECLARE_METATYPE(IVSettings)
Q_DECLARE_METATYPE(IVResult)
Q_DECLARE_METATYPE(PlotBuffers)

// Registers the record types for queued connections; call once before connecting.
void registerRecordTypes();

#pragma once
// The keyed records that travel between the controller, the model, the engines and the views.
// Field names are the record keys. QtCore only; registered as metatypes for queued signals.
#include "instrument/ChannelLimits.h" // the instrument's own current limit
#include "instrument/Channels.h"      // channels::, the channel identifiers

#include <QDateTime>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <optional>
#include <utility>

// Channel settings record: taken by Q410::smuToggle / vsenseToggle.
struct ChannelSettings {
    QString device;        // "smu1", "smu2", "vsense1", "vsense2"
    bool status = false;   // true: switch on
    double voltage = 0.0;  // SMU, volts
    int irange = 1;        // SMU, 1-based; 0 stands for range 5
    int osr = 6;           // 1-based oversampling index
    double limitv = 10.5;  // SMU, volts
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
    double limiti = kInstrumentCurrentLimit;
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
    // The primary SMU's current limit in amperes for the sweep, sent in the switch-on block
    // right after its range (the instrument resets the limit on every range change); within
    // the range's limit box. Unset: the limit the instrument holds is left as it is. Not part of
    // the settings store: the window takes it from the front panel.
    std::optional<double> limiti;
};
struct IVSweepSettings {
    double v_start = -1.0;
    double v_end = 1.0;
    double v_inc = 0.01;
    double settle_time = 0.0;
    bool hysteresis = false;
    double v_second = 0.0;
    // How the primary set points are spaced: "Step" (v_inc from v_start, the end may be left
    // out), "Points" (`points` values, both ends included) or "Log" (`per_decade` values per
    // decade between two non-zero ends of one sign).
    enum Spacing { Step = 0, Points = 1, Log = 2 };
    int spacing = Step;
    int points = 101;
    int per_decade = 10;
    // A family of curves: the secondary steps from v_second to v_second_end by v_second_step,
    // one sweep per value. A step of 0 means the one value v_second.
    double v_second_end = 0.0;
    double v_second_step = 0.0;
};
struct IVSettings {
    IVSystemSettings SYSTEM;
    IVSweepSettings IV;
};

// Which instrument a data product came from, as the model read it when it connected. Texts left
// empty are unknown.
struct InstrumentIdentity {
    QString address;
    int port = 0;      // 0: serial port; otherwise TCP
    QString label;     // the board label from the serial-number word ("Q1234")
    QString boardtype; // "full", "half"
    QString hardware;  // hardware version
    QString firmware;  // firmware version, as read
    QString mac;       // "eth0 mac"; empty when it was not read
    // The serial-number word, when it was read.
    std::optional<qint64> board_number, week, year, model, product;

    // The same instrument over the same link, as far as was read.
    friend bool operator==(const InstrumentIdentity& a, const InstrumentIdentity& b)
    {
        return a.address == b.address && a.port == b.port && a.label == b.label &&
               a.boardtype == b.boardtype && a.hardware == b.hardware && a.firmware == b.firmware &&
               a.mac == b.mac && a.board_number == b.board_number && a.week == b.week &&
               a.year == b.year && a.model == b.model && a.product == b.product;
    }
    friend bool operator!=(const InstrumentIdentity& a, const InstrumentIdentity& b)
    {
        return !(a == b);
    }
};

// IV result record: one entry per measured point, forward leg then return leg.
struct IVResult {
    QVector<double> voltage;
    QVector<double> current;
    // The curve's name in the legend, the cursor and the metadata; empty: "Plot n" by position.
    QString name;
    // The settings the curve was measured with; for a curve of a family, IV.v_second is that
    // curve's secondary value. Unset for a result that did not come from a sweep.
    std::optional<IVSettings> settings;
    // The primary SMU's current limit in force during the sweep, in amperes, as the instrument
    // reported it after the switch-on block. Unset when it was not read.
    std::optional<double> limiti_in_force;
    // The instrument it was measured on. Unset for a result that did not come from a sweep.
    std::optional<InstrumentIdentity> instrument;
};

// When a polling pass began. Taken once per pass, before its first exchange.
struct PassStamp {
    // Seconds on the process's monotonic clock (std::chrono::steady_clock, whose origin is
    // arbitrary): for intervals and orderings only, never shown as a time of day.
    double monotonic = 0.0;
    // Local date and time of day with milliseconds: what files show.
    QDateTime clock;

    static PassStamp now();
};

// Now on the monotonic clock of PassStamp::monotonic, in seconds.
double monotonicSeconds();

// One channel's live reading, as one polling pass measured it: volts, and for an SMU amperes.
struct Reading {
    Reading() = default;
    Reading(double volts, std::optional<double> amperes, QDateTime measured = {})
        : voltage(volts), current(amperes), clock(std::move(measured))
    {
    }

    double voltage = 0.0;
    std::optional<double> current; // none for a Vsense
    // The start of the pass that measured it; invalid for a reading made by hand.
    QDateTime clock;

    // The same reading: the same values, whenever they were measured.
    friend bool operator==(const Reading& a, const Reading& b)
    {
        return a.voltage == b.voltage && a.current == b.current;
    }
};

// Plot buffers map: "smu1v", "smu1i", "smu2v", "smu2i", "vsense1", "vsense2" -> latest <= 300
// values (0 for a pass in which the channel was off), and, from the loop, the stamps of the same
// passes: "time" (PassStamp::monotonic, seconds) and "clock" (PassStamp::clock as milliseconds
// since 1970-01-01T00:00:00Z). All eight roll together, one entry per pass, so the newest entries
// of each belong together; a pass cut short by the loop's end leaves the buffers of the channels
// it did not reach one entry shorter. Maps made elsewhere may lack the stamps. Crosses threads as
// a copy.
using PlotBuffers = QMap<QString, QVector<double>>;
namespace plotkeys
{
inline const QString kTime = QStringLiteral("time");
inline const QString kClock = QStringLiteral("clock");
} // namespace plotkeys

// Live data row: the time text "%H:%M:%S", then six values: double, or int 0 for a channel that
// is off; as a list, exactly as it always was. A row from the loop also carries its pass's
// stamps, which a writer may show instead of the text (ISO 8601, time since the start).
struct LiveRow : QVariantList {
    using QVariantList::QVariantList;
    LiveRow() = default;
    explicit LiveRow(const QVariantList& fields) : QVariantList(fields) {}

    std::optional<PassStamp> stamp; // none for a row made by hand
};

// A time the live stream had no rows because the link to the instrument was lost: from the
// loss to the pass that found the instrument again as it was left.
struct LinkGap {
    QDateTime from;
    QDateTime to;
    QString reason; // the failure that lost the link
};

Q_DECLARE_METATYPE(LinkGap)
Q_DECLARE_METATYPE(ChannelSettings)
Q_DECLARE_METATYPE(SettingChange)
Q_DECLARE_METATYPE(ComplianceRecord)
Q_DECLARE_METATYPE(StartUpSnapshot)
Q_DECLARE_METATYPE(IVSettings)
Q_DECLARE_METATYPE(IVResult)
Q_DECLARE_METATYPE(PlotBuffers)
Q_DECLARE_METATYPE(Reading)
Q_DECLARE_METATYPE(LiveRow)

// Registers the record types for queued connections; call once before connecting.
void registerRecordTypes();

#pragma once
// The metadata file beside a data file ("data.csv" -> "data.csv.json"): what produced the data
// (program and version, when, the instrument, every channel's settings, the columns, and for an
// IV export each curve's sweep settings). The program and velmor-cli fill a FileContext with what
// they know and hand it to writeSidecar. QtCore only; any thread, no shared state.
#include "submodules/Records.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace metadata
{

// What is known of the instrument the data came from. Texts left empty are unknown and written
// as null.
struct Instrument {
    QString address;
    int port = 0;       // 0: serial port; otherwise TCP
    QString boardLabel; // "Q1234"
    QString boardType;  // "full", "half"
    QString hardware;   // hardware version
    QString firmware;   // firmware version
    QString mac;
    bool connected = true; // still connected when the file was written
    // The whole serial-number word, when it was read.
    std::optional<qint64> boardNumber, week, year, model, product;
};

// One channel's state and settings. Unknown values are left unset and written as null; the
// SMU fields are not written for a Vsense channel.
struct Channel {
    QString channel;            // "smu1", "smu2", "vsense1", "vsense2"
    std::optional<bool> on;     // unknown: not read and not set by the writer
    std::optional<int> samples; // samples per point (128 .. 32768)
    // SMU only.
    std::optional<double> voltage; // set voltage, V
    std::optional<int> rangeIndex; // 1-based, as the instrument counts
    QString range;                 // as shown: "200 mA", "2000 μA"
    std::optional<double> limitv;  // V
    std::optional<double> limiti;  // A
};

// One IV curve of an export: its columns (0-based), its rows and its settings.
struct Curve {
    QString name;
    int voltageColumn = 0;
    int currentColumn = 1;
    int firstRow = 0; // of the data rows, header not counted
    int points = 0;
    // Long form only: the column that repeats the secondary's value on every row, and the value.
    int secondaryColumn = -1;
    std::optional<double> secondary;
    std::optional<IVSettings> settings;
    bool newFirmware = true; // which range table names the range
    // The stepped SMU's current limit in force during the sweep (A); unknown: null.
    std::optional<double> currentLimit;
    // The instrument the curve was measured on; unknown: null.
    std::optional<Instrument> instrument;
};

// How a file's time column is written ("time_stamps"); empty: the file has none.
inline const QString kClock = QStringLiteral("clock");     // local time, `timeFormat` gives it
inline const QString kIso8601 = QStringLiteral("iso8601"); // 2026-12-16T18:40:02.125+01:00
// Seconds since a start: the stream's (`stream.started`), or the file's `time_origin`.
inline const QString kElapsed = QStringLiteral("elapsed");
inline const QString kMixed = QStringLiteral("mixed"); // rows of more than one form

// One start of a live data stream onto its file: when, from which row, in which time form, and
// the instrument and channels as they were then.
struct StreamStart {
    QDateTime started; // the first row's pass (its time column shows the same time)
    int firstRow = 0;  // of the data rows, header not counted
    QString timeStamps;
    QString timeFormat;
    std::optional<Instrument> instrument;
    QVector<Channel> channels;
};

struct FileContext {
    QString program; // "Velmor Front Panel", "velmor-cli"
    QString kind;    // "logged data", "live plot", "live data stream", "IV curves"
    QDateTime written;
    std::optional<QDateTime> streamStarted;
    // A stream that writes one row per interval rather than one per polling pass.
    std::optional<double> streamInterval; // seconds
    QString timeStamps;                   // kClock ... ; empty: no time column
    QString timeFormat;                   // with kClock: "HH:mm:ss", "yyyy/MM/dd HH:mm:ss"
    // With kElapsed outside a stream: the local time 0 s stands for ("time_origin"; invalid:
    // written as null, unknown).
    std::optional<QDateTime> timeOrigin;
    // A stream: every start onto the file, oldest first; the earlier ones as an earlier sidecar
    // wrote them (`streamEarlier`, a stream started before this program run), then these.
    QJsonArray streamEarlier;
    QVector<StreamStart> streamStarts;
    // A stream: the times it had no rows because the link was lost and found again ("gaps",
    // written for every stream, empty when none), the earlier ones as an earlier sidecar of the
    // same file listed them, then these.
    QJsonArray gapsEarlier;
    QVector<LinkGap> gaps;
    std::optional<Instrument> instrument; // none: no instrument was known
    QVector<Channel> channels;
    QStringList columns; // the data file's column titles, "SMU 1 V (V)"
    QStringList fields;  // NDJSON: each column's field name; empty for delimited files
    QVector<Curve> curves;
};

// What the model read of an instrument, as the metadata names it (`connected` left true).
Instrument instrumentOf(const InstrumentIdentity& identity);
// The instrument every curve names, when they all name the same one; none otherwise.
std::optional<Instrument> commonInstrument(const QVector<IVResult>& results);

// The sidecar's path for a data file.
QString sidecarPath(const QString& dataPath);
// A time as ISO 8601 with milliseconds and its offset from UTC ("2026-12-16T18:40:02.125+01:00").
QString isoTime(const QDateTime& time);
// "Voltage (V)" -> {"Voltage", "V"}; a title without a trailing "(unit)" has no unit.
std::pair<QString, QString> splitTitle(const QString& title);
// The curves of an IV export with two columns each, in column order; "Plot n" for an unnamed one.
// Each names its own instrument, whose firmware chooses its range table (`newFirmware` for a
// curve that names none).
QVector<Curve> ivCurves(const QVector<IVResult>& results, bool newFirmware);
// The curves of a family in long form, "Secondary (V),Voltage (V),Current (A)": every curve in
// the same three columns, its rows following the previous curve's; its secondary value from its
// settings (0 without).
QVector<Curve> familyCurves(const QVector<IVResult>& results, bool newFirmware);
// The channels as the sweeps of an IV export drove them: the stepped SMU on, with the sweeps'
// samples, range and current limit in force; the other SMU on, at the secondary voltage it held
// (unknown for a family, whose curves held several). A value the curves do not share, and a
// channel no sweep drove, is unknown.
QVector<Channel> sweepChannels(const QVector<IVResult>& results, bool newFirmware);
// The form of a logged table's time texts: kClock when every one is written as `clockFormat`,
// kIso8601 when every one is ISO 8601 with its zone, kMixed otherwise; empty for no rows. Each
// row takes its form when it is logged, so the table's may differ from the option in force.
QString timeStampsOf(const QStringList& times, const QString& clockFormat);

QJsonObject toJson(const FileContext& context);

// The starts an existing sidecar of `dataPath` describes (one for a sidecar written before
// starts were listed: its own stream); empty when there is none, it is not this file's or it
// cannot be read.
QJsonArray streamStartsOf(const QString& dataPath);

// Writes the sidecar of `dataPath` whole or not at all (written beside it and renamed into
// place, so a failure never leaves a half-written or destroyed one). Returns why it was not
// written; nothing when it was.
// The gaps an existing sidecar of `dataPath` lists; empty when none or not this file's.
QJsonArray gapsOf(const QString& dataPath);

std::optional<QString> writeSidecar(const QString& dataPath, const FileContext& context);

// The message for data that was written without its metadata file: "Data saved to <path>;
// metadata file not written: <reason>" (`what`: "Data saved to", "Streaming to", ...).
QString withoutSidecarText(const QString& what, const QString& dataPath, const QString& reason);

} // namespace metadata

#pragma once
// The metadata files beside the data files the window writes: what they say of the instrument
// (kept from the last connection: the data of the table and the IV curves still came from it),
// of the channels, the columns and the curves, and of each start of the live stream onto its
// file. The window gathers what it shows now (`Now`); this object keeps the rest and writes.
// Thread: GUI.
#include "submodules/LiveRowCells.h"
#include "submodules/Metadata.h"
#include "submodules/Records.h"
#include "util/SaveLoadData.h"

#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class DataFiles
{
public:
    enum class Kind { Table, LivePlot, Stream, IV };

    // What the window holds when a file is written.
    struct Now {
        // The instrument connected now; none while disconnected (the channels are then empty).
        std::optional<InstrumentIdentity> connected;
        QVector<metadata::Channel> channels; // as the front panel holds them
        QStringList tableTimes;              // Table: the logged rows' time cells
        QVector<IVResult> curves;            // IV: the kept sweeps
        TimeColumn streamTime;               // Stream: the form the stream took when it started
        int streamFirstRow = 0;              // Stream: the start's first row in the file
        // LivePlot with its time column: the first row's pass (invalid: unknown); none: the
        // file has no time column.
        std::optional<QDateTime> plotTimeOrigin;
    };

    // The instrument just connected, as the files will name it.
    void rememberInstrument(const metadata::Instrument& instrument, bool newFirmware);

    // Writes the metadata file beside the data file at `path`, unless the user turned them off.
    // Why it could not be written; nothing when it was or is not wanted.
    std::optional<QString> write(const QString& path, Kind kind, const util::Row& header,
                                 const Now& now);

    // The stream was turned on (or off): its metadata is written with its first row.
    void streamSwitched(bool on) { m_streamDue = on; }
    // After each streamed row: at the first row of a start, the file's metadata. What to show
    // when it could not be written.
    std::optional<QString> streamRowWritten(const QString& path, const LiveRow& row,
                                            const Now& now);
    // The stream had no rows for a while (the link lost and found again): its file's metadata
    // lists the gap, written again now when the start has been described already.
    std::optional<QString> streamGap(const QString& path, const LinkGap& gap, const Now& now);

private:
    bool m_streamDue = false; // the stream was started and has written no row yet
    // Every start onto the stream's file: those of this run, after those an earlier sidecar of
    // the same file listed.
    QString m_streamFile;
    QJsonArray m_streamEarlier;
    QVector<metadata::StreamStart> m_streamStarts;
    // The gaps in the stream's file: an earlier sidecar's, then this run's.
    QJsonArray m_gapsEarlier;
    QVector<LinkGap> m_gaps;
    QDateTime m_streamStartedAt; // the first row's pass of the start being described
    std::optional<metadata::Instrument> m_instrument;
    bool m_newFirmware = true;
};

#pragma once
// The live data row as it goes into files: its column titles (also the logged-data table's) and
// its cells, for the program's "Save Live Data" stream and for velmor-cli's "log". QtCore only;
// any thread.
#include "submodules/Records.h"
#include "util/FileOptions.h"
#include "util/SaveLoadData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// "Time", "SMU 1 V (V)", "SMU 1 I (A)", "SMU 2 V (V)", "SMU 2 I (A)", "Vsense 1 V (V)",
// "Vsense 2 V (V)": the order of a live data row.
QStringList liveRowTitles();

// How a written row shows its time.
struct TimeColumn {
    enum Kind {
        Clock,   // the row's own text, "HH:MM:SS" (the long-standing form)
        Iso8601, // the pass's local date and time with milliseconds and zone (isoTimeStamp)
        Elapsed, // seconds from `origin` to the pass on the monotonic clock, three decimals
    };
    Kind kind = Clock;
    double origin = 0.0; // PassStamp::monotonic of the start, for Elapsed

    // The files' option: the row's text, or ISO 8601.
    static TimeColumn from(util::TimeStamps option);
};

// The cells of a live data row: the time as text, a reading as a number, and the whole number 0
// of a channel that is off as a whole number (written "0", not "0.0"). A row without stamps
// (made by hand) keeps its own time text whatever `time` asks.
util::Row liveRowCells(const LiveRow& row, const TimeColumn& time = {});

// The titles of liveRowFields: liveRowTitles, then "SMU 1 compliance" and "SMU 2 compliance".
QStringList liveRowFieldTitles();

// The live data row for a format that can say "no value" and "true"/"false" (NDJSON): the cells
// of liveRowCells, except that a channel that is off has no value (Absent) rather than the 0 a
// reading could be taken for, then each SMU's compliance in that pass: true when it is named in
// `compliance` (the SMUs whose "get error" reported it), false when it was measured without,
// Absent when it was off.
util::Row liveRowFields(const LiveRow& row, const QStringList& compliance,
                        const TimeColumn& time = {});

// Local date and time with milliseconds and the zone as an offset, also for UTC:
// 2026-12-16T18:40:02.125+01:00. QDateTime::fromString(text, Qt::ISODateWithMs) reads it back.
QString isoTimeStamp(const QDateTime& time);

// A row of texts, such as a header row of titles.
util::Row textRow(const QStringList& texts);

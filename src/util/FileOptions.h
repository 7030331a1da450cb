#pragma once
// The user's choices for the files the program writes, kept in the program's settings store
// (QSettings with the application's names): how rows carry their time, whether a saved live plot
// has a time column, and whether a metadata file is written beside each data file. Thread: any
// that may use QSettings; no GUI.
#include "util/StreamFiles.h"

#include <QString>

namespace util
{

// Each is kept in the store as the text at the end of its line; the texts never change.
enum class TimeStamps {
    Clock,   // time of day "HH:MM:SS", the long-standing form (the default): "clock"
    Iso8601, // date, time to the millisecond, zone (2026-12-16T18:40:02.125+01:00): "iso8601"
};

TimeStamps timeStampOption();
void setTimeStampOption(TimeStamps option);

// On by default.
bool metadataOption();
void setMetadataOption(bool on);

// A saved live plot starts with a time column, seconds since its first row's pass. Off by
// default: the file then has the six reading columns it always had.
bool plotTimeOption();
void setPlotTimeOption(bool on);

// The live stream's rotation to a new file (StreamFiles.h): after so many hours, at so many
// megabytes (1 MB = 1000000 bytes); 0 is off, the default for both.
int streamRotateHoursOption();
void setStreamRotateHoursOption(int hours);
int streamRotateMegabytesOption();
void setStreamRotateMegabytesOption(int megabytes);
RotationBounds streamRotationOption();

} // namespace util

#pragma once
// The user's choices for the files the program writes, kept in the program's settings store
// (QSettings with the application's names): how rows carry their time, and whether a metadata
// file is written beside each data file. Thread: any that may use QSettings; no GUI.
#include <QString>

namespace util
{

enum class TimeStamps {
    AsSpecified, // "HH:MM:SS", the files' long-standing form (the default)
    Iso8601,     // local date and time with milliseconds and zone: 2026-12-16T18:40:02.125+01:00
};

TimeStamps timeStampOption();
void setTimeStampOption(TimeStamps option);

// On by default.
bool metadataOption();
void setMetadataOption(bool on);

} // namespace util

#pragma once
// The live data row as it goes into files: its column titles (also the logged-data table's) and
// its cells, for the program's "Save Live Data" stream and for velmor-cli's "log". QtCore only;
// any thread.
#include "Records.h"
#include "SaveLoadData.h"

#include <QStringList>

// "Time", "SMU 1 V (V)", "SMU 1 I (A)", "SMU 2 V (V)", "SMU 2 I (A)", "Vsense 1 V (V)",
// "Vsense 2 V (V)": the order of a live data row.
QStringList liveRowTitles();

// The cells of a live data row: the time as text, a reading as a number, and the whole number 0
// of a channel that is off as a whole number (written "0", not "0.0").
util::Row liveRowCells(const LiveRow& row);

// A row of texts, such as a header row of titles.
util::Row textRow(const QStringList& texts);

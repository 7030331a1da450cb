#pragma once
// The IV settings record in the per-user settings store: groups "SYSTEM" and "IV" under the
// record's own key names. The controller saves it before every sweep; the IV tab loads it at
// start-up and the controller again at the first connection (the stored list choices), through
// the same reading. QtCore only; on the thread that owns the QSettings.
#include "submodules/Records.h"

class QSettings;

// Stores every key of both groups: whole numbers for "SYSTEM", decimals and a boolean for "IV",
// and in "IV" the spacing ("spacing" 0 Step, 1 Points, 2 Log; "points"; "per_decade") and the
// family ("v_second_end", "v_second_step"), which a store written before them lacks.
void saveIVSettings(QSettings& store, const IVSettings& settings);

// Reads both groups. A key that is missing or unreadable takes the record's default. Numbers
// often come back as text and are read in the C locale ("1.0" is 1); a flag, a list, "abc",
// NaN or infinity is unreadable, and so is a fraction for an index. An index beyond int is held
// at the int limit, an index that no list has. "hysteresis" is true only for the text "true";
// an unknown "spacing" is "Step". "points" and "per_decade" are read as indices are; the
// sweep engine refuses counts it cannot use, with its message.
IVSettings loadIVSettings(QSettings& store);

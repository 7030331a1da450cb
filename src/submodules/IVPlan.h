#pragma once
// The plan of an IV sweep: the set points and the secondary's values that a set of settings
// gives, or why they cannot be swept. Pure: no instrument, no clock; any thread.
#include "submodules/Records.h"

#include <QString>
#include <QVector>

// The set points of one sweep of the primary: the forward leg, then the return leg.
struct IVSetPoints {
    QVector<double> points;
    int forward = 0; // how many of `points` are the forward leg
};

// What a set of IV settings gives: the primary's set points (the same for every curve) and
// the secondary's values, one curve each; or the message that rejects the settings.
struct IVPlan {
    QString error; // empty: the settings can be swept
    IVSetPoints primary;
    QVector<double> secondary; // just v_second unless the secondary steps
    bool family() const { return secondary.size() > 1; }
    int totalPoints() const { return int(primary.points.size()) * int(secondary.size()); }
};

// Bounds that keep a sweep finite; beyond them the settings are rejected with a message.
constexpr int kMaxSweepPoints = 100000; // set points of one curve
constexpr int kMaxFamilyCurves = 1000;

// The plan of a sweep, pure (no instrument, no clock). "Step" advances by repeated addition
// from the start with the sign of the step corrected, both bounds inclusive, so rounding
// decides whether the end itself is reached, and its return leg subtracts the step again from
// the last point; "Points" and "Log" include both ends exactly and their return leg retraces
// the forward leg. Either way the turning point is measured twice. The secondary steps from
// v_second towards v_second_end, the end included when the steps land on it (within rounding).
IVPlan planSweep(const IVSweepSettings& iv);

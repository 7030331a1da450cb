#pragma once
// The plan of an IV sweep: the set points and the secondary's values that a set of settings
// gives, or why they cannot be swept. Pure: no instrument, no clock; any thread.
#include "submodules/Records.h"

#include <QString>
#include <QVector>
#include <optional>

// The set points of one sweep of the primary: the forward leg, then the return leg.
struct IVSetPoints {
    QVector<double> points;
    int forward = 0; // how many of `points` are the forward leg
};

// What a set of IV settings gives: the primary's set points (the same for every curve) and
// the secondary's values, one curve each; or the message that rejects the settings. Every value
// is already as it goes on the wire (resolvedVolts).
struct IVPlan {
    QString error; // empty: the settings can be swept
    IVSetPoints primary;
    QVector<double> secondary; // just v_second unless the secondary steps
    // "Step": the forward leg's last set point when it is not the end asked for (the additions
    // passed the end before landing on it, or the step does not divide the span), and the
    // return leg's when it is not the start (its subtractions passed the start).
    std::optional<double> shortEnd;
    std::optional<double> shortReturn;
    bool family() const { return secondary.size() > 1; }
    bool returnLeg() const { return primary.points.size() > primary.forward; }
    int totalPoints() const { return int(primary.points.size()) * int(secondary.size()); }
};

// Bounds that keep a sweep finite; beyond them the settings are rejected with a message.
constexpr int kMaxSweepPoints = 100000; // set points of one curve
constexpr int kMaxFamilyCurves = 1000;

// The instrument sets voltages to the microvolt.
constexpr int kSetPointDecimals = 6;

// The shortest decimal within half a microvolt of `volts` (so on the same microvolt), as the
// double that reads it: 0.30000000000000004 is 0.3, 6.2e-16 is 0.0 (never -0.0). Values that
// are not finite, or too large for microvolts to matter, come back as they are.
double resolvedVolts(double volts);
// How many decimals that shortest decimal has (0 to kSetPointDecimals).
int resolvedDecimals(double volts);

// The plan of a sweep, pure (no instrument, no clock). "Step" advances by repeated addition
// from the start with the sign of the step corrected, both bounds inclusive, so rounding
// decides whether the end itself is reached, and its return leg subtracts the step again from
// the last point; "Points" and "Log" include both ends exactly and their return leg retraces
// the forward leg. Either way the turning point is measured twice. The secondary steps from
// v_second towards v_second_end, the end included when the steps land on it (within rounding).
// Every set point and secondary value is resolved to the microvolt it is sent as.
IVPlan planSweep(const IVSweepSettings& iv);

// Where a "Step" sweep ends when that is not where it was asked to: "ends at 0.99 V" for a
// forward leg short of its end; with a return leg "turns at 0.9 V", and "ends at 0.3 V" for a
// return leg short of the start ("turns at 0.9 V, ends at 0.3 V"). Empty otherwise.
QString shortEndNote(const IVPlan& plan);

// Decimals that name every value of a family apart: as many as the values need, at least two
// ("V2 = 0.50 V", "V2 = 0.001 V").
int familyNameDecimals(const QVector<double>& secondary);

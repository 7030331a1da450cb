#pragma once
// The loads the simulated SMUs drive: a diode in series with a resistor, or one field-effect
// transistor between the two SMUs. Pure functions of the settings; no noise, no state.
#include "Simulator.h"

namespace velmorsim
{

// What the load and the noise look like; copied from Options.
struct Physics {
    double diodeIs = 1e-9;
    double diodeN = 1.8;
    double seriesOhms = 100.0;
    double noise = 1.0; // scale of the gaussian noise; 0 gives exact readings
    Load load = Load::Diode;
    // The transistor load: drain current k (Vg - Vth)^2 tanh(Vd / Vsat) above the threshold,
    // plus leakage through the two resistances (drain-source and gate).
    double transistorK = 2e-3;   // A/V^2
    double transistorVth = 0.7;  // V
    double transistorVsat = 0.3; // V
    double drainLeakOhms = 1e9;
    double gateLeakOhms = 1e12;
};

// The source-measure reading of an SMU with the load of `physics`: voltage and current, and
// whether the current limit clamps it. Without noise.
struct SmuReading {
    double v = 0.0;
    double i = 0.0;
    bool compliance = false;
};
SmuReading solveLoad(const Physics& physics, double sourceVolts, double limitAmps);
// The transistor load's drain (SMU 1) reading for drain and gate voltages; without noise.
SmuReading solveTransistor(const Physics& physics, double drainVolts, double gateVolts,
                           double limitAmps);

} // namespace velmorsim

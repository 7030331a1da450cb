#pragma once
// The instrument's command interpreter: one command text in, the reply bytes out. Pure apart from
// the noise generator held in the state, so a fuzzer can drive it without sockets or threads.
// Not thread-safe: the simulator calls it under its own lock.
#include "LoadModels.h"
#include "Simulator.h"

#include <QByteArray>
#include <array>
#include <random>

namespace velmorsim
{

// Settings are the part a reset restores and tests read (Simulator::settings()).
struct State : Settings {
    State();
    explicit State(const Options& options);

    // Back to the power-on settings; identity, board word and physics are kept (they live in
    // non-volatile memory on the real board).
    void resetSettings();
    // The 48-bit identity word as stored in the board memory (bytes 16378..16383).
    quint64 identityWord() const;
    void setIdentity(const Identity& identity);
    // The identity with the fields cut from the stored word (an "eeprom set" changes them).
    Identity identity() const;

    Identity ident;                 // version text and MAC; the word fields are in eeprom
    std::array<quint8, 6> eeprom{}; // eeprom[0] at address 16378 (highest byte) .. [5] at 16383
    Physics physics;
    bool errorNul = true; // Options::errorNul
    double now = 0.0;     // seconds since start; the Vsense signal varies with it
    std::mt19937 rng{1};
};

struct Response {
    bool known = false; // false: not a command of the vocabulary (the caller logs it)
    bool answered = false;
    QByteArray bytes;
    double busySeconds = 0.0; // measuring time at speed 1 (the caller scales it)
};

// The reply to one command (terminator already stripped). Unknown or malformed commands give no
// answer and leave the state as it was.
Response respondFull(State& state, const QByteArray& command);
QByteArray respond(State& state, const QByteArray& command, bool* answered);

// True for a command that takes no argument and is no prefix of a longer one ("version",
// "smu1 measure", ...): once its last byte is in, nothing more can belong to it, so it need not
// wait for the quiet gap. Not "get fan" (the start of "get fan mode"), nor any setter or
// "oneshot", whose argument may still be on its way.
bool isCompleteWithoutArgument(const QByteArray& command);

// Number text the client's automatic decoder reads as a number: digits, optional fraction, lower
// case "e" with an optional "-" (never "E" or "e+"); never depends on the locale.
// significant 0: shortest text that reads back to the same value.
QByteArray numberText(double value, int significant = 0);

// How long one measurement takes at oversampling code osr, at speed 1.
double measurementSeconds(int osr);

} // namespace velmorsim

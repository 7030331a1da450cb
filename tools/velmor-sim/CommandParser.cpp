/*
 * Interprets one simulated-instrument command at a time against a State. respondFull splits the
 * text on single spaces, hands smu and vsense words to smuCommand or vsenseCommand, and handles
 * the system commands itself. It returns a Response that says whether the command was known,
 * whether it answers, its bytes and how long a measurement keeps the instrument busy. Settings
 * live in the State's Settings base and the identity fields in its six eeprom bytes, so an "eeprom
 * set" changes what identity() and the half-board check see on the next command. Measurements come
 * from the load models plus Gaussian noise drawn from the State's seeded generator, so a fixed
 * seed repeats the same replies.
 */
#include "CommandParser.h"

#include <QList>
#include <charconv>
#include <cmath>
#include <limits>

namespace velmorsim
{

namespace
{

// The six addresses that hold the identity word; eeprom[0] is address 16378, so a write to address
// 16380 lands in eeprom[2].
constexpr int kFirstEepromAddress = 16378;
constexpr int kLastEepromAddress = 16383;

QByteArray boolText(bool on)
{
    return on ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

// The client sends "True"/"False" (and the sweep engine "1"); accept both spellings.
bool parseBool(const QByteArray& word, bool* value)
{
    // The word is lower-cased first, so "TRUE", "True" and "true" all parse; anything else, such
    // as "yes" or "2", fails and the caller gives the unknown response.
    const QByteArray w = word.toLower();
    if (w == "true" || w == "1") {
        *value = true;
        return true;
    }
    if (w == "false" || w == "0") {
        *value = false;
        return true;
    }
    return false;
}

// QByteArray::toDouble uses the C locale whatever the process locale is.
bool parseNumber(const QByteArray& word, double* value)
{
    bool ok = false;
    // Rejects text that does not parse and also inf or nan, so "set voltage nan" leaves the
    // setting as it was.
    const double v = word.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool parseInt(const QByteArray& word, int* value)
{
    bool ok = false;
    const int v = word.toInt(&ok);
    if (!ok)
        return false;
    *value = v;
    return true;
}

double gauss(State& state, double sigma)
{
    // A zero or negative sigma returns 0 without drawing, so the generator's sequence advances
    // only when noise is actually added.
    if (sigma <= 0.0)
        return 0.0;
    std::normal_distribution<double> dist(0.0, sigma);
    return dist(state.rng);
}

// More samples per point, less noise: sigma falls with the square root of the sample count.
double noiseScale(const State& state, int osr)
{
    // The code is clamped to 1..9 and sigma is divided by sqrt(2^(code+6)/128): code 1 gives
    // 128/128, the full noise; code 9 gives 32768/128 = 256, so a sixteenth of it.
    const int code = std::max(1, std::min(osr, 9));
    return state.physics.noise / std::sqrt(std::ldexp(1.0, code + 6) / 128.0);
}

// The voltage an SMU applies: its set voltage within its limit while enabled, else 0.
double appliedVolts(const SmuState& smu)
{
    // Clamps to plus or minus limitv, which needs limitv to be non-negative (the setter stores its
    // absolute value): voltage 7 with limitv 5 applies 5.
    return smu.enabled ? std::max(-smu.limitv, std::min(smu.voltage, smu.limitv)) : 0.0;
}

// What an SMU's load gives at the present settings, without noise.
SmuReading smuReading(const State& state, int index)
{
    const SmuState& smu = state.smu[index];
    const double source = appliedVolts(smu);
    if (state.physics.load == Load::Transistor) {
        // Channel 2 of a half board does not exist: the gate is left at 0 V.
        const bool half = state.identity().typeCode == 66;
        // Channel 1 is solved against the voltage channel 2 applies, with channel 1's current
        // limit. Channel 2 returns its own voltage and the current through gateLeakOhms, clamped
        // to at least 1 ohm so a zero resistance cannot divide by zero, and it never reports
        // compliance.
        if (index == 0)
            return solveTransistor(state.physics, source, half ? 0.0 : appliedVolts(state.smu[1]),
                                   smu.limiti);
        // The gate draws its leakage only.
        return {source, source / std::max(state.physics.gateLeakOhms, 1.0), false};
    }
    return solveLoad(state.physics, source, smu.limiti);
}

QByteArray measureSmu(State& state, int index)
{
    SmuState& smu = state.smu[index];
    const SmuReading r = smuReading(state, index);
    const double scale = noiseScale(state, smu.osr);
    // The current's sigma is a 1 nA floor plus 0.01 % of the reading, so at 1 mA it is about
    // 1.01e-7 A before scaling. Both values are written with 7 significant digits as "[v,i]".
    const double v = r.v + gauss(state, 1e-4 * scale);
    const double i = r.i + gauss(state, (1e-9 + 1e-4 * std::fabs(r.i)) * scale);
    return '[' + numberText(v, 7) + ',' + numberText(i, 7) + ']';
}

// Ignores the load. The value swings between 0.4 and 0.6 V with a period of 10π seconds of
// state.now, with channel 2 one radian ahead of channel 1, plus noise scaled by oversampling.
QByteArray measureVsense(State& state, int index)
{
    // A slowly drifting source, the two channels a little apart so the plots can be told apart.
    const double v = 0.5 + 0.1 * std::sin(state.now / 5.0 + index) +
                     gauss(state, 1e-4 * noiseScale(state, state.vsense[index].osr));
    return '[' + numberText(v, 7) + ']';
}

bool inCompliance(const State& state, int index)
{
    const SmuState& smu = state.smu[index];
    // A forced compliance wins even on a disabled channel; otherwise only an enabled channel can
    // be in compliance, and then only as its load model reports it.
    if (smu.forcedCompliance)
        return true;
    if (!smu.enabled)
        return false;
    return smuReading(state, index).compliance;
}

// A command that is understood and answers nothing: a setting.
Response stored()
{
    // Known but not answered, so the caller sends nothing back.
    Response r;
    r.known = true;
    return r;
}

Response answer(const QByteArray& bytes, double busy = 0.0)
{
    Response r;
    r.known = true;
    r.answered = true;
    r.bytes = bytes;
    r.busySeconds = busy;
    return r;
}

// w[0] is the channel word. present is false for channel 2 of a half board: there, getters answer
// "0" and measurements "[0,0]" with no busy time, while setters still change the stored state.
Response smuCommand(State& state, int index, const QList<QByteArray>& w, bool present)
{
    SmuState& smu = state.smu[index];
    const QByteArray rest = w.mid(1).join(' ');
    if (w.size() == 3 && w[1] == "get") {
        const QByteArray& name = w[2];
        QByteArray value;
        if (name == "enabled")
            value = boolText(smu.enabled);
        else if (name == "voltage")
            value = numberText(smu.voltage);
        else if (name == "range")
            value = QByteArray::number(smu.range);
        else if (name == "osr")
            value = QByteArray::number(smu.osr);
        else if (name == "limitv")
            value = numberText(smu.limitv);
        else if (name == "limiti")
            value = numberText(smu.limiti);
        else if (name == "autorange")
            value = boolText(smu.autorange);
        else if (name == "error") {
            // An absent channel never reports an error. With errorNul set, a NUL byte follows the
            // word.
            QByteArray error = present && inCompliance(state, index) ? "true" : "false";
            if (state.errorNul)
                error.append('\0');
            return answer(error);
        } else
            return {};
        // Channel 2 of a half board has nothing behind it.
        return answer(present ? value : QByteArrayLiteral("0"));
    }
    if (w.size() == 4 && w[1] == "set") {
        const QByteArray& name = w[2];
        const QByteArray& arg = w[3];
        bool b = false;
        double d = 0.0;
        int n = 0;
        // Each setter needs both a known name and an argument that parses; a bad argument falls
        // through to the unknown response and leaves the setting as it was. Limits are stored as
        // absolute values, so "set limitv -5" stores 5.
        if (name == "enabled" && parseBool(arg, &b))
            smu.enabled = b;
        else if (name == "voltage" && parseNumber(arg, &d))
            smu.voltage = d;
        else if (name == "autorange" && parseBool(arg, &b))
            smu.autorange = b;
        else if (name == "range" && parseInt(arg, &n))
            smu.range = n;
        else if (name == "osr" && parseInt(arg, &n))
            smu.osr = n;
        else if (name == "limitv" && parseNumber(arg, &d))
            smu.limitv = std::fabs(d);
        else if (name == "limiti" && parseNumber(arg, &d))
            smu.limiti = std::fabs(d);
        else
            return {};
        return stored();
    }
    if (rest == "measure") {
        if (!present)
            return answer(QByteArrayLiteral("[0,0]"));
        return answer(measureSmu(state, index), measurementSeconds(smu.osr));
    }
    // oneshot stores the new voltage before the presence check, so an absent channel keeps the
    // value but still answers "[0,0]". A present channel measures at the new voltage and is busy
    // for its oversampling time.
    if (w.size() == 3 && w[1] == "oneshot") {
        double d = 0.0;
        if (!parseNumber(w[2], &d))
            return {};
        smu.voltage = d;
        if (!present)
            return answer(QByteArrayLiteral("[0,0]"));
        return answer(measureSmu(state, index), measurementSeconds(smu.osr));
    }
    return {};
}

Response vsenseCommand(State& state, int index, const QList<QByteArray>& w, bool present)
{
    // Only enabled and osr can be set and read. The enable flag does not gate "measure", which
    // answers whenever the channel is present.
    VsenseState& vs = state.vsense[index];
    const QByteArray rest = w.mid(1).join(' ');
    if (rest == "get enabled")
        return answer(present ? boolText(vs.enabled) : QByteArrayLiteral("0"));
    if (rest == "get osr")
        return answer(present ? QByteArray::number(vs.osr) : QByteArrayLiteral("0"));
    if (w.size() == 4 && w[1] == "set") {
        bool b = false;
        int n = 0;
        if (w[2] == "enabled" && parseBool(w[3], &b))
            vs.enabled = b;
        else if (w[2] == "osr" && parseInt(w[3], &n))
            vs.osr = n;
        else
            return {};
        return stored();
    }
    if (rest == "measure") {
        if (!present)
            return answer(QByteArrayLiteral("[0]"));
        return answer(measureVsense(state, index), measurementSeconds(vs.osr));
    }
    return {};
}

} // namespace

State::State() = default;

// The generator is seeded from the options, so runs with the same seed give the same noise;
// setIdentity fills the eeprom bytes from the identity fields.
State::State(const Options& options) : rng(options.seed)
{
    setIdentity(options.identity);
    physics.load = options.load;
    physics.diodeIs = options.diodeIs;
    physics.diodeN = options.diodeN;
    physics.seriesOhms = options.seriesOhms;
    physics.noise = options.noise;
    errorNul = options.errorNul;
}

void State::resetSettings()
{
    // Assigns fresh Settings to the base part only; ident, eeprom, physics, errorNul, now and rng
    // are members of State itself and so survive a reset.
    static_cast<Settings&>(*this) = Settings();
}

quint64 State::identityWord() const
{
    // Big-endian: eeprom[0] ends up in bits 40..47 and eeprom[5] in bits 0..7.
    quint64 word = 0;
    for (quint8 byte : eeprom)
        word = (word << 8) | byte;
    return word;
}

void State::setIdentity(const Identity& identity)
{
    ident = identity;
    // Packs the board number into bits 0-15, week into 16-21, type code into 22-29, model into
    // 30-37 and product into 38-47. Each field is masked first, so a board number of 70000 is
    // stored as 4464. The loop then writes the lowest byte to eeprom[5].
    const quint64 word =
        (quint64(identity.boardNumber) & 0xFFFF) | ((quint64(identity.week) & 0x3F) << 16) |
        ((quint64(identity.typeCode) & 0xFF) << 22) | ((quint64(identity.model) & 0xFF) << 30) |
        ((quint64(identity.product) & 0x3FF) << 38);
    for (int k = 0; k < 6; ++k)
        eeprom[5 - k] = quint8(word >> (8 * k));
}

Identity State::identity() const
{
    // ident supplies version and MAC, while the word fields are always cut from the eeprom bytes,
    // so identity() reflects eeprom writes that setIdentity never saw.
    Identity id = ident;
    const quint64 w = identityWord();
    id.boardNumber = int(w & 0xFFFF);
    id.week = int((w >> 16) & 0x3F);
    id.typeCode = int((w >> 22) & 0xFF);
    id.model = int((w >> 30) & 0xFF);
    id.product = int((w >> 38) & 0x3FF);
    return id;
}

QByteArray numberText(double value, int significant)
{
    if (!std::isfinite(value))
        value = 0.0; // the client's decoder has no word for inf or nan
    char buf[64];
    // A positive significant rounds to that many digits in general format, so 0.123456789 with 7
    // gives "0.1234568"; 0 gives the shortest text that reads back to the same value.
    std::to_chars_result res =
        significant > 0
            ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, significant)
            : std::to_chars(buf, buf + sizeof buf, value);
    QByteArray text(buf, int(res.ptr - buf));
    // "1e+16" is not a number to the client; "1e16" is.
    text.replace("e+", "e");
    return text;
}

bool parseLoad(const QString& text, Load* load)
{
    if (text == QLatin1String("diode"))
        *load = Load::Diode;
    else if (text == QLatin1String("transistor"))
        *load = Load::Transistor;
    else
        return false;
    return true;
}

double measurementSeconds(int osr)
{
    // Uses the same clamp as noiseScale: 2^(code+6)/40000 seconds, from 3.2 ms at code 1 up to
    // about 0.82 s at code 9.
    const int code = std::max(1, std::min(osr, 9));
    return std::ldexp(1.0, code + 6) / 40000.0;
}

Response respondFull(State& state, const QByteArray& command)
{
    // An empty command splits into one empty word, so the check below rejects it too.
    const QList<QByteArray> w = command.split(' ');
    if (w.isEmpty() || w.contains(QByteArray()))
        return {}; // words are separated by single spaces; anything else is not ours

    const QByteArray& first = w[0];
    // Evaluated for each command from the eeprom bytes, so writing a different type code switches
    // channel 2 on or off at once.
    const bool half = state.identity().typeCode == 66;
    if (first == "smu1" || first == "smu2") {
        const int index = first == "smu1" ? 0 : 1;
        return smuCommand(state, index, w, !(half && index == 1));
    }
    if (first == "vsense1" || first == "vsense2") {
        const int index = first == "vsense1" ? 0 : 1;
        return vsenseCommand(state, index, w, !(half && index == 1));
    }

    if (command == "version")
        return answer(state.ident.version.toUtf8());
    if (command == "product id")
        return answer(QByteArrayLiteral("Q-410"));
    if (command == "tarn get precision")
        return answer(QByteArray::number(state.precision));
    if (command == "get fan mode" || command == "get fan")
        return answer(boolText(state.fan));
    if (command == "get dark mode")
        return answer(boolText(state.darkmode));
    if (command == "get shutter")
        return answer(boolText(state.shutter));
    // Upper-case hex of the 48-bit word, without leading zeros.
    if (command == "serial")
        return answer(QByteArray::number(state.identityWord(), 16).toUpper());
    if (command == "eth0 mac")
        return answer(state.ident.mac.toUtf8());
    if (command == "reset") {
        state.resetSettings();
        return stored();
    }

    bool b = false;
    // Both "set fan mode X" and the shorter "set fan X" are accepted; w.last() is the value in
    // either form.
    if ((w.size() == 4 && w[0] == "set" && w[1] == "fan" && w[2] == "mode") ||
        (w.size() == 3 && w[0] == "set" && w[1] == "fan")) {
        if (!parseBool(w.last(), &b))
            return {};
        state.fan = b;
        return stored();
    }
    if (w.size() == 4 && w[0] == "set" && w[1] == "dark" && w[2] == "mode") {
        if (!parseBool(w[3], &b))
            return {};
        state.darkmode = b;
        return stored();
    }
    if (w.size() == 3 && w[0] == "set" && w[1] == "shutter") {
        if (!parseBool(w[2], &b))
            return {};
        state.shutter = b;
        return stored();
    }
    if (w.size() == 4 && w[0] == "eeprom" && w[1] == "set") {
        int address = 0;
        int byte = 0;
        // Both numbers must parse and the byte must lie in 0..255; addresses outside 16378..16383
        // are still acknowledged.
        if (!parseInt(w[2], &address) || !parseInt(w[3], &byte) || byte < 0 || byte > 255)
            return {};
        // Only the identity bytes are modelled; the rest of the memory takes writes silently.
        if (address >= kFirstEepromAddress && address <= kLastEepromAddress)
            state.eeprom[std::size_t(address - kFirstEepromAddress)] = quint8(byte);
        return stored();
    }
    return {};
}

// answered may be null when the caller only wants the bytes; an unknown command gives empty bytes.
QByteArray respond(State& state, const QByteArray& command, bool* answered)
{
    const Response r = respondFull(state, command);
    if (answered)
        *answered = r.answered;
    return r.bytes;
}

} // namespace velmorsim

namespace velmorsim
{

bool isCompleteWithoutArgument(const QByteArray& command)
{
    // Matched exactly, so a trailing space or a different case makes the command wait for the
    // quiet gap like any other.
    static const QByteArrayList system{"version",       "tarn get precision", "get fan mode",
                                       "get dark mode", "get shutter",        "serial",
                                       "eth0 mac",      "product id",         "reset"};
    static const QByteArrayList channel{"get enabled", "get voltage", "get range", "get osr",
                                        "get limitv",  "get limiti",  "get error", "measure"};
    if (system.contains(command))
        return true;
    // The command needs one of the four channel words, a single space and an exact subcommand:
    // "smu2 get limiti" is complete, "smu2 get" is not.
    const int space = command.indexOf(' ');
    if (space < 0)
        return false;
    const QByteArray head = command.left(space);
    if (head != "smu1" && head != "smu2" && head != "vsense1" && head != "vsense2")
        return false;
    return channel.contains(command.mid(space + 1));
}

} // namespace velmorsim

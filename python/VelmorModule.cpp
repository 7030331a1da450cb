// The Python module `velmor`: discovery, one instrument with its channels, raw commands, live
// polling and IV sweeps, on the same library, model and engines as the program.
//
// The GIL is released whenever the instrument is waited for; long waits are cut into slices
// between which the GIL is taken back to run the progress callback and to check for Ctrl+C
// (PyErr_CheckSignals), so a KeyboardInterrupt stops a sweep or a poll cleanly.
#include "PyConvert.h"
#include "PyInstrument.h"
#include "VelmorDeviceFinder/VelmorDeviceFinder.h"
#include "instrument/ChannelLimits.h"
#include "instrument/Firmware.h"
#include "instrument/RequestChecks.h"
#include "instrument/Tables.h"
#include "quorvian/Errors.h"
#include "submodules/IVCurveModel.h"
#include "submodules/Metadata.h"
#include "util/Version.h"

#include <QCoreApplication>
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;
using velmorpy::Instrument;
using velmorpy::SettingsError;
using velmorpy::toPyStr;
using velmorpy::toQString;

namespace
{

// How long a wait runs with the GIL released before Ctrl+C and the callback are looked at.
constexpr std::chrono::milliseconds kSlice{50};

// Used in two places: as the LinkError text when a poll fails without a reason from reconnecting,
// and as the prefix when a sweep's serial-port failure is turned into a LinkError.
const char* const kLinkMessage = "Error communicating with the SMU.";

// The small value types, written in Python: a named tuple is what a script expects of a row.
const char* const kPythonTypes = R"PY(
import collections as _collections
import typing as _typing

class Row(_collections.namedtuple(
        "Row", "time smu1_v smu1_i smu2_v smu2_i vsense1_v vsense2_v")):
    """One polling pass: the local time at its start ("%H:%M:%S") and the six values
    (volts and amperes; 0.0 for a channel that is off).

    Also ``compliance``, the SMUs ("smu1", "smu2") that reported compliance in that pass;
    ``smu1_compliance`` and ``smu2_compliance``, each SMU's compliance in that pass (None when
    it was off); and ``timestamp``, seconds since the epoch when the pass ended. ``to_dict()``
    gives every field, for pandas.DataFrame([row.to_dict() for row in rows])."""

    # Set on each row by the module; what the tuple itself does not hold.
    compliance = ()
    smu1_compliance = None
    smu2_compliance = None
    timestamp = 0.0
    _off = ()  # the fields of the channels that were off in that pass

    def to_dict(self):
        """Every field as a dict: the seven of the tuple, with None rather than 0.0 for a
        channel that was off (a 0.0 would pass for a reading), then ``timestamp``,
        ``smu1_compliance`` and ``smu2_compliance`` (True, False, or None when off)."""
        fields = self._asdict()
        for name in self._off:
            fields[name] = None
        fields["timestamp"] = self.timestamp
        fields["smu1_compliance"] = self.smu1_compliance
        fields["smu2_compliance"] = self.smu2_compliance
        return dict(fields)

class SweepPoint(_collections.namedtuple(
        "SweepPoint", "curve index secondary voltage current")):
    """One measured point, as the progress callback receives it: the curve's position in a
    family (0 for a single sweep), the point's position in its curve, the secondary SMU's
    voltage, and the measured voltage (V) and current (A).

    Also the engine's progress: ``name``, the curve's name ("V2 = 0.50 V"; "Plot 1" for a
    single sweep), ``point``, the points measured so far (every curve counted), ``points`` and
    ``curves``, those of the whole sweep, and ``remaining``, the seconds still to go at the
    pace so far."""

    # Set on each point by the module.
    name = ""
    point = 0
    points = 0
    curves = 0
    remaining = 0.0

class IVCurve:
    """One IV curve: ``voltage`` and ``current`` (lists, or NumPy arrays when NumPy imports)
    in the order of measurement, forward leg then return leg; ``secondary``, the voltage the
    other SMU held; ``source``, the stepped SMU; ``stopped``, True when the sweep was stopped
    before its end; ``name``, the curve's name in a family ("V2 = 0.50 V"), else "Plot n" by
    its position as the IV tab names it ("Plot 1" for a single sweep); ``current_limit``, the
    stepped SMU's current limit (A) in force during the sweep, as the instrument reported it
    after switching on (None when it was not read)."""

    __slots__ = ("voltage", "current", "secondary", "source", "stopped", "name",
                 "current_limit")

    def __init__(self, voltage, current, secondary, source, stopped=False, name="",
                 current_limit=None):
        self.voltage = voltage
        self.current = current
        self.secondary = secondary
        self.source = source
        self.stopped = stopped
        self.name = name
        self.current_limit = current_limit

    def __len__(self):
        return len(self.voltage)

    def __iter__(self):
        return zip(self.voltage, self.current)

    def __repr__(self):
        return "IVCurve({}{} points, {} stepped, secondary {} V{})".format(
            repr(self.name) + ", " if self.name else "", len(self), self.source,
            self.secondary, ", stopped" if self.stopped else "")

class CurrentLimitWarning(UserWarning):
    """Points of a sweep sit at the stepped SMU's current limit: there the instrument held the
    current, and the curve shows the limit rather than the device under test."""

# The start-up snapshot's parts, as Instrument.snapshot gives them (plain dicts).
class SystemSnapshot(_typing.TypedDict):
    precision: int
    fan: bool
    darkmode: bool
    shutter: bool

class SMUSnapshot(_typing.TypedDict):
    status: bool
    voltage: float
    irange: int
    osr: int
    limitv: float
    limiti: float

class VsenseSnapshot(_typing.TypedDict):
    status: bool
    osr: int

class ChannelStatus(_typing.TypedDict):
    smu1: bool
    smu2: bool
    vsense1: bool
    vsense2: bool

class Snapshot(_typing.TypedDict):
    system: SystemSnapshot
    smu1: SMUSnapshot
    smu2: SMUSnapshot
    vsense1: VsenseSnapshot
    vsense2: VsenseSnapshot
    status: ChannelStatus
)PY";

// Never freed: a module object must not be released after the interpreter has ended.
py::module_& moduleRef()
{
    // The empty module_ made here is overwritten with the real module at import. Every later
    // lookup of "Row", "IVCurve", "SweepPoint" or "CurrentLimitWarning" goes through this
    // reference, so those helpers work only after the init has assigned it and executed
    // kPythonTypes into it.
    static auto* m = new py::module_();
    return *m;
}

// ---------------------------------------------------------------------------------------------
// Argument checks: what the program's own boxes accept, so a script sends nothing they refuse.

void refuseIf(const std::optional<QString>& refusal)
{
    // The shared check functions return a message when they refuse and nullopt when they accept.
    // The message becomes the SettingsError text unchanged, so a script sees the same wording the
    // program's boxes use.
    if (refusal)
        throw SettingsError(refusal->toStdString());
}

// Face::Python asks the shared check for wording that fits a script argument. The name and unit
// are Latin-1 literals that appear in the refusal, e.g. "v_start" with "V".
void requireWithin(const char* name, double value, limits::Bounds b, const char* unit)
{
    refuseIf(instrument::checkWithin(instrument::Face::Python, QString::fromLatin1(name), value, b,
                                     QString::fromLatin1(unit)));
}

int checkedRange(int irange)
{
    // Returns its argument unchanged once it is accepted, so a caller can check and use the range
    // in one expression. The sweep later makes it zero-based by subtracting 1.
    refuseIf(instrument::checkRange(instrument::Face::Python, QStringLiteral("irange"), irange));
    return irange;
}

// The instrument's samples-per-point code 1..9 from `samples` (128..32768) or `osr`; `fallback`
// when neither is given.
int samplesCode(const py::object& samples, const py::object& osr, int fallback)
{
    // Giving both is refused even when they would name the same code. Nothing picks one over the
    // other.
    if (!samples.is_none() && !osr.is_none())
        throw SettingsError("give samples or osr, not both");
    if (!osr.is_none()) {
        // An osr is the instrument's code itself: checked and returned as it is.
        const int code = velmorpy::toInt(osr, "osr");
        refuseIf(instrument::checkOsrCode(QStringLiteral("osr"), code));
        return code;
    }
    if (!samples.is_none()) {
        // A samples count is checked first. The optional from codeForSamples is then dereferenced
        // without a test, so checkSamples must refuse any count that has no code.
        const int n = velmorpy::toInt(samples, "samples");
        refuseIf(instrument::checkSamples(instrument::Face::Python, QStringLiteral("samples"), n));
        return *instrument::codeForSamples(n);
    }
    // Reached only when both arguments are None. channelOn passes the ChannelSettings default and
    // the sweep passes the engine default plus one.
    return fallback;
}

void requireFitted(const Instrument& inst, const QString& channel)
{
    // isFitted decides from the board type the model read at start-up. The message names the half
    // board because that is the board on which a channel can be missing.
    if (!instrument::isFitted(channel, inst.model.boardtype))
        throw SettingsError(channel.toStdString() + " is not fitted on a half board");
}

void requireCurrentLimit(double limiti, int irange)
{
    // The current limit is checked together with the range because the accepted limit box depends
    // on irange.
    refuseIf(instrument::checkCurrentLimit(instrument::Face::Python, QStringLiteral("limiti"),
                                           limiti, irange));
}

// ---------------------------------------------------------------------------------------------
// Records as Python values

// A count or a code the instrument answers as a number ("2.0"): an int, as a script compares and
// indexes with it. A value that is not whole stays a float rather than being cut.
py::object wholeNumber(double value)
{
    // Turns a number sent as a float into an int only when it is finite and whole, e.g. 2.0
    // becomes 2 while 2.5 stays a float. The 1e15 bound keeps the cast to long long in range, with
    // the value still exactly representable as a double.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
        return py::int_(static_cast<long long>(value));
    return py::float_(value);
}

py::dict snapshotDict(const StartUpSnapshot& s)
{
    // Builds the SMUSnapshot TypedDict declared in kPythonTypes. irange and osr go through
    // wholeNumber so they come back as int, as the snapshot property promises.
    const auto smu = [](const SMUSnapshot& c) {
        return py::dict("status"_a = c.status, "voltage"_a = c.voltage,
                        "irange"_a = wholeNumber(c.irange), "osr"_a = wholeNumber(c.osr),
                        "limitv"_a = c.limitv, "limiti"_a = c.limiti);
    };
    // The Vsense part has only its on/off status and its samples code.
    const auto vsense = [](const VsenseSnapshot& c) {
        return py::dict("status"_a = c.status, "osr"_a = wholeNumber(c.osr));
    };
    // Key for key, the same shape as the Snapshot TypedDict. precision is an int as well; the
    // shutter, fan and darkmode flags are bools.
    return py::dict("system"_a = py::dict("precision"_a = wholeNumber(s.system.precision),
                                          "fan"_a = s.system.fan, "darkmode"_a = s.system.darkmode,
                                          "shutter"_a = s.system.shutter),
                    "smu1"_a = smu(s.smu1), "smu2"_a = smu(s.smu2), "vsense1"_a = vsense(s.vsense1),
                    "vsense2"_a = vsense(s.vsense2),
                    "status"_a =
                        py::dict("smu1"_a = s.status.smu1, "smu2"_a = s.status.smu2,
                                 "vsense1"_a = s.status.vsense1, "vsense2"_a = s.status.vsense2));
}

// Turns one loop row into a Row namedtuple and adds the extra attributes the Row class declares.
py::object rowObject(const velmorpy::RowData& data)
{
    // The order of the Row fields: a row index maps directly to the field name, used to name the
    // fields of an off channel.
    static const char* const kFields[] = {"time",   "smu1_v",    "smu1_i",   "smu2_v",
                                          "smu2_i", "vsense1_v", "vsense2_v"};
    // The seven positional values for the namedtuple.
    py::list fields;
    // The names of the fields whose channel was off in that pass. to_dict() turns these into None.
    py::list off;
    // Index 0 is the pass's time as text; indices 1 to 6 are the six readings in kFields order.
    for (int i = 0; i < data.row.size(); ++i) {
        const QVariant& value = data.row.at(i);
        if (i == 0) {
            fields.append(toPyStr(value.toString()));
            continue;
        }
        // Every reading becomes a float, so an off channel shows 0.0 in the tuple. Only _off tells
        // it apart from a real reading.
        fields.append(py::float_(value.toDouble()));
        // The loop gives the whole number 0 for a channel that is off, a double for a reading.
        if (value.userType() != QMetaType::Double && i < int(std::size(kFields)))
            off.append(kFields[i]);
    }
    // The namedtuple takes exactly seven positional values. A row of any other length fails here
    // with a Python TypeError.
    py::object row = moduleRef().attr("Row")(*fields);
    py::list compliance;
    for (const QString& smu : data.compliance)
        compliance.append(toPyStr(smu));
    row.attr("compliance") = py::tuple(compliance);
    row.attr("_off") = py::tuple(off);
    // None when that SMU's voltage field is in _off, otherwise whether the SMU is in the pass's
    // compliance list. Example: smu2 off gives smu2_compliance None; smu1 on with "smu1" listed
    // gives True.
    const auto smuCompliance = [&](const char* voltageField, const QString& smu) -> py::object {
        if (off.contains(voltageField))
            return py::none();
        return py::bool_(data.compliance.contains(smu));
    };
    row.attr("smu1_compliance") = smuCompliance("smu1_v", channels::kSmu1);
    row.attr("smu2_compliance") = smuCompliance("smu2_v", channels::kSmu2);
    // Seconds since the epoch, taken when the loop emitted the row.
    row.attr("timestamp") = data.timestamp;
    return row;
}

// A curve's name: the engine's (a family's "V2 = 0.50 V"), else "Plot n" by its position, as the
// IV tab, its export and velmor-cli name an unnamed curve.
QString curveName(const QString& own, int index)
{
    // Example: an unnamed curve at index 0 becomes "Plot 1". A family curve keeps the engine's
    // name. pointObject passes the curve's family index here.
    return own.isEmpty() ? QStringLiteral("Plot %1").arg(index + 1) : own;
}

py::object curveObject(const IVResult& curve, int index, double secondary, const QString& source,
                       bool stopped)
{
    // None when the engine did not read back the limit in force, so current_limit stays None in
    // Python.
    const py::object limit =
        curve.limiti_in_force ? py::object(py::float_(*curve.limiti_in_force)) : py::none();
    // The positional order must match IVCurve.__init__: voltage, current, secondary, source,
    // stopped, name, current_limit. Voltage and current are converted by velmorpy::doubles.
    return moduleRef().attr("IVCurve")(velmorpy::doubles(curve.voltage),
                                       velmorpy::doubles(curve.current), secondary, toPyStr(source),
                                       stopped, toPyStr(curveName(curve.name, index)), limit);
}

py::object pointObject(const velmorpy::SweepPoint& p)
{
    // The five tuple fields come first. The progress counts are set as attributes afterwards
    // because the namedtuple does not hold them.
    py::object point =
        moduleRef().attr("SweepPoint")(p.curve, p.index, p.secondary, p.voltage, p.current);
    point.attr("name") = toPyStr(curveName(p.name, p.curve));
    point.attr("point") = p.progress.point;
    point.attr("points") = p.progress.points;
    point.attr("curves") = p.progress.curves;
    // remaining() is the engine's estimate of the seconds still to go, computed from its count at
    // this point.
    point.attr("remaining") = p.progress.remaining();
    return point;
}

// ---------------------------------------------------------------------------------------------
// Channels

// One channel of an instrument. The SMUs and the Vsense channels are classes of their own for
// what differs in type (measure()); everything else is the one Channel's.
struct Channel {
    // A raw pointer to the instrument. The properties that hand out channels use keep_alive<0, 1>,
    // which keeps the Instrument's Python object alive as long as the channel object lives.
    Instrument* instrument;
    QString id;
};
// Empty subclasses: they add no data and exist so that each type can bind its own measure().
struct SMUChannel : Channel {
};
struct VsenseChannel : Channel {
};

// The channel of that identifier as its own class.
py::object channelObject(Instrument& inst, const QString& id)
{
    // py::cast copies the small struct into a new Python object of the derived class, so
    // inst.channel("smu2") has the same measure() as inst.smu2.
    if (channels::isSMU(id))
        return py::cast(SMUChannel{{&inst, id}});
    return py::cast(VsenseChannel{{&inst, id}});
}

// Reads the status flag the model keeps and sends nothing. It therefore answers without the GIL
// being released, and also on a closed instrument.
bool channelIsOn(const Channel& ch)
{
    Q410& m = ch.instrument->model;
    return channels::isSMU(ch.id) ? m.smuNamed(ch.id).status.load()
                                  : m.vsenseNamed(ch.id).status.load();
}

// The order matters: the open and fitted checks, defaults and range checks all run with the GIL
// held. Only the switch-on itself runs with the GIL released, so a refused argument sends nothing.
void channelOn(Channel& ch, const velmorpy::OptionalFloat& voltage,
               const velmorpy::OptionalInt& irange, const velmorpy::OptionalInt& samples,
               const velmorpy::OptionalInt& osr, const velmorpy::OptionalFloat& limitv,
               const velmorpy::OptionalFloat& limiti)
{
    ch.instrument->requireOpen();
    requireFitted(*ch.instrument, ch.id);
    ChannelSettings s;
    s.device = ch.id;
    s.status = true;
    // With neither samples nor osr given, ChannelSettings' own default code is used.
    s.osr = samplesCode(samples.object, osr.object, ChannelSettings().osr);
    if (channels::isSMU(ch.id)) {
        s.voltage = voltage.isNone() ? 0.0 : velmorpy::toDouble(voltage.object, "voltage");
        // An absent irange means range 1.
        s.irange = irange.isNone() ? 1 : checkedRange(velmorpy::toInt(irange.object, "irange"));
        // An absent limitv takes the program's default voltage limit.
        s.limitv = limitv.isNone() ? limits::kDefaultVoltageLimit
                                   : velmorpy::toDouble(limitv.object, "limitv");
        // An absent limiti takes the preset of the chosen range. This runs after irange is set
        // because the preset depends on the range.
        s.limiti = limiti.isNone() ? *defaultCurrentLimit(s.irange)
                                   : velmorpy::toDouble(limiti.object, "limiti");
        // The checks come after the defaults are filled in, so a default value passes the same
        // bounds as a value given by the script.
        requireWithin("voltage", s.voltage, limits::kSetVoltage, "V");
        requireWithin("limitv", s.limitv, limits::kVoltageLimit, "V");
        requireCurrentLimit(s.limiti, s.irange);
    } else if (!voltage.isNone() || !irange.isNone() || !limitv.isNone() || !limiti.isNone()) {
        throw SettingsError(ch.id.toStdString() + " takes only samples (or osr)");
    }
    // switchOn goes through perform(). While a poll runs it may wait for the loop to take the
    // operation, which is why the GIL must not be held here.
    py::gil_scoped_release released;
    ch.instrument->switchOn(s);
}

// The keyword arguments become a list of SettingChange. Nothing is sent until every name and value
// has passed.
void channelSet(Channel& ch, const py::kwargs& settings)
{
    ch.instrument->requireOpen();
    // Checked as a whole before anything is sent: the values first, as a Python function
    // checks its arguments, then whether the channel can take them.
    QVector<SettingChange> changes;
    // The changes are sent in the order the script gave the keywords.
    for (const auto& item : settings) {
        const std::string name = py::cast<std::string>(item.first);
        const py::object value = py::reinterpret_borrow<py::object>(item.second);
        SettingChange c;
        c.device = ch.id;
        // samples and osr both map to the "osr" setting and are accepted on SMU and Vsense
        // channels alike.
        if (name == "samples" || name == "osr") {
            c.setting = QStringLiteral("osr");
            // One of the two arguments is always None here, so samplesCode takes the path of the
            // keyword actually given.
            c.value = name == "osr" ? samplesCode(py::none(), value, 0)
                                    : samplesCode(value, py::none(), 0);
        } else if (!channels::isSMU(ch.id)) {
            throw SettingsError(ch.id.toStdString() + " has only the setting samples (or osr)");
        } else if (name == "voltage") {
            c.setting = QStringLiteral("voltage");
            c.value = velmorpy::toDouble(value, "voltage");
            requireWithin("voltage", c.value, limits::kSetVoltage, "V");
        } else if (name == "irange") {
            c.setting = QStringLiteral("irange");
            c.value = checkedRange(velmorpy::toInt(value, "irange"));
        } else if (name == "vlimit" || name == "limitv") {
            c.setting = QStringLiteral("vlimit");
            c.value = velmorpy::toDouble(value, name.c_str());
            requireWithin("limitv", c.value, limits::kVoltageLimit, "V");
        } else if (name == "ilimit" || name == "limiti") {
            c.setting = QStringLiteral("ilimit");
            c.value = velmorpy::toDouble(value, name.c_str());
            // The limit is checked against the range the model currently holds for this SMU.
            requireCurrentLimit(c.value, ch.instrument->model.smuNamed(ch.id).irange);
        } else {
            // Unknown names are refused, and the message lists the accepted ones.
            throw SettingsError("no setting '" + name +
                                "': voltage, irange, samples, osr, limitv, limiti");
        }
        // Each change is queued and sent only after the whole loop.
        changes.append(c);
    }
    // Checked after the values, so a bad value is reported before an unfitted channel is.
    requireFitted(*ch.instrument, ch.id);
    // As the front panel does: a channel that is off takes its settings with its switch-on, and
    // nothing is sent before. Refused rather than dropped, so a script learns it.
    if (!channelIsOn(ch))
        throw SettingsError(ch.id.toStdString() +
                            " is off: give its settings to on(), which sends them");
    // The changes go out one at a time through perform(). If a later one fails, the earlier ones
    // have already been applied.
    py::gil_scoped_release released;
    for (const SettingChange& c : changes)
        ch.instrument->change(c);
}

// The shared path of all three measure() bindings: the open and fitted checks with the GIL held,
// then the query with the GIL released.
Reading channelReading(const Channel& ch)
{
    ch.instrument->requireOpen();
    requireFitted(*ch.instrument, ch.id);
    py::gil_scoped_release released;
    // measure() queries "<channel> measure" with format "auto" and builds the Reading from the
    // decoded reply.
    return ch.instrument->measure(ch.id);
}

std::tuple<double, double> smuMeasure(const SMUChannel& ch)
{
    const Reading r = channelReading(ch);
    // An SMU reading without a current reports 0.0 rather than None.
    return {r.voltage, r.current.value_or(0.0)};
}

double vsenseMeasure(const VsenseChannel& ch)
{
    // Only the voltage: a Vsense channel's Reading is used for its voltage alone.
    return channelReading(ch).voltage;
}

// The base class's measure(): a tuple when the Reading carries a current, a bare float when it
// does not.
velmorpy::Typed<velmorpy::ReadingName> channelMeasure(const Channel& ch)
{
    const Reading r = channelReading(ch);
    if (r.current)
        return velmorpy::Typed<velmorpy::ReadingName>(py::make_tuple(r.voltage, *r.current));
    return velmorpy::Typed<velmorpy::ReadingName>(py::float_(r.voltage));
}

// ---------------------------------------------------------------------------------------------
// Polling

class PyPoll
{
public:
    // The Poll is built but not started. Starting is left to __iter__, __enter__ or the first
    // next().
    PyPoll(Instrument& instrument, int passes, double seconds, double reconnect)
        : m_instrument(instrument),
          m_poll(std::make_unique<velmorpy::Poll>(instrument, passes, seconds))
    {
        // Seconds become milliseconds, e.g. 2.5 becomes 2500 ms. 0, which is what an absent
        // reconnect gives, turns reconnecting off.
        m_poll->setReconnect(std::chrono::milliseconds(std::llround(reconnect * 1000.0)));
    }

    // Safe to read from any thread: Poll::status() takes the poll's mutex.
    QString status() const { return m_poll->status(); }

    // Each gap as {"from": ISO time, "to": ISO time, "reason": text}, as the metadata has it.
    velmorpy::Typed<velmorpy::GapsName> gaps() const
    {
        // A gap's from and to are ISO times and its reason is text, so a script can store them
        // with the metadata.
        py::list out;
        for (const LinkGap& g : m_poll->gaps()) {
            py::dict d;
            d["from"] = metadata::isoTime(g.from).toStdString();
            d["to"] = metadata::isoTime(g.to).toStdString();
            d["reason"] = g.reason.toStdString();
            out.append(d);
        }
        return velmorpy::Typed<velmorpy::GapsName>(out);
    }

    // Passed straight through to the loop. 0 means no pace limit.
    void setRate(double hz) { m_poll->setRate(hz); }

    // Makes a second start() a no-op, since __enter__ and __iter__ both call it in a with/for
    // block.
    void start()
    {
        if (m_started)
            return;
        // m_started is set only after Poll::start() succeeds. A BusyError or a "no channel is on"
        // leaves the PyPoll unstarted, and the next call tries again.
        m_poll->start(); // a refusal here is met again by the next attempt
        m_started = true;
    }

    // Returns one Row per call. It waits in 50 ms slices with the GIL released and checks for
    // Ctrl+C between slices.
    velmorpy::Typed<velmorpy::RowName> next()
    {
        // Once the loop has ended, whether by its end, a failure or close(), every later call
        // raises StopIteration.
        if (m_ended)
            throw py::stop_iteration();
        // Starts the loop itself for a script that calls next() without iter().
        start();
        for (;;) {
            velmorpy::RowData row;
            velmorpy::Poll::Next n;
            {
                py::gil_scoped_release released;
                // Each wait lasts one slice at most, after which the GIL is taken back.
                n = m_poll->waitRow(kSlice, row);
            }
            switch (n) {
            case velmorpy::Poll::Next::Row:
                return velmorpy::Typed<velmorpy::RowName>(rowObject(row));
            case velmorpy::Poll::Next::End:
                // The loop ended by itself (count, time, or no channel on): it is joined and
                // iteration stops. Channels are not switched off here; close() or __exit__ does
                // that.
                endLoop();
                throw py::stop_iteration();
            // The loop reported a communication error. The reason reconnecting gave up, if any, is
            // the LinkError text; otherwise it is kLinkMessage.
            case velmorpy::Poll::Next::Failed: {
                endLoop();
                const QString why = m_poll->linkFailure();
                throw quorvian::LinkError(why.isEmpty() ? std::string(kLinkMessage)
                                                        : why.toStdString());
            }
            case velmorpy::Poll::Next::Timeout:
                break;
            }
            // PyErr_CheckSignals returns non-zero with a KeyboardInterrupt set. error_already_set
            // takes that error over before close() runs, so close() cannot overwrite it.
            if (PyErr_CheckSignals() != 0) {
                py::error_already_set interrupt;
                close(); // the exception in flight is the one to report
                throw interrupt;
            }
        }
    }

    // Ends the loop and switches every channel that is on off; the failure's text, or empty.
    QString close()
    {
        // The loop is ended and joined before any switch-off, so the switch-offs run directly
        // instead of being handed to a loop that is going away.
        endLoop();
        py::gil_scoped_release released;
        // Returns the first failure's text, or an empty string. Every channel that is on is still
        // tried after a failure.
        return m_instrument.switchOffEveryChannel();
    }

    bool exit(const velmorpy::Typed<velmorpy::ExceptionTypeName>& type)
    {
        // close() runs first, so leaving the block always ends the loop and switches channels off.
        const QString failure = close();
        // A switch-off failure is raised only when the block ended normally. With an exception in
        // flight, that exception is the one reported.
        if (!failure.isEmpty() && type.isNone())
            throw quorvian::LinkError(failure.toStdString());
        // False lets an exception from the block propagate.
        return false;
    }

private:
    void endLoop()
    {
        // Set before waiting, so a later next() raises StopIteration without touching the loop.
        m_ended = true;
        py::gil_scoped_release released;
        // Poll::end() waits for the pool thread, which is why the GIL is released, and then
        // removes the poll from the instrument.
        m_poll->end();
    }

    Instrument& m_instrument;
    // Owned through a pointer; the Poll's destructor ends the loop if close() never ran.
    std::unique_ptr<velmorpy::Poll> m_poll;
    bool m_started = false;
    bool m_ended = false;
};

// ---------------------------------------------------------------------------------------------
// Sweeps

int spacingCode(const py::object& spacing)
{
    // Names are matched after trimming and lower-casing, so "Log " is accepted like "log".
    if (py::isinstance<py::str>(spacing)) {
        const QString name = toQString(spacing).trimmed().toLower();
        if (name == QLatin1String("step"))
            return IVSweepSettings::Step;
        if (name == QLatin1String("points"))
            return IVSweepSettings::Points;
        if (name == QLatin1String("log"))
            return IVSweepSettings::Log;
        throw SettingsError("spacing '" + name.toStdString() + "' is not step, points or log");
    }
    // A number must lie between Step and Log; the message names them as 0, 1 and 2.
    const int code = velmorpy::toInt(spacing, "spacing");
    if (code < IVSweepSettings::Step || code > IVSweepSettings::Log)
        throw SettingsError("spacing " + std::to_string(code) + " is not 0, 1 or 2");
    return code;
}

// A CurrentLimitWarning naming how many points sit at the limit in force, when any do.
void warnAtLimit(const velmorpy::SweepOutcome& out, const QString& source)
{
    // Counts over every curve of a family together. The limit quoted is the first curve's that
    // carries one.
    int at = 0, total = 0;
    std::optional<double> limit;
    for (const IVResult& curve : out.curves) {
        at += pointsAtLimit(curve);
        total += int(curve.current.size());
        if (!limit)
            limit = curve.limiti_in_force;
    }
    // Nothing is said when no point sits at the limit or when no curve's limit was read back.
    if (at == 0 || !limit)
        return;
    // Example: 3 of 40 points on smu1 at 0.105 A gives "3 of 40 points at the current limit of
    // smu1, 0.105 A". The plural "s" depends on the total, so 1 gives "1 of 1 point ...".
    const std::string text = QStringLiteral("%1 of %2 point%3 at the current limit of %4, %5 A")
                                 .arg(at)
                                 .arg(total)
                                 .arg(total == 1 ? "" : "s")
                                 .arg(source, QString::number(*limit, 'g', 12))
                                 .toStdString();
    // Level 1: the script's line that called sweep(). An error where warnings are errors.
    if (PyErr_WarnEx(moduleRef().attr("CurrentLimitWarning").ptr(), text.c_str(), 1) != 0)
        throw py::error_already_set();
}

// The curves as Python values; a family as a list.
py::object sweepResult(const velmorpy::SweepOutcome& out, const IVSettings& settings,
                       const QString& source, bool family)
{
    // Each curve is converted with its own secondary value; a curve that carries no settings falls
    // back to the sweep's.
    py::list curves;
    for (int c = 0; c < out.curves.size(); ++c) {
        // A curve cut short by the stop; the ones before it ran to their end.
        const bool stopped = out.stopped && c == out.curves.size() - 1;
        curves.append(curveObject(out.curves[c], c, velmorpy::secondaryOf(out.curves[c], settings),
                                  source, stopped));
    }
    // A family returns a list, which may be empty or shorter than planned after a stop or a
    // failure.
    if (family)
        return std::move(curves);
    // A single sweep returns its one curve.
    if (!curves.empty())
        return curves[0];
    // A failure before the first point.
    return curveObject(IVResult(), 0, settings.IV.v_second, source, out.stopped);
}

// Builds the engine's IVSettings from the arguments and checks them all. It then runs the engine
// on the Sweep's thread and waits for it, so Python is never blocked longer than a slice.
velmorpy::Typed<velmorpy::SweepResultName>
sweep(Instrument& inst, double v_start, double v_end, double v_inc, const std::string& source,
      int irange, const velmorpy::OptionalInt& samplesArg, const velmorpy::OptionalInt& osrArg,
      double settle_time, bool hysteresis, double v_second,
      const velmorpy::Typed<velmorpy::SpacingName>& spacingArg, int points, int per_decade,
      const velmorpy::OptionalFloat& v_second_endArg, double v_second_step,
      const velmorpy::OptionalFloat& limitiArg,
      const velmorpy::Typed<velmorpy::ProgressName>& progressArg)
{
    const py::object& samples = samplesArg.object;
    const py::object& osr = osrArg.object;
    const py::object& spacing = spacingArg.object;
    const py::object& v_second_end = v_second_endArg.object;
    const py::object& limiti = limitiArg.object;
    const py::object& progress = progressArg.object;
    // Refused before any argument is checked, so a closed instrument reports ClosedError first.
    inst.requireOpen();
    IVSettings s;
    // The source is normalized before the test, so " SMU2" selects smu2.
    const QString src = QString::fromStdString(source).trimmed().toLower();
    // The refusal quotes the name as the script wrote it.
    if (!channels::isSMU(src))
        refuseIf(instrument::checkSource(instrument::Face::Python, QStringLiteral("source"),
                                         QString::fromStdString(source)));
    // The engine numbers the sources from 0: smu1 is 0 and every other accepted name is 1.
    s.SYSTEM.v_source = src == channels::kSmu1 ? 0 : 1;
    // The engine's range is zero-based: irange 1 (200 mA) becomes 0.
    s.SYSTEM.i_range = checkedRange(irange) - 1;
    // samplesCode gives the instrument's code 1 to 9 and the engine stores it zero-based. The
    // fallback is the engine's default plus one, so an absent value ends at the engine's own
    // default after the subtraction.
    s.SYSTEM.osr = samplesCode(samples, osr, IVSystemSettings().osr + 1) - 1;
    s.IV.v_start = v_start;
    s.IV.v_end = v_end;
    s.IV.v_inc = v_inc;
    s.IV.settle_time = settle_time;
    s.IV.hysteresis = hysteresis;
    s.IV.v_second = v_second;
    s.IV.spacing = spacingCode(spacing);
    s.IV.points = points;
    s.IV.per_decade = per_decade;
    // Without v_second_end the secondary's end equals its start.
    s.IV.v_second_end =
        v_second_end.is_none() ? v_second : velmorpy::toDouble(v_second_end, "v_second_end");
    s.IV.v_second_step = v_second_step;
    // The IV tab's boxes.
    requireWithin("v_start", s.IV.v_start, limits::kSweepVoltage, "V");
    requireWithin("v_end", s.IV.v_end, limits::kSweepVoltage, "V");
    requireWithin("v_inc", s.IV.v_inc, limits::kSweepVoltage, "V");
    requireWithin("v_second", s.IV.v_second, limits::kSweepVoltage, "V");
    requireWithin("v_second_end", s.IV.v_second_end, limits::kSweepVoltage, "V");
    requireWithin("v_second_step", s.IV.v_second_step, limits::kSweepVoltage, "V");
    requireWithin("settle_time", s.IV.settle_time, limits::kSettleTime, "s");
    // Only a given limiti is put into the settings; otherwise the engine keeps the limit the
    // instrument holds.
    if (!limiti.is_none()) {
        s.SYSTEM.limiti = velmorpy::toDouble(limiti, "limiti");
        // Checked against the script's 1-based irange, not the zero-based value already stored.
        requireCurrentLimit(*s.SYSTEM.limiti, irange);
    }
    // The engine's plan: its refusal, with its message, and the secondary's values.
    const IVPlan plan = planSweep(s.IV);
    if (!plan.error.isEmpty())
        throw SettingsError(plan.error.toStdString());
    // Any non-zero v_second_step makes a family, and the result becomes a list.
    const bool family = v_second_step != 0.0;
    // smu2 must be fitted when it is the stepped source.
    if (s.SYSTEM.v_source != 0)
        requireFitted(inst, channels::kSmu2);
    // smu2 must also be fitted when it holds a non-zero secondary. A sweep on a half board with
    // every secondary at 0 passes.
    for (double v : plan.secondary)
        if (v != 0.0)
            requireFitted(inst, channels::kSmu2); // the secondary is SMU 2 then

    // If anything below throws, Sweep's destructor stops the engine and joins the thread.
    velmorpy::Sweep run(inst, s);
    // start() may still refuse with SettingsError, BusyError (a poll or another sweep) or
    // ClosedError. No thread exists then.
    run.start();
    // Holds the first Python error, which is either the callback's exception or the
    // KeyboardInterrupt; later points are not passed to the callback.
    std::optional<py::error_already_set> pyError; // from the callback, or Ctrl+C
    // wait() returns true only when the thread has finished and no points are left undelivered.
    // The loop keeps draining after a stop until then.
    for (bool done = false; !done;) {
        std::deque<velmorpy::SweepPoint> points;
        {
            py::gil_scoped_release released;
            done = run.wait(kSlice, points);
        }
        // Points arrive in measurement order. After an error the rest are skipped, but the loop
        // still waits for the engine to finish its switch-off.
        for (const velmorpy::SweepPoint& p : points) {
            if (progress.is_none() || pyError)
                break;
            try {
                // Called with the GIL held. Its return value matters only when it is exactly
                // False.
                const py::object answer = progress(pointObject(p));
                // False (not None) from the callback stops the sweep, like the Cancel button.
                if (py::isinstance<py::bool_>(answer) && !answer.cast<bool>())
                    run.stop();
            } catch (py::error_already_set& e) {
                // The error is kept rather than raised, so that the engine is stopped and joined
                // first.
                pyError.emplace(std::move(e));
                run.stop();
            }
        }
        // A Ctrl+C during the slice: the default-constructed error_already_set takes over the
        // KeyboardInterrupt that PyErr_CheckSignals set.
        if (!pyError && PyErr_CheckSignals() != 0) {
            pyError.emplace();
            run.stop();
        }
    }
    // outcome() joins the thread, which releases the instrument for a poll or another sweep.
    velmorpy::SweepOutcome out;
    {
        py::gil_scoped_release released;
        out = run.outcome();
    }
    // Built whether or not the sweep failed, so a failure can carry it as `result`.
    py::object result = sweepResult(out, s, src, family);
    py::object error;
    if (pyError) {
        // A Python error, whether from the callback or Ctrl+C, is reported in preference to an
        // engine failure from the same sweep.
        error = pyError->value();
    } else if (out.error) {
        try {
            // Rethrown so that the catch clauses can pick the Python exception by its C++ type.
            std::rethrow_exception(out.error);
        } catch (const quorvian::SerialPortError& e) {
            // The engine's own message for a serial failure, with the port's reason.
            error = velmorpy::pythonErrorFor(std::make_exception_ptr(
                quorvian::LinkError(std::string(kLinkMessage) + " (" + e.what() + ")")));
        } catch (...) {
            // Any other failure is mapped to its Python exception by velmorpy::pythonErrorFor.
            error = velmorpy::pythonErrorFor(std::current_exception());
        }
    }
    // The limit warning is given only on success; a failed sweep raises without it.
    if (!error) {
        warnAtLimit(out, src);
        return velmorpy::Typed<velmorpy::SweepResultName>(result);
    }
    // What was measured before the failure or the interrupt travels with the exception.
    py::setattr(error, "result", result);
    // The exception object itself is raised again with its `result` attribute. error_already_set
    // then takes it over, so pybind11 raises that exact object.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

} // namespace

// Module initialization: the order matters, since the exception types and the Python-side classes
// must exist before anything that uses them is called.
PYBIND11_MODULE(velmor, m)
{
    // Fills in the reference the row, curve, point and warning helpers look their types up
    // through.
    moduleRef() = m;
    m.doc() = "Scripting the Velmor Q410 source-measure instrument: discovery, channel control, "
              "raw commands, live polling and IV sweeps, with the program's own command library, "
              "instrument model, acquisition loop and IV engine.";
    registerRecordTypes();
    velmorpy::makeExceptions(m);
    // Under pybind11's rules, an exception this translator does not catch leaves it and goes on to
    // the next translator. The specific types are caught ahead of velmorpy::Error, so each is
    // handled by its own clause first.
    py::register_exception_translator([](std::exception_ptr p) {
        // A null pointer carries no exception and leaves the Python error state alone.
        if (!p)
            return;
        try {
            std::rethrow_exception(p);
        } catch (const SettingsError&) {
            velmorpy::setPythonError();
        } catch (const quorvian::LinkError&) {
            velmorpy::setPythonError();
        } catch (const quorvian::ValueError&) {
            velmorpy::setPythonError();
        } catch (const velmorpy::ClosedError&) {
            velmorpy::setPythonError();
        } catch (const velmorpy::BusyError&) {
            velmorpy::setPythonError();
        } catch (const velmorpy::Error&) {
            velmorpy::setPythonError();
        } catch (const py::cast_error& e) {
            // An argument of the wrong type, where no check of our own named it: a TypeError,
            // as Python raises for one, not pybind11's RuntimeError.
            PyErr_SetString(PyExc_TypeError, e.what());
        }
    });
    // Executed in the module's own dict, so Row, SweepPoint, IVCurve, CurrentLimitWarning and the
    // TypedDicts become attributes of velmor.
    py::exec(kPythonTypes, m.attr("__dict__"));
    m.attr("__version__") = velmor::kVersion;

    m.def(
        "discover",
        [] {
            // Discovery probes serial ports and the network, so the GIL is released for it.
            VelmorDeviceFinder::DeviceMap found;
            {
                py::gil_scoped_release released;
                found = VelmorDeviceFinder::findSMUs();
            }
            std::vector<std::pair<std::string, std::string>> list;
            // The pairs keep the order in which the finder's map yields them.
            for (const auto& entry : found)
                list.emplace_back(entry.first.toStdString(), entry.second.toStdString());
            return list;
        },
        R"(Finds the instruments on the serial ports and on the local network.

Returns a list of (address, board label) tuples, serial instruments first, e.g.
[("/dev/ttyACM0", "Q1234"), ("192.168.1.20", "Q77")]. Takes the program's environment
variables: VELMOR_SERIAL_PORTS (":"-separated candidate ports, empty for none),
VELMOR_DISCOVERY_ADDRESS (where the UDP probe goes, default 255.255.255.255) and
VELMOR_DISCOVERY_PORT (default 8889).)");

    m.def(
        "use_numpy",
        [](std::optional<bool> on) {
            // None only reads the setting; True or False sets it first, and the new setting is
            // returned.
            if (on)
                velmorpy::setUseNumpy(*on);
            return velmorpy::useNumpy();
        },
        "on"_a = py::none(),
        "Whether arrays come back as NumPy arrays (the default when NumPy imports) or lists; "
        "use_numpy(False) switches to lists. Returns the setting.");

    py::class_<Channel>(m, "Channel",
                        "One channel of an instrument: smu1, smu2, vsense1 or "
                        "vsense2. Take it from the instrument (inst.smu1).")
        .def_property_readonly("name", [](const Channel& c) { return toPyStr(c.id); })
        .def_property_readonly("is_on", &channelIsOn,
                               "True when the channel was switched on through this instrument "
                               "(or was on when it connected).")
        .def("on", &channelOn, "voltage"_a = py::none(), "irange"_a = py::none(),
             "samples"_a = py::none(), "osr"_a = py::none(), "limitv"_a = py::none(),
             "limiti"_a = py::none(),
             R"(Switches the channel on with its settings, in the front panel's order.

SMU: voltage (V, -10 to 10, default 0), irange (current range 1 to 5: 200 mA, 20 mA,
2000 uA, 200 uA, 20 uA; default 1), samples per point (128 ... 32768, default 4096) or osr
(the instrument's code 1 to 9), limitv (V, 0 to 10.5, default 10.5), limiti (A, within the
range's limit box; default 0.105 on range 1, else the box's preset). Vsense: samples or osr
only.)")
        .def(
            "off",
            [](Channel& c) {
                // The closed check happens inside perform(), after the GIL has been released.
                py::gil_scoped_release released;
                c.instrument->switchOff(c.id);
            },
            "Switches the channel off.")
        .def("set", &channelSet,
             R"(Changes settings of a channel that is on, e.g. smu1.set(voltage=0.7).

SMU: voltage, irange, samples (or osr), limitv, limiti; Vsense: samples (or osr). Every value
is checked before the first is sent. A channel that is off is refused (SettingsError) and
nothing is sent: as on the front panel, its settings go with its switch-on, on(...).)")
        .def("measure", &channelMeasure,
             "One measurement: (voltage, current) for an SMU, the voltage for a Vsense channel.")
        .def(
            "in_compliance",
            [](Channel& c) {
                // A Vsense channel is refused before the closed and fitted checks, whatever the
                // instrument's state.
                if (!channels::isSMU(c.id))
                    throw SettingsError(c.id.toStdString() + " has no compliance");
                c.instrument->requireOpen();
                requireFitted(*c.instrument, c.id);
                py::gil_scoped_release released;
                return c.instrument->inCompliance(c.id);
            },
            "True when the SMU reports compliance (its current limit reached).")
        .def("__repr__", [](const Channel& c) {
            // Reads the model's flag only, so repr() sends nothing, even on a closed instrument.
            return "<velmor.Channel " + c.id.toStdString() + (channelIsOn(c) ? " on>" : " off>");
        });

    // Overrides the base class's measure() so an SMU always returns a tuple.
    py::class_<SMUChannel, Channel>(m, "SMUChannel",
                                    "A source-measure channel, smu1 or smu2: a Channel whose "
                                    "measure() gives (voltage, current).")
        .def("measure", &smuMeasure, "One measurement: (voltage in V, current in A).");

    // Overrides measure() so a Vsense channel always returns a float.
    py::class_<VsenseChannel, Channel>(m, "VsenseChannel",
                                       "A voltage-sense channel, vsense1 or vsense2: a Channel "
                                       "whose measure() gives the voltage.")
        .def("measure", &vsenseMeasure, "One measurement: the voltage in V.");

    py::class_<PyPoll>(m, "Poll",
                       R"(Live polling: an iterator of Row values, one per pass of the program's
acquisition loop, and a context manager. Leaving the with block (normally, by an exception or
by Ctrl+C) ends the loop and switches every channel that is on off. Iteration ends after
`passes` rows, after `seconds`, or when no channel is on any more.)")
        .def("__iter__",
             [](PyPoll& p) -> PyPoll& {
                 // Starts the loop on iter(), so a bare for loop without a with block still polls.
                 p.start();
                 return p;
             })
        .def("__next__", &PyPoll::next)
        .def(
            "__enter__",
            [](PyPoll& p) -> PyPoll& {
                // The reference policy returns the same PyPoll for `as rows`, not a copy.
                p.start();
                return p;
            },
            py::return_value_policy::reference)
        .def(
            "__exit__",
            [](PyPoll& p, const velmorpy::Typed<velmorpy::ExceptionTypeName>& type,
               const velmorpy::Typed<velmorpy::ExceptionName>&,
               const velmorpy::Typed<velmorpy::TracebackName>&) { return p.exit(type); },
            "exc_type"_a, "exc_value"_a, "traceback"_a)
        .def_property_readonly(
            "status", [](const PyPoll& p) { return p.status().toStdString(); },
            R"(The latest word on the link with reconnect on: "Link lost at 02:13:05; reconnecting
(attempt 3)...", "Reconnected at 02:13:09; polling goes on", or why it gave up; "" before any.)")
        .def_property_readonly(
            "gaps", &PyPoll::gaps,
            R"(The times without rows because the link was lost and found again (reconnect), oldest
first: dicts with "from" and "to" (ISO 8601 times) and "reason".)")
        .def(
            "close",
            [](PyPoll& p) {
                // Unlike __exit__, an explicit close() raises a switch-off failure
                // unconditionally.
                const QString failure = p.close();
                if (!failure.isEmpty())
                    throw quorvian::LinkError(failure.toStdString());
            },
            "Ends the polling and switches every channel that is on off.");

    py::class_<Instrument>(m, "Instrument", R"(One Q410, connected the way the program connects.

Instrument(address) reads the instrument's whole state (the start-up snapshot). The address is
a serial port when it contains "COM"/"com" or begins with "/", otherwise an IPv4 address
(TCP port 8888). Every command goes out on a connection of its own. Use it as a context
manager to switch the shutter and every channel off at the end; after close() or the with
block every call that would talk to it raises ClosedError.)")
        .def(py::init([](const std::string& address) {
                 // The constructor connects and reads the whole start-up state, so the GIL is
                 // released for it. A connection failure propagates as the constructor's
                 // exception.
                 py::gil_scoped_release released;
                 return std::make_unique<Instrument>(QString::fromStdString(address));
             }),
             "address"_a)
        .def_property_readonly("address",
                               [](const Instrument& i) { return toPyStr(i.model.address); })
        .def_property_readonly(
            "snapshot",
            [](const Instrument& i) {
                // A new dict on every access, built from the snapshot taken when the instrument
                // connected.
                return velmorpy::Typed<velmorpy::SnapshotName>(snapshotDict(i.snapshot));
            },
            "What the instrument held when it connected, as a dict: system "
            "(precision, fan, darkmode, shutter), smu1, smu2 (status, "
            "voltage, irange, osr, limitv, limiti), vsense1, vsense2 (status, "
            "osr) and status (each channel on or off). Ranges, osr codes and the precision are "
            "int.")
        .def_property_readonly(
            "version", [](const Instrument& i) { return toPyStr(i.versionText); },
            "The reply to \"version\": \"hardware,firmware\".")
        .def_property_readonly("hardware",
                               [](const Instrument& i) { return toPyStr(i.model.hardware); })
        .def_property_readonly("firmware",
                               [](const Instrument& i) { return toPyStr(i.model.firmware.text); })
        .def_property_readonly(
            "board_type", [](const Instrument& i) { return toPyStr(i.model.boardtype); },
            "\"full\" (both SMUs and Vsense channels) or \"half\" (SMU 1 and "
            "Vsense 1 only).")
        .def_property_readonly(
            "precision", [](const Instrument& i) { return int(std::lround(i.model.precision)); },
            "The digits the instrument shows its readings with.")
        .def_property_readonly(
            "mac",
            [](Instrument& i) {
                // The first access queries the instrument; later ones return the stored text.
                py::gil_scoped_release released;
                return i.mac().toStdString();
            },
            "The MAC address (\"eth0 mac\"), read once.")
        .def(
            "channel",
            [](Instrument& i, const std::string& name) {
                // Trimmed and lower-cased, so "SMU1" and " smu1" find the same channel.
                const QString id = QString::fromStdString(name).trimmed().toLower();
                if (!channels::find(id)) // the refusal quotes the name as the script wrote it
                    refuseIf(instrument::checkChannel(instrument::Face::Python,
                                                      QStringLiteral("name"),
                                                      QString::fromStdString(name)));
                // keep_alive<0, 1> ties the returned channel to this instrument.
                return velmorpy::Typed<velmorpy::ChannelName>(channelObject(i, id));
            },
            py::keep_alive<0, 1>(), "name"_a,
            "The channel of that name: an SMUChannel or a VsenseChannel.")
        .def_property_readonly(
            "smu1",
            [](Instrument& i) {
                // Each access builds a new channel object; it holds only the instrument pointer
                // and the id.
                return SMUChannel{{&i, channels::kSmu1}};
            },
            py::keep_alive<0, 1>())
        .def_property_readonly(
            "smu2",
            [](Instrument& i) {
                return SMUChannel{{&i, channels::kSmu2}};
            },
            py::keep_alive<0, 1>())
        .def_property_readonly(
            "vsense1",
            [](Instrument& i) {
                return VsenseChannel{{&i, channels::kVsense1}};
            },
            py::keep_alive<0, 1>())
        .def_property_readonly(
            "vsense2",
            [](Instrument& i) {
                return VsenseChannel{{&i, channels::kVsense2}};
            },
            py::keep_alive<0, 1>())
        .def(
            "query",
            [](Instrument& i, const velmorpy::Typed<velmorpy::CommandName>& command,
               const velmorpy::Typed<velmorpy::FormatName>& format) {
                // Converted while the GIL is held, because it reads Python objects.
                const QVector<quorvian::Word> words = velmorpy::toWords(command.object);
                // None asks for the raw text; any other format is passed by name to the decoder.
                const std::optional<QString> fmt =
                    format.isNone() ? std::nullopt
                                    : std::optional<QString>(toQString(format.object));
                quorvian::Reply reply;
                {
                    py::gil_scoped_release released;
                    reply = i.query(words, fmt);
                }
                // The reply is turned into Python values only after the GIL has been taken back.
                return velmorpy::Typed<velmorpy::AnyName>(velmorpy::toPython(reply));
            },
            "command"_a, "format"_a = "auto",
            R"(Sends a command and decodes its reply with the library's decoders.

command: a text ("smu1 get voltage") or a sequence of words (["smu1", "oneshot", 0.3]; numbers
are written the way the program writes them). format: "auto" (default; a number becomes a
float, "[a,b]" an array, "[[a,b]]"/"[a,b]" rows a matrix), "strip", "array", "matrix",
"number", "none", or None for the raw text. Arrays and matrices come back as NumPy arrays
when NumPy imports (see use_numpy), otherwise as lists.)")
        .def(
            "write",
            [](Instrument& i, const velmorpy::Typed<velmorpy::CommandName>& command) {
                // Converted with the GIL held; write sends with no reply expected, through
                // perform().
                const QVector<quorvian::Word> words = velmorpy::toWords(command.object);
                py::gil_scoped_release released;
                i.write(words);
            },
            "command"_a, "Sends a setting command without waiting for a reply.")
        .def(
            "poll",
            [](Instrument& i, const velmorpy::OptionalInt& passes,
               const velmorpy::OptionalFloat& seconds, const velmorpy::OptionalFloat& rate,
               const velmorpy::OptionalFloat& reconnect) {
                // A closed instrument is refused before the arguments are looked at.
                i.requireOpen();
                const int n = passes.isNone() ? 0 : velmorpy::toInt(passes.object, "passes");
                const double t =
                    seconds.isNone() ? 0.0 : velmorpy::toDouble(seconds.object, "seconds");
                // A given count or time must be positive. Left out, each becomes 0, which means no
                // limit.
                if (!passes.isNone() && n < 1)
                    throw SettingsError("passes: give at least 1");
                if (!seconds.isNone() && !(t > 0.0))
                    throw SettingsError("seconds: give a time above 0");
                const double hz = rate.isNone() ? 0.0 : velmorpy::toDouble(rate.object, "rate");
                // The rate must be finite and above 0 when given; 0 stands only for an absent
                // rate.
                if (!rate.isNone() && !(hz > 0.0 && std::isfinite(hz)))
                    throw SettingsError("rate: give a number of passes a second above 0");
                const double r =
                    reconnect.isNone() ? 0.0 : velmorpy::toDouble(reconnect.object, "reconnect");
                // The upper bound keeps seconds times 1000 within what llround turns into
                // milliseconds.
                if (!reconnect.isNone() && !(r > 0.0 && r < 1e7))
                    throw SettingsError("reconnect: give a time above 0 seconds");
                // Checked again when the loop starts: a channel may go off meanwhile.
                i.requirePollable();
                // The loop itself checks again in start(), since a channel can go off between here
                // and there.
                auto poll = std::make_unique<PyPoll>(i, n, t, r);
                // 0 when no rate was given: passes as fast as the instrument answers.
                poll->setRate(hz);
                return poll;
            },
            py::keep_alive<0, 1>(), "passes"_a = py::none(), "seconds"_a = py::none(),
            "rate"_a = py::none(), "reconnect"_a = py::none(),
            R"(Live polling of every channel that is on, with the program's acquisition loop.

    with inst.poll(seconds=10) as rows:
        for row in rows:
            print(row.time, row.smu1_v, row.smu1_i, row.compliance)

passes: stop after that many rows; seconds: stop after that time from the first row; rate: start
a pass at most that many times a second (any rate above 0; None, the default: as fast as the
instrument answers), every pass still a row. Channel changes made meanwhile
(inst.smu1.set(voltage=1)) are handed to the loop between passes, at once also while it waits
for its next pass.
reconnect: ride out a lost link for up to that many seconds, trying again after 0.5, 1, 2, 5,
then every 10 s; the rows go on when every channel is still on with its settings (the poll's
gaps and status say so); an instrument that comes back changed, or none in time, raises
LinkError with the reason, and nothing is switched on again.)")
        .def("sweep", &sweep, "v_start"_a = IVSweepSettings().v_start,
             "v_end"_a = IVSweepSettings().v_end, "v_inc"_a = IVSweepSettings().v_inc,
             "source"_a = "smu1", "irange"_a = 1, "samples"_a = py::none(), "osr"_a = py::none(),
             "settle_time"_a = 0.0, "hysteresis"_a = false, "v_second"_a = 0.0,
             "spacing"_a = "step", "points"_a = IVSweepSettings().points,
             "per_decade"_a = IVSweepSettings().per_decade, "v_second_end"_a = py::none(),
             "v_second_step"_a = 0.0, "limiti"_a = py::none(), "progress"_a = py::none(),
             R"(An IV sweep with the program's IV engine; returns an IVCurve.

source ("smu1" or "smu2") steps its voltage from v_start towards v_end by v_inc (V; the sign
is corrected), measuring at every point, and back again with hysteresis=True, while the other
SMU holds v_second. irange (1 to 5) and samples (or osr) are the stepped SMU's; settle_time
(s, 0 to 5): 0 measures each point with one "oneshot", otherwise set, wait, measure.
spacing "step" (v_inc, by repeated addition), "points" (`points` values, both ends included)
or "log" (at least `per_decade` values per decade between two non-zero ends of one sign).
A family: v_second_step other than 0 steps the secondary from v_second towards v_second_end,
one curve per value ("V2 = 0.50 V"), inside one switch-on and one switch-off block, and
returns a list of IVCurve.

limiti (A, within the range's limit box) is the stepped SMU's current limit, sent in the
switch-on block right after the range; None keeps the limit the instrument holds. Either way
the limit in force is read back and kept in each curve's current_limit, and a
CurrentLimitWarning says how many points sit at it (within 1 %).

progress(point) is called with a SweepPoint after every point; returning False stops the
sweep. Ctrl+C stops it too: the switch-off block is sent and KeyboardInterrupt is raised with
the points so far (a family: its curves so far) in its `result` attribute. The engine's
failures raise SettingsError (before anything is sent: "Voltage increment cannot be zero.")
or LinkError, also with `result`. A sweep while another one or a poll has the instrument
raises BusyError; one on a closed instrument ClosedError.)")
        .def(
            "stop", [](Instrument& i) { i.stopSweep(); },
            "Stops a sweep that runs in another thread before its next point.")
        .def(
            "close",
            [](Instrument& i) {
                // close() may wait for a hand-over to the poll loop and for the switch-off block,
                // so the GIL is released for it.
                py::gil_scoped_release released;
                i.close();
            },
            R"(Switches the shutter and every channel off (after stopping a sweep that runs in
another thread) and closes the instrument: every later call that would talk to it raises
ClosedError, as a closed file refuses to be read. Closing again sends nothing, unless the
first close failed to switch off: then it tries again.)")
        .def_property_readonly("closed", &Instrument::closed,
                               "True once close() has been called (or the with block has "
                               "ended).")
        .def(
            "__enter__",
            [](Instrument& i) -> Instrument& {
                // Refused on a closed instrument, so a with block cannot start on one.
                i.requireOpen();
                return i;
            },
            py::return_value_policy::reference)
        .def(
            "__exit__",
            [](Instrument& i, const velmorpy::Typed<velmorpy::ExceptionTypeName>& type,
               const velmorpy::Typed<velmorpy::ExceptionName>&,
               const velmorpy::Typed<velmorpy::TracebackName>&) {
                // The GIL guard lives inside the try, so the GIL is taken back before the catch
                // runs.
                try {
                    py::gil_scoped_release released;
                    i.close();
                } catch (const quorvian::LinkError&) {
                    // A failed switch-off is raised only when the block ended normally.
                    if (type.isNone())
                        throw; // otherwise the exception in flight is the one to report
                }
                // False lets an exception from the with block propagate.
                return false;
            },
            "exc_type"_a, "exc_value"_a, "traceback"_a)
        .def("__repr__", [](const Instrument& i) {
            // Built from the model's fields, so it sends nothing.
            return "<velmor.Instrument " + i.model.address.toStdString() + " " +
                   i.model.boardtype.toStdString() + " board, firmware " +
                   i.model.firmware.text.toStdString() + ">";
        });
}

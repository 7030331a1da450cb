/*
 * Drives the instrument's channels and system settings through one ask/tell exchange per command,
 * addressed by the model's address and port. Q410::startUp has to run first: it parses the
 * version, reads the system settings and board type, then has each SMU and Vsense fill its held
 * snapshot. Each channel's held snapshot sits under that channel's own mutex and records what was
 * last read or sent. Every setter writes it before sending, so Q410::changedSinceLeft can compare
 * the held values of the channels marked on against fresh queries. toggle, changeSetting and
 * compliance route to the channel setters, while close and outputsOff switch channels off.
 */
#include "submodules/Q410sys.h"

#include "instrument/ChannelLimits.h"
#include "quorvian/Device.h"
#include "quorvian/Errors.h"
#include "quorvian/Reply.h"
#include "submodules/Exchange.h"
#include "util/NumberText.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

using exchange::ask;
using exchange::tell;
using exchange::words;

// std::lround rounds halves away from zero: 2.5 gives 3 and 2.4 gives 2. A range or samples code
// carried as a double, such as 2.9999 from a reply, then compares as the integer 3.
int toIndex(double value)
{
    return static_cast<int>(std::lround(value));
}

// A reply that holds text ("version", "eth0 mac").
QString replyText(const quorvian::Reply& reply)
{
    // A single text is returned as is, a list of lines is joined with commas, and a number goes
    // through numberText. Any other kind of reply gives an empty string.
    if (const auto* s = std::get_if<QString>(&reply))
        return *s;
    if (const auto* l = std::get_if<QStringList>(&reply))
        return l->join(QLatin1Char(','));
    if (const auto* d = std::get_if<double>(&reply))
        return util::numberText(*d);
    return QString();
}

} // namespace

Reading readingFrom(const QString& channel, const quorvian::Reply& reply, QDateTime clock)
{
    // An SMU reply must be a matrix whose first row holds at least voltage and current: [[1.2,
    // 3e-6]] gives voltage 1.2 and current 3e-6. Further columns and rows are ignored, and any
    // other shape throws ValueError naming the channel.
    if (channels::isSMU(channel)) {
        const auto* m = std::get_if<quorvian::Matrix>(&reply);
        if (!m || m->isEmpty() || m->first().size() < 2)
            throw quorvian::ValueError("The reply to '" + channel.toStdString() +
                                       " measure' is not [voltage,current]");
        return Reading{m->first().at(0), m->first().at(1), std::move(clock)};
    }
    // Every other channel needs a non-empty array; its first value is the voltage, and the current
    // stays empty.
    const auto* a = std::get_if<quorvian::Array>(&reply);
    if (!a || a->isEmpty())
        throw quorvian::ValueError("The reply to '" + channel.toStdString() +
                                   " measure' is not [voltage]");
    return Reading{a->first(), std::nullopt, std::move(clock)};
}

// ---------------------------------------------------------------------------------------------
// Versions

int compareVersions(const QString& a, const QString& b)
{
    const auto va = parseVersion(a);
    const auto vb = parseVersion(b);
    // The message names a when a fails to parse; otherwise it names b.
    if (!va || !vb)
        throw quorvian::ValueError(
            QStringLiteral("Not a dot-separated version: \"%1\"").arg(va ? b : a).toStdString());
    return compareVersions(*va, *vb);
}

// ---------------------------------------------------------------------------------------------
// SMU

SMU::SMU(const QString& id, QObject* parent) : QObject(parent), smu(id) {}

// Six separate exchanges run in this order. Any failed exchange or conversion throws, so no
// partial snapshot is ever returned, and the held snapshot is left untouched.
SMUSnapshot SMU::query(const QString& address, int port) const
{
    SMUSnapshot s;
    s.status = quorvian::toTruth(ask(address, port, words(smu, "get", "enabled")));
    s.voltage = quorvian::toNumber(ask(address, port, words(smu, "get", "voltage")));
    s.irange = quorvian::toNumber(ask(address, port, words(smu, "get", "range")));
    s.osr = quorvian::toNumber(ask(address, port, words(smu, "get", "osr")));
    s.limitv = quorvian::toNumber(ask(address, port, words(smu, "get", "limitv")));
    s.limiti = quorvian::toNumber(ask(address, port, words(smu, "get", "limiti")));
    return s;
}

// The copy is taken under the lock, so a reader on another thread never sees a snapshot half
// written by a setter.
SMUSnapshot SMU::held() const
{
    std::lock_guard<std::mutex> lock(m_heldMutex);
    return m_held;
}

SMUSnapshot SMU::startUp(const QString& address, int port)
{
    SMUSnapshot s = query(address, port);
    {
        std::lock_guard<std::mutex> lock(m_heldMutex);
        // The held snapshot keeps the instrument's own answer, before the clamp below, because
        // later comparisons are made against the instrument.
        m_held = s;
    }
    status = s.status;
    const double rangeOneTop = currentLimitAmperes(1)->amperes.maximum;
    // Only the returned copy is clamped: with range 1 and a reported current limit above range 1's
    // maximum, the caller sees that maximum instead. Neither the instrument nor the held value
    // changes.
    if (s.irange == 1 && s.limiti > rangeOneTop)
        s.limiti = rangeOneTop;
    emit rangechanged(smu, toIndex(s.irange));
    return s;
}

namespace
{

// Each setter notes what it sends before sending it: a command that fails part-way may still
// have reached the instrument.
template <class Field, class Value> void hold(std::mutex& mutex, Field& field, Value value)
{
    // The lock covers only the assignment, not the exchange that follows, so held() never waits on
    // the instrument.
    std::lock_guard<std::mutex> lock(mutex);
    field = value;
}

} // namespace

void SMU::switch_(const QString& address, int port, bool on)
{
    status = on; // before the command: the loop stops polling a channel being switched off
    hold(m_heldMutex, m_held.status, on);
    tell(address, port, words(smu, "set", "enabled", on));
}

void SMU::setVoltage(const QString& address, int port, double volts)
{
    hold(m_heldMutex, m_held.voltage, volts);
    tell(address, port, words(smu, "set", "voltage", volts));
}

// Switching autorange off leaves the held range as it was.
void SMU::setAutorange(const QString& address, int port, bool on)
{
    if (on)
        hold(m_heldMutex, m_held.irange, 0); // the instrument chooses: no range to compare with
    tell(address, port, words(smu, "set", "autorange", on));
}

void SMU::setRange(const QString& address, int port, int range)
{
    // Range 0 means autorange. The held range becomes 0, so changedSinceLeft skips its range
    // check, and the member irange is left unchanged.
    if (range == 0) {
        hold(m_heldMutex, m_held.irange, 0);
        tell(address, port, words(smu, "set", "autorange", true));
        return;
    }
    irange = range;
    hold(m_heldMutex, m_held.irange, range);
    // Autorange has to go off before a fixed range is sent. The current limit is then reset to
    // kInstrumentCurrentLimit, both on the instrument and in the held snapshot, so a caller that
    // wants another limit must set it afterwards.
    tell(address, port, words(smu, "set", "autorange", false));
    tell(address, port, words(smu, "set", "range", range));
    setILimit(address, port, kInstrumentCurrentLimit);
}

void SMU::setOSR(const QString& address, int port, int osr)
{
    hold(m_heldMutex, m_held.osr, osr);
    tell(address, port, words(smu, "set", "osr", osr));
}

void SMU::setVLimit(const QString& address, int port, double volts)
{
    vlimit = volts;
    hold(m_heldMutex, m_held.limitv, volts);
    tell(address, port, words(smu, "set", "limitv", volts));
}

void SMU::setILimit(const QString& address, int port, double amperes)
{
    ilimit = amperes;
    hold(m_heldMutex, m_held.limiti, amperes);
    tell(address, port, words(smu, "set", "limiti", amperes));
}

// ---------------------------------------------------------------------------------------------
// Vsense

Vsense::Vsense(const QString& id, QObject* parent) : QObject(parent), vsense(id) {}

VsenseSnapshot Vsense::startUp(const QString& address, int port)
{
    VsenseSnapshot s;
    // Only the status ask has a fallback. A failed samples-code ask throws after status is already
    // set but before the held snapshot is written.
    try {
        s.status = quorvian::toTruth(ask(address, port, words(vsense, "get", "enabled")));
    } catch (const std::exception&) {
        s.status = true; // a channel that cannot say is shown as on, so it gets polled
    }
    status = s.status;
    s.osr = quorvian::toNumber(ask(address, port, words(vsense, "get", "osr")));
    std::lock_guard<std::mutex> lock(m_heldMutex);
    m_held = s;
    return s;
}

// Unlike startUp, this has no fallback for the status ask: any failure throws.
VsenseSnapshot Vsense::query(const QString& address, int port) const
{
    VsenseSnapshot s;
    s.status = quorvian::toTruth(ask(address, port, words(vsense, "get", "enabled")));
    s.osr = quorvian::toNumber(ask(address, port, words(vsense, "get", "osr")));
    return s;
}

VsenseSnapshot Vsense::held() const
{
    std::lock_guard<std::mutex> lock(m_heldMutex);
    return m_held;
}

void Vsense::switch_(const QString& address, int port, bool on)
{
    status = on;
    hold(m_heldMutex, m_held.status, on);
    tell(address, port, words(vsense, "set", "enabled", on));
}

void Vsense::setOSR(const QString& address, int port, int osr)
{
    hold(m_heldMutex, m_held.osr, osr);
    tell(address, port, words(vsense, "set", "osr", osr));
}

// ---------------------------------------------------------------------------------------------
// Q410

Q410::Q410(QObject* parent) : QObject(parent) {}

void Q410::setAddress(const QString& text)
{
    address = text;
    // "COM3" or "/dev/ttyUSB0" counts as serial and gets port 0; any other text, such as a host
    // name, gets port 8888.
    const bool serial = text.contains(QLatin1String("COM")) ||
                        text.contains(QLatin1String("com")) || text.startsWith(QLatin1Char('/'));
    port = serial ? 0 : 8888;
}

StartUpSnapshot Q410::startUp()
{
    const quorvian::Reply reply = ask(address, port, words("version"));
    // Several lines decode to a list of texts, which is no "hardware,firmware" either.
    const QString* text = std::get_if<QString>(&reply);
    const QStringList* lines = std::get_if<QStringList>(&reply);
    // A reply that is not a single text gives no parts, so the size check fails. The message then
    // shows the text, the lines joined by newlines, or nothing.
    const QStringList parts = text ? text->split(QLatin1Char(',')) : QStringList();
    if (parts.size() != 2)
        throw quorvian::ValueError(QStringLiteral("The reply to \"version\" is not "
                                                  "\"hardware,firmware\": \"%1\"")
                                       .arg(text    ? *text
                                            : lines ? lines->join('\n')
                                                    : QString())
                                       .toStdString());
    const auto version = parseVersion(parts.at(1));
    if (!version)
        throw quorvian::ValueError(
            QStringLiteral("The firmware version is not a dot-separated version: \"%1\"")
                .arg(parts.at(1))
                .toStdString());
    // Firmware must be set before newFirmware() below picks the form of the fan query.
    hardware = parts.at(0);
    firmware = *version;

    precision = quorvian::toNumber(ask(address, port, words("tarn", "get", "precision")));
    fan = newFirmware() ? quorvian::toTruth(ask(address, port, words("get", "fan", "mode")))
                        : quorvian::toTruth(ask(address, port, words("get", "fan")));
    darkmode = quorvian::toTruth(ask(address, port, words("get", "dark", "mode")));
    shutter = quorvian::toTruth(ask(address, port, words("get", "shutter")));
    getBoardType();

    StartUpSnapshot s;
    // The channels start only after the system settings. A throw anywhere leaves the fields
    // already read in place.
    s.smu1 = smu1.startUp(address, port);
    s.smu2 = smu2.startUp(address, port);
    s.vsense1 = vsense1.startUp(address, port);
    s.vsense2 = vsense2.startUp(address, port);
    s.system = {precision, fan, darkmode, shutter};
    s.status = {s.smu1.status, s.smu2.status, s.vsense1.status, s.vsense2.status};
    return s;
}

void Q410::getBoardType()
{
    try {
        qint64 year = 0, model = 0;
        // Identity is cleared first, so a failed read leaves no record from an earlier connection.
        // If the first read succeeds and the second fails, identity stays set while the board type
        // falls back to kFullBoard.
        identity.reset();
        {
            // Each serial read opens and closes its own Device, and the scope closes the first
            // before the second opens.
            quorvian::Device dev(address, port);
            identity = dev.serial();
            year = identity->year;
        }
        {
            quorvian::Device dev(address, port);
            model = dev.serial().model;
        }
        boardtype = instrument::boardType(year, model);
    } catch (const std::exception&) {
        boardtype = instrument::kFullBoard;
    }
}

bool Q410::newFirmware() const
{
    return instrument::isNewFirmware(firmware);
}

SMU& Q410::smuNamed(const QString& id)
{
    // Only an exact id matches; any other name throws invalid_argument.
    if (id == smu1.smu)
        return smu1;
    if (id == smu2.smu)
        return smu2;
    throw std::invalid_argument("Not an SMU channel: " + id.toStdString());
}

Vsense& Q410::vsenseNamed(const QString& id)
{
    if (id == vsense1.vsense)
        return vsense1;
    if (id == vsense2.vsense)
        return vsense2;
    throw std::invalid_argument("Not a Vsense channel: " + id.toStdString());
}

void Q410::smuToggle(const ChannelSettings& settings)
{
    // Switching off sends only the switch. Switching on sends the switch first, then voltage,
    // samples code, both limits and range, and then the current limit again.
    SMU& smu = smuNamed(settings.device);
    smu.switch_(address, port, settings.status);
    if (!settings.status)
        return;
    smu.setVoltage(address, port, settings.voltage);
    smu.setOSR(address, port, settings.osr);
    smu.setVLimit(address, port, settings.limitv);
    smu.setILimit(address, port, settings.limiti);
    // A settings range of 0 becomes the fixed range 5 rather than autorange; range 3 stays 3.
    const int range = settings.irange == 0 ? 5 : settings.irange;
    irange = range;
    smu.setRange(address, port, range);
    // setRange leaves the default 0.105 A behind; the instrument must end with the limit the
    // user set, or a 1 mA limit would silently become 105 mA on the device under test.
    smu.setILimit(address, port, settings.limiti);
}

void Q410::vsenseToggle(const ChannelSettings& settings)
{
    Vsense& vs = vsenseNamed(settings.device);
    vs.switch_(address, port, settings.status);
    if (settings.status)
        vs.setOSR(address, port, settings.osr);
}

void Q410::toggle(const QString& channel, bool on, const ChannelSettings& settings)
{
    // The copy overrides device and status without touching the caller's settings. Every channel
    // that is not an SMU goes the Vsense way, where an unknown name throws.
    ChannelSettings s = settings;
    s.device = channel;
    s.status = on;
    if (channels::isSMU(channel))
        smuToggle(s);
    else
        vsenseToggle(s);
}

Reading Q410::measure(const QString& channel, const QDateTime& clock)
{
    // One exchange. The reading carries the caller's clock, not the time the reply came.
    return readingFrom(channel, ask(address, port, words(channel, "measure")), clock);
}

QString Q410::mac() const
{
    return replyText(ask(address, port, words("eth0", "mac"))).trimmed();
}

QString Q410::versionText() const
{
    return replyText(ask(address, port, words("version")));
}

InstrumentIdentity Q410::readIdentity()
{
    // Only the MAC is asked here. The other fields come from startUp, and the identity fields are
    // filled only when the board serial read succeeded.
    macAddress = mac();
    return identityRecord();
}

InstrumentIdentity Q410::identityRecord() const
{
    InstrumentIdentity id;
    id.address = address;
    id.port = port;
    id.boardtype = boardtype;
    id.hardware = hardware;
    id.firmware = firmware.text;
    id.mac = macAddress;
    if (identity) {
        id.label = identity->label();
        id.board_number = identity->board_number;
        id.week = identity->week;
        id.year = identity->year;
        id.model = identity->model;
        id.product = identity->product;
    }
    return id;
}

void Q410::fanToggle(bool on)
{
    // The member changes before the command, so it stays changed even when the command throws;
    // darkToggle and shutterToggle work the same way.
    fan = on;
    const int value = on ? 1 : 0;
    if (newFirmware())
        tell(address, port, words("set", "fan", "mode", value));
    else
        tell(address, port, words("set", "fan", value));
}

void Q410::darkToggle(bool lightsOn)
{
    // The meaning is inverted: lightsOn true stores and sends dark mode false.
    darkmode = !lightsOn;
    tell(address, port, words("set", "dark", "mode", !lightsOn));
}

void Q410::shutterToggle(bool on)
{
    shutter = on;
    tell(address, port, words("set", "shutter", on));
}

void Q410::changeSetting(const SettingChange& change)
{
    const QString& setting = change.setting;
    // A Vsense channel takes only "osr"; any other setting is ignored. Unknown SMU settings are
    // ignored as well.
    if (change.device.startsWith(QLatin1String("vsense"))) {
        if (setting == QLatin1String("osr"))
            vsenseNamed(change.device).setOSR(address, port, toIndex(change.value));
        return;
    }
    SMU& smu = smuNamed(change.device);
    if (setting == QLatin1String("voltage")) {
        smu.setVoltage(address, port, change.value);
    } else if (setting == QLatin1String("irange")) {
        // The value is rounded, so 2.6 gives range 3, and 0 switches autorange on through
        // setRange.
        irange = toIndex(change.value);
        smu.setRange(address, port, toIndex(change.value));
    } else if (setting == QLatin1String("osr")) {
        smu.setOSR(address, port, toIndex(change.value));
    } else if (setting == QLatin1String("vlimit")) {
        smu.setVLimit(address, port, change.value);
    } else if (setting == QLatin1String("ilimit")) {
        smu.setILimit(address, port, change.value);
    }
}

void Q410::compliance(const ComplianceRecord& record)
{
    SMU& smu = smuNamed(record.device);
    // setRange already resets the current limit, and the second setILimit sends the same value
    // again. The voltage goes last, after the range and limit are in place.
    smu.setRange(address, port, 1);
    smu.setILimit(address, port, kInstrumentCurrentLimit);
    smu.setVoltage(address, port, record.voltage);
}

void Q410::close(const QString& option)
{
    // The shutter goes off first, then all four channels whatever their status. A failed command
    // throws and skips the rest, so both signals come only after every command went through.
    shutterToggle(false);
    smu1.switch_(address, port, false);
    smu2.switch_(address, port, false);
    vsense1.switch_(address, port, false);
    vsense2.switch_(address, port, false);
    emit deviceoff(QStringLiteral("all"));
    emit disconnected(option);
}

namespace
{

// Equal within what an instrument may round a set value to (its resolution is about a
// microvolt) or lose in its own number text.
bool same(double held, double read, double resolution)
{
    // The tolerance is the absolute resolution plus 1e-6 of the larger magnitude. For held 1.0 and
    // read 1.0000015, the difference 1.5e-6 is within about 2e-6, so they count as the same; read
    // 1.00001 differs by 1e-5 and does not.
    return std::fabs(held - read) <= resolution + 1e-6 * std::max(std::fabs(held), std::fabs(read));
}

} // namespace

QString Q410::changedSinceLeft() const
{
    // Only channels marked on locally are checked. The first difference found is returned as a
    // sentence, and an empty string means every checked channel still matches. A failed query
    // throws.
    for (const SMU* smu : {&smu1, &smu2}) {
        if (!smu->status)
            continue;
        const QString name = channels::find(smu->smu)->title;
        const SMUSnapshot was = smu->held();
        const SMUSnapshot now = smu->query(address, port);
        if (!now.status)
            return QStringLiteral("%1 is off").arg(name);
        // The sentence gives the value read now first, then the held one: "X's set voltage is 0.5,
        // not 0.4".
        const auto differs = [&](const char* what, double a, double b) {
            return QStringLiteral("%1's %2 is %3, not %4")
                .arg(name, QLatin1String(what), util::numberText(b), util::numberText(a));
        };
        if (!same(was.voltage, now.voltage, 1e-6))
            return differs("set voltage", was.voltage, now.voltage);
        // A held range of 0 (autorange) has no range to compare, so the check is skipped.
        if (was.irange != 0 && toIndex(was.irange) != toIndex(now.irange))
            return differs("range", was.irange, now.irange);
        if (toIndex(was.osr) != toIndex(now.osr))
            return differs("samples code", was.osr, now.osr);
        if (!same(was.limitv, now.limitv, 1e-6))
            return differs("voltage limit", was.limitv, now.limitv);
        if (!same(was.limiti, now.limiti, 1e-12))
            return differs("current limit", was.limiti, now.limiti);
    }
    for (const Vsense* vs : {&vsense1, &vsense2}) {
        if (!vs->status)
            continue;
        const QString name = channels::find(vs->vsense)->title;
        const VsenseSnapshot was = vs->held();
        const VsenseSnapshot now = vs->query(address, port);
        if (!now.status)
            return QStringLiteral("%1 is off").arg(name);
        if (toIndex(was.osr) != toIndex(now.osr))
            return QStringLiteral("%1's samples code is %2, not %3")
                .arg(name)
                .arg(toIndex(now.osr))
                .arg(toIndex(was.osr));
    }
    return QString();
}

void Q410::outputsOff()
{
    // Only channels marked on are switched. Each switch_ clears status before its command, so a
    // failure part-way leaves the earlier channels marked off.
    for (SMU* smu : {&smu1, &smu2})
        if (smu->status)
            smu->switch_(address, port, false);
    for (Vsense* vs : {&vsense1, &vsense2})
        if (vs->status)
            vs->switch_(address, port, false);
}

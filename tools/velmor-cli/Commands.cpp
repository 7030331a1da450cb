// discover, send, status, and the option helpers shared with log and iv.
#include "Commands.h"

#include "CliSupport.h"
#include "VelmorDeviceFinder/VelmorDeviceFinder.h"
#include "instrument/ChannelLimits.h"
#include "instrument/RequestChecks.h"
#include "instrument/Tables.h"
#include "quorvian/Device.h"
#include "quorvian/Errors.h"
#include "submodules/Q410sys.h"
#include "util/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace cli
{

namespace
{

// Shared by every parseArguments call, which adds this same object to each parser and tests it
// with isSet, so -h and --help behave alike in discover, status, log and iv.
const QCommandLineOption kHelpOption({QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Show this help."));

// Printed word for word by parseArguments when help is asked for; discover accepts no positional
// arguments (0 to 0), so any address given is refused as unexpected.
const char* const kDiscoverUsage = R"USAGE(Usage: velmor-cli discover [--json]

Probes every serial port with "product id" and broadcasts "quor" on UDP port 8889, then
identifies every instrument found. Prints one line per instrument: address, a tab, board label.
Boards of another kind (type code 67) are left out; an instrument that fails while it is
identified is skipped with a warning on standard error.

Options:
  --json       print a JSON array of {"address": ..., "board": ...} instead ([] for none)
  -h, --help   show this help

Environment:
  VELMOR_SERIAL_PORTS       the serial ports to probe, separated by ":" (empty: none)
  VELMOR_DISCOVERY_ADDRESS  where the broadcast goes (default 255.255.255.255)
)USAGE";

// runSend parses its own arguments, so this text is printed by its loop rather than by
// parseArguments.
const char* const kSendUsage =
    R"USAGE(Usage: velmor-cli send [--no-reply] [--timeout SECONDS] ADDRESS WORD...

Sends the words as one command (joined by single spaces) and prints the decoded reply:
a number as its shortest text, an array as its values joined by ",", a matrix one row per line,
text as it came. A setting command ("set" as its first or second word, as in
"smu1 set voltage 0.5", or "reset") is answered by nothing: it is sent, nothing is awaited
and nothing is printed. Words that begin with "-" (negative numbers) are taken as words; put
"--" before the address to end the options explicitly.

Options:
  --no-reply          wait for no reply to any command, print nothing
  --timeout SECONDS   how long a query waits for the first byte of its reply (default 10)
  -h, --help          show this help

Example: velmor-cli send 127.0.0.1 smu1 measure
)USAGE";

// The longest --timeout: enough for any instrument, short of waiting for ever.
constexpr double kMaximumTimeout = 3600.0;

// The vocabulary's setting commands are answered by nothing; waiting for a reply would only
// end in a time-out after the setting was applied.
bool isSettingCommand(const QStringList& words)
{
    // Words are compared without regard to case, so "SET" and "Reset" count as well.
    const auto is = [](const QString& word, const char* text) {
        return word.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
    };
    // "reset" is a setting only as the whole command: ["reset"] gives true, but ["smu1", "reset"]
    // gives false and still waits for a reply.
    if (words.size() == 1 && is(words.first(), "reset"))
        return true;
    // "set" counts only as the first or second word: ["smu1", "set", "voltage", "0.5"] gives true
    // through words.at(1), while ["smu1", "measure"] gives false.
    return (!words.isEmpty() && is(words.at(0), "set")) ||
           (words.size() > 1 && is(words.at(1), "set"));
}

// status takes exactly one positional argument, the address (1 to 1 in runStatus).
const char* const kStatusUsage = R"USAGE(Usage: velmor-cli status [--json] ADDRESS

Reads the instrument's state as the program does when it connects: versions, precision, fan,
SMU lights, shutter, board type and every channel's settings; then the MAC address.

Options:
  --json       print one JSON object instead of the readable listing
  -h, --help   show this help
)USAGE";

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// The oversampling code 1..9 as its sample count.
QString samplesOf(double osrCode)
{
    // The reading arrives as a double, so it is rounded first (6.0 becomes 6). A code outside the
    // table is shown as "code N" rather than refused, because this formats what the instrument
    // reported and does not check a request.
    const long code = std::lround(osrCode);
    if (code < instrument::kFirstOsrCode || code > instrument::kLastOsrCode)
        return QStringLiteral("code %1").arg(util::numberText(osrCode));
    return QString::number(instrument::samplesForCode(int(code)));
}

// Keys match the snapshot's field names. The values go out as the instrument reported them, so osr
// is the raw code here, not the sample count shown in the text listing.
QJsonObject smuJson(const SMUSnapshot& s)
{
    return {{"status", s.status}, {"voltage", s.voltage}, {"irange", s.irange},
            {"osr", s.osr},       {"limitv", s.limitv},   {"limiti", s.limiti}};
}

QJsonObject vsenseJson(const VsenseSnapshot& s)
{
    return {{"status", s.status}, {"osr", s.osr}};
}

} // namespace

bool parseArguments(QCommandLineParser& parser, const QStringList& args,
                    const QList<QCommandLineOption>& options, const QString& usage,
                    int minPositional, int maxPositional)
{
    // With this mode "-json" is read as "--json" and not as the short options -j -s -o -n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(kHelpOption);
    parser.addOptions(options);
    // QCommandLineParser::parse treats the first element as the program name, so one is put in
    // front; without it the first real argument would be skipped.
    if (!parser.parse(QStringList{QStringLiteral("velmor-cli")} + args))
        throw UsageError(parser.errorText().toStdString());
    // Help is checked before the positional count, so "status --help" without an address prints
    // the usage and does not fail.
    if (parser.isSet(kHelpOption)) {
        QTextStream(stdout) << usage;
        return false;
    }
    const int n = parser.positionalArguments().size();
    if (n < minPositional)
        throw UsageError(minPositional == 1 ? "missing ADDRESS (see --help)"
                                            : "missing arguments (see --help)");
    // The first surplus argument sits at index maxPositional: "status A B" names 'B'.
    if (n > maxPositional)
        throw UsageError(QStringLiteral("unexpected argument '%1' (see --help)")
                             .arg(parser.positionalArguments().at(maxPositional))
                             .toStdString());
    return true;
}

double doubleOption(const QCommandLineParser& parser, const QString& name, double fallback)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    // The C locale always reads "." as the decimal point, whatever the user's locale. Surrounding
    // spaces are trimmed first. An option that is given but empty fails here; the fallback is used
    // only when the option is absent.
    const double value = QLocale::c().toDouble(parser.value(name).trimmed(), &ok);
    // The finiteness test also refuses any infinite or NaN value that the locale parse accepted.
    if (!ok || !std::isfinite(value))
        throw UsageError(QStringLiteral("--%1: '%2' is not a number")
                             .arg(name, parser.value(name))
                             .toStdString());
    return value;
}

int intOption(const QCommandLineParser& parser, const QString& name, int fallback)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    // Only whole-number text is accepted: "4096.0" and "1e3" are both refused.
    const int value = QLocale::c().toInt(parser.value(name).trimmed(), &ok);
    if (!ok)
        throw UsageError(QStringLiteral("--%1: '%2' is not a whole number")
                             .arg(name, parser.value(name))
                             .toStdString());
    return value;
}

void refuseIf(const std::optional<QString>& refusal)
{
    if (refusal)
        throw UsageError(refusal->toStdString());
}

int samplesToCode(const QCommandLineParser& parser, const QString& name)
{
    // The default is the sample count of the default code, so an absent option converts back to
    // kDefaultOsrCode.
    const int samples =
        intOption(parser, name, instrument::samplesForCode(instrument::kDefaultOsrCode));
    refuseIf(instrument::checkSamples(instrument::Face::Cli, name, samples));
    // The optional is dereferenced only after checkSamples has let the count through.
    return *instrument::codeForSamples(samples);
}

int rangeOption(const QCommandLineParser& parser, const QString& name)
{
    // Without --range the first range is used. checkRange then refuses anything outside the
    // instrument's numbers with the CLI's wording.
    const int range = intOption(parser, name, instrument::kFirstRange);
    refuseIf(instrument::checkRange(instrument::Face::Cli, name, range));
    return range;
}

void requireWithin(const QString& name, double value, double minimum, double maximum,
                   const QString& unit)
{
    // The bounds are passed as one pair. The refusal text, when there is one, names the option and
    // the unit.
    refuseIf(instrument::checkWithin(instrument::Face::Cli, name, value, {minimum, maximum}, unit));
}

void requireCurrentLimit(double limiti, int range)
{
    refuseIf(instrument::checkCurrentLimit(instrument::Face::Cli, QStringLiteral("limiti"), limiti,
                                           range));
}

void requireInstrument(Q410& model)
{
    // When the identity has already been read (the header points to the half-board check), nothing
    // is exchanged again.
    if (model.identity)
        return;
    // Only ValueError is caught here. A link that cannot be opened or gives no answer throws its
    // own error out to main, and the run stops before anything else is sent.
    quorvian::Device device(model.address, model.port);
    try {
        model.identity = device.serial();
    } catch (const quorvian::ValueError&) {
        // It answered, with an identity of another form: the board type keeps the model's
        // fallback.
    }
}

void requireChannelTwo(Q410& model, const QString& use)
{
    // getBoardType fills model.boardtype from the instrument. The refusal is a runtime_error, so
    // main reports it with the failure status, not the usage status.
    model.getBoardType();
    if (model.boardtype == instrument::kHalfBoard)
        throw std::runtime_error(
            QStringLiteral("%1: the instrument at %2 is a half board, without SMU 2 and Vsense 2")
                .arg(use, model.address)
                .toStdString());
}

int runDiscover(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    if (!parseArguments(parser, args, {json}, QString::fromUtf8(kDiscoverUsage), 0, 0))
        return kExitOk;
    // Discovery blocks until every serial port and the UDP broadcast have been tried. Each entry's
    // first field is the address and its second the board label.
    const VelmorDeviceFinder::DeviceMap found = VelmorDeviceFinder::findSMUs();
    if (parser.isSet(json)) {
        QJsonArray list;
        for (const auto& entry : found)
            list.append(QJsonObject{{"address", entry.first}, {"board", entry.second}});
        // Indented JSON spans several lines. Trimming drops the document's trailing newline, so
        // printLine adds no blank line after it; an empty result prints "[]".
        printLine(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)).trimmed());
        return kExitOk;
    }
    for (const auto& entry : found)
        printLine(entry.first + QLatin1Char('\t') + entry.second);
    return kExitOk;
}

int runSend(const QStringList& args)
{
    // Parsed by hand: command words such as "-0.5" must not be taken for options.
    bool noReply = false;
    std::optional<QString> timeoutText;
    QStringList positional;
    bool optionsEnded = false;
    for (int k = 0; k < args.size(); ++k) {
        const QString& a = args.at(k);
        // "--" ends the options only before the address. After it, a "--" is passed through as a
        // command word.
        if (!optionsEnded && positional.isEmpty() && a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            QTextStream(stdout) << kSendUsage;
            return kExitOk;
        } else if (!optionsEnded && a == QLatin1String("--no-reply")) {
            noReply = true;
        } else if (!optionsEnded && positional.isEmpty() && a == QLatin1String("--timeout")) {
            // The value is the next argument. When --timeout is the last argument there is no
            // value, and that is a usage error.
            if (++k == args.size())
                throw UsageError("--timeout: give the seconds (see --help)");
            timeoutText = args.at(k);
        } else if (!optionsEnded && positional.isEmpty() &&
                   a.startsWith(QLatin1String("--timeout="))) {
            // The rest after "--timeout=" becomes the value. "--timeout=" alone leaves an empty
            // text, which then fails the number check below.
            timeoutText = a.mid(int(std::strlen("--timeout=")));
        } else if (!optionsEnded && positional.isEmpty() && a.startsWith(QLatin1Char('-'))) {
            throw UsageError(
                QStringLiteral("unknown option '%1' (see --help)").arg(a).toStdString());
        } else {
            positional.append(a);
        }
    }
    if (positional.isEmpty())
        throw UsageError("missing ADDRESS (see --help)");
    if (positional.size() < 2)
        throw UsageError("missing the command words (see --help)");

    if (timeoutText) {
        bool ok = false;
        const double seconds = QLocale::c().toDouble(timeoutText->trimmed(), &ok);
        if (!ok || !std::isfinite(seconds))
            throw UsageError(
                QStringLiteral("--timeout: '%1' is not a number").arg(*timeoutText).toStdString());
        // Checked separately because requireWithin's lower bound of 0 would accept 0 itself.
        if (!(seconds > 0.0))
            throw UsageError("--timeout: give a time above 0 seconds");
        requireWithin(QStringLiteral("timeout"), seconds, 0.0, kMaximumTimeout,
                      QStringLiteral("s"));
        // Seconds become whole milliseconds, with at least 1: 2.5 s gives 2500 ms, and 0.0004 s
        // rounds to 0 and is raised to 1 ms. The value is set before the Device is made and called
        // below.
        quorvian::setFirstByteTimeout(
            std::chrono::milliseconds(std::max<qint64>(1, std::llround(seconds * 1000.0))));
    }

    // Removing the address leaves only the command words in positional, which isSettingCommand
    // inspects below.
    const QString address = positional.takeFirst();
    QVector<quorvian::Word> words;
    for (const QString& w : positional)
        words.append(w);
    quorvian::CallOptions options;
    // A setting command waits for no reply even without --no-reply. The reply is then neither
    // awaited nor printed.
    noReply = noReply || isSettingCommand(positional);
    options.response = !noReply;

    // portForAddress gives 0 for a serial address ("COM3", "/dev/ttyUSB0") and 8888 otherwise.
    quorvian::Device device(address, portForAddress(address));
    const quorvian::Reply reply = device.call(words, options);
    if (!noReply)
        printLine(replyText(reply));
    return kExitOk;
}

int runStatus(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    if (!parseArguments(parser, args, {json}, QString::fromUtf8(kStatusUsage), 1, 1))
        return kExitOk;
    const QString address = parser.positionalArguments().constFirst();

    Q410 model;
    model.setAddress(address);
    // startUp reads versions, system state and every channel into the model and the snapshot, the
    // same reading the program makes when it connects.
    StartUpSnapshot snap = model.startUp();
    // The start-up reading shows a limit above 0.225 A on range 1 as 0.225 A, which is what
    // the front panel's box can hold; a status report says what the instrument holds.
    for (auto [name, smu] :
         {std::pair{channels::kSmu1, &snap.smu1}, std::pair{channels::kSmu2, &snap.smu2}}) {
        // The re-read runs only on range 1 when the reading equals the range's maximum exactly.
        // For example, an instrument holding 0.5 A reads back as 0.225 A, and "smu1 get limiti"
        // then replaces it with 0.5. Every other case keeps the start-up value.
        if (std::lround(smu->irange) == 1 &&
            smu->limiti == currentLimitAmperes(1)->amperes.maximum) {
            quorvian::Device device(model.address, model.port);
            smu->limiti =
                quorvian::toNumber(device[name][QStringLiteral("get")][QStringLiteral("limiti")]());
        }
    }
    // The MAC address is read on its own, after the start-up snapshot.
    const QString mac = model.mac();

    if (parser.isSet(json)) {
        const QJsonObject object{
            {"address", model.address},
            {"port", model.port},
            {"hardware", model.hardware},
            {"firmware", model.firmware.text},
            {"mac", mac},
            {"boardtype", model.boardtype},
            {"system", QJsonObject{{"precision", snap.system.precision},
                                   {"fan", snap.system.fan},
                                   {"darkmode", snap.system.darkmode},
                                   {"shutter", snap.system.shutter}}},
            {channels::kSmu1, smuJson(snap.smu1)},
            {channels::kSmu2, smuJson(snap.smu2)},
            {channels::kVsense1, vsenseJson(snap.vsense1)},
            {channels::kVsense2, vsenseJson(snap.vsense2)},
            {"status", QJsonObject{{channels::kSmu1, snap.status.smu1},
                                   {channels::kSmu2, snap.status.smu2},
                                   {channels::kVsense1, snap.status.vsense1},
                                   {channels::kVsense2, snap.status.vsense2}}},
        };
        printLine(
            QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)).trimmed());
        return kExitOk;
    }

    // Names are padded to 12 characters so the values line up: "Board type" (10 characters) gets
    // two spaces.
    const auto field = [](const QString& name, const QString& value) {
        printLine(name.leftJustified(12) + value);
    };
    // Port 0 is the serial case of portForAddress. Any other port is shown as TCP with its number.
    field(QStringLiteral("Address"), model.port == 0
                                         ? address + QStringLiteral(" (serial)")
                                         : address + QStringLiteral(" (TCP %1)").arg(model.port));
    field(QStringLiteral("Hardware"), model.hardware);
    field(QStringLiteral("Firmware"), model.firmware.text);
    field(QStringLiteral("MAC"), mac);
    field(QStringLiteral("Board type"), model.boardtype);
    field(QStringLiteral("Precision"), util::numberText(snap.system.precision));
    field(QStringLiteral("Fan"), onOff(snap.system.fan));
    // The instrument reports dark mode, so the lights are on when darkmode is off.
    field(QStringLiteral("SMU lights"), onOff(!snap.system.darkmode));
    field(QStringLiteral("Shutter"), onOff(snap.system.shutter));
    for (const auto& [name, s] :
         {std::pair{channels::kSmu1, snap.smu1}, std::pair{channels::kSmu2, snap.smu2}}) {
        // The range reading is rounded to its whole number, and the oversampling code is shown as
        // a sample count through samplesOf.
        field(name, QStringLiteral("%1, %2 V, range %3, %4 samples, limits %5 V / %6 A")
                        .arg(onOff(s.status), util::numberText(s.voltage))
                        .arg(std::lround(s.irange))
                        .arg(samplesOf(s.osr))
                        .arg(util::numberText(s.limitv), util::numberText(s.limiti)));
    }
    for (const auto& [name, s] : {std::pair{channels::kVsense1, snap.vsense1},
                                  std::pair{channels::kVsense2, snap.vsense2}}) {
        field(name, QStringLiteral("%1, %2 samples").arg(onOff(s.status)).arg(samplesOf(s.osr)));
    }
    return kExitOk;
}

} // namespace cli

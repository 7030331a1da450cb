/*
 * Builds the JSON metadata file written beside a data file, and reads parts of it back. Small
 * helpers turn the records (instrument, channels, curves, stream starts and gaps) into objects in
 * which an unknown value is JSON null rather than left out. toJson puts them together under a
 * layout version, and writeSidecar adds the data file's name and writes the result through a
 * temporary file. streamStartsOf and gapsOf read the starts and gaps of an existing sidecar whose
 * data_file matches, and toJson puts those ahead of the new ones through streamEarlier and
 * gapsEarlier. ivCurves, familyCurves and sweepChannels derive curve and channel descriptions from
 * sweep results.
 */
#include "submodules/Metadata.h"

#include "instrument/Tables.h"
#include "submodules/Q410sys.h"
#include "util/Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace metadata
{

namespace
{

// Written as "metadata_version" at the top of every file.
constexpr int kLayoutVersion = 1;

QJsonValue text(const QString& s)
{
    // An unknown text appears as null, never as an empty string.
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

template <typename T> QJsonValue maybe(const std::optional<T>& v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue maybeInt(const std::optional<qint64>& v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonObject instrumentJson(const Instrument& in)
{
    // A port of 0 marks a serial link; "tcp_port" is added only for a TCP link.
    QJsonObject o{
        {"address", text(in.address)},
        {"link", in.port == 0 ? QStringLiteral("serial") : QStringLiteral("tcp")},
        {"board_label", text(in.boardLabel)},
        {"board_type", text(in.boardType)},
        {"hardware_version", text(in.hardware)},
        {"firmware_version", text(in.firmware)},
        {"mac", text(in.mac)},
        {"connected", in.connected},
    };
    if (in.port != 0)
        o.insert("tcp_port", in.port);
    // The serial-number object appears only when the board number is known, and its other fields
    // may still be null.
    if (in.boardNumber)
        o.insert("serial_number", QJsonObject{{"board_number", maybeInt(in.boardNumber)},
                                              {"week", maybeInt(in.week)},
                                              {"year", maybeInt(in.year)},
                                              {"model", maybeInt(in.model)},
                                              {"product", maybeInt(in.product)}});
    return o;
}

QJsonObject channelJson(const Channel& c)
{
    QJsonObject o{
        {"channel", c.channel}, {"on", maybe(c.on)}, {"samples_per_point", maybe(c.samples)}};
    // Set voltage, range and limits belong to SMUs only; other channels carry just "on" and
    // "samples_per_point".
    if (channels::isSMU(c.channel)) {
        o.insert("set_voltage_V", maybe(c.voltage));
        o.insert("range", text(c.range));
        o.insert("range_index", maybe(c.rangeIndex));
        o.insert("voltage_limit_V", maybe(c.limitv));
        o.insert("current_limit_A", maybe(c.limiti));
    }
    return o;
}

QString spacingName(int spacing)
{
    switch (spacing) {
    case IVSweepSettings::Points:
        return QStringLiteral("points");
    case IVSweepSettings::Log:
        return QStringLiteral("log");
    default:
        return QStringLiteral("step");
    }
}

QJsonObject sweepJson(const IVSettings& s, bool newFirmware)
{
    // A v_source of 0 means SMU 1 steps and SMU 2 holds the secondary, and any other value swaps
    // them. The stored range and osr are zero-based list indices, and the +1 turns them into the
    // codes that rangeName and samplesForCode take: an i_range of 0 is range code 1.
    const bool smu1First = s.SYSTEM.v_source == 0;
    const int range = s.SYSTEM.i_range + 1;
    QJsonObject o{
        {"source", smu1First ? channels::kSmu1 : channels::kSmu2},
        {"secondary", smu1First ? channels::kSmu2 : channels::kSmu1},
        {"range", text(instrument::rangeName(range, newFirmware))},
        {"range_index", range},
        {"samples_per_point", instrument::samplesForCode(s.SYSTEM.osr + 1)},
        {"start_V", s.IV.v_start},
        {"end_V", s.IV.v_end},
        {"spacing", spacingName(s.IV.spacing)},
        {"settle_time_s", s.IV.settle_time},
        {"return_leg", s.IV.hysteresis},
        {"secondary_V", s.IV.v_second},
        {"secondary_end_V", s.IV.v_second_end},
        {"secondary_step_V", s.IV.v_second_step},
    };
    // Only what the spacing used: the boxes of the other spacings keep values the sweep never
    // saw.
    switch (s.IV.spacing) {
    case IVSweepSettings::Points:
        o.insert("points", s.IV.points);
        break;
    case IVSweepSettings::Log:
        o.insert("points_per_decade", s.IV.per_decade);
        break;
    default:
        o.insert("step_V", s.IV.v_inc);
        break;
    }
    return o;
}

QJsonObject curveJson(const Curve& c)
{
    QJsonObject o{
        {"name", c.name},
        {"voltage_column", c.voltageColumn},
        {"current_column", c.currentColumn},
        {"first_row", c.firstRow},
        {"points", c.points},
        {"current_limit_A", maybe(c.currentLimit)},
        {"instrument",
         c.instrument ? QJsonValue(instrumentJson(*c.instrument)) : QJsonValue(QJsonValue::Null)},
        {"settings", c.settings ? QJsonValue(sweepJson(*c.settings, c.newFirmware))
                                : QJsonValue(QJsonValue::Null)},
    };
    // A negative secondary column means the table has none; familyCurves sets it to 0.
    if (c.secondaryColumn >= 0) {
        o.insert("secondary_column", c.secondaryColumn);
        o.insert("secondary_V", maybe(c.secondary));
    }
    return o;
}

QJsonObject streamStartJson(const StreamStart& st)
{
    QJsonArray channelList;
    for (const Channel& c : st.channels)
        channelList.append(channelJson(c));
    QJsonObject o{
        {"started", isoTime(st.started)},
        {"first_row", st.firstRow},
        {"time_stamps", text(st.timeStamps)},
        {"instrument",
         st.instrument ? QJsonValue(instrumentJson(*st.instrument)) : QJsonValue(QJsonValue::Null)},
        {"channels", channelList},
    };
    // Only the clock form needs its format; an ISO text carries its own.
    if (st.timeStamps == kClock)
        o.insert("time_format", st.timeFormat);
    return o;
}

} // namespace

Instrument instrumentOf(const InstrumentIdentity& id)
{
    Instrument in;
    in.address = id.address;
    in.port = id.port;
    in.boardLabel = id.label;
    in.boardType = id.boardtype;
    in.hardware = id.hardware;
    in.firmware = id.firmware;
    in.mac = id.mac;
    in.boardNumber = id.board_number;
    in.week = id.week;
    in.year = id.year;
    in.model = id.model;
    in.product = id.product;
    return in;
}

std::optional<Instrument> commonInstrument(const QVector<IVResult>& results)
{
    // An empty list, or a first result without an instrument, has no common one. The optionals are
    // compared whole, so any result that lacks an instrument differs from the first.
    if (results.isEmpty() || !results.first().instrument)
        return std::nullopt;
    for (const IVResult& r : results)
        if (r.instrument != results.first().instrument)
            return std::nullopt;
    return instrumentOf(*results.first().instrument);
}

QString sidecarPath(const QString& dataPath)
{
    return dataPath + QStringLiteral(".json");
}

QString isoTime(const QDateTime& time)
{
    // A local time is written with its offset, never as a bare local time.
    const QDateTime t =
        time.timeSpec() == Qt::UTC ? time : time.toOffsetFromUtc(time.offsetFromUtc());
    return t.toString(Qt::ISODateWithMs);
}

std::pair<QString, QString> splitTitle(const QString& title)
{
    // Splits a trailing unit in parentheses: "SMU 1 V (V)" gives ("SMU 1 V", "V"), while "Time"
    // and "A (b) c" have no trailing unit and come back whole.
    static const QRegularExpression unit(QStringLiteral("^(.*\\S)\\s*\\(([^()]*)\\)$"));
    const QRegularExpressionMatch m = unit.match(title.trimmed());
    if (!m.hasMatch())
        return {title.trimmed(), QString()};
    return {m.captured(1), m.captured(2)};
}

QVector<Curve> ivCurves(const QVector<IVResult>& results, bool newFirmware)
{
    QVector<Curve> curves;
    for (int i = 0; i < results.size(); ++i) {
        const IVResult& r = results.at(i);
        Curve c;
        // An unnamed result is named by its one-based position: the third is "Plot 3".
        c.name = r.name.isEmpty() ? QStringLiteral("Plot %1").arg(i + 1) : r.name;
        // The curves sit side by side in pairs of columns: curve i has its voltage in column 2i
        // and its current in column 2i+1.
        c.voltageColumn = 2 * i;
        c.currentColumn = 2 * i + 1;
        // The shorter vector sets the count, so every counted row has both a voltage and a
        // current.
        c.points = int(std::min(r.voltage.size(), r.current.size()));
        c.settings = r.settings;
        c.newFirmware = newFirmware;
        // A curve names its range from the table of the firmware it was measured with.
        if (r.instrument)
            if (const auto v = parseVersion(r.instrument->firmware))
                c.newFirmware = compareVersions(*v, *parseVersion(QStringLiteral("2.4.0"))) >= 0;
        c.currentLimit = r.limiti_in_force;
        if (r.instrument)
            c.instrument = instrumentOf(*r.instrument);
        curves.append(c);
    }
    return curves;
}

QVector<Curve> familyCurves(const QVector<IVResult>& results, bool newFirmware)
{
    // A family shares one three-column table of secondary, voltage and current, with the curves
    // stacked, so firstRow is a running sum: curves of 5 and 7 points start at rows 0 and 5.
    QVector<Curve> curves = ivCurves(results, newFirmware);
    int row = 0;
    for (Curve& c : curves) {
        c.secondaryColumn = 0;
        c.voltageColumn = 1;
        c.currentColumn = 2;
        c.firstRow = row;
        row += c.points;
        // Without settings, the secondary value is recorded as 0.0.
        c.secondary.emplace(c.settings ? c.settings->IV.v_second : 0.0);
    }
    return curves;
}

QVector<Channel> sweepChannels(const QVector<IVResult>& results, bool newFirmware)
{
    const QVector<Curve> curves = ivCurves(results, newFirmware);
    // The one value every curve has, or none when they differ or one does not know it.
    const auto common = [&](auto valueOf) {
        // Called only after the list has been checked for results, so first() exists. seen starts
        // empty; a result without a value, or with a different one, empties it. Secondary values
        // of 0.5 and 0.5 give 0.5; 0.5 and 1.0 give none.
        decltype(valueOf(results.first(), curves.first())) seen;
        for (int i = 0; i < results.size(); ++i) {
            const auto v = valueOf(results.at(i), curves.at(i));
            if (!v || (seen && *seen != *v))
                return decltype(seen)();
            seen = v;
        }
        return seen;
    };
    QVector<Channel> list;
    // Every channel is listed, with nothing known when there are no results.
    for (const QString& id : channels::kEvery) {
        Channel ch;
        ch.channel = id;
        list.append(ch);
        if (results.isEmpty())
            continue;
        // What the channel did in each sweep: 1 stepped, 2 held the secondary, 0 neither.
        const std::optional<int> role =
            common([&id](const IVResult& r, const Curve&) -> std::optional<int> {
                // A result without settings makes the role unknown, so the channel is left
                // undescribed.
                if (!r.settings)
                    return std::nullopt;
                const bool smu1First = r.settings->SYSTEM.v_source == 0;
                if (id == (smu1First ? channels::kSmu1 : channels::kSmu2))
                    return 1;
                return id == (smu1First ? channels::kSmu2 : channels::kSmu1) ? 2 : 0;
            });
        // A channel the sweeps neither drove nor read stays unknown.
        Channel& c = list.last();
        // A known role needs settings in every result, so the lambdas below can dereference
        // r.settings.
        if (role == 1) {
            c.on = true;
            c.samples = common([](const IVResult& r, const Curve&) {
                return std::optional<int>(instrument::samplesForCode(r.settings->SYSTEM.osr + 1));
            });
            c.rangeIndex = common([](const IVResult& r, const Curve&) {
                return std::optional<int>(r.settings->SYSTEM.i_range + 1);
            });
            // Named from the table of the firmware each curve was measured with.
            const std::optional<QString> range = common([](const IVResult& r, const Curve& k) {
                return std::optional<QString>(
                    instrument::rangeName(r.settings->SYSTEM.i_range + 1, k.newFirmware));
            });
            c.range = range.value_or(QString());
            // What the instrument reported in force, whoever set it.
            c.limiti = common([](const IVResult& r, const Curve&) { return r.limiti_in_force; });
        } else if (role == 2) {
            c.on = true;
            // Known only when every curve held the same (a family's curves held several).
            c.voltage = common([](const IVResult& r, const Curve&) {
                return std::optional<double>(r.settings->IV.v_second);
            });
        }
    }
    return list;
}

QString timeStampsOf(const QStringList& times, const QString& clockFormat)
{
    // No times give an empty text.
    if (times.isEmpty())
        return QString();
    // Qt reads an ISO text without a zone as local time: only the logged form, with one, counts.
    static const QRegularExpression zone(QStringLiteral("T.*(Z|[+-]\\d\\d:\\d\\d)$"));
    const auto formOf = [&](const QString& t) {
        // The clock format is tried first, so a text that reads both ways counts as clock.
        if (QDateTime::fromString(t, clockFormat).isValid())
            return kClock;
        if (zone.match(t).hasMatch() && QDateTime::fromString(t, Qt::ISODateWithMs).isValid())
            return kIso8601;
        return kMixed;
    };
    const QString first = formOf(times.first());
    // Every time, the first included, must have the same form as the first one; a single
    // difference makes the whole list mixed.
    for (const QString& t : times)
        if (formOf(t) != first)
            return kMixed;
    return first;
}

QJsonObject toJson(const FileContext& context)
{
    QJsonArray channelList;
    for (const Channel& c : context.channels)
        channelList.append(channelJson(c));
    QJsonArray columnList;
    for (int i = 0; i < context.columns.size(); ++i) {
        const auto [name, unit] = splitTitle(context.columns.at(i));
        QJsonObject column{
            {"index", i}, {"title", context.columns.at(i)}, {"name", name}, {"unit", text(unit)}};
        // A column gets a "field" name only where the fields list reaches it.
        if (i < context.fields.size())
            column.insert("field", context.fields.at(i));
        columnList.append(column);
    }
    QJsonObject o{
        {"metadata_version", kLayoutVersion},
        {"program", QJsonObject{{"name", context.program},
                                {"version", QString::fromLatin1(velmor::kVersion)}}},
        {"written", isoTime(context.written)},
        {"contents", context.kind},
        {"instrument", context.instrument ? QJsonValue(instrumentJson(*context.instrument))
                                          : QJsonValue(QJsonValue::Null)},
        {"channels", channelList},
        {"columns", columnList},
        {"time_stamps", text(context.timeStamps)},
    };
    if (context.timeStamps == kClock)
        o.insert("time_format", context.timeFormat);
    // An origin that is set but invalid is written as null; an origin that is not set leaves the
    // key out.
    if (context.timeOrigin)
        o.insert("time_origin", context.timeOrigin->isValid()
                                    ? QJsonValue(isoTime(*context.timeOrigin))
                                    : QJsonValue(QJsonValue::Null));
    // The stream block and the gaps appear only for a stream. Its starts are listed when there are
    // earlier or new ones, the earlier ones first.
    if (context.streamStarted) {
        QJsonObject stream{{"started", isoTime(*context.streamStarted)},
                           {"interval_s", maybe(context.streamInterval)}};
        if (!context.streamStarts.isEmpty() || !context.streamEarlier.isEmpty()) {
            QJsonArray starts = context.streamEarlier;
            for (const StreamStart& st : context.streamStarts)
                starts.append(streamStartJson(st));
            stream.insert("starts", starts);
        }
        o.insert("stream", stream);
        // Earlier gaps come first, then this run's.
        QJsonArray gaps = context.gapsEarlier;
        for (const LinkGap& g : context.gaps)
            gaps.append(QJsonObject{
                {"from", isoTime(g.from)}, {"to", isoTime(g.to)}, {"reason", g.reason}});
        o.insert("gaps", gaps);
    }
    // The curves key appears only when there are curves.
    if (!context.curves.isEmpty()) {
        QJsonArray curveList;
        for (const Curve& c : context.curves)
            curveList.append(curveJson(c));
        o.insert("curves", curveList);
    }
    return o;
}

namespace
{

// The metadata file beside `dataPath`, when there is one and it describes that file; else empty.
QJsonObject sidecarOf(const QString& dataPath)
{
    QFile file(sidecarPath(dataPath));
    // A sidecar that is missing, unreadable or not a JSON object gives an empty object, because
    // fromJson on bad text yields an empty document.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    // A sidecar naming another data file, such as one copied beside this file, is ignored.
    if (o.value("data_file").toString() != QFileInfo(dataPath).fileName())
        return {};
    return o;
}

} // namespace

QJsonArray streamStartsOf(const QString& dataPath)
{
    const QJsonObject o = sidecarOf(dataPath);
    const QJsonObject stream = o.value("stream").toObject();
    if (stream.isEmpty())
        return {};
    // A stream block without a "starts" list is turned into a single start built from the file's
    // top-level fields.
    if (stream.contains("starts"))
        return stream.value("starts").toArray();
    // Written before the starts were listed: it described its own (last) start only.
    QJsonObject only{{"started", stream.value("started")},
                     {"first_row", QJsonValue(QJsonValue::Null)},
                     {"time_stamps", o.value("time_stamps")},
                     {"instrument", o.value("instrument")},
                     {"channels", o.value("channels")}};
    if (o.contains("time_format"))
        only.insert("time_format", o.value("time_format"));
    return QJsonArray{only};
}

QJsonArray gapsOf(const QString& dataPath)
{
    // A sidecar without gaps gives an empty array.
    return sidecarOf(dataPath).value("gaps").toArray();
}

std::optional<QString> writeSidecar(const QString& dataPath, const FileContext& context)
{
    QJsonObject object = toJson(context);
    // Added after toJson so that sidecarOf can later match the sidecar to its data file.
    object.insert("data_file", QFileInfo(dataPath).fileName());
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    const QString path = sidecarPath(dataPath);
    // A folder at the sidecar's path gets its own message before any write is tried.
    if (QFileInfo(path).isDir())
        return QStringLiteral("%1 is a folder").arg(QDir::toNativeSeparators(path));
    // Written beside it and renamed into place: a full disk or a crash half-way leaves the
    // previous one whole, never a truncated one that no JSON reader takes.
    QSaveFile file(path);
    // Opening fails instead of writing into the target directly when no temporary file can be
    // made.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("cannot write %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    // On a short write the error text is taken first, then cancelWriting makes sure the later
    // commit never replaces the previous file.
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), why);
    }
    if (!file.commit())
        return QStringLiteral("cannot write %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    // An empty result means the sidecar was written; otherwise it holds the message.
    return std::nullopt;
}

QString withoutSidecarText(const QString& what, const QString& dataPath, const QString& reason)
{
    // Gives, for example, "Saved run.csv; metadata file not written: cannot write run.csv.json:
    // …".
    return QStringLiteral("%1 %2; metadata file not written: %3")
        .arg(what, QDir::toNativeSeparators(dataPath), reason);
}

} // namespace metadata

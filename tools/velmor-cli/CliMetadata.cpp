/*
 * Writes the metadata sidecar for velmor-cli's output file. The constructor decides once whether
 * metadata is wanted, which needs an output path, no refusal and the settings option. Only when it
 * is wanted does it read the instrument's version, MAC address and board identity, each read
 * inside its own try block so that one failure leaves only that part unknown. `writeLog` and
 * `writeIv` both start from `context()`, add their own run details, and hand the result to
 * `metadata::writeSidecar`. A write failure is printed by `writeLog` but returned as text by
 * `writeIv`.
 */
#include "CliMetadata.h"

#include "CliSupport.h"
#include "RowWriter.h"
#include "instrument/Firmware.h"
#include "instrument/Tables.h"
#include "quorvian/Device.h"
#include "submodules/LiveRowCells.h"
#include "submodules/Q410sys.h"
#include "util/FileOptions.h"

#include <QDateTime>

#include <exception>

namespace cli
{

namespace
{

QString timeStampsName(TimeColumn::Kind kind)
{
    // Any kind other than ISO 8601 or elapsed, including Clock, is named as clock time.
    switch (kind) {
    case TimeColumn::Iso8601:
        return metadata::kIso8601;
    case TimeColumn::Elapsed:
        return metadata::kElapsed;
    default:
        return metadata::kClock;
    }
}

} // namespace

QCommandLineOption noMetadataOption()
{
    // A flag with no value; it carries only its name.
    return QCommandLineOption(QStringLiteral("no-metadata"));
}

RunMetadata::RunMetadata(const QString& outPath, const QString& formatName, bool refused,
                         const Q410& model)
    : m_path(outPath), m_wanted(!outPath.isEmpty() && !refused && util::metadataOption())
{
    if (!m_wanted)
        return;
    // Decides whether `context()` also lists NDJSON field names for the columns.
    m_ndjson = rowFormat(formatName, outPath) == RowFormat::Ndjson;
    m_instrument.address = model.address;
    m_instrument.port = model.port;
    // Each read on its own: an instrument without Ethernet still names its versions.
    try {
        // Expects exactly two comma-separated parts, "H,F", giving hardware H and firmware F. Any
        // other count leaves both fields empty. `m_newFirmware` then keeps its default of true; it
        // also stays true when `isNewFirmware` cannot classify the firmware text.
        const QStringList parts = model.versionText().trimmed().split(QLatin1Char(','));
        if (parts.size() == 2) {
            m_instrument.hardware = parts.at(0).trimmed();
            m_instrument.firmware = parts.at(1).trimmed();
            if (const auto isNew = instrument::isNewFirmware(m_instrument.firmware))
                m_newFirmware = *isNew;
        }
    } catch (const std::exception&) {
    }
    try {
        m_instrument.mac = model.mac();
    } catch (const std::exception&) {
    }
    try {
        // The half-board check may have read it already.
        std::optional<quorvian::BoardIdentity> read = model.identity;
        if (!read) {
            quorvian::Device dev(model.address, model.port);
            read = dev.serial();
        }
        const quorvian::BoardIdentity& id = *read;
        m_instrument.boardLabel = id.label();
        m_instrument.boardType = instrument::boardType(id.year, id.model);
        m_instrument.boardNumber = id.board_number;
        m_instrument.week = id.week;
        m_instrument.year = id.year;
        m_instrument.model = id.model;
        m_instrument.product = id.product;
    } catch (const std::exception&) {
    }
}

metadata::FileContext RunMetadata::context(const QString& kind, const QStringList& columns) const
{
    // Shared by both writers. The written time is taken when the context is built, and field names
    // are added only for NDJSON output.
    metadata::FileContext c;
    c.program = QStringLiteral("velmor-cli");
    c.kind = kind;
    c.written = QDateTime::currentDateTime();
    c.instrument = m_instrument;
    c.columns = columns;
    if (m_ndjson)
        c.fields = ndjsonFieldNames(columns);
    return c;
}

void RunMetadata::writeLog(const QVector<ChannelSettings>& channels, const LogLayout& layout,
                           const QString& path) const
{
    if (!m_wanted)
        return;
    metadata::FileContext c = context(QStringLiteral("live data stream"), layout.titles);
    // An invalid start time falls back to the time of writing. An interval of 0, meaning a row on
    // every pass, is left out.
    c.streamStarted = layout.started.isValid() ? layout.started : c.written;
    if (layout.interval > 0.0)
        c.streamInterval = layout.interval;
    c.timeStamps = timeStampsName(layout.time);
    c.timeFormat = QStringLiteral("HH:mm:ss"); // the loop's row text
    c.gaps = layout.gaps;
    // The channels of the run as sent; the others were neither read nor touched.
    for (const QString& id : channels::kEvery) {
        metadata::Channel ch;
        ch.channel = id;
        for (const ChannelSettings& s : channels) {
            if (s.device != id)
                continue;
            ch.on = true;
            ch.samples = instrument::samplesForCode(s.osr);
            if (channels::isSMU(id)) {
                ch.voltage = s.voltage;
                ch.rangeIndex = s.irange;
                ch.range = instrument::rangeName(s.irange, m_newFirmware);
                ch.limitv = s.limitv;
                ch.limiti = s.limiti;
            }
        }
        c.channels.append(ch);
    }
    // A rotated file gets its own sidecar. An empty `path` means the --out file.
    const QString file = path.isEmpty() ? m_path : path;
    if (const auto reason = metadata::writeSidecar(file, c))
        printError(metadata::withoutSidecarText(QStringLiteral("logging to"), file, *reason));
}

QString RunMetadata::writeIv(const QList<IVResult>& results, const IVSettings& settings,
                             bool family) const
{
    // With no results, no file is written and the empty text reports no failure.
    if (!m_wanted || results.isEmpty())
        return QString();
    QStringList columns{QStringLiteral("Voltage (V)"), QStringLiteral("Current (A)")};
    if (family)
        columns.prepend(QStringLiteral("Secondary (V)"));
    metadata::FileContext c = context(QStringLiteral("IV curves"), columns);
    QVector<IVResult> described(results.begin(), results.end());
    // The single-curve form describes only the first result. In either form, a curve without its
    // own settings takes the shared `settings`.
    if (!family)
        described.resize(1);
    for (IVResult& r : described)
        if (!r.settings)
            r.settings = settings;
    c.curves = family ? metadata::familyCurves(described, m_newFirmware)
                      : metadata::ivCurves(described, m_newFirmware);
    // The two SMUs as the sweep drove them; what it neither sent nor read stays unknown. The
    // current limit is the one the instrument reported after switching on, whoever set it.
    c.channels = metadata::sweepChannels(described, m_newFirmware);
    if (const auto reason = metadata::writeSidecar(m_path, c))
        return metadata::withoutSidecarText(QStringLiteral("Data saved to"), m_path, *reason);
    return QString();
}

} // namespace cli

#include "main/DataFiles.h"

#include "util/FileOptions.h"

#include <QCoreApplication>
#include <algorithm>

namespace
{

const QString kProgram = QStringLiteral("Velmor Front Panel");
// The clock forms of the time column: the loop's row text, and the logged table's.
const QString kStreamClock = QStringLiteral("HH:mm:ss");
const QString kTableClock = QStringLiteral("yyyy/MM/dd HH:mm:ss");

QString contentsName(DataFiles::Kind kind)
{
    switch (kind) {
    case DataFiles::Kind::Table:
        return QStringLiteral("logged data");
    case DataFiles::Kind::LivePlot:
        return QStringLiteral("live plot");
    case DataFiles::Kind::Stream:
        return QStringLiteral("live data stream");
    case DataFiles::Kind::IV:
        return QStringLiteral("IV curves");
    }
    return QString();
}

QStringList titles(const util::Row& header)
{
    QStringList texts;
    for (const util::Cell& cell : header)
        if (const auto* s = std::get_if<QString>(&cell))
            texts << *s;
    return texts;
}

} // namespace

void DataFiles::rememberInstrument(const metadata::Instrument& instrument, bool newFirmware)
{
    m_instrument = instrument;
    m_newFirmware = newFirmware;
}

std::optional<QString> DataFiles::write(const QString& path, Kind kind, const util::Row& header,
                                        const Now& now)
{
    if (!util::metadataOption())
        return std::nullopt;
    metadata::FileContext context;
    context.program = kProgram;
    context.kind = contentsName(kind);
    context.written = QDateTime::currentDateTime();
    context.columns = titles(header);
    if (m_instrument) {
        context.instrument = *m_instrument;
        context.instrument->connected = now.connected.has_value();
    }
    context.channels = now.channels;
    if (kind == Kind::Stream) {
        // The form the stream took when it started; the option may have changed since.
        const bool iso = now.streamTime.kind == TimeColumn::Iso8601;
        metadata::StreamStart start;
        start.started = m_streamStartedAt;
        start.firstRow = now.streamFirstRow;
        start.timeStamps = iso ? metadata::kIso8601 : metadata::kClock;
        start.timeFormat = kStreamClock;
        start.instrument = context.instrument;
        start.channels = context.channels;
        m_streamStarts.append(start);
        context.streamStarts = m_streamStarts;
        context.streamEarlier = m_streamEarlier;
        context.gapsEarlier = m_gapsEarlier;
        context.gaps = m_gaps;
        context.streamStarted = start.started;
        // The file's rows are in one form only when every start wrote that form.
        context.timeStamps = start.timeStamps;
        for (const QJsonValue& earlier : m_streamEarlier)
            if (earlier.toObject().value("time_stamps").toString() != start.timeStamps)
                context.timeStamps = metadata::kMixed;
        for (const metadata::StreamStart& st : m_streamStarts)
            if (st.timeStamps != start.timeStamps)
                context.timeStamps = metadata::kMixed;
        context.timeFormat = kStreamClock;
    }
    if (kind == Kind::Table) {
        // Each row took its form when it was logged: the rows say, not today's option.
        context.timeStamps = metadata::timeStampsOf(now.tableTimes, kTableClock);
        if (context.timeStamps.isEmpty())
            context.timeStamps = util::timeStampOption() == util::TimeStamps::Iso8601
                                     ? metadata::kIso8601
                                     : metadata::kClock;
        context.timeFormat = kTableClock;
    }
    if (kind == Kind::LivePlot && now.plotTimeOrigin) {
        context.timeStamps = metadata::kElapsed;
        context.timeOrigin = now.plotTimeOrigin;
    }
    if (kind == Kind::IV) {
        const QVector<IVResult>& curves = now.curves;
        context.curves = metadata::ivCurves(curves, m_newFirmware);
        // The channels as the sweeps drove them, not the front panel's settings of now.
        context.channels = metadata::sweepChannels(curves, m_newFirmware);
        // Each curve is described by its own record, not by whatever is connected at save time
        // (curves kept across a reconnection to another instrument). The file names one
        // instrument only when every curve was measured on it.
        const auto stillConnected = [&now](const IVResult& r) {
            return now.connected && r.instrument && *r.instrument == *now.connected;
        };
        for (int i = 0; i < context.curves.size(); ++i)
            if (context.curves[i].instrument)
                context.curves[i].instrument->connected = stillConnected(curves.at(i));
        const bool recorded = std::any_of(curves.cbegin(), curves.cend(),
                                          [](const IVResult& r) { return bool(r.instrument); });
        if (recorded) {
            context.instrument = metadata::commonInstrument(curves);
            // Measured on the instrument connected now: named as the connection knows it.
            if (context.instrument && stillConnected(curves.first()) && m_instrument)
                context.instrument = *m_instrument;
            else if (context.instrument)
                context.instrument->connected = false;
        }
    }
    return metadata::writeSidecar(path, context);
}

std::optional<QString> DataFiles::streamRowWritten(const QString& path, const LiveRow& row,
                                                   const Now& now)
{
    // Once per start of the stream: its first row has just created or extended the file.
    if (!m_streamDue)
        return std::nullopt;
    m_streamDue = false;
    if (now.streamFirstRow == 0 || path != m_streamFile) {
        // A new file holds this start only; one this run has not streamed to yet keeps the
        // starts its sidecar lists.
        m_streamStarts.clear();
        m_streamEarlier = now.streamFirstRow == 0 ? QJsonArray() : metadata::streamStartsOf(path);
        m_gaps.clear();
        m_gapsEarlier = now.streamFirstRow == 0 ? QJsonArray() : metadata::gapsOf(path);
        m_streamFile = path;
    }
    // The start is the first row's pass, the time its time column shows.
    m_streamStartedAt = row.stamp ? row.stamp->clock : QDateTime::currentDateTime();
    if (const auto reason = write(path, Kind::Stream, textRow(liveRowTitles()), now))
        return metadata::withoutSidecarText(
            QCoreApplication::translate("DataFiles", "Streaming to"), path, *reason);
    return std::nullopt;
}

std::optional<QString> DataFiles::streamGap(const QString& path, const LinkGap& gap, const Now& now)
{
    m_gaps.append(gap);
    // Before the start's first row its metadata is not written yet: it takes the gap along.
    if (m_streamDue || path != m_streamFile || m_streamStarts.isEmpty() || !util::metadataOption())
        return std::nullopt;
    // The start described last is described again as it was, now with the gap.
    m_streamStarts.removeLast();
    if (const auto reason = write(path, Kind::Stream, textRow(liveRowTitles()), now))
        return metadata::withoutSidecarText(
            QCoreApplication::translate("DataFiles", "Streaming to"), path, *reason);
    return std::nullopt;
}

// MainWindow's metadata files: what produced a data file (the instrument, the channels' settings,
// the columns, the IV curves' sweep settings), written beside it; and the options dialog.
#include "main/MainWindow.h"

#include "gui/DataLogger.h"
#include "gui/FrontPanel.h"
#include "gui/MainUI.h"
#include "gui/OptionsDialog.h"
#include "gui/VelmorWidgets.h"
#include "instrument/Tables.h"
#include "submodules/LiveRowCells.h"
#include "submodules/Metadata.h"
#include "submodules/Q410sys.h"

#include "util/FileOptions.h"

#include <QDateTime>

#include <algorithm>

namespace
{

const QString kProgram = QStringLiteral("Velmor Front Panel");
// The clock forms of the time column: the loop's row text, and the logged table's.
const QString kStreamClock = QStringLiteral("HH:mm:ss");
const QString kTableClock = QStringLiteral("yyyy/MM/dd HH:mm:ss");

QString contentsName(MainWindow::DataFile kind)
{
    switch (kind) {
    case MainWindow::DataFile::Table:
        return QStringLiteral("logged data");
    case MainWindow::DataFile::LivePlot:
        return QStringLiteral("live plot");
    case MainWindow::DataFile::Stream:
        return QStringLiteral("live data stream");
    case MainWindow::DataFile::IV:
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

void MainWindow::rememberInstrument(const InstrumentState& state)
{
    metadata::Instrument in;
    in.address = q410conn->address;
    in.port = q410conn->port;
    if (const auto& id = q410conn->identity) {
        in.boardLabel = id->label();
        in.boardNumber = id->board_number;
        in.week = id->week;
        in.year = id->year;
        in.model = id->model;
        in.product = id->product;
    } else {
        // The label discovery read beside the address (the list shows the addresses alone).
        in.boardLabel = main_ui->connbar->addrbox->currentData().toString();
    }
    in.boardType = q410conn->boardtype;
    in.hardware = q410conn->hardware;
    in.firmware = q410conn->firmware.text;
    in.mac = state.mac.trimmed();
    m_instrument = in;
    m_instrumentNewFirmware = q410conn->newFirmware();
}

std::optional<QString> MainWindow::writeMetadata(const QString& path, DataFile kind,
                                                 const util::Row& header)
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
        context.instrument->connected = q410conn != nullptr;
    }
    // The channels as the front panel holds them now; without an instrument they hold nothing.
    if (q410conn) {
        FrontPanelUI* fp = main_ui->frontpanel;
        for (const QString& c : channels::kEvery) {
            metadata::Channel ch;
            ch.channel = c;
            ch.on = fp->isSwitchedOn(c);
            if (const SMUDisplay* d = fp->smu(c)) {
                const SMUSnapshot s = d->settings();
                ch.samples = instrument::samplesForCode(int(s.osr));
                ch.voltage = s.voltage;
                ch.rangeIndex = int(s.irange);
                ch.range = d->rangebox->currentText();
                ch.limitv = s.limitv;
                ch.limiti = s.limiti;
            } else if (const VsenseDisplay* v = fp->vsense(c)) {
                ch.samples = instrument::samplesForCode(int(v->settings().osr));
            }
            context.channels.append(ch);
        }
    }
    if (kind == DataFile::Stream) {
        // The form the stream took when it started; the option may have changed since.
        const bool iso = m_liveStream.time().kind == TimeColumn::Iso8601;
        metadata::StreamStart start;
        start.started = m_streamStartedAt;
        start.firstRow = m_liveStream.firstRow();
        start.timeStamps = iso ? metadata::kIso8601 : metadata::kClock;
        start.timeFormat = kStreamClock;
        start.instrument = context.instrument;
        start.channels = context.channels;
        m_streamStarts.append(start);
        context.streamStarts = m_streamStarts;
        context.streamEarlier = m_streamEarlier;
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
    if (kind == DataFile::Table) {
        // Each row took its form when it was logged: the rows say, not today's option.
        QStringList times;
        const QList<QStringList> rows = table->textRows();
        for (int r = 1; r < rows.size(); ++r)
            times << rows.at(r).value(0);
        context.timeStamps = metadata::timeStampsOf(times, kTableClock);
        if (context.timeStamps.isEmpty())
            context.timeStamps = util::timeStampOption() == util::TimeStamps::Iso8601
                                     ? metadata::kIso8601
                                     : metadata::kClock;
        context.timeFormat = kTableClock;
    }
    if (kind == DataFile::IV) {
        context.curves = metadata::ivCurves(iv_data_list, m_instrumentNewFirmware);
        // Each curve is described by its own record, not by whatever is connected at save time
        // (curves kept across a reconnection to another instrument). The file names one
        // instrument only when every curve was measured on it.
        const std::optional<InstrumentIdentity> now =
            q410conn ? std::optional<InstrumentIdentity>(q410conn->identityRecord()) : std::nullopt;
        const auto stillConnected = [&now](const IVResult& r) {
            return now && r.instrument && *r.instrument == *now;
        };
        for (int i = 0; i < context.curves.size(); ++i)
            if (context.curves[i].instrument)
                context.curves[i].instrument->connected = stillConnected(iv_data_list.at(i));
        const bool recorded = std::any_of(iv_data_list.cbegin(), iv_data_list.cend(),
                                          [](const IVResult& r) { return bool(r.instrument); });
        if (recorded) {
            context.instrument = metadata::commonInstrument(iv_data_list);
            // Measured on the instrument connected now: named as the connection knows it.
            if (context.instrument && stillConnected(iv_data_list.first()) && m_instrument)
                context.instrument = *m_instrument;
            else if (context.instrument)
                context.instrument->connected = false;
        }
    }
    return metadata::writeSidecar(path, context);
}

void MainWindow::streamRowWritten(const QString& path, const LiveRow& row)
{
    // Once per start of the stream: its first row has just created or extended the file.
    if (!m_streamMetadataDue)
        return;
    m_streamMetadataDue = false;
    if (m_liveStream.firstRow() == 0 || path != m_streamFile) {
        // A new file holds this start only; one this run has not streamed to yet keeps the
        // starts its sidecar lists.
        m_streamStarts.clear();
        m_streamEarlier =
            m_liveStream.firstRow() == 0 ? QJsonArray() : metadata::streamStartsOf(path);
        m_streamFile = path;
    }
    // The start is the first row's pass, the time its time column shows.
    m_streamStartedAt = row.stamp ? row.stamp->clock : QDateTime::currentDateTime();
    if (const auto reason = writeMetadata(path, DataFile::Stream, textRow(liveRowTitles())))
        errorMessage(metadata::withoutSidecarText(QStringLiteral("Streaming to"), path, *reason));
}

void MainWindow::showOptions()
{
    // Not modal on its own loop: the window goes on (and tests can answer it).
    auto* dialog = new OptionsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

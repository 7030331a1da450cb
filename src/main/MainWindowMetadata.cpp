// MainWindow's metadata files: what the window shows now (the instrument, the channels'
// settings, the logged rows, the IV curves) for DataFiles, which writes them; and the options
// dialog.
#include "main/MainWindow.h"

#include "gui/DataLogger.h"
#include "gui/FrontPanel.h"
#include "gui/MainUI.h"
#include "gui/OptionsDialog.h"
#include "gui/VelmorWidgets.h"
#include "instrument/Tables.h"
#include "submodules/LiveRowCells.h"
#include "submodules/Metadata.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"

#include "submodules/Q410Thread.h"
#include "util/FileOptions.h"
#include "util/LinkOptions.h"
#include "util/PaceOption.h"

void MainWindow::rememberInstrument(const InstrumentState& state)
{
    metadata::Instrument in = metadata::instrumentOf(q410conn->identityRecord());
    // The label discovery read beside the address (the list shows the addresses alone).
    if (!q410conn->identity)
        in.boardLabel = main_ui->connbar->addrbox->currentData().toString();
    in.mac = state.mac.trimmed();
    m_files.rememberInstrument(in, q410conn->newFirmware());
}

DataFiles::Now MainWindow::filesNow(DataFile kind) const
{
    DataFiles::Now now;
    // The channels as the front panel holds them now; without an instrument they hold nothing.
    if (q410conn) {
        now.connected = q410conn->identityRecord();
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
            now.channels.append(ch);
        }
    }
    if (kind == DataFile::Table) {
        const QList<QStringList> rows = table->textRows();
        for (int r = 1; r < rows.size(); ++r)
            now.tableTimes << rows.at(r).value(0);
    }
    if (kind == DataFile::IV)
        now.curves = iv_data_list;
    if (kind == DataFile::LivePlot)
        now.plotTimeOrigin = m_plotTimeOrigin;
    now.streamTime = m_liveStream.time();
    now.streamFirstRow = m_liveStream.firstRow();
    return now;
}

std::optional<QString> MainWindow::writeMetadata(const QString& path, DataFile kind,
                                                 const util::Row& header)
{
    return m_files.write(path, kind, header, filesNow(kind));
}

void MainWindow::streamRowWritten(const QString& path, const LiveRow& row)
{
    if (const auto text = m_files.streamRowWritten(path, row, filesNow(DataFile::Stream)))
        errorMessage(*text);
}

void MainWindow::streamGap(const QString& path, const LinkGap& gap)
{
    if (const auto text = m_files.streamGap(path, gap, filesNow(DataFile::Stream)))
        errorMessage(*text);
}

void MainWindow::showOptions()
{
    // Not modal on its own loop: the window goes on (and tests can answer it).
    auto* dialog = new OptionsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A loop under way takes the new pace from its next pass on, and the new bound for its
    // next lost link.
    connect(dialog, &QDialog::accepted, this, [this] {
        if (!measure)
            return;
        measure->setReconnect(util::reconnectBound());
        measure->setRate(util::paceOption());
    });
    dialog->open();
}

// MainWindow's data: readings on the readouts, the logged table, saves and the live stream.
#include "main/ComplianceIndicator.h"
#include "main/MainWindow.h"

#include "gui/DataLogger.h"
#include "gui/FrontPanel.h"
#include "gui/LivePlot.h"
#include "gui/MainUI.h"
#include "gui/RefreshCoalescer.h"
#include "gui/VelmorWidgets.h"
#include "submodules/LiveRowCells.h"
#include "submodules/Q410Thread.h"
#include "util/FileOptions.h"
#include "util/NumberText.h"
#include "util/PaceOption.h"
#include "util/SaveLoadData.h"
#include "util/StoredSetting.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace
{

// Shown texts, translated when asked for: a translator is installed after static start-up.
const char* const kFileTypes =
    QT_TRANSLATE_NOOP("MainWindow", "CSV (Comma delimited) (*.csv);;Text (Tab delimited) (*.txt)");
const char* const kPermissionDenied =
    QT_TRANSLATE_NOOP("MainWindow", "Error, unable to save data: permission was denied");
// Remembered between runs: the folder the save dialogs start in and the live data file.
const QString kSaveFolderKey = QStringLiteral("files/saveFolder");
const QString kLivePathKey = QStringLiteral("files/livePath");
// A saved live plot's time column, as velmor-cli titles its elapsed time.
const QString kPlotTimeTitle = QStringLiteral("Time (s)");

// Seconds to the millisecond, as the elapsed time of a stream is written; nothing for a row
// without a stamp.
util::Cell elapsedCell(double seconds)
{
    if (!std::isfinite(seconds))
        return util::Absent{};
    return QString::number(seconds, 'f', 3);
}

// A readout's reading as Log Data logs it: the shown digits with the exponent of the shown
// prefix, so the logged number is the reading as shown at any prefix. A readout without a
// reading belongs to a channel that is off (switched off, disconnected, never on): 0, as the
// live stream writes it.
QString loggedText(const std::optional<InputDisplay::Reading>& shown)
{
    if (!shown)
        return QStringLiteral("0");
    QString text = util::numberText(shown->digits);
    if (shown->exponent != 0)
        text += QLatin1Char('e') + QString::number(shown->exponent);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Readings and logged data

void MainWindow::displayResults(const QString& channel, const Reading& reading)
{
    // A reading of a pass that was under way when its channel was switched off would bring back
    // what the switch-off cleared.
    if (q410conn && !main_ui->frontpanel->isSwitchedOn(channel))
        return;
    main_ui->frontpanel->showReading(channel, reading, precision);
    if (reading.clock.isValid() && !(reading.clock < m_shownClock))
        m_shownClock = reading.clock;
    m_compliance->reading(channel);
}

void MainWindow::resetDisplay(const QString& channel, const QString& text)
{
    // A reading still waiting to be drawn would overwrite the dashes.
    if (channel == channels::kAll) {
        m_refresh->clear();
        m_shownClock = QDateTime();
    } else {
        m_refresh->clearReading(channel);
    }
    main_ui->frontpanel->resetReadouts(channel, text);
    for (const QString& smu : channels::kSmus)
        if (channel == channels::kAll || channel == smu)
            clearCompliance(smu);
}

void MainWindow::setUnsaved(bool unsaved)
{
    setWindowTitle(unsaved ? QStringLiteral("*") + title : title);
}

void MainWindow::recordReading()
{
    const QVector<std::optional<InputDisplay::Reading>> shown =
        main_ui->frontpanel->shownReadings();
    QStringList row;
    if (util::timeStampOption() == util::TimeStamps::Iso8601) {
        // The time the newest shown reading was measured; the time of logging when none is
        // shown.
        const bool anyShown = std::any_of(shown.begin(), shown.end(),
                                          [](const auto& reading) { return bool(reading); });
        row << isoTimeStamp(anyShown && m_shownClock.isValid() ? m_shownClock
                                                               : QDateTime::currentDateTime());
    } else {
        row << QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    for (const std::optional<InputDisplay::Reading>& reading : shown)
        row << loggedText(reading);
    table->appendRow(row);
    if (table->loggedRows() == 1)
        main_ui->datalog->turnOn();
    setUnsaved(true);
}

void MainWindow::copyTableData()
{
    if (table->hasSelection())
        clip->setText(table->selectionText());
}

void MainWindow::deleteTableRow()
{
    if (!table->hasSelection() ||
        !confirm(tr("Delete Rows?"), tr("Are you sure you want to delete the selected rows?")))
        return;
    table->deleteSelectedRows();
    setUnsaved(true);
    if (table->loggedRows() == 0) {
        main_ui->datalog->turnOff();
        setUnsaved(false);
    }
}

void MainWindow::clearTableData()
{
    if (!confirm(tr("Clear Table?"),
                 tr("Are you sure you want to remove all data from the table?")))
        return;
    table->clearRows();
    main_ui->datalog->turnOff();
    setUnsaved(false);
}

QString MainWindow::askSaveName(const QString& caption)
{
    const Prompts::FileChoice choice =
        m_prompts->saveFileName(this, caption, defaultpath, tr(kFileTypes));
    return withChosenSuffix(choice.path, choice.filter);
}

// A failed save: a refused permission has its fixed message, any other failure (missing
// directory, full disk) names its reason. Never a crash dialog.
static QString saveFailureText(const util::SaveResult& result)
{
    if (result.permissionDenied || result.reason.isEmpty())
        return MainWindow::tr(kPermissionDenied);
    return MainWindow::tr("Error, unable to save data: ") + result.reason;
}

// Writes a table, reports on the message line and remembers the folder for the next dialog.
bool MainWindow::saveRows(const util::Table& rows, const QString& name, DataFile kind)
{
    const util::SaveResult result = util::saveToFile(rows, name);
    if (!result.ok) {
        errorMessage(saveFailureText(result));
        return false;
    }
    defaultpath = name.left(name.lastIndexOf(QLatin1Char('/')));
    QSettings().setValue(kSaveFolderKey, defaultpath);
    // The data is saved whatever happens to its metadata file; the message says what did not.
    if (const auto reason = writeMetadata(name, kind, rows.value(0)))
        errorMessage(metadata::withoutSidecarText(tr("Data saved to"), name, *reason));
    else
        errorMessage(tr("Data saved"));
    return true;
}

bool MainWindow::saveTableData()
{
    errorMessage(tr("Saving..."));
    const QString name = askSaveName(tr("Save Data"));
    if (name.isEmpty()) {
        errorMessage(tr("Saving cancelled"));
        return false;
    }
    util::Table rows;
    for (const QStringList& texts : table->textRows())
        rows.append(textRow(texts));
    if (!saveRows(rows, name, DataFile::Table))
        return false;
    setUnsaved(false);
    return true;
}

void MainWindow::savePlotData(const QVector<QVector<double>>& data)
{
    errorMessage(tr("Saving..."));
    const QString name = askSaveName(tr("Save Data"));
    if (name.isEmpty()) {
        errorMessage(tr("Saving cancelled"));
        return;
    }
    // The times of these rows, when the option asks for them and the view has them; without
    // the option the file is exactly what it always was.
    const PlotTimes& times = main_ui->liveplot->savedTimes();
    const bool timed =
        util::plotTimeOption() && !times.seconds.isEmpty() && times.seconds.size() == data.size();
    QStringList titles = table->headers.mid(1);
    if (timed)
        titles.prepend(kPlotTimeTitle);
    util::Table rows{textRow(titles)};
    for (int k = 0; k < data.size(); ++k) {
        util::Row row;
        if (timed)
            row.append(elapsedCell(times.seconds.at(k)));
        for (double v : data.at(k))
            row.append(util::Cell(v));
        rows.append(row);
    }
    const QScopedValueRollback<std::optional<QDateTime>> origin(
        m_plotTimeOrigin, timed ? std::optional<QDateTime>(times.origin) : std::nullopt);
    saveRows(rows, name, DataFile::LivePlot);
}

void MainWindow::restoreDataPaths()
{
    // A folder that has gone since is not offered again.
    const QSettings s;
    const QString folder = util::storedSetting(s, kSaveFolderKey).toString();
    defaultpath = !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
    const QString live = util::storedSetting(s, kLivePathKey).toString();
    if (!live.isEmpty() && QFileInfo(live).absoluteDir().exists())
        main_ui->system->saveline->setText(live);
    connect(main_ui->system->saveline, &QLineEdit::textChanged, this,
            [](const QString& path) { QSettings().setValue(kLivePathKey, path); });
}

void MainWindow::streamToggled(bool on)
{
    const QString path = main_ui->system->saveline->text();
    m_files.streamSwitched(on); // its metadata goes with the first row, the stream's start
    if (on) {
        // The files' time option is read once: one stream keeps one form.
        m_liveStream.start(TimeColumn::from(util::timeStampOption()), util::streamRotationOption());
        errorMessage(tr("Streaming to %1").arg(path));
        // Said before the first row: a disk that cannot hold an hour of it is known now.
        // At the chosen pace, or the loop's top speed when it polls as fast as it can.
        const double pace = util::paceOption();
        const QString space =
            pace > 0.0 ? m_liveStream.checkSpace(path, pace) : m_liveStream.checkSpace(path);
        if (!space.isEmpty())
            errorMessage(space);
    } else if (!m_liveStream.stopped()) {
        // A stream stopped by a failed write shows the failure instead (dataStream).
        m_liveStream.stop();
        const int rows = m_liveStream.rows();
        const int later = m_liveStream.files() - 1; // rotated files after the first
        QString text = tr("Stream stopped: %1 rows in %2").arg(rows).arg(path);
        if (later == 1)
            text += tr(" and 1 later file, the last %1").arg(m_liveStream.path());
        else if (later > 1)
            text += tr(" and %1 later files, the last %2").arg(later).arg(m_liveStream.path());
        errorMessage(text);
    }
    if (measure)
        measure->setSave(on);
}

void MainWindow::dataStream(const LiveRow& queued)
{
    // Read through a copy: taking a reference to the row's shared data acquires what the loop's
    // thread released when it handed the row over, an ordering the thread sanitizer can see
    // (the queue itself is synchronised inside QtCore, where it cannot).
    const LiveRow liveRow = queued;
    // The field is read-only while the stream runs, so every row goes to the same file.
    const QString path = main_ui->system->saveline->text();
    const auto failure = m_liveStream.append(path, liveRow);
    if (!failure) {
        if (m_liveStream.beganFile()) {
            // A rotated file: its metadata goes with its first row, as a stream start's does.
            m_files.streamSwitched(true);
            errorMessage(tr("Streaming to %1").arg(m_liveStream.path()));
        }
        streamRowWritten(m_liveStream.path(), liveRow);
        const QString space = m_liveStream.takeSpaceWarning();
        if (!space.isEmpty())
            errorMessage(space);
        return;
    }
    // Stopped rather than dropping row after row behind a button that still shows it on;
    // turning the button off also ends the loop's saving and frees the path field.
    main_ui->system->savecheck->setChecked(false);
    errorMessage(saveFailureText(*failure));
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_C || event->key() == Qt::Key_Insert)) {
        copyTableData();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        if (main_ui->windowTabs->currentIndex() == 2)
            deleteTableRow();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// MainWindow's IV: starting and stopping a sweep, its results, the IV settings and export.
#include "MainWindow.h"

#include "MainWindowLog.h"

#include "Errors.h"
#include "FrontPanel.h"
#include "IVCurveModel.h"
#include "IVCurveView.h"
#include "IVSettingsStore.h"
#include "LivePlot.h"
#include "MainUI.h"
#include "Q410Thread.h"
#include "Q410sys.h"
#include "SaveLoadData.h"

#include <QSettings>

#include <algorithm>

namespace
{

// The kept sweeps side by side, a voltage and a current column each; a shorter sweep's cells
// below its end are left empty.
util::Table ivTable(const QVector<IVResult>& results)
{
    int longest = 0;
    for (const IVResult& r : results)
        longest = std::max({longest, int(r.voltage.size()), int(r.current.size())});
    util::Table rows;
    util::Row header;
    for (int i = 0; i < results.size(); ++i)
        header << util::Cell(QStringLiteral("Voltage (V)"))
               << util::Cell(QStringLiteral("Current (A)"));
    rows.append(header);
    for (int k = 0; k < longest; ++k) {
        util::Row row;
        for (const IVResult& r : results) {
            row << (k < r.voltage.size() ? util::Cell(r.voltage[k]) : util::Cell(util::Absent{}));
            row << (k < r.current.size() ? util::Cell(r.current[k]) : util::Cell(util::Absent{}));
        }
        rows.append(row);
    }
    return rows;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// IV

void MainWindow::startIVMeasure()
{
    if (!q410conn)
        return;
    if (loopRunning() && !switchOffForSweep())
        return;
    main_ui->enableUI(false);
    const IVSettings settings = main_ui->getIVSettings();
    writeIVConfig(settings);
    m_ivSource = settings.SYSTEM.v_source;
    m_ivRange = settings.SYSTEM.i_range;
    main_ui->iv_curve->createPlotItem();
    iv_model->run(settings, *q410conn);
}

bool MainWindow::switchOffForSweep()
{
    const QMap<QString, bool> status = main_ui->getStatus();
    measure->setOff();
    for (const QString& c : channels::kEvery) {
        main_ui->frontpanel->switchOf(c)->setChecked(false);
        // The legends' switches too: left on, their first click would switch a channel
        // that is off "off".
        main_ui->liveplot->deviceOn(c, false);
        if (status.value(c))
            resetDisplay(c);
    }
    main_ui->liveplot->turnOff();
    threadpool.waitForDone();
    try {
        for (const QString& c : channels::kEvery) {
            if (!status.value(c))
                continue;
            ChannelSettings rec;
            rec.device = c;
            rec.status = false;
            if (channels::isSMU(c))
                q410conn->smuToggle(rec);
            else
                q410conn->vsenseToggle(rec);
        }
    } catch (const quorvian::LinkError& e) {
        qCWarning(lcApp).noquote() << e.what();
        communicationError();
        return false;
    }
    return true;
}

void MainWindow::writeIVConfig(const IVSettings& settings)
{
    QSettings s;
    saveIVSettings(s, settings);
}

void MainWindow::readIVConfig()
{
    QSettings s;
    main_ui->setIVSettings(s);
}

void MainWindow::stopIVMeasure()
{
    iv_model->setStop();
}

void MainWindow::ivError(const QString& message)
{
    errorMessage(message);
    main_ui->iv_curve->measurementError();
}

void MainWindow::updateIVPlot(const IVResult& points)
{
    main_ui->iv_curve->updatePlot(points);
}

void MainWindow::storeIVResult(const IVResult& result)
{
    iv_data_list.append(result);
    m_ivUnexported = true;
    main_ui->iv_curve->plotFinished();
}

void MainWindow::IVFinished()
{
    main_ui->enableUI(true);
}

void MainWindow::clearIVPlot()
{
    iv_data_list.clear();
    m_ivUnexported = false;
}

void MainWindow::removeIVResult(int index)
{
    if (index < 0 || index >= iv_data_list.size())
        return;
    iv_data_list.removeAt(index);
    // Which of the others were exported is not kept: with some left, closing still asks.
    if (iv_data_list.isEmpty())
        m_ivUnexported = false;
}

void MainWindow::renameIVResult(int index, const QString& name)
{
    if (index < 0 || index >= iv_data_list.size())
        return;
    iv_data_list[index].name = name;
}

bool MainWindow::saveIVData()
{
    if (iv_data_list.isEmpty()) {
        errorMessage(QStringLiteral("No IV data to save"));
        return false;
    }
    errorMessage(QStringLiteral("Saving..."));
    const QString name = askSaveName(QStringLiteral("Save IV Data"));
    if (name.isEmpty()) {
        errorMessage(QStringLiteral("Saving cancelled"));
        return false;
    }
    if (!saveRows(ivTable(iv_data_list), name, DataFile::IV))
        return false;
    m_ivUnexported = false;
    return true;
}

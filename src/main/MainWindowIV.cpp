// MainWindow's IV: starting and stopping a sweep, its results, the IV settings and export.
#include "main/MainWindow.h"

#include "main/MainWindowLog.h"

#include "main/IVSession.h"

#include "gui/FrontPanel.h"
#include "gui/IVCurveView.h"
#include "gui/LivePlot.h"
#include "gui/MainUI.h"
#include "gui/VelmorWidgets.h"
#include "instrument/ChannelLimits.h"
#include "quorvian/Errors.h"
#include "submodules/IVCurveModel.h"
#include "submodules/IVSettingsStore.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"
#include "util/SaveLoadData.h"

#include <QFontMetrics>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

// A QLineEdit keeps this many pixels either side of its text, inside its contents.
constexpr int kLineEditMargin = 2;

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
    if (!q410conn || closing() || m_sweepDue || m_sweeping)
        return;
    IVSettings settings = main_ui->getIVSettings();
    // The sweeping SMU sweeps with the current limit its front panel shows, not with whatever
    // the instrument last held; above what the sweep's range can limit to, it is that range's
    // largest limit.
    const QString primary = settings.SYSTEM.v_source == 0 ? channels::kSmu1 : channels::kSmu2;
    const int range = settings.SYSTEM.i_range + 1;
    double limit = main_ui->frontpanel->smu(primary)->settings().limiti;
    if (const std::optional<CurrentLimitAmperes> box = currentLimitAmperes(range))
        limit = std::min(limit, box->amperes.maximum);
    settings.SYSTEM.limiti = limit;
    // Checked before anything is sent: settings the engine would refuse leave the live
    // channels as they are.
    const IVPlan plan = planSweep(settings.IV);
    std::optional<QString> refusal;
    if (!plan.error.isEmpty())
        refusal = plan.error;
    else
        refusal = currentLimitRefusal(limit, range);
    if (refusal) {
        errorMessage(*refusal);
        return;
    }
    // The live channels go off through the loop, without the window waiting on it: what was
    // handed over and not yet run is dropped, and a link that fails meanwhile ends the
    // connection instead of starting the sweep (loopEnded). Begun first: the loop polls on
    // while the window updates.
    const bool wasRunning = loopRunning();
    m_sweepDue = settings;
    const bool taken = measure->beginClose(QStringLiteral("sweep"));
    main_ui->enableUI(false);
    writeIVConfig(settings);
    m_ivSource = settings.SYSTEM.v_source;
    m_ivRange = settings.SYSTEM.i_range;
    if (wasRunning) {
        const QMap<QString, bool> status = main_ui->getStatus();
        for (const QString& c : channels::kEvery) {
            main_ui->frontpanel->switchOf(c)->setChecked(false);
            // The legends' switches too: left on, their first click would switch a channel
            // that is off "off".
            main_ui->liveplot->deviceOn(c, false);
            if (status.value(c))
                resetDisplay(c);
        }
        main_ui->liveplot->turnOff();
    }
    if (!taken)
        startLoop();
}

void MainWindow::beginSweep(const IVSettings& settings)
{
    const IVPlan plan = planSweep(settings.IV);
    m_ivSession->begin(plan, q410conn->address);
    const QString second = settings.SYSTEM.v_source == 0 ? channels::kSmu2 : channels::kSmu1;
    main_ui->iv_curve->createPlotItem(plan.family()
                                          ? familyCurveName(second, plan.secondary.constFirst(),
                                                            familyNameDecimals(plan.secondary))
                                          : QString());
    m_sweeping = true;
    iv_model->run(settings, *q410conn);
}

void MainWindow::connectIVProgress()
{
    connect(iv_model, &IVMeasurement::curve_signal, this, &MainWindow::startIVCurve);
    connect(iv_model, &IVMeasurement::progress_signal, this, &MainWindow::showIVProgress);
    // What the sweep's parts took: the next plan's estimate on this link goes by them.
    connect(iv_model, &IVMeasurement::timings_signal, this,
            [this](const IVTimings& t) { m_ivSession->timed(t); });
    // The end of a sweep says how it went; a failure's own message stays on the line.
    connect(iv_model, &IVMeasurement::error_signal, this, [this] { m_ivSession->failed(); });
    connect(main_ui->iv_curve->iv_settings, &IVSettingsBox::settingsChanged, this,
            &MainWindow::showIVPlan);
    showIVPlan();
}

void MainWindow::startIVCurve(int index, const QString& name)
{
    if (index > 0)
        main_ui->iv_curve->createPlotItem(name);
}

std::function<bool(const QString&)> MainWindow::fitsMessageLine() const
{
    const ErrorLine* line = main_ui->errorlog;
    const QFontMetrics metrics = line->fontMetrics();
    const QMargins margins = line->textMargins();
    const int room =
        line->contentsRect().width() - margins.left() - margins.right() - 2 * kLineEditMargin;
    return [metrics, room](const QString& text) { return metrics.horizontalAdvance(text) <= room; };
}

void MainWindow::showIVProgress(const IVProgress& progress)
{
    // As much as the line holds at its width now, the whole line as its tooltip.
    const QString whole = m_ivSession->progress(progress);
    errorMessage(m_ivSession->progress(progress, fitsMessageLine()));
    main_ui->errorlog->setToolTip(whole);
}

void MainWindow::showIVPlan()
{
    const IVSettings settings = main_ui->getIVSettings();
    const QString link = q410conn ? q410conn->address : QString();
    const IVPlan plan = planSweep(settings.IV);
    main_ui->iv_curve->iv_settings->showPlan(
        m_ivSession->planText(plan, settings.IV.settle_time, link));
    // Measure stays off while the line shows why the settings cannot be swept.
    main_ui->iv_curve->iv_controls->setPlanRefused(!plan.error.isEmpty());
}

void MainWindow::reportIVEnd()
{
    const std::function<bool(const QString&)> fits = fitsMessageLine();
    QString whole;
    if (const std::optional<QString> text = m_ivSession->end([&](const QString& form) {
            if (whole.isEmpty())
                whole = form; // the first form asked is the whole message
            return fits(form);
        })) {
        errorMessage(*text);
        main_ui->errorlog->setToolTip(whole);
    }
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
    m_ivSession->stopAsked();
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
    // Cancelled before its first point: no curve to keep, nothing to export or ask about.
    if (result.voltage.isEmpty()) {
        main_ui->iv_curve->measurementError();
        return;
    }
    // Named as its curve is ("Plot 4" stays "Plot 4" when Plot 3 is removed), so the files
    // name it as the legend does.
    IVResult kept = result;
    if (kept.name.isEmpty())
        kept.name = main_ui->iv_curve->iv_graph->curveName(main_ui->iv_curve->iv_graph->plot_no);
    iv_data_list.append(kept);
    m_ivUnexported = true;
    main_ui->iv_curve->plotFinished();
}

void MainWindow::IVFinished()
{
    m_sweeping = false;
    reportIVEnd();
    if (m_ending) {
        // Closing: the sweep has switched its SMUs off; the connection's close follows, and
        // the interface stays off.
        if (m_ending->afterSweep)
            proceedClose();
        return;
    }
    if (q410conn)
        main_ui->enableUI(true);
    showIVPlan(); // with the costs just measured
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
        errorMessage(tr("No IV data to save"));
        return false;
    }
    errorMessage(tr("Saving..."));
    const QString name = askSaveName(tr("Save IV Data"));
    if (name.isEmpty()) {
        errorMessage(tr("Saving cancelled"));
        return false;
    }
    if (!saveRows(ivTable(iv_data_list), name, DataFile::IV))
        return false;
    m_ivUnexported = false;
    return true;
}

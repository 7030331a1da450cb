// MainWindow's channels: switching channels and system toggles, setting changes, compliance.
#include "main/ComplianceIndicator.h"
#include "main/MainWindow.h"

#include "main/MainWindowLog.h"

#include "gui/FrontPanel.h"
#include "gui/LivePlot.h"
#include "gui/MainUI.h"
#include "gui/VelmorWidgets.h"
#include "quorvian/Errors.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"

#include <QScopedValueRollback>

namespace
{

} // namespace

// ---------------------------------------------------------------------------------------------
// Channels and settings

void MainWindow::setSMU(const QString& channel)
{
    if (m_settingViews)
        return;
    const SMUSnapshot d = main_ui->frontpanel->smu(channel)->settings();
    const bool on = d.status;
    main_ui->liveplot->deviceOn(channel, on);

    ChannelSettings rec;
    rec.device = channel;
    rec.status = on;
    if (on) {
        rec.voltage = d.voltage;
        rec.irange = d.irange;
        rec.osr = d.osr;
        rec.limitv = d.limitv;
        rec.limiti = d.limiti;
    } else {
        // Its last reading is no reading of a channel that is off (Log Data would log it).
        resetDisplay(channel);
    }
    perform([rec](Q410& m) { m.toggle(rec.device, rec.status, rec); });
}

void MainWindow::setVsense(const QString& channel)
{
    if (m_settingViews)
        return;
    const VsenseSnapshot d = main_ui->frontpanel->vsense(channel)->settings();
    const bool on = d.status;
    main_ui->liveplot->deviceOn(channel, on);

    ChannelSettings rec;
    rec.device = channel;
    rec.status = on;
    rec.osr = d.osr;
    if (!on)
        resetDisplay(channel);
    perform([rec](Q410& m) { m.toggle(rec.device, rec.status, rec); });
}

void MainWindow::runSystemToggle(std::function<void(Q410&)> op)
{
    if (m_settingViews)
        return;
    perform(std::move(op), When::AtOnceWhileIdle);
}

void MainWindow::fanClicked(bool checked)
{
    runSystemToggle([checked](Q410& m) { m.fanToggle(checked); });
}

void MainWindow::SMULightsClicked(bool checked)
{
    runSystemToggle([checked](Q410& m) { m.darkToggle(checked); });
}

void MainWindow::shutterClicked(bool checked)
{
    runSystemToggle([checked](Q410& m) { m.shutterToggle(checked); });
}

void MainWindow::settingChanged(const QString& channel, const QString& setting)
{
    // A box set by the program is no user's edit: filled from the instrument it already holds
    // what the instrument holds (or the nearest the box can show, which must not be sent), and
    // a re-scaled limit box is sent by the range change itself.
    if (m_settingViews)
        return;
    const bool on = main_ui->frontpanel->isSwitchedOn(channel);
    // A new set voltage, range or samples starts the channel's live-plot statistics again, so
    // that one run never mixes two settings; after the hand-over, which the loop runs before it
    // stamps its next pass (a pass stamped after the restart measured the new setting).
    if (setting == QLatin1String("irange")) {
        rangeChanged(channel, on);
        main_ui->liveplot->resetStats(channel);
        return;
    }
    if (!on)
        return;
    const std::optional<double> value = settingValue(channel, setting);
    if (!value)
        return;
    const SettingChange change{channel, setting, *value};
    perform([change](Q410& m) { m.changeSetting(change); });
    if (setting == QLatin1String("voltage") || setting == QLatin1String("osr"))
        main_ui->liveplot->resetStats(channel);
}

void MainWindow::rangeChanged(const QString& channel, bool on)
{
    const int range = int(main_ui->frontpanel->smu(channel)->settings().irange);
    ilimitRange(channel, range);
    if (!on)
        return;
    // The instrument resets the limit on every range change; send the box's limit after it so
    // that the box and the instrument agree.
    const SettingChange rangeChange{channel, QStringLiteral("irange"), double(range)};
    const SettingChange limit{channel, QStringLiteral("ilimit"),
                              main_ui->frontpanel->smu(channel)->settings().limiti};
    perform([rangeChange](Q410& m) { m.changeSetting(rangeChange); });
    perform([limit](Q410& m) { m.changeSetting(limit); });
}

std::optional<double> MainWindow::settingValue(const QString& channel, const QString& setting) const
{
    if (const VsenseDisplay* vd = main_ui->frontpanel->vsense(channel))
        return setting == QLatin1String("osr") ? std::optional<double>(vd->settings().osr)
                                               : std::nullopt;
    const SMUSnapshot sd = main_ui->frontpanel->smu(channel)->settings();
    if (setting == QLatin1String("voltage"))
        return sd.voltage;
    if (setting == QLatin1String("osr"))
        return sd.osr;
    if (setting == QLatin1String("vlimit"))
        return sd.limitv;
    if (setting == QLatin1String("ilimit"))
        return sd.limiti;
    return std::nullopt;
}

void MainWindow::ilimitRange(const QString& channel, int range)
{
    const QScopedValueRollback<bool> rescaling(m_settingViews, true);
    main_ui->frontpanel->smu(channel)->setLimitRange(range);
}

void MainWindow::rangeReported(const QString& channel, int range)
{
    // The fill sets the limit box's scale and value from the same reading; a report that
    // arrives after it (queued) would put the range's preset over the instrument's limit.
    const SMUDisplay* d = main_ui->frontpanel->smu(channel);
    if (d && d->currentlimitspin->currentRange() != range)
        ilimitRange(channel, range);
}

void MainWindow::complianceReached(const QString& channel)
{
    m_compliance->reached(channel);
}

bool MainWindow::inCompliance(const QString& channel) const
{
    return m_compliance->on(channel);
}

void MainWindow::clearCompliance(const QString& channel)
{
    m_compliance->clear(channel);
}

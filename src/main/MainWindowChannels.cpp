// MainWindow's channels: switching channels and system toggles, setting changes, compliance.
#include "MainWindow.h"

#include "MainWindowLog.h"

#include "Errors.h"
#include "FrontPanel.h"
#include "LivePlot.h"
#include "MainUI.h"
#include "Q410Thread.h"
#include "Q410sys.h"
#include "VelmorWidgets.h"

namespace
{

QString complianceMessage(const QString& smu)
{
    return (smu == channels::kSmu1 ? QStringLiteral("SMU 1") : QStringLiteral("SMU 2")) +
           QStringLiteral(" in compliance");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Channels and settings

double MainWindow::limitInAmperes(const QString& channel) const
{
    const SMUDisplay* d = main_ui->frontpanel->smu(channel);
    const int range = d->rangebox->currentIndex() + 1;
    return d->currentlimitspin->value() * currentLimitUnitFactor(range);
}

void MainWindow::setSMU(const QString& channel)
{
    const SMUDisplay* d = main_ui->frontpanel->smu(channel);
    const bool on = d->togglebtn->isChecked();
    main_ui->liveplot->deviceOn(channel, on);

    ChannelSettings rec;
    rec.device = channel;
    rec.status = on;
    if (on) {
        rec.voltage = d->voltspin->value();
        rec.irange = d->rangebox->currentIndex() + 1;
        rec.osr = d->osrbox->currentIndex() + 1;
        rec.limitv = d->voltlimitspin->value();
        rec.limiti = limitInAmperes(channel);
    } else {
        // Its last reading is no reading of a channel that is off (Log Data would log it).
        resetDisplay(channel);
    }
    // Started only when the loop refuses the hand-over: a run that took it switches on itself.
    if (!handOver([rec](Q410& m) { m.smuToggle(rec); }) && on)
        startLoop();
}

void MainWindow::setVsense(const QString& channel)
{
    const VsenseDisplay* d = main_ui->frontpanel->vsense(channel);
    const bool on = d->togglebtn->isChecked();
    main_ui->liveplot->deviceOn(channel, on);

    ChannelSettings rec;
    rec.device = channel;
    rec.status = on;
    rec.osr = d->osrbox->currentIndex() + 1;
    if (!on)
        resetDisplay(channel);
    // Started only when the loop refuses the hand-over: a run that took it switches on itself.
    if (!handOver([rec](Q410& m) { m.vsenseToggle(rec); }) && on)
        startLoop();
}

// A system toggle runs at once while the loop is idle; a link that fails then is a broken link
// like any other, not a crash.
void MainWindow::runSystemToggle(std::function<void(Q410&)> op)
{
    try {
        runOrHandOver(std::move(op));
    } catch (const quorvian::LinkError& e) {
        qCWarning(lcApp).noquote() << e.what();
        communicationError();
    }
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
    // A re-scaled limit box is not a user's edit; the range change sends the limit itself.
    if (m_rescaling)
        return;
    auto* fp = main_ui->frontpanel;
    const SMUDisplay* sd = fp->smu(channel);
    const VsenseDisplay* vd = fp->vsense(channel);
    const bool checked = fp->isSwitchedOn(channel);

    if (setting == QLatin1String("irange")) {
        ilimitRange(channel, sd->rangebox->currentIndex() + 1);
        if (!checked)
            return;
        // The instrument resets the limit on every range change; send the box's limit after it
        // so that the box and the instrument agree.
        const SettingChange range{channel, setting, double(sd->rangebox->currentIndex() + 1)};
        const SettingChange limit{channel, QStringLiteral("ilimit"), limitInAmperes(channel)};
        handOver([range](Q410& m) { m.changeSetting(range); });
        handOver([limit](Q410& m) { m.changeSetting(limit); });
        return;
    }
    if (!checked)
        return;
    SettingChange change{channel, setting, 0.0};
    if (setting == QLatin1String("voltage"))
        change.value = sd->voltspin->value();
    else if (setting == QLatin1String("osr"))
        change.value = (sd ? sd->osrbox->currentIndex() : vd->osrbox->currentIndex()) + 1;
    else if (setting == QLatin1String("vlimit"))
        change.value = sd->voltlimitspin->value();
    else if (setting == QLatin1String("ilimit"))
        change.value = limitInAmperes(channel);
    else
        return;
    handOver([change](Q410& m) { m.changeSetting(change); });
}

void MainWindow::ilimitRange(const QString& channel, int range)
{
    m_rescaling = true;
    main_ui->frontpanel->smu(channel)->setLimitRange(range);
    m_rescaling = false;
}

void MainWindow::complianceReached(const QString& channel)
{
    SMUDisplay* smu = main_ui->frontpanel->smu(channel);
    if (!smu)
        return;
    // Indication only: the automatic recovery (range 1 with a 105 mA limit) could harm the
    // device under test, so the instrument is left as the user set it.
    m_complianceSeen[channel] = true;
    smu->showCompliance(true);
    errorMessage(complianceMessage(channel));
}

bool MainWindow::inCompliance(const QString& channel) const
{
    const SMUDisplay* smu = main_ui->frontpanel->smu(channel);
    return smu && smu->showsCompliance();
}

void MainWindow::clearCompliance(const QString& channel)
{
    if (!inCompliance(channel))
        return;
    main_ui->frontpanel->smu(channel)->showCompliance(false);
    if (main_ui->errorlog->text() == complianceMessage(channel))
        errorMessage();
}

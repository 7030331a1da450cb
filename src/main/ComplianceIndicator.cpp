/*
 * Tracks compliance per SMU from two inputs. reached() marks the channel, lights its readout and
 * writes the message line. reading() consumes that mark, and a reading with no mark since the last
 * one clears the indication. Clearing blanks the message line only while it still shows this
 * indicator's own text, so other messages stay.
 */
#include "main/ComplianceIndicator.h"

#include "gui/FrontPanel.h"
#include "submodules/Records.h"

#include <QCoreApplication>
#include <utility>

ComplianceIndicator::ComplianceIndicator(FrontPanelUI* panel, std::function<QString()> shown,
                                         std::function<void(const QString&)> show)
    : m_panel(panel), m_shown(std::move(shown)), m_show(std::move(show))
{
}

QString ComplianceIndicator::message(const QString& channel)
{
    // Every channel other than kSmu1 is named "SMU 2".
    return (channel == channels::kSmu1 ? QStringLiteral("SMU 1") : QStringLiteral("SMU 2")) +
           QCoreApplication::translate("ComplianceIndicator", " in compliance");
}

void ComplianceIndicator::reached(const QString& channel)
{
    SMUDisplay* smu = m_panel->smu(channel);
    // A channel without an SMU display on the panel is ignored.
    if (!smu)
        return;
    m_seen[channel] = true;
    smu->showCompliance(true);
    m_show(message(channel));
}

void ComplianceIndicator::reading(const QString& channel)
{
    if (!channels::isSMU(channel))
        return;
    // Report, reading: still lit, mark reset. Next reading with no report: cleared.
    if (m_seen.value(channel))
        m_seen[channel] = false;
    else
        clear(channel);
}

bool ComplianceIndicator::on(const QString& channel) const
{
    const SMUDisplay* smu = m_panel->smu(channel);
    return smu && smu->showsCompliance();
}

void ComplianceIndicator::clear(const QString& channel)
{
    if (!on(channel))
        return;
    m_panel->smu(channel)->showCompliance(false);
    // Another message written since then is left in place.
    if (m_shown() == message(channel))
        m_show(QString());
}

void ComplianceIndicator::clearAll()
{
    for (const QString& smu : channels::kSmus)
        clear(smu);
    // The marks are forgotten only after every SMU is cleared.
    m_seen.clear();
}

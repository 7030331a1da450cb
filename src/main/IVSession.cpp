#include "main/IVSession.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

using namespace std::chrono_literals;

// Until a sweep on the link has been timed, these: what the parts took over TCP. Every command
// of the switch-on block (eight with the current limit and its read-back), of the switch-off
// block (four) and of a change of the secondary (two) waits for the link to fall silent, then
// pauses 50 ms.
constexpr std::chrono::duration<double> kGuessedSwitchOn = 800ms;
constexpr std::chrono::duration<double> kGuessedSwitchOff = 400ms;
constexpr std::chrono::duration<double> kGuessedBetweenCurves = 230ms;
// A point beyond its settle wait: "oneshot" and its reply on a link of its own; settled, a
// "set voltage" that waits for the silence as well, then "measure".
constexpr std::chrono::duration<double> kGuessedOneShotPoint = 8ms;
constexpr std::chrono::duration<double> kGuessedSettledPoint = 75ms;
// The pause after each command of a block (the engine's).
constexpr std::chrono::duration<double> kBlockPause = 50ms;
constexpr int kSwitchOffCommands = 4;
constexpr int kChangeCommands = 2;

// One form per number: a language may say one point otherwise than many.
QString pointsText(int points)
{
    return points == 1 ? QCoreApplication::translate("IVSession", "1 point")
                       : QCoreApplication::translate("IVSession", "%1 points").arg(points);
}

} // namespace

QString IVSession::durationText(double seconds)
{
    if (seconds < 9.95)
        return QStringLiteral("%1 s").arg(QString::number(std::max(seconds, 0.0), 'f', 1));
    const qint64 s = std::llround(seconds);
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return s % 60 == 0 ? QStringLiteral("%1 min").arg(s / 60)
                           : QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    const qint64 m = (s + 30) / 60;
    return m % 60 == 0 ? QStringLiteral("%1 h").arg(m / 60)
                       : QStringLiteral("%1 h %2 min").arg(m / 60).arg(m % 60);
}

IVSession::Costs IVSession::guessed()
{
    Costs c;
    c.switchOn = kGuessedSwitchOn.count();
    c.switchOff = kGuessedSwitchOff.count();
    c.betweenCurves = kGuessedBetweenCurves.count();
    c.oneShotPoint = kGuessedOneShotPoint.count();
    c.settledPoint = kGuessedSettledPoint.count();
    return c;
}

IVSession::Costs IVSession::costs(const QString& link) const
{
    return m_costs.value(link, guessed());
}

double IVSession::betweenCurves(const Costs& c)
{
    // Two commands of the kind the switch-off block sends four of.
    return c.betweenCurves.value_or(c.switchOff * kChangeCommands / kSwitchOffCommands);
}

double IVSession::pointCost(const Costs& c, double settle)
{
    // The settled mode sends one command more than the one-shot mode, "set voltage", which
    // costs what a command of the switch-off block costs without its pause.
    const double setVoltage = std::max(0.0, c.switchOff / kSwitchOffCommands - kBlockPause.count());
    if (settle > 0.0)
        return c.settledPoint   ? *c.settledPoint
               : c.oneShotPoint ? *c.oneShotPoint + setVoltage
                                : kGuessedSettledPoint.count();
    return c.oneShotPoint   ? *c.oneShotPoint
           : c.settledPoint ? std::max(0.0, *c.settledPoint - setVoltage)
                            : kGuessedOneShotPoint.count();
}

double IVSession::estimate(const IVPlan& plan, double settle, const QString& link) const
{
    const Costs c = costs(link);
    const int curves = std::max(1, int(plan.secondary.size()));
    return c.switchOn + plan.totalPoints() * (settle + pointCost(c, settle)) +
           (curves - 1) * betweenCurves(c) + c.switchOff;
}

QString IVSession::planText(const IVPlan& plan, double settle, const QString& link) const
{
    if (!plan.error.isEmpty())
        return plan.error;
    const int points = plan.totalPoints();
    QString text = pointsText(points);
    if (plan.family())
        text +=
            QCoreApplication::translate("IVSession", " in %1 curves").arg(plan.secondary.size());
    if (const QString note = shortEndNote(plan); !note.isEmpty())
        text += QStringLiteral(", ") + note;
    return text + QCoreApplication::translate("IVSession", ", about %1")
                      .arg(durationText(estimate(plan, settle, link)));
}

void IVSession::begin(const IVPlan& plan, const QString& link)
{
    m_run = Run();
    m_run.link = link;
    m_run.planned = plan.totalPoints();
    m_run.curves = std::max(1, int(plan.secondary.size()));
    m_clock.start();
}

QString IVSession::progress(const IVProgress& progress,
                            const std::function<bool(const QString&)>& fits)
{
    m_run.measured = progress.point;
    m_run.curve = progress.curve;
    const QString count = QStringLiteral("%1/%2").arg(progress.point).arg(progress.points);
    QString curve, name, left;
    if (progress.curves > 1) {
        curve = QCoreApplication::translate("IVSession", "curve %1/%2")
                    .arg(progress.curve + 1)
                    .arg(progress.curves);
        if (!progress.name.isEmpty())
            name = QStringLiteral(" (%1)").arg(progress.name);
    }
    if (progress.point > 0 && progress.point < progress.points) {
        // The points at this sweep's own pace; the changes of curve and the switch-off block
        // at the link's.
        const Costs c = costs(m_run.link);
        const double pace = progress.measuring / progress.point;
        const double seconds = (progress.points - progress.point) * pace +
                               (progress.curves - 1 - progress.curve) * betweenCurves(c) +
                               c.switchOff;
        left = QCoreApplication::translate("IVSession", "%1 left").arg(durationText(seconds));
    }
    const auto join = [](QStringList parts) {
        parts.removeAll(QString());
        return parts.join(QStringLiteral(", "));
    };
    const QString sweeping = QCoreApplication::translate("IVSession", "Sweeping ") + count;
    const QString percent =
        QStringLiteral("%1%").arg(progress.points > 0 ? 100 * progress.point / progress.points : 0);
    // Most important first; a narrow line drops the least important part first.
    const QStringList forms{
        join({sweeping, curve + name,
              left.isEmpty() ? left : QCoreApplication::translate("IVSession", "about ") + left}),
        join({sweeping, curve + name, left}),
        join({sweeping, curve, left}),
        join({sweeping, left}),
        join({count, left}),
        join({percent, left}),
    };
    return firstThatFits(forms, fits);
}

QString IVSession::firstThatFits(const QStringList& forms,
                                 const std::function<bool(const QString&)>& fits)
{
    if (!fits)
        return forms.constFirst();
    for (const QString& form : forms)
        if (fits(form))
            return form;
    return forms.constLast();
}

std::optional<QString> IVSession::end(const std::function<bool(const QString&)>& fits)
{
    const Run& run = m_run;
    if (run.timings && !run.link.isEmpty()) {
        const IVTimings& t = *run.timings;
        // The link's own figures from now on; the guesses were for another.
        Costs c = m_costs.value(run.link);
        c.switchOn = t.switchOn;
        c.switchOff = t.switchOff;
        if (t.changeCount > 0)
            c.betweenCurves = t.changes / t.changeCount;
        if (t.pointCount > 0) {
            const double point = std::max(0.0, t.points / t.pointCount - t.settle);
            (t.settle > 0.0 ? c.settledPoint : c.oneShotPoint) = point;
        }
        m_costs[run.link] = c;
    }
    if (run.failed)
        return std::nullopt;
    if (run.stopAsked && run.measured < run.planned) {
        const QString kept = QCoreApplication::translate("IVSession", "kept %1 of %2 points")
                                 .arg(run.measured)
                                 .arg(run.planned);
        const QString curves = run.curves > 1
                                   ? QCoreApplication::translate("IVSession", " (%1 of %2 curves)")
                                         .arg(run.curve + 1)
                                         .arg(run.curves)
                                   : QString();
        return firstThatFits(
            {QCoreApplication::translate("IVSession", "Sweep cancelled: ") + kept + curves,
             QCoreApplication::translate("IVSession", "Sweep cancelled: ") + kept,
             QCoreApplication::translate("IVSession", "Cancelled: ") + kept,
             QCoreApplication::translate("IVSession", "Cancelled: %1/%2")
                 .arg(run.measured)
                 .arg(run.planned),
             QCoreApplication::translate("IVSession", "Cancelled")},
            fits);
    }
    const QString points = pointsText(run.measured);
    const QString took = durationText(m_clock.elapsed() / 1000.0);
    return firstThatFits(
        {QCoreApplication::translate("IVSession", "Sweep done: %1 in %2").arg(points, took),
         QCoreApplication::translate("IVSession", "Done: %1 in %2").arg(points, took),
         QCoreApplication::translate("IVSession", "Done: %1").arg(points),
         QCoreApplication::translate("IVSession", "Done")},
        fits);
}

#include "main/IVSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

using namespace std::chrono_literals;

// Until a sweep on the link has been timed, a point is guessed at about one exchange.
constexpr std::chrono::duration<double> kGuessedPointTime = 100ms;
// The switch-on and switch-off blocks (ten commands, each about 70 ms with its pause), and the
// two commands between two curves of a family.
constexpr std::chrono::duration<double> kBlocksTime = 700ms;
constexpr std::chrono::duration<double> kBetweenCurvesTime = 140ms;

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

QString IVSession::planText(const IVPlan& plan, double settle, const QString& link) const
{
    if (!plan.error.isEmpty())
        return plan.error;
    const double pointSeconds = m_pointSeconds.value(link, kGuessedPointTime.count());
    const int points = plan.totalPoints();
    const double seconds = points * (settle + pointSeconds) + kBlocksTime.count() +
                           (plan.secondary.size() - 1) * kBetweenCurvesTime.count();
    QString text = QStringLiteral("%1 point%2").arg(points).arg(points == 1 ? "" : "s");
    if (plan.family())
        text += QStringLiteral(" in %1 curves").arg(plan.secondary.size());
    return text + QStringLiteral(", about %1").arg(durationText(seconds));
}

void IVSession::begin(const IVPlan& plan, double settle)
{
    m_run = Run();
    m_run.planned = plan.totalPoints();
    m_run.curves = std::max(1, int(plan.secondary.size()));
    m_run.settle = settle;
    m_clock.start();
}

QString IVSession::progress(const IVProgress& progress)
{
    m_run.measured = progress.point;
    m_run.curve = progress.curve;
    m_run.measuring = progress.measuring;
    QString text = QStringLiteral("Sweeping: ");
    if (progress.curves > 1)
        text += QStringLiteral("curve %1 of %2, ").arg(progress.curve + 1).arg(progress.curves);
    text += QStringLiteral("point %1 of %2").arg(progress.point).arg(progress.points);
    if (progress.point < progress.points)
        text += QStringLiteral(", about %1 left").arg(durationText(progress.remaining()));
    return text;
}

std::optional<QString> IVSession::end(const QString& link)
{
    const Run& run = m_run;
    if (run.measured > 0 && !link.isEmpty())
        m_pointSeconds[link] = std::max(0.0, run.measuring / run.measured - run.settle);
    if (run.failed)
        return std::nullopt;
    if (run.stopAsked && run.measured < run.planned) {
        QString text = QStringLiteral("Sweep cancelled: kept %1 of %2 points")
                           .arg(run.measured)
                           .arg(run.planned);
        if (run.curves > 1)
            text += QStringLiteral(" (%1 of %2 curves)").arg(run.curve + 1).arg(run.curves);
        return text;
    }
    return QStringLiteral("Sweep done: %1 point%2 in %3")
        .arg(run.measured)
        .arg(run.measured == 1 ? "" : "s")
        .arg(durationText(m_clock.elapsed() / 1000.0));
}

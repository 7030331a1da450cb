#pragma once
// The window's bookkeeping of IV sweeps: the plan line's text and estimate, the progress line,
// and the closing message of the sweep under way or last run. It learns what the parts of a
// sweep cost on each link from the engine's timings of the last sweep there. Talks to nothing;
// the window shows what it returns. Thread: GUI.
#include "submodules/IVCurveModel.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

class IVSession
{
public:
    // "201 points, about 12 s"; a family: "1005 points in 5 curves, about 1 min 10 s"; a step
    // that misses its end: "100 points, ends at 0.99 V, about 9.4 s"; or the engine's message
    // for settings it would refuse. `link`: the connected instrument's address, whose last
    // sweep gives the costs (empty or never swept: guesses).
    QString planText(const IVPlan& plan, double settle, const QString& link) const;
    // The seconds a sweep of `plan` takes on `link`, from the switch-on block to the end of the
    // switch-off block.
    double estimate(const IVPlan& plan, double settle, const QString& link) const;

    // A sweep of `plan` begins now on `link`.
    void begin(const IVPlan& plan, const QString& link);
    // The progress line, most important first: "Sweeping 5/15, curve 1/3 (V2 = 0.50 V), about
    // 12 s left". Where `fits` refuses that, the first of ever shorter forms that it takes, the
    // count and the time left kept longest: "..., 12 s left", "Sweeping 5/15, curve 1/3, 12 s
    // left", "Sweeping 5/15, 12 s left", "5/15, 12 s left", "33%, 12 s left"; the last when
    // none fits. Without `fits`, the whole line.
    QString progress(const IVProgress& progress,
                     const std::function<bool(const QString&)>& fits = {});
    // The engine's timings of the sweep under way (after its switch-off block).
    void timed(const IVTimings& timings) { m_run.timings = timings; }
    void stopAsked() { m_run.stopAsked = true; }
    void failed() { m_run.failed = true; }
    // The sweep has ended: what it cost is kept for the next plan on its link. The closing
    // message ("Sweep done: 91 points in 3.4 s", "Sweep cancelled: kept 4 of 11 points (1 of 3
    // curves)"), shortened like the progress line where `fits` refuses it; none after a failure,
    // whose own message stays on the line.
    std::optional<QString> end(const std::function<bool(const QString&)>& fits = {});

    // "0.4 s", "12 s", "3 min 20 s", "2 h 5 min".
    static QString durationText(double seconds);

private:
    // The first of `forms` that `fits` takes, the last when none does; without `fits` the first.
    static QString firstThatFits(const QStringList& forms,
                                 const std::function<bool(const QString&)>& fits);
    // What the parts of a sweep cost on one link, in seconds. A part the link's sweeps have not
    // had yet is unset and derived from the cost of a command there.
    struct Costs {
        double switchOn = 0.0;
        double switchOff = 0.0;
        std::optional<double> betweenCurves;
        // A point beyond its settle wait, in the one-shot mode and in the settled mode.
        std::optional<double> oneShotPoint;
        std::optional<double> settledPoint;
    };
    static Costs guessed();
    Costs costs(const QString& link) const;
    static double betweenCurves(const Costs& c);
    static double pointCost(const Costs& c, double settle);

    struct Run {
        QString link;
        int planned = 0;  // points of the whole sweep
        int measured = 0; // points measured so far
        int curve = 0;    // 0-based curve under way
        int curves = 1;
        bool stopAsked = false;
        bool failed = false;
        std::optional<IVTimings> timings;
    } m_run;
    QElapsedTimer m_clock;
    // By instrument address: the last measured costs (a part the last sweep did not have, such
    // as the changes between curves, keeps its earlier figure). A link not yet swept: guesses.
    QMap<QString, Costs> m_costs;
};

#pragma once
// The window's bookkeeping of IV sweeps: the plan line's text and estimate, the progress line,
// and the closing message of the sweep under way or last run. It learns the time a point takes
// on each link from the sweeps run there. Talks to nothing; the window shows what it returns.
// Thread: GUI.
#include "submodules/IVCurveModel.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <optional>

class IVSession
{
public:
    // "201 points, about 12 s"; a family: "1005 points in 5 curves, about 1 min 10 s"; or the
    // engine's message for settings it would refuse. `link`: the connected instrument's
    // address, whose last sweep gives the time per point (empty: a guess).
    QString planText(const IVPlan& plan, double settle, const QString& link) const;

    // A sweep of `plan` begins now.
    void begin(const IVPlan& plan, double settle);
    // The progress line ("Sweeping: curve 2 of 3, point 5 of 15, about 3 s left").
    QString progress(const IVProgress& progress);
    void stopAsked() { m_run.stopAsked = true; }
    void failed() { m_run.failed = true; }
    // The sweep has ended on `link`: its time per point is kept for the next plan there. The
    // closing message; none after a failure, whose own message stays on the line.
    std::optional<QString> end(const QString& link);

    // "0.4 s", "12 s", "3 min 20 s", "2 h 5 min".
    static QString durationText(double seconds);

private:
    struct Run {
        int planned = 0;  // points of the whole sweep
        int measured = 0; // points measured so far
        int curve = 0;    // 0-based curve under way
        int curves = 1;
        double settle = 0.0;
        double measuring = 0.0; // seconds spent on the points themselves
        bool stopAsked = false;
        bool failed = false;
    } m_run;
    QElapsedTimer m_clock;
    // Seconds a point took beyond its settle time, by instrument address: the last sweep's.
    QMap<QString, double> m_pointSeconds;
};

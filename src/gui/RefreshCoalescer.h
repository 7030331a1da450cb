#pragma once
// Stands between the acquisition loop and the window when passes come faster than a screen can
// show them: keeps only the newest plot buffers and the newest reading of each channel and hands
// them on at most once per interval (25 times a second). The first arrival after a quiet
// spell goes on at once; whatever arrives within the interval after it goes on at its end, so
// the window always ends up showing the newest data.
//
// Only the drawing is thinned out: the loop still emits every pass, its buffers still receive
// every reading and every live data row is still streamed (connected around this class).
//
// Threads: setPlotBuffers and setReading may be called on any thread, so the loop's signals can
// be connected directly and leave their data here without waking the GUI thread for each one
// (four readings and a plot map per pass); the GUI thread is woken once for the first arrival
// after a quiet spell and otherwise by the interval's own timer. Everything else, and the
// signals, on the GUI thread (the object's thread).
#include "submodules/Records.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <optional>

class RefreshCoalescer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{40};

    explicit RefreshCoalescer(QObject* parent = nullptr,
                              std::chrono::milliseconds interval = kInterval);

    // Slots for the loop's plotsignal and update; any thread.
    void setPlotBuffers(const PlotBuffers& buffers);
    void setReading(const QString& channel, const Reading& reading);

    // Hands on what is pending now.
    void flush();
    // Drops what is pending, e.g. before the displays are reset at a disconnection, so that a
    // late reading does not overwrite the reset.
    void clear();
    // Drops the pending reading of one channel (a channel switched off).
    void clearReading(const QString& channel);
    bool pending() const;

signals:
    void plotsReady(const PlotBuffers& buffers);
    void readingReady(const QString& channel, const Reading& reading);

private:
    void arrived();
    void begin();
    void tick();

    QTimer m_timer; // GUI thread
    mutable std::mutex m_mutex;
    // Guarded by m_mutex:
    bool m_armed = false; // a refresh is on its way to the GUI thread or the interval runs
    std::optional<PlotBuffers> m_plots;
    QMap<QString, Reading> m_readings; // newest per channel
};

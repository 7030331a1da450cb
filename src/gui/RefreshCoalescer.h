#pragma once
// Stands between the acquisition loop and the window when passes come faster than a screen can
// show them: keeps only the newest plot buffers and the newest reading of each channel and hands
// them on at most once per interval (25 times a second). The first arrival after a quiet
// spell goes on at once; whatever arrives within the interval after it goes on at its end, so
// the window always ends up showing the newest data.
//
// Only the drawing is thinned out: the loop still emits every pass, its buffers still receive
// every reading and every live data row is still streamed (connected around this class).
// GUI thread only.
#include "Records.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class RefreshCoalescer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{40};

    explicit RefreshCoalescer(QObject* parent = nullptr,
                              std::chrono::milliseconds interval = kInterval);

    // Slots for the loop's plotsignal and update.
    void setPlotBuffers(const PlotBuffers& buffers);
    void setReading(const QString& channel, const Reading& reading);

    // Hands on what is pending now.
    void flush();
    // Drops what is pending, e.g. before the displays are reset at a disconnection, so that a
    // late reading does not overwrite the reset.
    void clear();
    // Drops the pending reading of one channel (a channel switched off).
    void clearReading(const QString& channel) { m_readings.remove(channel); }
    bool pending() const { return m_plots.has_value() || !m_readings.isEmpty(); }

signals:
    void plotsReady(const PlotBuffers& buffers);
    void readingReady(const QString& channel, const Reading& reading);

private:
    void arrived();

    QTimer m_timer;
    std::optional<PlotBuffers> m_plots;
    QMap<QString, Reading> m_readings; // newest per channel
};

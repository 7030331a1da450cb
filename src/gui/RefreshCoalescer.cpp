#include "RefreshCoalescer.h"

#include <utility>

RefreshCoalescer::RefreshCoalescer(QObject* parent, std::chrono::milliseconds interval)
    : QObject(parent)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (pending())
            flush();
        else
            m_timer.stop(); // a quiet interval: the next arrival goes on at once
    });
}

void RefreshCoalescer::setPlotBuffers(const PlotBuffers& buffers)
{
    m_plots = buffers;
    arrived();
}

void RefreshCoalescer::setReading(const QString& channel, const Reading& reading)
{
    m_readings.insert(channel, reading);
    arrived();
}

void RefreshCoalescer::arrived()
{
    if (m_timer.isActive())
        return; // handed on at the end of the running interval
    flush();
    m_timer.start();
}

void RefreshCoalescer::flush()
{
    // Taken out first: a receiver may feed this object again.
    const QMap<QString, Reading> readings = std::exchange(m_readings, {});
    const std::optional<PlotBuffers> plots = std::exchange(m_plots, std::nullopt);
    for (auto it = readings.cbegin(); it != readings.cend(); ++it)
        emit readingReady(it.key(), it.value());
    if (plots)
        emit plotsReady(*plots);
}

void RefreshCoalescer::clear()
{
    m_readings.clear();
    m_plots.reset();
}

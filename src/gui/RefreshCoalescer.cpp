#include "gui/RefreshCoalescer.h"

#include <QThread>

#include <utility>

RefreshCoalescer::RefreshCoalescer(QObject* parent, std::chrono::milliseconds interval)
    : QObject(parent)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &RefreshCoalescer::tick);
}

void RefreshCoalescer::setPlotBuffers(const PlotBuffers& buffers)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_plots = buffers;
    }
    arrived();
}

void RefreshCoalescer::setReading(const QString& channel, const Reading& reading)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readings.insert(channel, reading);
    }
    arrived();
}

void RefreshCoalescer::arrived()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::exchange(m_armed, true))
            return; // handed on at the end of the running interval
    }
    if (QThread::currentThread() == thread())
        begin();
    else
        QMetaObject::invokeMethod(this, &RefreshCoalescer::begin, Qt::QueuedConnection);
}

void RefreshCoalescer::begin()
{
    flush();
    m_timer.start();
}

void RefreshCoalescer::tick()
{
    bool quiet = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A quiet interval: the next arrival goes on at once. Disarmed under the lock, so a
        // later arrival wakes this thread itself (begin() restarts the timer stopped here).
        quiet = !m_plots && m_readings.isEmpty();
        if (quiet)
            m_armed = false;
    }
    if (quiet)
        m_timer.stop();
    else
        flush();
}

void RefreshCoalescer::flush()
{
    // Taken out first: a receiver may feed this object again.
    QMap<QString, Reading> readings;
    std::optional<PlotBuffers> plots;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        readings = std::exchange(m_readings, {});
        plots = std::exchange(m_plots, std::nullopt);
    }
    for (auto it = readings.cbegin(); it != readings.cend(); ++it)
        emit readingReady(it.key(), it.value());
    if (plots)
        emit plotsReady(*plots);
}

void RefreshCoalescer::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readings.clear();
    m_plots.reset();
}

void RefreshCoalescer::clearReading(const QString& channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readings.remove(channel);
}

bool RefreshCoalescer::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plots.has_value() || !m_readings.isEmpty();
}

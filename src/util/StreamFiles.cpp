/*
 * Manages a long stream's files and free-space warnings. StreamRotation, after start, tracks the
 * current path, its start time and the bytes the stream added, and before each row decides whether
 * to move to a new timestamped file. FreeSpaceWatch feeds a StreamRate with byte counts and, at
 * most every two minutes, compares free disk space with that rate to build a warning text.
 */
#include "util/StreamFiles.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>

namespace util
{

namespace
{

// `text` inserted before the suffix of the path's file name (what follows its last dot, as
// delimiterFor reads it); at the end of a name without one (".csv" alone has none).
QString beforeSuffix(const QString& path, const QString& text)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    // The dot must follow the name's first character: "/d/data.csv" gives "/d/data-X.csv", while
    // "/d/.csv" and "/d.x/file" get the text at the end.
    return dot > slash + 1 ? path.left(dot) + text + path.mid(dot) : path + text;
}

} // namespace

QString rotatedFileName(const QString& basePath, const QDateTime& start)
{
    return beforeSuffix(basePath, start.toString(QStringLiteral("-yyyyMMdd-HHmmss")));
}

void StreamRotation::start(const QString& basePath, const RotationBounds& bounds,
                           const QDateTime& now)
{
    m_base = basePath;
    m_path = basePath;
    m_bounds = bounds;
    m_fileStarted = now;
    m_rowsInFile = 0;
    m_files = 1;
    m_sizeAtStart = QFileInfo(basePath).size(); // 0 for a file that does not exist
    m_leftBytes = 0;
}

qint64 StreamRotation::bytesWritten() const
{
    // Bytes banked from files already left, plus the growth of the current one; max keeps a file
    // shrunk by someone else from subtracting.
    return m_leftBytes + std::max<qint64>(0, QFileInfo(m_path).size() - m_sizeAtStart);
}

bool StreamRotation::beginsNewFile(const QDateTime& now)
{
    // A file with no row of this stream is never left, so a continued file already over the size
    // bound still takes one row before rotating.
    if (!m_bounds.enabled() || m_rowsInFile == 0)
        return false;
    const bool old =
        m_bounds.age.count() > 0 &&
        m_fileStarted.msecsTo(now) >=
            std::chrono::duration_cast<std::chrono::milliseconds>(m_bounds.age).count();
    const bool full = m_bounds.bytes > 0 && QFileInfo(m_path).size() >= m_bounds.bytes;
    if (!old && !full)
        return false;
    // Two files begun within one second (a small size bound) must not meet in one name.
    const QString named = rotatedFileName(m_base, now);
    QString next = named;
    // If "data-T.csv" is taken, it tries "data-T-2.csv", then "-3", each built from the
    // timestamped name, so the suffixes do not pile up.
    for (int n = 2; QFileInfo::exists(next) || next == m_path; ++n)
        next = beforeSuffix(named, QStringLiteral("-%1").arg(n));
    // The growth of the file being left is banked, and the new file counts from size zero.
    m_leftBytes += std::max<qint64>(0, QFileInfo(m_path).size() - m_sizeAtStart);
    m_sizeAtStart = 0;
    m_path = next;
    m_fileStarted = now;
    m_rowsInFile = 0;
    ++m_files;
    return true;
}

std::optional<double> streamSecondsLeft(qint64 freeBytes, double bytesPerSecond)
{
    if (freeBytes < 0 || !std::isfinite(bytesPerSecond) || bytesPerSecond <= 0.0)
        return std::nullopt;
    return double(freeBytes) / bytesPerSecond;
}

namespace
{

QString bytesText(double bytes)
{
    static const char* const kUnits[] = {"bytes", "kB", "MB", "GB", "TB"};
    int unit = 0;
    // Divides by 1000 up to TB: 12345678 bytes gives "12.3 MB", while 999 stays "999 bytes".
    while (bytes >= 1000.0 && unit < 4) {
        bytes /= 1000.0;
        ++unit;
    }
    return unit == 0
               ? QStringLiteral("%1 bytes").arg(qint64(bytes))
               : QStringLiteral("%1 %2").arg(bytes, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

} // namespace

QString freeSpaceWarning(qint64 freeBytes, double bytesPerSecond)
{
    const std::optional<double> left = streamSecondsLeft(freeBytes, bytesPerSecond);
    if (!left || *left >= std::chrono::seconds(kFreeSpaceMargin).count())
        return QString();
    // Whole minutes rounded down: 1530 seconds gives "about 25 minutes", and 59 gives "less than a
    // minute".
    const qint64 minutes = qint64(*left / 60.0);
    const QString time =
        minutes >= 1 ? QStringLiteral("about %1 minute%2").arg(minutes).arg(minutes == 1 ? "" : "s")
                     : QStringLiteral("less than a minute");
    return QStringLiteral("Less than an hour of disk space left for the stream: %1 free, %2 at "
                          "%3/s")
        .arg(bytesText(double(freeBytes)), time, bytesText(bytesPerSecond));
}

qint64 freeBytesFor(const QString& path)
{
    const QFileInfo info(path);
    QString where = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    // A folder that does not exist yet: the nearest one that does holds it.
    while (!QFileInfo::exists(where)) {
        const QString up = QFileInfo(where).absolutePath();
        if (up == where)
            return -1;
        where = up;
    }
    const QStorageInfo storage(where);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

double StreamRate::bytesPerSecond(std::chrono::steady_clock::time_point now) const
{
    // A few seconds' bytes say little (the header, a burst of queued rows).
    const auto ran = now - m_start;
    // Before started, within the first ten seconds, or with nothing counted, the estimate is used;
    // otherwise 1600000 bytes over 20 s gives 80000 bytes/s.
    if (m_start == std::chrono::steady_clock::time_point{} || ran < kRateMeasuredAfter ||
        m_bytes == 0)
        return m_estimate;
    return double(m_bytes) / std::chrono::duration<double>(ran).count();
}

QString FreeSpaceWatch::start(const QString& path, std::chrono::steady_clock::time_point now)
{
    m_rate.started(now);
    m_counted = 0;
    m_lastLook = now;
    // At start the rate is the estimate, by default 160 × 500 = 80000 bytes/s.
    return freeSpaceWarning(freeBytesFor(path), m_rate.bytesPerSecond(now));
}

QString FreeSpaceWatch::rowWritten(const QString& path, qint64 bytesWritten,
                                   std::chrono::steady_clock::time_point now)
{
    // Looks at most every two minutes; the rows in between are counted at the next look, since
    // bytesWritten is cumulative over all files and only the difference is added.
    if (now - m_lastLook < kFreeSpaceCheckEvery)
        return QString();
    m_lastLook = now;
    m_rate.wrote(bytesWritten - m_counted);
    m_counted = bytesWritten;
    return freeSpaceWarning(freeBytesFor(path), m_rate.bytesPerSecond(now));
}

} // namespace util

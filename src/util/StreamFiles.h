#pragma once
// A long stream's files: rotation to a new file when the current one has run for so many hours
// or holds so many bytes, and the free-space check that warns before the disk fills. Shared by
// the window's live stream and velmor-cli's log. Thread: the one writing the stream; no GUI.
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace util
{

// Either bound may be off (0); both off: one file, as without rotation.
struct RotationBounds {
    std::chrono::seconds age{0}; // a file begun this long ago takes no further row
    qint64 bytes = 0;            // a file that holds this many bytes takes no further row
    bool enabled() const { return age.count() > 0 || bytes > 0; }
};

// "data.csv" begun at 2026-12-16 18:40:02 -> "data-20261216-184002.csv" (the same folder; a
// name without a suffix gets the time at its end). The first file of a stream keeps the name
// the user gave; the files after it are named so.
QString rotatedFileName(const QString& basePath, const QDateTime& start);

class StreamRotation
{
public:
    // Off until start().
    StreamRotation() = default;

    // The stream begins on `basePath` (a file that may exist and is continued) at `now`.
    void start(const QString& basePath, const RotationBounds& bounds, const QDateTime& now);

    // Before each row: true when the row goes to a new file, which is then path() (a name no
    // file has yet, so it starts with its header). The current file's size is read from the
    // file itself, so a header, a file continued from before, and every writer count alike. A
    // file that has not taken a row of this stream yet is never left for a new one.
    bool beginsNewFile(const QDateTime& now);
    // After a row was written to path().
    void rowWritten() { m_rowsInFile += 1; }

    const QString& path() const { return m_path; }
    const QString& basePath() const { return m_base; }
    // When the current file was begun (the stream's start for the first one).
    const QDateTime& fileStarted() const { return m_fileStarted; }
    // Files of this stream so far (1 after start()).
    int files() const { return m_files; }
    // Bytes this stream has added to its files since start() (what a file held before not
    // counted), read from the files.
    qint64 bytesWritten() const;

private:
    QString m_base, m_path;
    RotationBounds m_bounds;
    QDateTime m_fileStarted;
    qint64 m_rowsInFile = 0;
    int m_files = 0;
    qint64 m_sizeAtStart = 0; // of the current file, when this stream began writing to it
    qint64 m_leftBytes = 0;   // added to the files already left behind
};

// Below this much time left, the stream warns.
constexpr std::chrono::hours kFreeSpaceMargin{1};
// How often a running stream looks again.
constexpr std::chrono::minutes kFreeSpaceCheckEvery{2};
// Before a stream's first row its rate is estimated: a row of seven numbers in their longest
// text is about this long, and the loop measures at most about this many passes a second.
constexpr qint64 kEstimatedRowBytes = 160;
constexpr double kEstimatedPassesPerSecond = 500.0;

// The seconds of stream the free space holds at `bytesPerSecond`; nothing when either is
// unknown (negative free space, a rate of 0 or below or not finite).
std::optional<double> streamSecondsLeft(qint64 freeBytes, double bytesPerSecond);
// The warning when less than kFreeSpaceMargin is left, else an empty text:
// "Less than an hour of disk space left for the stream: 12.3 MB free, about 25 minutes at
// 8.2 kB/s".
QString freeSpaceWarning(qint64 freeBytes, double bytesPerSecond);
// The free bytes of the file system that holds `path` (its folder when it does not exist yet);
// -1 when unknown.
qint64 freeBytesFor(const QString& path);

// A stream's rate: bytes written over the time it has run, once it has run long enough to say
// (kRateMeasuredAfter); until then the estimate it was made with.
constexpr std::chrono::seconds kRateMeasuredAfter{10};
class StreamRate
{
public:
    explicit StreamRate(double estimatedBytesPerSecond = 0.0) : m_estimate(estimatedBytesPerSecond)
    {
    }
    void started(std::chrono::steady_clock::time_point at) { m_start = at, m_bytes = 0; }
    void wrote(qint64 bytes) { m_bytes += bytes; }
    double bytesPerSecond(std::chrono::steady_clock::time_point now) const;

private:
    double m_estimate;
    std::chrono::steady_clock::time_point m_start{};
    qint64 m_bytes = 0;
};

// The free-space check of one stream: at its start with the estimated rate, then whenever
// kFreeSpaceCheckEvery has passed since the last look (the writer asks after each row; a row
// costs no look at the disk in between).
class FreeSpaceWatch
{
public:
    explicit FreeSpaceWatch(double estimatedBytesPerSecond = double(kEstimatedRowBytes) *
                                                             kEstimatedPassesPerSecond)
        : m_rate(estimatedBytesPerSecond)
    {
    }
    // The stream begins writing to `path` (its first file): the warning, or an empty text.
    QString start(const QString& path, std::chrono::steady_clock::time_point now);
    // After a row: `bytesWritten` so far in all of the stream's files, `path` the current one.
    // The warning when it is time to look and little is left, else an empty text.
    QString rowWritten(const QString& path, qint64 bytesWritten,
                       std::chrono::steady_clock::time_point now);

private:
    StreamRate m_rate;
    qint64 m_counted = 0;
    std::chrono::steady_clock::time_point m_lastLook{};
};

} // namespace util

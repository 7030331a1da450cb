#pragma once
// LiveStream: the live data file that the loop's rows are appended to. MainWindow owns it and
// uses it on the GUI thread only (rows arrive by queued signal); the controller decides what the
// user is shown.
#include "submodules/LiveRowCells.h"
#include "submodules/Records.h"
#include "util/SaveLoadData.h"
#include "util/StreamFiles.h"

#include <QString>

#include <optional>
#include <utility>

class LiveStream
{
public:
    // The user turned the stream on: rows are written again, counted from 0, with their time as
    // `time` says (read once, so one stream keeps one form), moving on to a new file at
    // `rotation`'s bounds (none: one file).
    void start(const TimeColumn& time = {}, const util::RotationBounds& rotation = {})
    {
        m_stopped = false;
        m_rows = 0;
        m_time = time;
        m_bounds = rotation;
        m_began = false;
    }
    // The free-space warning for a stream about to start on `path`, or an empty text: its rate
    // estimated from the longest row at `passesPerSecond` until it has run a while.
    QString checkSpace(const QString& path,
                       double passesPerSecond = util::kEstimatedPassesPerSecond);
    // The user turned the stream off: a row still on its way from the loop is dropped.
    void stop() { m_stopped = true; }
    bool stopped() const { return m_stopped; }
    // The time form of the last start.
    const TimeColumn& time() const { return m_time; }
    // Rows written since the last start (headers not counted).
    int rows() const { return m_rows; }
    // The data rows the file held before the last start's first row (header not counted): where
    // that start's rows begin. Known once its first row is written.
    int firstRow() const { return m_firstRow; }
    // The file the last row went to: the path given, or a file the stream rotated to.
    const QString& path() const { return m_rotation.path(); }
    // The last row began a file of its own (a rotation): it has the header, and its metadata
    // file is due.
    bool beganFile() const { return m_began; }
    // Files this start has written to.
    int files() const { return m_rows == 0 ? 0 : m_rotation.files(); }
    // A warning the last row's look at the free space found (every few minutes), taken once.
    QString takeSpaceWarning() { return std::exchange(m_spaceWarning, QString()); }

    // Appends `row` to the file at `path` (or the file the stream has rotated to); a file that is
    // missing, or empty because an earlier first write failed, starts with the header (header and
    // row in one write). A failed write stops the stream and is returned; nothing is returned for a
    // written row, nor for a row that arrives after the stream stopped (a pass that was already
    // under way): it is dropped.
    std::optional<util::SaveResult> append(const QString& path, const LiveRow& row);

private:
    bool m_stopped = false;
    int m_rows = 0;
    int m_firstRow = 0;
    TimeColumn m_time;
    util::RotationBounds m_bounds;
    util::StreamRotation m_rotation;
    bool m_began = false;
    util::FreeSpaceWatch m_space;
    QString m_spaceWarning;
};

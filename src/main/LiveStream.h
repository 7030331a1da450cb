#pragma once
// LiveStream: the live data file that the loop's rows are appended to. MainWindow owns it and
// uses it on the GUI thread only (rows arrive by queued signal); the controller decides what the
// user is shown.
#include "submodules/LiveRowCells.h"
#include "submodules/Records.h"
#include "util/SaveLoadData.h"

#include <QString>

#include <optional>

class LiveStream
{
public:
    // The user turned the stream on: rows are written again, counted from 0, with their time as
    // `time` says (read once, so one stream keeps one form).
    void start(const TimeColumn& time = {})
    {
        m_stopped = false;
        m_rows = 0;
        m_time = time;
    }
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

    // Appends `row` to the file at `path`; a file that is missing, or empty because an earlier
    // first write failed, starts with the header (header and row in one write). A failed write
    // stops the stream and is returned; nothing is returned for a written row, nor for a row
    // that arrives after the stream stopped (a pass that was already under way): it is dropped.
    std::optional<util::SaveResult> append(const QString& path, const LiveRow& row);

private:
    bool m_stopped = false;
    int m_rows = 0;
    int m_firstRow = 0;
    TimeColumn m_time;
};

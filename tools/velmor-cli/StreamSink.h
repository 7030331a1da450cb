#pragma once
// The file of "log" as a long stream: the rows of --out in the format asked for, moved on to a
// new file named with its start (util::rotatedFileName) when --rotate-hours or --rotate-mb is
// reached, each file with its header and, through `began`, its metadata file; and the bytes
// written so far, for the free-space check. Main thread only, like every sink.
#include "CliSupport.h"
#include "util/StreamFiles.h"

#include <QDateTime>
#include <functional>
#include <memory>

namespace cli
{

class StreamSink : public RowSink
{
public:
    // `began`: after a rotated file got its header (not for the first file, which the caller
    // opens itself), with its path.
    StreamSink(const QString& outPath, const QString& formatName,
               const util::RotationBounds& bounds, std::function<void(const QString&)> began);

    void probe() override { m_file->probe(); }
    // Replaces the first file with the header and begins counting.
    void writeHeader(const util::Row& header) override;
    void writeRow(const util::Row& row) override;
    void writeTable(const util::Table& table) override { m_file->writeTable(table); }

    // The file rows go to now, and how many files the run has written.
    QString currentPath() const { return m_rotation.path(); }
    int files() const { return m_rotation.files(); }
    // Bytes the run has added to its files (headers included).
    qint64 bytesWritten() const;

private:
    const QString m_format;
    const util::RotationBounds m_bounds;
    const std::function<void(const QString&)> m_began;
    std::unique_ptr<RowSink> m_file;
    util::StreamRotation m_rotation;
    util::Row m_header;
    bool m_started = false;
};

} // namespace cli

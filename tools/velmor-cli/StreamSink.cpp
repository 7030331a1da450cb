#include "StreamSink.h"

#include "RowWriter.h"

namespace cli
{

StreamSink::StreamSink(const QString& outPath, const QString& formatName,
                       const util::RotationBounds& bounds,
                       std::function<void(const QString&)> began)
    : m_format(formatName), m_bounds(bounds), m_began(std::move(began)),
      m_file(makeRowWriter(outPath, formatName))
{
    m_rotation.start(outPath, {}, QDateTime::currentDateTime());
}

void StreamSink::writeHeader(const util::Row& header)
{
    m_header = header;
    m_file->writeHeader(header); // the first file is replaced, as without rotation
    m_rotation.start(m_rotation.basePath(), m_bounds, QDateTime::currentDateTime());
    m_started = true;
}

void StreamSink::writeRow(const util::Row& row)
{
    if (m_started && m_rotation.beginsNewFile(QDateTime::currentDateTime())) {
        // The row that would pass the bound is the new file's first: none is lost between them,
        // none written twice.
        m_file = makeRowWriter(m_rotation.path(), m_format);
        m_file->writeHeader(m_header);
        if (m_began)
            m_began(m_rotation.path());
    }
    m_file->writeRow(row);
    m_rotation.rowWritten();
}

qint64 StreamSink::bytesWritten() const
{
    // Before the header the file is still the one from before, which the first row replaces.
    return m_started ? m_rotation.bytesWritten() : 0;
}

} // namespace cli

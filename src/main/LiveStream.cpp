#include "main/LiveStream.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace
{

// The data rows of a stream file: its lines after the header (a last line without its line end
// counts too).
int dataRowsIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int lines = 0;
    bool open = false;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 16);
        lines += int(chunk.count('\n'));
        open = !chunk.isEmpty() && !chunk.endsWith('\n');
    }
    return std::max(0, lines + (open ? 1 : 0) - 1);
}

} // namespace

QString LiveStream::checkSpace(const QString& path, double passesPerSecond)
{
    m_space = util::FreeSpaceWatch(double(util::kEstimatedRowBytes) * passesPerSecond);
    return m_space.start(path, std::chrono::steady_clock::now());
}

std::optional<util::SaveResult> LiveStream::append(const QString& path, const LiveRow& row)
{
    if (m_stopped)
        return std::nullopt;
    const QDateTime now = row.stamp ? row.stamp->clock : QDateTime::currentDateTime();
    if (m_rows == 0)
        m_rotation.start(path, m_bounds, now);
    // The row that passes a bound is the new file's first: none lost, none in both files.
    m_began = m_rotation.beginsNewFile(now);
    const QString& file = m_rotation.path();
    util::Table rows;
    const QFileInfo info(file);
    const bool fresh = !info.exists() || info.size() == 0;
    if (fresh)
        rows.append(textRow(liveRowTitles()));
    if (m_rows == 0 || m_began)
        m_firstRow = fresh ? 0 : dataRowsIn(file);
    rows.append(liveRowCells(row, m_time));
    util::SaveResult result = util::appendToFile(rows, file);
    if (result.ok) {
        ++m_rows;
        m_rotation.rowWritten();
        m_spaceWarning =
            m_space.rowWritten(file, m_rotation.bytesWritten(), std::chrono::steady_clock::now());
        return std::nullopt;
    }
    m_stopped = true;
    return result;
}

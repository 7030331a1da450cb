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

std::optional<util::SaveResult> LiveStream::append(const QString& path, const LiveRow& row)
{
    if (m_stopped)
        return std::nullopt;
    util::Table rows;
    const QFileInfo file(path);
    const bool fresh = !file.exists() || file.size() == 0;
    if (fresh)
        rows.append(textRow(liveRowTitles()));
    if (m_rows == 0)
        m_firstRow = fresh ? 0 : dataRowsIn(path);
    rows.append(liveRowCells(row, m_time));
    util::SaveResult result = util::appendToFile(rows, path);
    if (result.ok) {
        ++m_rows;
        return std::nullopt;
    }
    m_stopped = true;
    return result;
}

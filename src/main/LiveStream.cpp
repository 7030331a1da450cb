#include "LiveStream.h"

#include <QFileInfo>

std::optional<util::SaveResult> LiveStream::append(const QString& path, const LiveRow& row)
{
    if (m_stopped)
        return std::nullopt;
    util::Table rows;
    const QFileInfo file(path);
    if (!file.exists() || file.size() == 0)
        rows.append(textRow(liveRowTitles()));
    rows.append(liveRowCells(row, m_time));
    util::SaveResult result = util::appendToFile(rows, path);
    if (result.ok) {
        ++m_rows;
        return std::nullopt;
    }
    m_stopped = true;
    return result;
}

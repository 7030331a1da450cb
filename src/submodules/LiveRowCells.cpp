#include "LiveRowCells.h"

QStringList liveRowTitles()
{
    return {QStringLiteral("Time"),          QStringLiteral("SMU 1 V (V)"),
            QStringLiteral("SMU 1 I (A)"),   QStringLiteral("SMU 2 V (V)"),
            QStringLiteral("SMU 2 I (A)"),   QStringLiteral("Vsense 1 V (V)"),
            QStringLiteral("Vsense 2 V (V)")};
}

util::Row liveRowCells(const LiveRow& row)
{
    util::Row cells;
    cells.reserve(row.size());
    for (const QVariant& v : row) {
        switch (v.userType()) {
        case QMetaType::Double:
        case QMetaType::Float:
            cells.append(util::Cell(v.toDouble()));
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            cells.append(util::Cell(qint64(v.toLongLong())));
            break;
        default:
            cells.append(util::Cell(v.toString()));
        }
    }
    return cells;
}

util::Row textRow(const QStringList& texts)
{
    util::Row row;
    row.reserve(texts.size());
    for (const QString& t : texts)
        row.append(util::Cell(t));
    return row;
}

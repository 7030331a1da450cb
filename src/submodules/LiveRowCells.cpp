/*
 * Turns a live data row into typed cells for file writers. The first column becomes a time text
 * chosen by a TimeColumn; the other columns keep their number or text kind. liveRowFields builds
 * on liveRowCells: it replaces the cells of channels that were off with Absent and adds one
 * compliance flag per SMU. Its titles extend liveRowTitles with the same two names, so both title
 * lists must follow the order of the row's columns.
 */
#include "submodules/LiveRowCells.h"

#include <cstdlib>
#include <utility>

QStringList liveRowTitles()
{
    return {QStringLiteral("Time"),          QStringLiteral("SMU 1 V (V)"),
            QStringLiteral("SMU 1 I (A)"),   QStringLiteral("SMU 2 V (V)"),
            QStringLiteral("SMU 2 I (A)"),   QStringLiteral("Vsense 1 V (V)"),
            QStringLiteral("Vsense 2 V (V)")};
}

TimeColumn TimeColumn::from(util::TimeStamps option)
{
    // Elapsed is never chosen here, and the origin stays 0.
    return TimeColumn{option == util::TimeStamps::Iso8601 ? Iso8601 : Clock, 0.0};
}

QString isoTimeStamp(const QDateTime& time)
{
    // Qt writes no zone at all for local time, and "Z" for an offset of zero.
    const int offset = time.offsetFromUtc();
    // The sign is written once and the hours and minutes come from the absolute offset: an offset
    // of -5400 s gives 90 minutes, written "-01:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace
{

util::Cell timeCell(const LiveRow& row, const TimeColumn& time)
{
    // A row without a stamp falls through to its own first value whatever kind was asked for, and
    // so does Clock.
    if (row.stamp && time.kind == TimeColumn::Iso8601)
        return isoTimeStamp(row.stamp->clock);
    if (row.stamp && time.kind == TimeColumn::Elapsed)
        return QString::number(row.stamp->monotonic - time.origin, 'f', 3);
    // An empty row gives an empty text cell.
    return row.isEmpty() ? QString() : row.first().toString();
}

util::Cell valueCell(const QVariant& v)
{
    // Float is turned into a double cell too, so the double test in liveRowFields counts it as a
    // reading; every integer type becomes qint64, and anything else becomes text.
    switch (v.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return qint64(v.toLongLong());
    default:
        return v.toString();
    }
}

} // namespace

util::Row liveRowCells(const LiveRow& row, const TimeColumn& time)
{
    util::Row cells;
    cells.reserve(row.size());
    for (int k = 0; k < row.size(); ++k)
        cells.append(k == 0 ? timeCell(row, time) : valueCell(row.at(k)));
    return cells;
}

QStringList liveRowFieldTitles()
{
    return liveRowTitles() << QStringLiteral("SMU 1 compliance")
                           << QStringLiteral("SMU 2 compliance");
}

util::Row liveRowFields(const LiveRow& row, const QStringList& compliance, const TimeColumn& time)
{
    const util::Row cells = liveRowCells(row, time);
    // The loop writes the whole number 0 for a channel that is off and a double for a reading,
    // so the cell's kind tells them apart even where a reading is 0.0.
    const auto measured = [&](int column) {
        // A column past the end of a short row counts as not measured, so it never reads out of
        // range.
        return column < cells.size() && std::holds_alternative<double>(cells.at(column));
    };
    util::Row fields;
    fields.reserve(cells.size() + 2);
    for (int k = 0; k < cells.size(); ++k)
        fields.append(k == 0 || measured(k) ? cells.at(k) : util::Cell(util::Absent{}));
    // An SMU's voltage is column 1 (smu1) or 3 (smu2).
    for (const auto& [smu, column] : {std::pair(channels::kSmu1, 1), std::pair(channels::kSmu2, 3)})
        fields.append(measured(column) ? util::Cell(compliance.contains(smu))
                                       : util::Cell(util::Absent{}));
    return fields;
}

util::Row textRow(const QStringList& texts)
{
    util::Row row;
    row.reserve(texts.size());
    for (const QString& t : texts)
        row.append(util::Cell(t));
    return row;
}

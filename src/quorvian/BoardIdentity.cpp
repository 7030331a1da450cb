/*
 * Converts between the 48-bit board identity word and its five fields. parseBoardIdentity reads a
 * hex reply into a word and boardIdentityFromWord cuts it apart, while packBoardIdentity builds a
 * word from the given fields, filling absent ones with zero or with today's week and year. Both
 * directions use the same bit layout, so a packed word read back as hex gives the same fields
 * whenever each value fits its width.
 */
#include "quorvian/BoardIdentity.h"

#include "quorvian/Errors.h"

#include <QDate>

namespace quorvian
{

BoardIdentity boardIdentityFromWord(quint64 word)
{
    BoardIdentity id;
    // Example: word 0x8046030007 gives board 7, week 3, year 24, model 1, product 2.
    id.board_number = qint64(word & 0xFFFFu);
    id.week = qint64((word & 0x3F0000u) >> 16);
    id.year = qint64((word & 0x3FC00000u) >> 22);
    id.model = qint64((word & 0x3FC0000000ull) >> 30);
    id.product = qint64((word & 0xFFC000000000ull) >> 38);
    return id;
}

BoardIdentity parseBoardIdentity(const QString& reply)
{
    // Only trailing white space is dropped; an empty or all-blank reply throws, and a leading
    // space fails the digit check below.
    int end = reply.size();
    while (end > 0 && reply.at(end - 1).isSpace())
        --end;
    if (end == 0)
        throw ValueError(
            QStringLiteral("board identity '%1' is not hexadecimal").arg(reply).toStdString());
    quint64 word = 0; // only the low 48 bits matter, so overflow of longer words is harmless
    for (int i = 0; i < end; ++i) {
        // A non-hex character gives digit 0 here, but it throws before the digit is used.
        const int digit = QString(reply.at(i)).toInt(nullptr, 16);
        const QChar c = reply.at(i);
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            throw ValueError(
                QStringLiteral("board identity '%1' is not hexadecimal").arg(reply).toStdString());
        word = (word << 4) | quint64(digit);
    }
    return boardIdentityFromWord(word);
}

namespace
{
// Week of the year with Monday as its first day; days before the first Monday are week 0.
qint64 mondayWeek(const QDate& d)
{
    const int yday = d.dayOfYear() - 1; // 0-based
    const int wday = d.dayOfWeek() % 7; // Sunday 0 .. Saturday 6
    // Example: a Monday 1 January gives (0+7-0)/7 = 1; if 1 January is a Tuesday, wday 2 gives
    // (0+7-1)/7 = 0, so days before the first Monday stay week 0.
    return (yday + 7 - (wday + 6) % 7) / 7;
}
} // namespace

quint64 packBoardIdentity(const BoardIdentityInput& in)
{
    const QDate today = QDate::currentDate();
    // Each value is masked to its field's width, so an out-of-range one wraps (week 70 becomes 6)
    // instead of spilling into the next field.
    const quint64 board = quint64(in.board_number.value_or(0)) & 0xFFFFu;
    const quint64 week = quint64(in.week.value_or(mondayWeek(today))) & 0x3Fu;
    const quint64 year = quint64(in.year.value_or(today.year() - 2000)) & 0xFFu;
    const quint64 model = quint64(in.model.value_or(0)) & 0xFFu;
    const quint64 product = quint64(in.product.value_or(0)) & 0x3FFu;
    return board | (week << 16) | (year << 22) | (model << 30) | (product << 38);
}

} // namespace quorvian

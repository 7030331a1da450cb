#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

namespace quorvian
{

// Cut from the 48-bit serial-number word.
struct BoardIdentity {
    qint64 board_number = 0; // bits 0-15
    qint64 week = 0;         // bits 16-21
    qint64 year = 0;         // bits 22-29; board type: 65 full, 66 half, 67 other kind
    qint64 model = 0;        // bits 30-37
    qint64 product = 0;      // bits 38-47
    QString label() const { return QStringLiteral("Q") + QString::number(board_number); }
};

// Fields to write; absent ones take the defaults (week: current Monday-based week, year: now-2000).
struct BoardIdentityInput {
    std::optional<qint64> board_number, week, year, model, product;
};

// Hex digits without prefix, trailing white space allowed. Throws ValueError otherwise.
BoardIdentity parseBoardIdentity(const QString& reply);
BoardIdentity boardIdentityFromWord(quint64 word);
quint64 packBoardIdentity(const BoardIdentityInput& in);

} // namespace quorvian

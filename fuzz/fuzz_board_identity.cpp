// The board identity word from the "serial" reply. It may refuse only with ValueError; what it
// accepts gives fields within their bit widths, the same as cutting the word directly.
#include "FuzzSupport.h"
#include "quorvian/BoardIdentity.h"
#include "quorvian/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    quorvian::BoardIdentity id;
    try {
        id = quorvian::parseBoardIdentity(text);
    } catch (const quorvian::ValueError&) {
        return 0;
    }
    FUZZ_CHECK(id.board_number >= 0 && id.board_number <= 0xFFFF);
    FUZZ_CHECK(id.week >= 0 && id.week <= 0x3F);
    FUZZ_CHECK(id.year >= 0 && id.year <= 0xFF);
    FUZZ_CHECK(id.model >= 0 && id.model <= 0xFF);
    FUZZ_CHECK(id.product >= 0 && id.product <= 0x3FF);
    FUZZ_CHECK(id.label() == QStringLiteral("Q") + QString::number(id.board_number));

    // Packing the fields again gives a word that reads back to the same record.
    quorvian::BoardIdentityInput in;
    in.board_number = id.board_number;
    in.week = id.week;
    in.year = id.year;
    in.model = id.model;
    in.product = id.product;
    const quint64 word = quorvian::packBoardIdentity(in);
    const quorvian::BoardIdentity again =
        quorvian::parseBoardIdentity(QString::number(word, 16) + QLatin1Char('\n'));
    FUZZ_CHECK(again.board_number == id.board_number && again.week == id.week &&
               again.year == id.year && again.model == id.model && again.product == id.product);
    return 0;
}

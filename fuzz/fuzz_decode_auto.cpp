// The "auto" decoder classifies every reply the instrument sends. Beyond not crashing: it may
// refuse only with ValueError, and what it classifies as a matrix or array must have the shape
// the engines index without further checks.
#include "FuzzSupport.h"
#include "quorvian/Errors.h"
#include "quorvian/Reply.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    quorvian::Reply reply;
    try {
        reply = quorvian::decodeAuto(text);
    } catch (const quorvian::ValueError&) {
        return 0; // "1e-5.5": admitted by the pattern, refused by the conversion
    }
    FUZZ_CHECK(!quorvian::isNothing(reply)); // nothing is only for a handle without transport
    if (const auto* m = std::get_if<quorvian::Matrix>(&reply)) {
        FUZZ_CHECK(!m->isEmpty());
        // At least the pair the loop and the sweep take from row 0. Groups written without ";"
        // between them run together into one longer row ("[1,23,4]" is one row of three).
        for (const quorvian::Array& row : *m)
            FUZZ_CHECK(row.size() >= 2);
        FUZZ_CHECK(text.startsWith(QLatin1Char('[')));
    } else if (const auto* a = std::get_if<quorvian::Array>(&reply)) {
        FUZZ_CHECK(!a->isEmpty());
        FUZZ_CHECK(text.startsWith(QLatin1Char('[')));
    } else if (const auto* d = std::get_if<double>(&reply)) {
        FUZZ_CHECK(!std::isnan(*d)); // the pattern admits no "nan"
    } else if (const auto* l = std::get_if<QStringList>(&reply)) {
        FUZZ_CHECK(l->size() > 1); // a single piece is returned as text
    }
    // The accessors the engines use refuse the wrong kind with ValueError only.
    try {
        quorvian::toMatrix(reply);
    } catch (const quorvian::ValueError&) {
    }
    try {
        quorvian::toText(reply);
    } catch (const quorvian::ValueError&) {
    }
    quorvian::toTruth(reply);
    return 0;
}

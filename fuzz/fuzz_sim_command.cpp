// The simulated instrument's command interpreter. The input is a series of commands separated
// by newlines, run on one state so that settings made by one reach the next. Every reply it
// gives must be readable by the client's "auto" decoder (the simulator stands in for the
// instrument in every test, so a reply the client cannot read would hide faults).
#include "CommandParser.h"
#include "FuzzSupport.h"
#include "quorvian/Errors.h"
#include "quorvian/Reply.h"

#include <QList>
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);

    // The number text the simulator answers with reads back to the same value.
    if (size >= sizeof(double)) {
        double value = 0.0;
        std::memcpy(&value, data, sizeof value);
        if (std::isfinite(value)) {
            const QByteArray number = velmorsim::numberText(value);
            const quorvian::Reply r = quorvian::decodeAuto(QString::fromLatin1(number));
            FUZZ_CHECK(std::holds_alternative<double>(r));
            FUZZ_CHECK(std::get<double>(r) == value);
        }
    }

    velmorsim::Options options;
    options.noise = 0.0;
    velmorsim::State state(options);
    const QList<QByteArray> commands = input.split('\n');
    for (int k = 0; k < commands.size() && k < 64; ++k) {
        const velmorsim::Response r = velmorsim::respondFull(state, commands.at(k));
        FUZZ_CHECK(r.busySeconds >= 0.0 && std::isfinite(r.busySeconds));
        if (!r.answered)
            continue;
        FUZZ_CHECK(r.known);
        try {
            quorvian::decodeAuto(QString::fromUtf8(r.bytes));
        } catch (const quorvian::ValueError&) {
            FUZZ_CHECK(!"a reply the client cannot decode");
        }
    }
    return 0;
}

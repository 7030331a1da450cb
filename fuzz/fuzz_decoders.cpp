// The named decoders ("strip", "array", "matrix", "number", "none", "auto" and an unknown name).
// The first byte chooses the decoder, the rest is the reply text. They may refuse only with
// ValueError.
#include "FuzzSupport.h"
#include "quorvian/Errors.h"
#include "quorvian/Reply.h"

#include <QLoggingCategory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // "Formatter not found" on every unknown name would drown the fuzzer's own output.
    QLoggingCategory::setFilterRules(QStringLiteral("Quorvian.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const names[] = {"strip", "array", "matrix", "number",
                                        "none",  "auto",  "unknown"};
    if (size == 0)
        return 0;
    const QString name = QString::fromLatin1(names[data[0] % 7]);
    const QString text = fuzz::text(data + 1, size - 1);
    try {
        const quorvian::Reply reply = quorvian::decode(name, text);
        if (name == QLatin1String("none") || name == QLatin1String("unknown"))
            FUZZ_CHECK(std::get<QString>(reply) == text);
        if (name == QLatin1String("strip")) {
            const QString s = std::get<QString>(reply);
            FUZZ_CHECK(text.contains(s));
            FUZZ_CHECK(s.size() <= text.size());
        }
        if (const auto* m = std::get_if<quorvian::Matrix>(&reply))
            FUZZ_CHECK(!m->isEmpty());
    } catch (const quorvian::ValueError&) {
    }
    return 0;
}

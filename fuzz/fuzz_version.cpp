// Firmware versions: parsing and comparison. The input holds up to three version texts
// separated by newlines. What parses must compare as an order: reflexive, antisymmetric,
// transitive; and the text overload refuses with ValueError only.
#include "FuzzSupport.h"
#include "quorvian/Errors.h"
#include "submodules/Q410sys.h"

#include <QStringList>

namespace
{
int sign(int x)
{
    return (x > 0) - (x < 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList texts = fuzz::text(data, size).split(QLatin1Char('\n'));
    QVector<Version> versions;
    for (int k = 0; k < texts.size() && k < 3; ++k) {
        if (const auto v = parseVersion(texts.at(k))) {
            FUZZ_CHECK(!v->numbers.isEmpty());
            FUZZ_CHECK(compareVersions(*v, *v) == 0);
            // Trailing zero releases change nothing: "2.4" equals "2.4.0".
            FUZZ_CHECK(compareVersions(*v, *parseVersion(v->text.trimmed() + ".0")) == 0);
            versions << *v;
        }
    }
    for (const Version& a : versions)
        for (const Version& b : versions)
            FUZZ_CHECK(sign(compareVersions(a, b)) == -sign(compareVersions(b, a)));
    if (versions.size() == 3) {
        const int ab = compareVersions(versions[0], versions[1]);
        const int bc = compareVersions(versions[1], versions[2]);
        if (ab <= 0 && bc <= 0)
            FUZZ_CHECK(compareVersions(versions[0], versions[2]) <= 0);
    }
    if (texts.size() >= 2) {
        try {
            compareVersions(texts.at(0), texts.at(1));
        } catch (const quorvian::ValueError&) {
        }
    }
    return 0;
}

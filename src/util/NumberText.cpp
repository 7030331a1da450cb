/*
 * Formats a double by the shared number-text rule: special values are answered first, then
 * std::to_chars's shortest scientific text is split into a sign, a digit string and a decimal
 * exponent. These are laid out positionally for exponents -4..15, otherwise as a mantissa with an
 * exponent of at least two digits.
 */
#include "util/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace util
{

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0.0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Scientific form without a precision is the shortest text that reads back exactly:
    // "d[.ddd]e[+-]XX"; it is then laid out again by the exponent.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);

    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out += '-';
        pos = 1;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    // The digits without the point: "1.5e-07" gives "15".
    for (std::size_t i = pos; i < e; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    const int exponent = std::atoi(sci.c_str() + e + 1);

    if (exponent >= -4 && exponent <= 15) {
        if (exponent >= 0) {
            const std::size_t intDigits = std::size_t(exponent) + 1;
            if (digits.size() <= intDigits) {
                // 2.0 is "2e+00", so digits "2" with one integer digit give "2.0", and 1e+03 pads
                // to "1000.0".
                out += digits + std::string(intDigits - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, intDigits) + '.' + digits.substr(intDigits);
            }
        } else {
            // 0.00015 is "1.5e-04": three zeros after "0." and then "15" give "0.00015".
            out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits[0];
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        const int a = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        // 1e-05 gets "e-05", while 1e+100 keeps all three digits as "e+100".
        if (a < 10)
            out += '0';
        out += std::to_string(a);
    }
    return QString::fromLatin1(out.data(), int(out.size()));
}

} // namespace util

#include "quorvian/Reply.h"

#include "quorvian/Errors.h"
#include "quorvian/Log.h"

#include <QRegularExpression>

#include <charconv>
#include <limits>

namespace quorvian
{

namespace
{

// The number pattern of automatic decoding. Deliberately narrow: no upper-case "E", no "+"
// in the exponent, no leading ".", no "inf"; but it admits an exponent with a fraction,
// which then fails to convert.
#define QV_N R"((\-|\+)?[0-9]+(\.[0-9]+)?(e-?[0-9]+(\.[0-9]+)?)?)"

const QRegularExpression& matrixPattern()
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\[()" QV_N "," QV_N R"(;?)+\]\n?)")));
    return re;
}
const QRegularExpression& arrayPattern()
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\[()" QV_N R"(;?)+\]\n?)")));
    return re;
}
const QRegularExpression& numberPattern()
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral(QV_N R"(\n?)")));
    return re;
}
#undef QV_N

// One number of the pattern N read left to right, as far as it goes; false when none starts at
// `at`.
bool scanNumber(const QString& text, int& at)
{
    const auto digits = [&](int& i) {
        const int from = i;
        while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
            ++i;
        return i > from;
    };
    const auto fraction = [&](int& i) {
        int j = i;
        if (j < text.size() && text.at(j) == QLatin1Char('.') && digits(++j))
            i = j;
    };
    int i = at;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    if (!digits(i))
        return false;
    fraction(i);
    int j = i;
    if (j < text.size() && text.at(j) == QLatin1Char('e')) {
        ++j;
        if (j < text.size() && text.at(j) == QLatin1Char('-'))
            ++j;
        if (digits(j)) {
            fraction(j);
            i = j;
        }
    }
    at = i;
    return true;
}

// The end of the reply after `at`: nothing, or one newline.
bool endsAt(const QString& text, int at)
{
    return at == text.size() || (at + 1 == text.size() && text.at(at) == QLatin1Char('\n'));
}

enum class QuickForm { Matrix, Array, Number, Unknown };

// Matrix when the reply reads as "[" (N "," N ";"?)+ "]", array when it has no "," (so no
// matrix) and reads as "[" (N ";"?)+ "]", number when it is one N; each with an optional
// newline. Unknown otherwise, which decides nothing.
QuickForm quickForm(const QString& text)
{
    if (text.startsWith(QLatin1Char('['))) {
        const bool pairs = text.contains(QLatin1Char(','));
        int at = 1;
        do {
            if (!scanNumber(text, at))
                return QuickForm::Unknown;
            if (pairs) {
                if (at >= text.size() || text.at(at) != QLatin1Char(',') || !scanNumber(text, ++at))
                    return QuickForm::Unknown;
            }
            if (at < text.size() && text.at(at) == QLatin1Char(';'))
                ++at;
        } while (at < text.size() && text.at(at) != QLatin1Char(']'));
        if (at >= text.size() || !endsAt(text, at + 1))
            return QuickForm::Unknown;
        return pairs ? QuickForm::Matrix : QuickForm::Array;
    }
    int at = 0;
    return scanNumber(text, at) && endsAt(text, at) ? QuickForm::Number : QuickForm::Unknown;
}

bool isStripChar(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('[') || c == QLatin1Char(']') ||
           c == QLatin1Char(';');
}

QString stripped(const QString& text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && isStripChar(text.at(begin)))
        ++begin;
    while (end > begin && isStripChar(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// from_chars refuses a value beyond the range of a double instead of rounding it. It is
// rounded as any other reading would be: to infinity when too large, to zero when too small,
// sign kept. The two are told apart by the decimal exponent of the leading significant digit:
// past the range it is far above zero, below it far under.
double beyondRange(const char* first, const char* last)
{
    const bool negative = *first == '-';
    if (*first == '-' || *first == '+')
        ++first;
    long long leading = 0; // decimal exponent of the first non-zero digit, before "e"
    bool seenDigit = false, afterPoint = false;
    for (; first != last && *first != 'e' && *first != 'E'; ++first) {
        if (*first == '.') {
            afterPoint = true;
        } else if (!seenDigit && *first == '0') {
            if (afterPoint)
                --leading;
        } else if (!seenDigit) {
            seenDigit = true;
            leading += afterPoint ? -1 : 0;
        } else if (!afterPoint) {
            ++leading;
        }
    }
    long long exponent = 0;
    if (first != last) {
        ++first; // the "e"
        const bool negativeExponent = *first == '-';
        if (*first == '-' || *first == '+')
            ++first;
        // Saturates: only the sign of the sum matters, and the digits may be many.
        for (; first != last && exponent < 1000000000LL; ++first)
            exponent = exponent * 10 + (*first - '0');
        if (negativeExponent)
            exponent = -exponent;
    }
    const double magnitude =
        leading + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// A decimal number, surrounding white space allowed; independent of the locale.
double readNumber(const QString& text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
        ++first;
    double value = 0.0;
    const auto res = std::from_chars(first, last, value, std::chars_format::general);
    if (first != last && res.ec == std::errc::result_out_of_range && res.ptr == last)
        return beyondRange(first, last);
    if (first == last || res.ec != std::errc() || res.ptr != last)
        throw ValueError(
            QStringLiteral("could not convert '%1' to a number").arg(text).toStdString());
    return value;
}

} // namespace

Reply decodeStrip(const QString& text)
{
    return stripped(text);
}

Reply decodeArray(const QString& text)
{
    Array out;
    for (const QString& piece : stripped(text).split(QLatin1Char(';')))
        out << readNumber(piece);
    return out;
}

Reply decodeMatrix(const QString& text)
{
    Matrix out;
    for (const QString& row : stripped(text).split(QLatin1Char(';'))) {
        Array values;
        for (const QString& piece : row.split(QLatin1Char(',')))
            values << readNumber(piece);
        out << values;
    }
    return out;
}

Reply decodeNumber(const QString& text)
{
    return readNumber(text);
}

Reply decodeAuto(const QString& text)
{
    // The replies of every polling pass, read without the regular expressions (a match costs
    // more than the rest of the decoding). Each shortcut only accepts: what it refuses goes
    // through the patterns, whose optional separators can split a run of digits in ways a
    // single left-to-right reading does not try.
    switch (quickForm(text)) {
    case QuickForm::Matrix:
        return decodeMatrix(text);
    case QuickForm::Array:
        return decodeArray(text);
    case QuickForm::Number:
        return readNumber(text);
    case QuickForm::Unknown:
        break;
    }
    // The patterns are anchored: a bracketed one needs the "[" first, a number a sign or digit.
    const QChar first = text.isEmpty() ? QChar() : text.at(0);
    if (first == QLatin1Char('[')) {
        if (matrixPattern().match(text).hasMatch())
            return decodeMatrix(text);
        if (arrayPattern().match(text).hasMatch())
            return decodeArray(text);
    } else if (first.isDigit() || first == QLatin1Char('-') || first == QLatin1Char('+')) {
        if (numberPattern().match(text).hasMatch())
            return readNumber(text);
    }
    if (text.contains(QLatin1Char('\n'))) {
        const QStringList pieces = stripped(text).split(QLatin1Char('\n'));
        if (pieces.size() == 1)
            return pieces.first();
        return pieces;
    }
    return text;
}

bool hasFormatter(const QString& name)
{
    static const QStringList names{QStringLiteral("strip"),  QStringLiteral("array"),
                                   QStringLiteral("matrix"), QStringLiteral("number"),
                                   QStringLiteral("none"),   QStringLiteral("auto")};
    return names.contains(name);
}

Reply decode(const QString& formatter, const QString& text)
{
    if (formatter == QLatin1String("auto"))
        return decodeAuto(text);
    if (formatter == QLatin1String("strip"))
        return decodeStrip(text);
    if (formatter == QLatin1String("array"))
        return decodeArray(text);
    if (formatter == QLatin1String("matrix"))
        return decodeMatrix(text);
    if (formatter == QLatin1String("number"))
        return decodeNumber(text);
    if (formatter != QLatin1String("none"))
        qCWarning(log) << "Formatter not found";
    return text;
}

namespace
{
[[noreturn]] void wrongKind(const char* wanted, const Reply& r)
{
    static const char* const kinds[] = {"nothing", "text",  "list of texts",
                                        "number",  "array", "matrix"};
    throw ValueError(std::string("expected ") + wanted + ", got " + kinds[r.index()]);
}
} // namespace

double toNumber(const Reply& r)
{
    if (const double* d = std::get_if<double>(&r))
        return *d;
    wrongKind("a number", r);
}

Array toArray(const Reply& r)
{
    if (const Array* a = std::get_if<Array>(&r))
        return *a;
    wrongKind("an array", r);
}

Matrix toMatrix(const Reply& r)
{
    if (const Matrix* m = std::get_if<Matrix>(&r))
        return *m;
    wrongKind("a matrix", r);
}

QString toText(const Reply& r)
{
    if (const QString* s = std::get_if<QString>(&r))
        return *s;
    if (const QStringList* l = std::get_if<QStringList>(&r))
        return l->join(QLatin1Char('\n'));
    wrongKind("a text", r);
}

bool toTruth(const Reply& r)
{
    struct {
        bool operator()(std::monostate) const { return false; }
        bool operator()(const QString& s) const { return !s.isEmpty(); }
        bool operator()(const QStringList& l) const { return !l.isEmpty(); }
        bool operator()(double d) const { return d != 0.0; }
        bool operator()(const Array& a) const { return !a.isEmpty(); }
        bool operator()(const Matrix& m) const { return !m.isEmpty(); }
    } visitor;
    return std::visit(visitor, r);
}

bool isComplianceReply(const Reply& r)
{
    const auto* text = std::get_if<QString>(&r);
    if (!text)
        return false;
    // The text before the first NUL is "true" exactly when that NUL is the fifth character.
    return text->indexOf(QChar(0)) == 4 && text->startsWith(QLatin1String("true"));
}

} // namespace quorvian

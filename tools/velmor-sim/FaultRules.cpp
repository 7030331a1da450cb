/*
 * Parses, prints and applies the simulator's fault rules. A rule reads PREFIX=[COUNT*]KIND[:ARGS].
 * parseFaultRule turns it into a prefix and a Fault, faultRuleText writes it back in the same
 * form, and decodeEscapes and encodeEscapes carry the raw bytes of a "reply" rule through that
 * text. FaultRules keeps one Fault per prefix; take picks the longest prefix a command starts with
 * and uses up one of its counted repeats.
 */
#include "FaultRules.h"

#include <QStringList>
#include <algorithm>
#include <iterator>

namespace velmorsim
{

namespace
{

// The escapes with a letter; \xHH covers every other byte.
struct NamedEscape {
    char letter;
    char byte;
};
// Shared by both directions, so decoding and encoding agree: backslash-n in text is byte 10, and
// byte 10 prints back as backslash-n.
constexpr NamedEscape kNamedEscapes[] = {
    {'0', '\0'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'\\', '\\'}};

// The inverse of the kind words parseFaultRule accepts; None has no word and gives an empty
// string.
QString kindName(Fault::Kind kind)
{
    switch (kind) {
    case Fault::Kind::NoAnswer:
        return QStringLiteral("noanswer");
    case Fault::Kind::CloseWithoutAnswer:
        return QStringLiteral("close");
    case Fault::Kind::Slow:
        return QStringLiteral("slow");
    case Fault::Kind::Reply:
        return QStringLiteral("reply");
    case Fault::Kind::Split:
        return QStringLiteral("split");
    case Fault::Kind::Silent:
        return QStringLiteral("silent");
    case Fault::Kind::Away:
        return QStringLiteral("away");
    case Fault::Kind::PowerCycle:
        return QStringLiteral("powercycle");
    case Fault::Kind::None:
        break;
    }
    return QString();
}

} // namespace

// The count is compared too, so the same fault with a different number of repeats is not equal.
bool operator==(const Fault& a, const Fault& b)
{
    return a.kind == b.kind && a.bytes == b.bytes && a.delayMs == b.delayMs && a.chunk == b.chunk &&
           a.count == b.count;
}

QByteArray decodeEscapes(const QString& text)
{
    // A backslash as the last byte is kept as it is, and an unknown letter yields the letter
    // itself, so "\q" becomes "q".
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (int k = 0; k < in.size(); ++k) {
        const char c = in[k];
        if (c != '\\' || k + 1 >= in.size()) {
            out += c;
            continue;
        }
        const char e = in[++k];
        // \x needs two following characters that parse as hex: "\x7f" gives byte 127. A "\x" with
        // fewer than two characters left, or with non-hex ones, is written as "\x" and the
        // characters after it are copied as ordinary text.
        if (e == 'x') {
            bool ok = false;
            const int v = in.mid(k + 1, 2).toInt(&ok, 16);
            if (ok && k + 2 < in.size()) {
                out += char(v);
                k += 2;
            } else {
                out += "\\x";
            }
            continue;
        }
        const auto named = std::find_if(std::begin(kNamedEscapes), std::end(kNamedEscapes),
                                        [e](const NamedEscape& n) { return n.letter == e; });
        out += named != std::end(kNamedEscapes) ? named->byte : e;
    }
    return out;
}

QString encodeEscapes(const QByteArray& bytes)
{
    QString out;
    // Named escapes come first, then printable ASCII as it is, and every other byte as two
    // lower-case hex digits, so decodeEscapes of the result gives the original bytes back. A byte
    // above 127 is negative as a char and so falls to the hex branch.
    for (const char c : bytes) {
        const auto named = std::find_if(std::begin(kNamedEscapes), std::end(kNamedEscapes),
                                        [c](const NamedEscape& n) { return n.byte == c; });
        if (named != std::end(kNamedEscapes))
            out += QStringLiteral("\\%1").arg(QLatin1Char(named->letter));
        else if (c >= 0x20 && c < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(uint(quint8(c)), 2, 16, QLatin1Char('0'));
    }
    return out;
}

bool parseFaultRule(const QString& rule, QString* prefix, Fault* fault, QString* error)
{
    // error is optional; prefix and fault are written only when the whole rule parses.
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("bad fault '%1': %2").arg(rule, why);
        return false;
    };
    const int eq = rule.indexOf(QLatin1Char('='));
    if (eq < 0)
        return fail(QStringLiteral("expected PREFIX=KIND"));
    Fault f;
    QString rest = rule.mid(eq + 1);
    const int star = rest.indexOf(QLatin1Char('*'));
    const int colon = rest.indexOf(QLatin1Char(':'));
    // A count is read only when "*" follows at least one character and comes before the first
    // colon, so "reply:a*b" keeps its star in the reply bytes, while "3*slow:50" repeats three
    // times.
    if (star > 0 && (colon < 0 || star < colon)) {
        bool ok = false;
        f.count = rest.left(star).toInt(&ok);
        if (!ok || f.count <= 0)
            return fail(QStringLiteral("the count must be a positive number"));
        rest = rest.mid(star + 1);
    }
    // The kind is lower-cased, so "SLOW:50" is accepted; the arguments are the colon-separated
    // words after it.
    const QString kind = rest.section(QLatin1Char(':'), 0, 0).toLower();
    const QStringList args = rest.section(QLatin1Char(':'), 1).split(QLatin1Char(':'));
    auto intArg = [&](int i, int* v) {
        bool ok = false;
        *v = i < args.size() ? args[i].toInt(&ok) : 0;
        return ok && *v >= 0;
    };
    if (kind == QLatin1String("noanswer")) {
        f.kind = Fault::Kind::NoAnswer;
    } else if (kind == QLatin1String("silent")) {
        f.kind = Fault::Kind::Silent;
    } else if (kind == QLatin1String("close")) {
        f.kind = Fault::Kind::CloseWithoutAnswer;
    } else if (kind == QLatin1String("slow")) {
        f.kind = Fault::Kind::Slow;
        if (!intArg(0, &f.delayMs))
            return fail(QStringLiteral("slow:MILLISECONDS"));
    } else if (kind == QLatin1String("away") || kind == QLatin1String("powercycle")) {
        f.kind = kind == QLatin1String("away") ? Fault::Kind::Away : Fault::Kind::PowerCycle;
        if (!intArg(0, &f.delayMs))
            return fail(QStringLiteral("%1:MILLISECONDS").arg(kind));
    } else if (kind == QLatin1String("reply")) {
        f.kind = Fault::Kind::Reply;
        // The reply takes everything after the first colon, colons included, so reply bytes may
        // contain ":".
        f.bytes = decodeEscapes(rest.section(QLatin1Char(':'), 1));
    } else if (kind == QLatin1String("split")) {
        f.kind = Fault::Kind::Split;
        if (!intArg(0, &f.chunk) || f.chunk < 1 || !intArg(1, &f.delayMs))
            return fail(QStringLiteral("split:CHUNK:MILLISECONDS"));
    } else {
        return fail(QStringLiteral("unknown kind '%1'").arg(kind));
    }
    *prefix = rule.left(eq);
    *fault = f;
    return true;
}

QString faultRuleText(const QString& prefix, const Fault& fault)
{
    if (fault.kind == Fault::Kind::None)
        return QString();
    QString text = prefix + QLatin1Char('=');
    // A count of zero or less is written as no count at all.
    if (fault.count > 0)
        text += QStringLiteral("%1*").arg(fault.count);
    text += kindName(fault.kind);
    switch (fault.kind) {
    case Fault::Kind::Slow:
    case Fault::Kind::Away:
    case Fault::Kind::PowerCycle:
        text += QStringLiteral(":%1").arg(fault.delayMs);
        break;
    case Fault::Kind::Reply:
        text += QLatin1Char(':') + encodeEscapes(fault.bytes);
        break;
    case Fault::Kind::Split:
        text += QStringLiteral(":%1:%2").arg(fault.chunk).arg(fault.delayMs);
        break;
    default:
        break;
    }
    return text;
}

// A None kind or a zero count removes the prefix; otherwise the rule replaces any earlier one with
// the same prefix.
void FaultRules::set(const QString& prefix, const Fault& fault)
{
    if (fault.kind == Fault::Kind::None || fault.count == 0)
        m_faults.remove(prefix);
    else
        m_faults.insert(prefix, fault);
}

void FaultRules::clear()
{
    m_faults.clear();
}

Fault FaultRules::take(const QString& command)
{
    auto chosen = m_faults.end();
    // The longest matching prefix wins: with rules for "smu" and "smu1 measure", the command "smu1
    // measure" takes the second. An empty prefix matches every command.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (command.startsWith(it.key()) &&
            (chosen == m_faults.end() || it.key().size() > chosen.key().size()))
            chosen = it;
    }
    if (chosen == m_faults.end())
        return Fault();
    const Fault f = chosen.value();
    // The returned copy carries the count from before the decrement. A rule with count 2 fires
    // twice and is erased on the second take; a rule whose count is not positive is never used up.
    if (f.count > 0 && --chosen.value().count == 0)
        m_faults.erase(chosen);
    return f;
}

} // namespace velmorsim

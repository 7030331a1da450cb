#include "quorvian/Connection.h"

#include "quorvian/Errors.h"

#include "quorvian/Log.h"

#include <QStringList>
#include <QTextCodec>
#include <QTextDecoder>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace quorvian
{

namespace
{
std::atomic<bool>& formCompletionFlag()
{
    static std::atomic<bool> flag{qEnvironmentVariable("VELMOR_FORM_COMPLETION").trimmed() !=
                                  QLatin1String("0")};
    return flag;
}
std::atomic<bool> g_resetAfterReply{true};
std::atomic<long long> g_firstByteTimeoutMs{kFirstByteTimeout.count()};
thread_local long long t_firstByteTimeoutMs = -1; // a scoped bound of this thread; -1: none
std::atomic<long long> g_serialCommandGapMs{kSerialCommandGap.count()};

// Looked up once: a lookup by name takes a global lock and walks the codec aliases, on every
// read of every exchange otherwise. Codecs live as long as the process.
QTextCodec* utf8Codec()
{
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    return codec;
}

QString seconds(std::chrono::milliseconds span)
{
    const auto ms = span.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0);
}

// A "[...]" reply is complete at its "]"; line-end characters after it do not matter.
bool bracketComplete(const QString& text)
{
    int end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char('\n') || text[end - 1] == QLatin1Char('\r')))
        --end;
    return text.startsWith(QLatin1Char('[')) && end > 0 && text[end - 1] == QLatin1Char(']');
}

// True when `command` is `words` or ends with a space and `words`.
bool endsWithWords(const QString& command, QLatin1String words)
{
    return command.endsWith(words) &&
           (command.size() == words.size() ||
            command.at(command.size() - words.size() - 1) == QLatin1Char(' '));
}

// A reply that has begun its "[...]" form and has no "]" yet.
bool bracketOpen(const QString& text)
{
    return text.startsWith(QLatin1Char('[')) && !text.contains(QLatin1Char(']'));
}
} // namespace

void setFormCompletion(bool on)
{
    formCompletionFlag() = on;
}
bool formCompletion()
{
    return formCompletionFlag();
}

ReplyForm replyFormFor(const QString& command)
{
    if (!formCompletion())
        return ReplyForm::Open;
    // Whole words, found without splitting: the loop asks this for every command it sends.
    if (endsWithWords(command, QLatin1String("measure")))
        return ReplyForm::Bracketed;
    for (int at = command.indexOf(QLatin1String("oneshot")); at >= 0;
         at = command.indexOf(QLatin1String("oneshot"), at + 1)) {
        const int end = at + 7;
        if ((at == 0 || command.at(at - 1) == QLatin1Char(' ')) &&
            (end == command.size() || command.at(end) == QLatin1Char(' ')))
            return ReplyForm::Bracketed;
    }
    if (endsWithWords(command, QLatin1String("get error")))
        return ReplyForm::NulEnded;
    return ReplyForm::Open;
}

void setResetAfterReply(bool on)
{
    g_resetAfterReply = on;
}
bool resetAfterReply()
{
    return g_resetAfterReply;
}

void setSerialCommandGap(std::chrono::milliseconds gap)
{
    g_serialCommandGapMs = std::max<long long>(0, gap.count());
}
std::chrono::milliseconds serialCommandGap()
{
    return std::chrono::milliseconds(g_serialCommandGapMs.load());
}

void setFirstByteTimeout(std::chrono::milliseconds timeout)
{
    g_firstByteTimeoutMs = timeout.count();
}
std::chrono::milliseconds firstByteTimeout()
{
    if (t_firstByteTimeoutMs >= 0)
        return std::chrono::milliseconds(t_firstByteTimeoutMs);
    return std::chrono::milliseconds(g_firstByteTimeoutMs.load());
}

std::chrono::milliseconds connectTimeout()
{
    if (t_firstByteTimeoutMs >= 0)
        return std::min(kConnectTimeout, std::chrono::milliseconds(t_firstByteTimeoutMs));
    return kConnectTimeout;
}

ScopedFirstByteTimeout::ScopedFirstByteTimeout(std::chrono::milliseconds timeout)
    : m_previousMs(t_firstByteTimeoutMs)
{
    t_firstByteTimeoutMs = std::max<long long>(0, timeout.count());
}

ScopedFirstByteTimeout::~ScopedFirstByteTimeout()
{
    t_firstByteTimeoutMs = m_previousMs;
}

QString readReply(ReplySource& source, const ReadRules& rules, QByteArray& held,
                  const QString& command, bool wait, ReplyForm form)
{
    using Clock = ReplySource::Clock;
    const auto bound = firstByteTimeout();
    const auto start = Clock::now();
    // Decoded as one stream, so a character split between two pieces is not an error.
    std::unique_ptr<QTextDecoder> decoder(utf8Codec()->makeDecoder());
    QString text;
    qint64 size = 0;
    bool gotAny = false;
    bool ended = false;
    Clock::time_point lastByte = start;
    Clock::time_point mustEndBy = start;

    const bool endsAtNul = form == ReplyForm::NulEnded && rules.nulEnds;
    bool complete = false; // the reply's own end (its NUL) has come

    // Takes one piece into the reply; false when an undecodable piece ends the read.
    auto absorb = [&](QByteArray piece) {
        if (piece.isEmpty())
            return true;
        if (endsAtNul) {
            // The reply ends with its first NUL; what came after it belongs to a later read on
            // this link. A NUL byte is never part of a longer UTF-8 sequence, so the cut is safe.
            const int nul = piece.indexOf('\0');
            if (nul >= 0) {
                held = piece.mid(nul + 1);
                piece.truncate(nul + 1);
                complete = true;
            }
        }
        lastByte = Clock::now();
        if (!gotAny) {
            gotAny = true;
            mustEndBy = lastByte + bound;
        }
        size += piece.size();
        if (size > kMaxReplyBytes)
            source.fail(QStringLiteral("the reply to '%1' from %2 is longer than 1 MiB")
                            .arg(command, rules.peer));
        const QString decoded = decoder->toUnicode(piece);
        if (decoder->hasFailure()) {
            if (rules.undecodableIsLinkError)
                source.fail(QStringLiteral("the reply to '%1' from %2 is not valid UTF-8")
                                .arg(command, rules.peer));
            return false; // the read ends with what came before; this piece is lost
        }
        text += decoded;
        return true;
    };

    if (!absorb(std::exchange(held, QByteArray())))
        return text;
    for (;;) {
        if (complete)
            break;
        if (form == ReplyForm::Bracketed && bracketComplete(text)) {
            // A line end that is already there belongs to the reply; anything else is kept
            // for a later read on this link.
            if (!ended && source.waitReadable(Clock::now())) {
                held = source.readWaiting(ended);
                if (held.startsWith('\n') && !text.endsWith(QLatin1Char('\n'))) {
                    text += QLatin1Char('\n');
                    held.remove(0, 1);
                }
            }
            break;
        }
        if (ended)
            break;
        const bool firstByte = wait && !gotAny;
        const auto quiet =
            form == ReplyForm::Bracketed && bracketOpen(text) ? kBracketGrace : rules.silence;
        const auto deadline = firstByte ? start + bound
                              : gotAny  ? lastByte + quiet
                                        : start + rules.unwaited;
        if (!source.waitReadable(deadline)) {
            if (firstByte)
                source.fail(
                    QStringLiteral("no reply to '%1' within %2 s").arg(command, seconds(bound)));
            break; // the silence that ends every reply
        }
        if (!absorb(source.readWaiting(ended)))
            break;
        if (ended && wait && !gotAny)
            source.fail(QStringLiteral("%1 closed the connection without replying to '%2'")
                            .arg(rules.peer, command));
        if (gotAny && !ended && Clock::now() > mustEndBy)
            source.fail(QStringLiteral("the reply to '%1' from %2 did not end within %3 s")
                            .arg(command, rules.peer, seconds(bound)));
    }
    qCDebug(log) << "received" << text << "from" << rules.peer;
    return text;
}

QString Connection::read(bool, ReplyForm)
{
    qCritical("Method not implemented (read a reply from the link)");
    return QString();
}

void Connection::write(const QByteArray&)
{
    qCritical("Method not implemented (write a command to the link)");
}

void Connection::close()
{
    qCritical("Method not implemented (close the link)");
}

} // namespace quorvian

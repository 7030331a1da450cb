#include "Connection.h"

#include "Errors.h"

#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <atomic>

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
std::atomic<long long> g_firstByteTimeoutMs{kFirstByteTimeout.count()};
thread_local long long t_firstByteTimeoutMs = -1; // a scoped bound of this thread; -1: none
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
    const QStringList words = command.split(QLatin1Char(' '));
    if (words.last() == QLatin1String("measure") || words.contains(QStringLiteral("oneshot")))
        return ReplyForm::Bracketed;
    return ReplyForm::Open;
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

ScopedFirstByteTimeout::ScopedFirstByteTimeout(std::chrono::milliseconds timeout)
    : m_previousMs(t_firstByteTimeoutMs)
{
    t_firstByteTimeoutMs = std::max<long long>(0, timeout.count());
}

ScopedFirstByteTimeout::~ScopedFirstByteTimeout()
{
    t_firstByteTimeoutMs = m_previousMs;
}

QString Connection::noReplyMessage() const
{
    const auto ms = firstByteTimeout().count();
    const QString span =
        ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0);
    return QStringLiteral("no reply to '%1' within %2 s").arg(m_lastCommand, span);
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

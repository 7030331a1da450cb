#include "Session.h"

#include <algorithm>
#include <utility>

namespace velmorsim
{

Session::Session(Instrument* instrument, QObject* parent)
    : QObject(parent), m_instrument(instrument)
{
    m_quiet.setSingleShot(true);
    m_quiet.setTimerType(Qt::PreciseTimer);
    m_quiet.setInterval(std::max(0, instrument->options.quietGapMs));
    QObject::connect(&m_quiet, &QTimer::timeout, this, [this] { endOfCommand(); });
}

void Session::feed(const QByteArray& bytes)
{
    // Framing is by silence only, as on a real line: bytes that follow a quiet gap start a new
    // command even when the timer that marks the gap has not run yet (this thread may be late to
    // look), and text that arrives run together stays one command.
    if (!m_buffer.isEmpty() && m_lastBytes.isValid() && m_lastBytes.elapsed() >= m_quiet.interval())
        endOfCommand();
    m_lastBytes.start();
    m_buffer += bytes;
    // A newline ends a command at once, for people typing into nc.
    int nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        enqueue(line);
    }
    // A buffer that is exactly one command without an argument cannot grow any more: it is
    // answered without waiting for the gap. Taken out of the buffer first: answering may close
    // the link, which frames what is left in the buffer once more.
    if (isCompleteWithoutArgument(m_buffer))
        enqueue(std::exchange(m_buffer, QByteArray()));
    if (m_buffer.isEmpty())
        m_quiet.stop();
    else
        m_quiet.start();
}

void Session::endOfCommand()
{
    m_quiet.stop();
    QByteArray command = std::exchange(m_buffer, QByteArray());
    if (command.endsWith('\r'))
        command.chop(1);
    enqueue(command);
}

void Session::enqueue(const QByteArray& command)
{
    if (command.isEmpty())
        return;
    m_pending.enqueue(m_instrument->receive(command));
    processNext();
}

void Session::processNext()
{
    while (!m_busy && !m_closed && !m_pending.isEmpty()) {
        const Outcome out = m_pending.dequeue();
        if (out.kind == Fault::Kind::CloseWithoutAnswer) {
            if (closeLink()) {
                m_closed = true;
                m_pending.clear();
                return;
            }
            continue;
        }
        if (out.delayMs == 0 && (!out.answered || out.chunk == 0)) {
            if (out.answered)
                writeBytes(out.bytes);
            continue;
        }
        m_busy = true;
        QTimer::singleShot(out.delayMs, Qt::PreciseTimer, this, [this, out] {
            if (!out.answered)
                return finish();
            if (out.chunk > 0)
                return sendChunks(out.bytes, out.chunk, out.chunkDelay);
            writeBytes(out.bytes);
            finish();
        });
    }
}

void Session::sendChunks(QByteArray rest, int chunk, int delayMs)
{
    writeBytes(rest.left(chunk));
    rest.remove(0, chunk);
    if (rest.isEmpty())
        return finish();
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this,
                       [this, rest, chunk, delayMs] { sendChunks(rest, chunk, delayMs); });
}

void Session::finish()
{
    m_busy = false;
    processNext();
}

} // namespace velmorsim

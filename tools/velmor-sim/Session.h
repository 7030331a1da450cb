#pragma once
// One link to a client, whatever carries it: frames the incoming bytes into commands by the
// quiet gap (at once where a command cannot grow) and answers them one at a time, in order, so a
// slow answer never overtakes the next's. Lives on the simulator's thread.
#include "Instrument.h"

#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QTimer>

namespace velmorsim
{

class Session : public QObject
{
public:
    Session(Instrument* instrument, QObject* parent);

protected:
    virtual void writeBytes(const QByteArray& bytes) = 0;
    // Drops the link without an answer; false when the link stays (a serial line cannot be hung
    // up from this end). May delete this session later (deleteLater).
    virtual bool closeLink() = 0;

    // Bytes as they arrived from the client.
    void feed(const QByteArray& bytes);
    // The line went quiet, or the peer ended the stream: what is buffered is one command.
    void endOfCommand();

public:
    // Bytes have arrived that are not a logged command yet (read, or still in the kernel).
    virtual bool holdsUnloggedBytes() const { return !m_buffer.isEmpty(); }

private:
    void enqueue(const QByteArray& command);
    void processNext();
    void sendChunks(QByteArray rest, int chunk, int delayMs);
    void finish();

    Instrument* m_instrument;
    QByteArray m_buffer;
    QTimer m_quiet;
    QElapsedTimer m_lastBytes; // when bytes last arrived
    QQueue<Outcome> m_pending; // decided answers, sent in order
    bool m_busy = false;
    bool m_closed = false;
};

} // namespace velmorsim

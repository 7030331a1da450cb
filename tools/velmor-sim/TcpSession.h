#pragma once
// A client on the TCP side. Owns its socket; deletes itself when the client goes.
#include "Session.h"

class QTcpSocket;

namespace velmorsim
{

class TcpSession : public Session
{
public:
    TcpSession(Instrument* instrument, QTcpSocket* socket, QObject* parent);

protected:
    void writeBytes(const QByteArray& bytes) override;
    bool closeLink() override;

public:
    bool holdsUnloggedBytes() const override;

private:
    QTcpSocket* m_socket;
};

} // namespace velmorsim

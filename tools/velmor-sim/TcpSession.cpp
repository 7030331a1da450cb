#include "TcpSession.h"

#include <QTcpSocket>

#include <sys/ioctl.h>

namespace velmorsim
{

TcpSession::TcpSession(Instrument* instrument, QTcpSocket* socket, QObject* parent)
    : Session(instrument, parent), m_socket(socket)
{
    socket->setParent(this);
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { feed(m_socket->readAll()); });
    // A client that closes right after writing still has its command carried out.
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this] {
        endOfCommand();
        deleteLater();
    });
    if (socket->bytesAvailable() > 0)
        feed(socket->readAll());
}

bool TcpSession::holdsUnloggedBytes() const
{
    if (Session::holdsUnloggedBytes() || m_socket->bytesAvailable() > 0)
        return true;
    int queued = 0;
    const qintptr fd = m_socket->socketDescriptor();
    return fd >= 0 && ::ioctl(int(fd), FIONREAD, &queued) == 0 && queued > 0;
}

void TcpSession::writeBytes(const QByteArray& bytes)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

bool TcpSession::closeLink()
{
    // A clean close: the client's read sees the end of the stream with nothing in it.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
    return true;
}

} // namespace velmorsim

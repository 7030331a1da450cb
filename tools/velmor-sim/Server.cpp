/*
 * Starts and owns the listeners on the simulator's thread. startServers opens, as the options ask,
 * the command log file, a TCP server whose connections each become a TcpSession, a UDP socket
 * answering discovery probes, and the pseudo-terminal session. Every socket and session is a child
 * of the Server, so shutdown deletes them all. settled tells a test that each byte sent so far is
 * logged: no connection waits in the listener or the kernel, and no session holds unframed bytes.
 */
#include "Server.h"

#include "PtySession.h"
#include "TcpSession.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <poll.h>

namespace velmorsim
{

Server::~Server()
{
    shutdown();
}

bool Server::startServers(QString* error)
{
    const Options& o = m_instrument->options;
    // Opened under the instrument mutex because receive writes to this file under the same lock.
    // Append keeps lines already in the file.
    if (!o.logFile.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_instrument->mutex);
        m_instrument->logFile.setFileName(o.logFile);
        if (!m_instrument->logFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error = QStringLiteral("cannot open log file %1: %2")
                         .arg(o.logFile, m_instrument->logFile.errorString());
            return false;
        }
    }
    if (o.tcp) {
        m_tcp = new QTcpServer(this);
        QObject::connect(m_tcp, &QTcpServer::newConnection, this, [this] { accept(); });
        // A port of 0 lets the system choose; serverPort below reads back the chosen port, which
        // setRefuse reuses.
        if (!m_tcp->listen(o.listenAddress, o.tcpPort)) {
            *error = QStringLiteral("cannot listen on TCP %1:%2: %3")
                         .arg(o.listenAddress.toString())
                         .arg(o.tcpPort)
                         .arg(m_tcp->errorString());
            return false;
        }
        tcpPort = m_tcp->serverPort();
    }
    if (o.udp) {
        m_udp = new QUdpSocket(this);
        if (!m_udp->bind(o.listenAddress, o.udpPort)) {
            *error = QStringLiteral("cannot bind UDP %1:%2: %3")
                         .arg(o.listenAddress.toString())
                         .arg(o.udpPort)
                         .arg(m_udp->errorString());
            return false;
        }
        udpPort = m_udp->localPort();
        QObject::connect(m_udp, &QUdpSocket::readyRead, this, [this] { answerProbes(); });
    }
    if (o.serial && !openSerial(error))
        return false;
    return true;
}

void Server::setRefuse(bool refuse)
{
    if (!m_tcp)
        return;
    if (refuse) {
        // Only the listening socket closes, so sessions already accepted keep running.
        m_tcp->close();
    } else if (!m_tcp->isListening()) {
        // Listens again on the port read back at start, so clients keep the same address. A
        // failure is only logged.
        if (!m_tcp->listen(m_instrument->options.listenAddress, tcpPort))
            qCWarning(lcVelmorSim, "cannot listen again: %s", qPrintable(m_tcp->errorString()));
    }
}

void Server::closeSerial()
{
    // Deleting the PtySession closes both pty ends and removes its link. m_serial is nulled, so
    // closeSerial followed by shutdown deletes nothing twice.
    delete m_serial;
    m_serial = nullptr;
}

void Server::shutdown()
{
    closeSerial();
    delete m_tcp;
    m_tcp = nullptr;
    delete m_udp;
    m_udp = nullptr;
    // Deleting the sessions closes their sockets.
    const QObjectList sessions = children();
    qDeleteAll(sessions);
}

void Server::accept()
{
    // Each session is parented to the Server, which is how settled finds it and shutdown deletes
    // it.
    while (QTcpSocket* socket = m_tcp->nextPendingConnection())
        new TcpSession(m_instrument, socket, this);
}

bool Server::settled() const
{
    if (m_tcp && m_tcp->isListening()) {
        if (m_tcp->hasPendingConnections())
            return false;
        // A connection the kernel has completed but this thread has not been told of yet.
        pollfd listener{int(m_tcp->socketDescriptor()), POLLIN, 0};
        if (::poll(&listener, 1, 0) > 0)
            return false;
    }
    for (QObject* child : children())
        if (const auto* session = dynamic_cast<const Session*>(child))
            if (session->holdsUnloggedBytes())
                return false;
    return true;
}

void Server::answerProbes()
{
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_udp->receiveDatagram();
        // Only the sender's address matters to the finder; the content is a courtesy.
        if (d.data() == "quor")
            m_udp->writeDatagram(QByteArrayLiteral("Q-410"), d.senderAddress(), d.senderPort());
    }
}

bool Server::openSerial(QString* error)
{
    m_serial = new PtySession(m_instrument, this);
    // ptyPath is read even when open failed, so it may be empty. The failed session stays a child
    // until closeSerial or shutdown deletes it.
    const bool opened = m_serial->open(m_instrument->options.serialLink, error);
    ptyPath = m_serial->slavePath();
    return opened;
}

} // namespace velmorsim

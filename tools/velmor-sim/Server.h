#pragma once
// The simulator's listeners: the TCP server, the UDP discovery responder and the serial side.
// Lives on the simulator's thread and owns every socket, the pseudo-terminal and the sessions.
#include "Instrument.h"

#include <QObject>
#include <QString>

class QTcpServer;
class QUdpSocket;

namespace velmorsim
{

class PtySession;

class Server : public QObject
{
public:
    explicit Server(Instrument* instrument) : m_instrument(instrument) {}
    ~Server() override;

    bool startServers(QString* error);
    // Closes the listening socket / listens again on the same port.
    void setRefuse(bool refuse);
    void closeSerial();
    void shutdown();
    // Every byte a client has sent so far has become a logged command: no connection waits to
    // be accepted and no session holds unframed input.
    bool settled() const;

    // Known once startServers() returned; the reopened listener keeps the port.
    quint16 tcpPort = 0;
    quint16 udpPort = 0;
    QString ptyPath;

private:
    void accept();
    void answerProbes();
    bool openSerial(QString* error);

    Instrument* m_instrument;
    QTcpServer* m_tcp = nullptr;
    QUdpSocket* m_udp = nullptr;
    PtySession* m_serial = nullptr;
};

} // namespace velmorsim

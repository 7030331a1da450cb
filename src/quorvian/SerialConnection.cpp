#include "Connection.h"

#include "Errors.h"
#include "Log.h"

#include <QSerialPort>
#include <QTextCodec>
#include <QTextDecoder>

#include <chrono>
#include <memory>

namespace quorvian
{

namespace
{

using Clock = std::chrono::steady_clock;

// After the input queue empties, a reply whose bytes arrive a little apart (a pty, a USB
// bridge flushing in pieces) gets this long before the read calls it complete.
constexpr int kSerialGraceMs = 2;

int msUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

bool isFailure(QSerialPort::SerialPortError e)
{
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

} // namespace

SerialConnection::SerialConnection(const QString& port, double timeout)
    : port(port), connection(std::make_unique<QSerialPort>(port)), m_timeout(timeout)
{
    connection->setBaudRate(QSerialPort::Baud9600);
    connection->setDataBits(QSerialPort::Data8);
    connection->setParity(QSerialPort::NoParity);
    connection->setStopBits(QSerialPort::OneStop);
    connection->setFlowControl(QSerialPort::NoFlowControl);
    if (!connection->open(QIODevice::ReadWrite))
        throw SerialPortError(QStringLiteral("cannot open %1: %2")
                                  .arg(port, connection->errorString())
                                  .toStdString());
    // What an earlier connection left unread (a probe reads only part of a reply) must not
    // be taken for the start of the next reply.
    connection->clear(QSerialPort::AllDirections);
}

SerialConnection::~SerialConnection()
{
    close();
}

void SerialConnection::write(const QByteArray& bytes)
{
    m_lastCommand = QString::fromUtf8(bytes);
    if (!connection->isOpen())
        throw SerialPortError(
            QStringLiteral("cannot write to %1: the port is closed").arg(port).toStdString());
    if (connection->write(bytes) != bytes.size())
        throw SerialPortError(QStringLiteral("cannot write to %1: %2")
                                  .arg(port, connection->errorString())
                                  .toStdString());
    const auto deadline = Clock::now() + firstByteTimeout();
    while (connection->bytesToWrite() > 0) {
        if (!connection->waitForBytesWritten(msUntil(deadline))) {
            if (isFailure(connection->error()))
                throw SerialPortError(QStringLiteral("cannot write to %1: %2")
                                          .arg(port, connection->errorString())
                                          .toStdString());
            if (Clock::now() >= deadline)
                throw SerialPortError(QStringLiteral("cannot write to %1: output did not drain")
                                          .arg(port)
                                          .toStdString());
        }
    }
}

QString SerialConnection::read(bool wait, ReplyForm form)
{
    if (!connection->isOpen())
        throw SerialPortError(
            QStringLiteral("cannot read from %1: the port is closed").arg(port).toStdString());
    const auto deadline = Clock::now() + firstByteTimeout();
    std::unique_ptr<QTextDecoder> decoder(QTextCodec::codecForName("UTF-8")->makeDecoder());
    QString result;

    // Pulls what the system holds for us into the port's buffer, waiting at most `ms`.
    // False when nothing came; a failing port (it vanished) is a link error.
    auto pull = [&](int ms) {
        if (connection->bytesAvailable() > 0)
            return true;
        const bool got = connection->waitForReadyRead(ms);
        if (!got && isFailure(connection->error()))
            throw SerialPortError(QStringLiteral("cannot read from %1: %2")
                                      .arg(port, connection->errorString())
                                      .toStdString());
        return got || connection->bytesAvailable() > 0;
    };
    auto complete = [&] {
        return result.endsWith(QLatin1Char(']')) || result.endsWith(QLatin1String("]\n"));
    };

    if (wait) {
        while (!pull(msUntil(deadline))) {
            if (Clock::now() >= deadline)
                throw SerialPortError(noReplyMessage().toStdString());
        }
    } else if (!pull(0)) {
        return result;
    }

    for (;;) {
        while (connection->bytesAvailable() > 0) {
            const QByteArray chunk = connection->read(connection->bytesAvailable());
            const QString text = decoder->toUnicode(chunk);
            if (chunk.isEmpty() || decoder->hasFailure())
                return result; // an undecodable step ends the read; its bytes are lost
            result += text;
        }
        if (form == ReplyForm::Bracketed) {
            if (complete()) {
                pull(0); // a newline that is already there belongs to the reply
                if (connection->bytesAvailable() > 0 && connection->peek(1) == "\n" &&
                    !result.endsWith(QLatin1Char('\n')))
                    result += QString::fromLatin1(connection->read(1));
                return result;
            }
            // Not complete yet: keep waiting for the rest, within the bound of the read.
            if (!pull(msUntil(deadline)))
                return result;
            continue;
        }
        if (!pull(kSerialGraceMs))
            return result;
    }
}

void SerialConnection::close()
{
    if (connection && connection->isOpen())
        connection->close();
}

} // namespace quorvian

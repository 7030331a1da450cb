// Port enumeration: the candidate names for this platform, each kept when it can be opened.
#include "quorvian/Connection.h"

#include "quorvian/Errors.h"
#include "quorvian/Log.h"

#include <QDir>
#include <QRegularExpression>
#include <QtGlobal>

#include <stdexcept>

namespace quorvian
{

namespace
{

QStringList candidates()
{
    if (qEnvironmentVariableIsSet("VELMOR_SERIAL_PORTS"))
        return qEnvironmentVariable("VELMOR_SERIAL_PORTS")
            .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList out;
#if defined(Q_OS_WIN)
    for (int i = 1; i <= 256; ++i)
        out << QStringLiteral("COM%1").arg(i);
#elif defined(Q_OS_MACOS)
    const QDir dev(QStringLiteral("/dev"));
    for (const QString& name :
         dev.entryList({QStringLiteral("tty.usb*")}, QDir::System | QDir::Files, QDir::Unsorted))
        out << dev.absoluteFilePath(name);
#elif defined(Q_OS_LINUX) || defined(Q_OS_CYGWIN)
    // Never the controlling terminal (/dev/tty) or a virtual console (/dev/tty<digits>):
    // probing would write "product id" onto a console.
    static const QRegularExpression wanted(QStringLiteral("^tty[A-Za-z0-9].*$"));
    static const QRegularExpression console(QStringLiteral("^tty[0-9]+$"));
    const QDir dev(QStringLiteral("/dev"));
    for (const QString& name :
         dev.entryList({QStringLiteral("tty*")}, QDir::System | QDir::Files, QDir::Unsorted)) {
        if (wanted.match(name).hasMatch() && !console.match(name).hasMatch())
            out << dev.absoluteFilePath(name);
    }
#else
    throw std::runtime_error("Unsupported platform");
#endif
    return out;
}

} // namespace

QStringList serial_ports()
{
    QStringList result;
    for (const QString& name : candidates()) {
        try {
            SerialConnection probe(name, 0.01); // opened as for an exchange, closed at once
            result << name;
        } catch (const SerialPortError& e) {
            qCDebug(log) << "skipping" << name << ":" << e.what();
        }
    }
    return result;
}

} // namespace quorvian

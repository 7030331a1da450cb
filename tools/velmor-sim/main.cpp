// velmor-sim: the simulated Q410 for people (the demo, nc, the program pointed at it).
#include "Simulator.h"
#include "util/Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// Both ends stay -1 until main's pipe2 succeeds, and main installs the handlers only after that,
// so a signal never writes to -1. The write end [1] is used by the handler and the read end [0] by
// the event loop's notifier.
int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: wake the event loop, which quits and cleans up.
void onSignal(int)
{
    // The byte's value carries no meaning; only the read end becoming readable matters.
    const char c = 1;
    // The result is dropped on purpose: a signal handler has no safe way to report a failed write.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Prints one "velmor-sim: ..." line on stderr and returns 2, the status main returns for every
// argument and setup failure.
int fail(const QString& message)
{
    std::fprintf(stderr, "velmor-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before process(app) and before the QSocketNotifier is
    // created.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmor-sim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(velmor::kVersion));
    // Unknown commands and dropped replies are worth seeing on a terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("velmor.sim.info=true"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulated Velmor Q410 instrument."));
    p.addHelpOption();
    p.addVersionOption();
    // A default Identity supplies both the help texts and the default values of the identity
    // options, so they follow the struct's member initialisers instead of repeating them.
    const velmorsim::Identity id;
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Listen address (default 127.0.0.1)."),
                                     QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port (default 8888)."), QStringLiteral("N"),
                                  QStringLiteral("8888"));
    const QCommandLineOption udpPort(QStringLiteral("udp-port"),
                                     QStringLiteral("UDP discovery port (default 8889)."),
                                     QStringLiteral("N"), QStringLiteral("8889"));
    const QCommandLineOption noUdp(QStringLiteral("no-udp"), QStringLiteral("No UDP responder."));
    const QCommandLineOption noTcp(QStringLiteral("no-tcp"), QStringLiteral("No TCP server."));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("Open a pseudo-terminal as the serial side."));
    const QCommandLineOption serialLink(
        QStringLiteral("serial-link"),
        QStringLiteral("Symlink to the pseudo-terminal at PATH (implies --serial)."),
        QStringLiteral("PATH"));
    const QCommandLineOption versionReply(
        QStringLiteral("version-reply"),
        QStringLiteral("Reply to \"version\" (default \"%1\").").arg(id.version),
        QStringLiteral("TEXT"), id.version);
    const QCommandLineOption board(QStringLiteral("board"),
                                   QStringLiteral("Board number (default %1).").arg(id.boardNumber),
                                   QStringLiteral("N"), QString::number(id.boardNumber));
    const QCommandLineOption type(
        QStringLiteral("type"),
        QStringLiteral("Board type code: 65 full, 66 half, 67 other (default %1).")
            .arg(id.typeCode),
        QStringLiteral("CODE"), QString::number(id.typeCode));
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("Model number (default %1).").arg(id.model),
                                   QStringLiteral("N"), QString::number(id.model));
    const QCommandLineOption product(QStringLiteral("product"),
                                     QStringLiteral("Product number (default %1).").arg(id.product),
                                     QStringLiteral("N"), QString::number(id.product));
    const QCommandLineOption mac(QStringLiteral("mac"),
                                 QStringLiteral("MAC address text (default %1).").arg(id.mac),
                                 QStringLiteral("TEXT"), id.mac);
    // The command-line default is 1, instrument-like timing, although Options::speed itself
    // defaults to 0, which answers at once.
    const QCommandLineOption speed(
        QStringLiteral("speed"),
        QStringLiteral("Measurement time factor; 1 is like the instrument, 0 instant (default 1)."),
        QStringLiteral("X"), QStringLiteral("1"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Noise generator seed (default 1)."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Append every command received to FILE."),
                                 QStringLiteral("FILE"));
    // Repeatable: each given rule is parsed and installed after the Simulator is constructed,
    // below.
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Fault for commands starting with PREFIX (repeatable): "
                       "PREFIX=[N*]noanswer|silent|close|slow:MS|reply:TEXT|split:CHUNK:MS|\n"
                       "away:MS|powercycle:MS."),
        QStringLiteral("RULE"));
    const QCommandLineOption load(
        QStringLiteral("load"),
        QStringLiteral("What the SMUs drive: diode (each SMU a diode and 100 ohms; default) or "
                       "transistor (SMU 1 the drain, SMU 2 the gate of one transistor)."),
        QStringLiteral("KIND"), QStringLiteral("diode"));
    const QCommandLineOption refuse(QStringLiteral("refuse"),
                                    QStringLiteral("Refuse TCP connections (port closed)."));
    const QCommandLineOption errorWithoutNul(
        QStringLiteral("error-without-nul"),
        QStringLiteral("End \"get error\" replies without their NUL (\"true\", \"false\")."));
    p.addOptions({address, port, udpPort, noUdp,          noTcp, serial, serialLink, versionReply,
                  board,   type, model,   product,        mac,   speed,  seed,       log,
                  fault,   load, refuse,  errorWithoutNul});
    // On --help, --version or an unknown option, process() prints its message and ends the program
    // here.
    p.process(app);

    velmorsim::Options o;
    // setAddress accepts only literal IPv4 or IPv6 text; a host name fails and ends the program
    // with status 2.
    if (!o.listenAddress.setAddress(p.value(address)))
        return fail(QStringLiteral("bad address '%1'").arg(p.value(address)));
    bool ok = true;
    // A bad value is reported but does not return at once. ok is cleared and v is still returned
    // (0 when the text is not a number), so every bad number is listed in one run. main leaves
    // before any of them is used. Example: --port 70000 parses, fails v <= 65535, and prints "bad
    // value '70000' for --port".
    auto number = [&](const QCommandLineOption& opt, int lo, int hi) {
        bool good = false;
        const int v = p.value(opt).toInt(&good);
        if (!good || v < lo || v > hi) {
            std::fprintf(stderr, "velmor-sim: bad value '%s' for --%s\n", qPrintable(p.value(opt)),
                         qPrintable(opt.names().first()));
            ok = false;
        }
        return v;
    };
    // 0 is allowed and lets the system choose a free port; the summary line below reports the port
    // actually bound.
    o.tcpPort = quint16(number(port, 0, 65535));
    o.udpPort = quint16(number(udpPort, 0, 65535));
    o.tcp = !p.isSet(noTcp);
    o.udp = !p.isSet(noUdp);
    o.serialLink = p.value(serialLink);
    // --serial-link implies --serial, since a link needs a pseudo-terminal to point at.
    o.serial = p.isSet(serial) || !o.serialLink.isEmpty();
    o.identity.version = p.value(versionReply);
    // The accepted ranges are 0..0xFFFF for the board, 0..0xFF for type and model, and 0..0x3FF
    // for the product.
    o.identity.boardNumber = number(board, 0, 0xFFFF);
    o.identity.typeCode = number(type, 0, 0xFF);
    o.identity.model = number(model, 0, 0xFF);
    o.identity.product = number(product, 0, 0x3FF);
    o.identity.mac = p.value(mac);
    // Capped at 0x7FFFFFFF so the value fits the int that number() returns before it is cast to
    // unsigned.
    o.seed = unsigned(number(seed, 0, 0x7FFFFFFF));
    bool good = false;
    // Unlike the integer options, a bad or negative speed ends the program at once.
    o.speed = p.value(speed).toDouble(&good);
    if (!good || o.speed < 0)
        return fail(QStringLiteral("bad value '%1' for --speed").arg(p.value(speed)));
    o.logFile = p.value(log);
    if (!velmorsim::parseLoad(p.value(load), &o.load))
        return fail(QStringLiteral("bad value '%1' for --load").arg(p.value(load)));
    o.errorNul = !p.isSet(errorWithoutNul);
    // Fails for any bad integer option collected by number() above.
    if (!ok)
        return 2;

    // Faults are installed before start(), so the very first command can already meet them.
    velmorsim::Simulator sim(o);
    for (const QString& rule : p.values(fault)) {
        QString prefix;
        velmorsim::Fault f;
        QString error;
        if (!velmorsim::parseFaultRule(rule, &prefix, &f, &error))
            return fail(error);
        sim.setFault(prefix, f);
    }

    // O_CLOEXEC keeps the pipe out of any child process.
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return fail(QStringLiteral("cannot create the signal pipe"));
    // The notifier is never drained. Its first activation quits the application, and nothing after
    // that depends on it.
    QSocketNotifier wake(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&wake, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Value-initialised, so sa_flags is 0 and no other field is left unset.
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // The header allows this call before start(), so with --refuse the TCP port is closed from the
    // very beginning.
    sim.setRefuseConnections(p.isSet(refuse));
    QString error;
    if (!sim.start(&error))
        return fail(error);

    // Built after start() so the addresses, ports and pty path are the ones actually in use.
    QStringList where;
    if (o.tcp)
        where << QStringLiteral("TCP %1:%2%3")
                     .arg(sim.address())
                     .arg(sim.tcpPort())
                     .arg(p.isSet(refuse) ? QStringLiteral(" (refusing)") : QString());
    if (o.udp)
        where << QStringLiteral("UDP %1:%2").arg(sim.address()).arg(sim.udpPort());
    if (o.serial)
        where << QStringLiteral("serial %1").arg(sim.ptyPath());
    std::printf("velmor-sim: %s\n", qPrintable(where.join(QStringLiteral(", "))));
    // Flushed so that a script reading stdout through a pipe sees the line at once.
    std::fflush(stdout);

    // Returns only after a SIGINT or SIGTERM has written to the pipe and quit() has run.
    const int rc = app.exec();
    sim.stop(); // removes the serial link
    return rc;
}

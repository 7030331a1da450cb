#pragma once
// The simulated Q410: TCP server (port 8888 by default), UDP discovery responder (8889) and a
// serial side on a pseudo-terminal. QtCore/QtNetwork only; independent of quorvian on purpose.
//
// Runs its servers on an internal thread with its own event loop, so a test may block on the
// client side (the command library is blocking). Every public method is thread-safe.
#include "FaultRules.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

namespace velmorsim
{

struct Identity {
    QString version = QStringLiteral("1.3,2.4.1"); // reply to "version"
    int boardNumber = 1234;
    int typeCode = 65; // 65 full, 66 half, 67 other kind
    int week = 12;     // week of manufacture (bits 16..21 of the identity word)
    int model = 3;
    int product = 7;
    QString mac = QStringLiteral("02:56:4C:4D:04:D2");
};

// What the SMUs drive.
enum class Load {
    // Each SMU: a diode in series with a resistor (Options::diodeIs, diodeN, seriesOhms).
    Diode,
    // One field-effect transistor: SMU 1 drives the drain, SMU 2 the gate. SMU 1 draws
    // k (V2 - Vth)^2 tanh(V1 / Vsat) above the threshold and only a leakage below it, so a
    // family of curves stepping SMU 2 shows the output characteristics.
    Transistor,
};

// "diode" or "transistor" (what --load takes); false for any other text.
bool parseLoad(const QString& text, Load* load);

struct Options {
    Identity identity;
    QHostAddress listenAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    quint16 tcpPort = 8888; // 0: any free port (tests); see Simulator::tcpPort()
    bool tcp = true;
    quint16 udpPort = 8889; // 0: any free port; bound on listenAddress
    bool udp = true;
    bool serial = false; // open a pseudo-terminal
    QString serialLink;  // optional symlink path to the pty slave
    // Measurement time = base time for the osr code * speed; 0 answers at once.
    double speed = 0.0;
    // Load on each SMU: a diode (Is, n) in series with a resistor.
    double diodeIs = 1e-9;
    double diodeN = 1.8;
    double seriesOhms = 100.0;
    Load load = Load::Diode;
    unsigned seed = 1;  // noise generator
    double noise = 1.0; // scale of the measurement noise; 0 gives exact readings
    QString logFile;    // when set, every command is appended to it as one line
    // Commands are told apart by silence only: what arrives until the line has been quiet this
    // long is one command, run-together text included (a buffer that is exactly one command
    // without an argument is taken at once). Well below the client's 20 ms gap between serial
    // commands. Tests lengthen it to make the framing independent of scheduling.
    int quietGapMs = 5;
    // "get error" answers end with a NUL ("true" and a NUL in compliance, "false" and a NUL
    // otherwise), which a client can read as the reply's end. False: the bare words, for an
    // instrument whose replies end only in silence.
    bool errorNul = true;
};

// The settings the commands change, as the instrument holds them.
struct SmuState {
    bool enabled = false;
    double voltage = 0.0;
    bool autorange = false;
    int range = 1;
    int osr = 6;
    double limitv = 10.5;
    double limiti = 0.105;
    bool forcedCompliance = false; // setCompliance(): "get error" answers true regardless
};

struct VsenseState {
    bool enabled = false;
    int osr = 6;
};

// Everything the commands set apart from the identity; the defaults are the power-on values
// that "reset" restores. Simulator::settings() hands tests a copy.
struct Settings {
    int precision = 6;
    bool fan = true;
    bool darkmode = false;
    bool shutter = false;
    std::array<SmuState, 2> smu;       // smu1, smu2
    std::array<VsenseState, 2> vsense; // vsense1, vsense2
};

class Simulator
{
public:
    explicit Simulator(const Options& options = Options());
    ~Simulator(); // stops everything
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool start(QString* error = nullptr);
    void stop();

    quint16 tcpPort() const;
    quint16 udpPort() const;
    QString ptyPath() const; // slave path, or the link when one was asked for
    QString address() const; // listen address text, e.g. "127.0.0.1"

    // Every command received, in order, as sent (no terminator).
    QStringList commandLog() const;
    void clearLog();
    // Blocks until at least n commands were logged or the timeout passes; true when reached.
    bool waitForCommands(int n, int timeoutMs = 5000) const;
    // Blocks until every byte a client has sent so far is a logged command (a setting command
    // is logged only after the line went quiet, after the client has moved on); true when so
    // within the timeout. For a check of the log once the client has finished.
    bool settle(int timeoutMs = 5000) const;

    void setFault(const QString& prefix, const Fault& fault);
    void clearFaults();
    // TCP: close the listening socket / reopen it on the same port; also before start().
    void setRefuseConnections(bool refuse);
    void closeSerial(); // close the pty master: the port vanishes

    // Read and change the simulated state directly (tests).
    Identity identity() const;
    void setIdentity(const Identity& identity);
    Settings settings() const;                       // a copy, taken in one piece
    void setCompliance(const QString& smu, bool on); // force "get error" -> "true\0"

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The command interpreter behind both sides is velmorsim::respond in CommandParser.h.
struct State;

} // namespace velmorsim

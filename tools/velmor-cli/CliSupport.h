#pragma once
// Shared pieces of the velmor-cli subcommands: failures that end a command, the address rule,
// reply and row formatting, the row sinks (standard output or a delimited file) and the
// Ctrl+C watcher. GUI-free; everything runs on the main thread.
#include "util/SaveLoadData.h"
#include "util/SignalWatcher.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <stdexcept>

#include "quorvian/Reply.h"

namespace cli
{

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // link error, rejected setting, failed write, no such channel
constexpr int kExitUsage = 2;   // bad command line, a value outside the program's boxes
// Ended by a signal after switching off: 128 + the signal's number, as a shell reports a
// process killed by it (130 for Ctrl+C).
constexpr int exitForSignal(int signalNumber)
{
    return 128 + signalNumber;
}

// A bad command line; main prints it as one line and exits with kExitUsage.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Any failure text squeezed onto one line of standard error, "velmor-cli: <text>".
void printError(const QString& text);

// Keeps the engines' own warnings ("Polling smu1 failed: ...", from any thread) off standard
// error, where they would come before the one line of the failure they lead to; the failure
// line takes the latest one as its reason. With LOG=debug or LOG=info they are printed as
// well. Everything else goes on to Qt's handler. Call once, first thing in main.
void installMessageCapture();
// The latest held warning, emptied; an empty text when there was none.
QString takeDiagnostic();
// "text (reason)", or the text alone without a held warning.
QString withDiagnostic(const QString& text);
// Progress and notices on standard error (never mixed into the data on standard output).
void printNote(const QString& text);
// Data on standard output, one line, flushed (a reader may be following it live). False when
// standard output is gone (a closed pipe).
bool printLine(const QString& text);

// Port number for an address, by the instrument model's own rule: 0 (serial) when it contains
// "COM" or "com" or begins with "/", otherwise TCP 8888.
int portForAddress(const QString& address);

// A decoded reply as text: number text for a number; an array as its values joined by ",";
// a matrix one row per line; a list of texts one per line; nothing as the empty string.
QString replyText(const quorvian::Reply& reply);

// Where the rows of "log" and "iv" go: CSV on standard output, or a delimited file whose
// delimiter follows its suffix (written through util's file writers).
class RowSink
{
public:
    virtual ~RowSink() = default;
    // Throws std::runtime_error when the file could not be created or written, without
    // changing an existing file and without leaving a new one behind: run before anything is
    // sent, so a sweep is never measured into a file that cannot take it.
    virtual void probe() = 0;
    // Throws std::runtime_error when the file cannot be written.
    virtual void writeHeader(const util::Row& header) = 0;
    virtual void writeRow(const util::Row& row) = 0;
    // The whole table at once (a file is written in one go).
    virtual void writeTable(const util::Table& table) = 0;
    static std::unique_ptr<RowSink> make(const QString& outPath); // empty: standard output
};

// SIGINT (Ctrl+C), SIGHUP (the terminal closed), SIGQUIT and SIGTERM become the
// `interrupted` signal on the main thread's event loop (through util::SignalWatcher), so a run can
// switch its channels off and keep what it measured before it ends. SIGPIPE is ignored meanwhile: a
// closed output pipe is a write failure, not a kill. One instance at a time.
class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;
    bool wasInterrupted() const { return signalNumber() != 0; }
    // The first signal received, 0 before any.
    int signalNumber() const { return m_watcher.signalNumber(); }
    // Its exit status (exitForSignal) and its name for the message ("SIGTERM").
    int exitStatus() const { return exitForSignal(signalNumber()); }
    QString signalName() const;
    // Takes a signal that arrived while the event loop was not running yet (the caller was
    // busy sending); true when one has.
    bool checkPending() { return m_watcher.checkPending(); }
signals:
    void interrupted();

private:
    util::SignalWatcher m_watcher; // later signals are ignored: the first one is being handled
};

} // namespace cli

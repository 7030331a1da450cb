#pragma once
// Shared pieces of the velmor-cli subcommands: failures that end a command, the address rule,
// reply and row formatting, the row sinks (standard output or a delimited file) and the
// Ctrl+C watcher. GUI-free; everything runs on the main thread.
#include "SaveLoadData.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <stdexcept>

#include "Reply.h"

class QSocketNotifier;

namespace cli
{

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;       // link error, rejected setting, failed write
constexpr int kExitUsage = 2;         // bad command line
constexpr int kExitInterrupted = 130; // Ctrl+C (after the channels were switched off)

// A bad command line; main prints it as one line and exits with kExitUsage.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Any failure text squeezed onto one line of standard error, "velmor-cli: <text>".
void printError(const QString& text);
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

// A live data row (time text, then doubles or the integer 0) as a table row.
util::Row toRow(const QVariantList& values);
util::Row textRow(const QStringList& titles);

// Where the rows of "log" and "iv" go: CSV on standard output, or a delimited file whose
// delimiter follows its suffix (written through util's file writers).
class RowSink
{
public:
    virtual ~RowSink() = default;
    // Throws std::runtime_error when the file cannot be written.
    virtual void writeHeader(const util::Row& header) = 0;
    virtual void writeRow(const util::Row& row) = 0;
    // The whole table at once (a file is written in one go).
    virtual void writeTable(const util::Table& table) = 0;
    static std::unique_ptr<RowSink> make(const QString& outPath); // empty: standard output
};

// Ctrl+C (SIGINT) and SIGTERM become the `interrupted` signal on the main thread's event loop
// (a self-pipe read by a QSocketNotifier), so a run can switch its channels off before it
// ends. SIGPIPE is ignored meanwhile: a closed output pipe is a write failure, not a kill.
// One instance at a time.
class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;
    bool wasInterrupted() const { return m_interrupted; }
signals:
    void interrupted();

private:
    void onReadable();
    bool m_interrupted = false;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace cli

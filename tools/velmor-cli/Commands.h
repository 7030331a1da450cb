#pragma once
// The velmor-cli subcommands. Each takes the arguments after its name, prints its own --help,
// and returns the exit status; failures are thrown (cli::UsageError for a bad command line,
// any std::exception otherwise) and main turns them into one line on standard error.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Q410;

namespace cli
{

int runDiscover(const QStringList& args);
int runSend(const QStringList& args);
int runStatus(const QStringList& args);
int runLog(const QStringList& args);
int runIv(const QStringList& args);

// Parses `args` with `options` plus -h/--help. Returns false when help was asked for; it has
// then been printed (`usage`) to standard output. Throws UsageError on an unknown option, a
// missing value, or a positional count outside [minPositional, maxPositional].
bool parseArguments(QCommandLineParser& parser, const QStringList& args,
                    const QList<QCommandLineOption>& options, const QString& usage,
                    int minPositional, int maxPositional);
// Option values; throw UsageError naming the option when the text is not a number.
double doubleOption(const QCommandLineParser& parser, const QString& name, double fallback);
int intOption(const QCommandLineParser& parser, const QString& name, int fallback);
// Throws UsageError with the refusal of one of the instrument's request checks, if it made one.
void refuseIf(const std::optional<QString>& refusal);
// "--samples 128..32768" (powers of two) to the instrument's 1-based code (4096 -> 6).
int samplesToCode(const QCommandLineParser& parser, const QString& name);
// "--range N", 1..5.
int rangeOption(const QCommandLineParser& parser, const QString& name);
// Throws UsageError unless minimum <= value <= maximum, naming the option and the range
// ("--voltage: 50 V is outside -10 to 10 V").
void requireWithin(const QString& name, double value, double minimum, double maximum,
                   const QString& unit);

// "--limiti A" on the instrument's range 1..5: throws UsageError unless it lies within the
// range's current-limit box ("--limiti: 0.5 A is outside 1e-06 to 0.225 A on range 1").
void requireCurrentLimit(double limiti, int range);

// Reads the board type (two "serial" exchanges) and throws std::runtime_error when the
// instrument is a half board, which has no channel 2: `use` says what needed it ("smu2").
void requireChannelTwo(Q410& model, const QString& use);

// Makes sure an instrument answers at the model's address before anything of a run is
// touched: its board identity is read ("serial", unless the half-board check has read it), and
// a link that cannot be opened or stays silent throws its LinkError. An identity that does not
// read as one still shows that something answers; the run goes on.
void requireInstrument(Q410& model);

} // namespace cli

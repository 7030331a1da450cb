/*
 * Provides velmor-cli's output plumbing. `writeTo` is the single path to stdout and stderr: it
 * encodes each line in the local 8-bit encoding, adds a newline and flushes. `RowSink::make`
 * selects the stdout sink or the file sink, and both report failures by throwing
 * `std::runtime_error`. The message handler keeps the latest default-category warning in a
 * mutex-guarded global so that `withDiagnostic` can append it to an error text. `InterruptWatcher`
 * turns termination signals into its `interrupted` signal and ignores SIGPIPE while it exists.
 */
#include "CliSupport.h"

#include "submodules/Q410sys.h"
#include "util/NumberText.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace cli
{

namespace
{

bool writeTo(FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Reports failure when the flush fails or fewer bytes were written than encoded.
    return std::fflush(stream) == 0 && written == size_t(bytes.size());
}

QString cellText(const util::Cell& cell)
{
    // Bools print as "True" and "False". Doubles go through `util::numberText`. Any other
    // alternative yields an empty text.
    if (const auto* s = std::get_if<QString>(&cell))
        return *s;
    if (const auto* i = std::get_if<qint64>(&cell))
        return QString::number(*i);
    if (const auto* d = std::get_if<double>(&cell))
        return util::numberText(*d);
    if (const auto* b = std::get_if<bool>(&cell))
        return *b ? QStringLiteral("True") : QStringLiteral("False");
    return QString();
}

QString joinedNumbers(const quorvian::Array& values)
{
    QStringList parts;
    for (double v : values)
        parts.append(util::numberText(v));
    return parts.join(QLatin1Char(','));
}

class StdoutSink : public RowSink
{
public:
    void probe() override {}
    void writeHeader(const util::Row& header) override { writeRow(header); }
    void writeTable(const util::Table& table) override
    {
        for (const util::Row& row : table)
            writeRow(row);
    }
    // Cells are joined with commas exactly as their text stands. A failed stdout write ends the
    // run by throwing.
    void writeRow(const util::Row& row) override
    {
        QStringList cells;
        for (const util::Cell& c : row)
            cells.append(cellText(c));
        if (!printLine(cells.join(QLatin1Char(','))))
            throw std::runtime_error("cannot write to standard output");
    }
};

class FileSink : public RowSink
{
public:
    explicit FileSink(const QString& path) : m_path(path) {}
    // Checks that the file can be written before the run starts, without leaving behind a file
    // that did not exist before.
    void probe() override
    {
        const bool existed = QFileInfo::exists(m_path);
        // Append mode creates a missing file and leaves an existing one as it is.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QFileInfo info(m_path);
            const QFileInfo dir(info.absolutePath());
            // For an existing file, a refusal means the file itself is not writable. For a new
            // one, it means the directory exists but is not writable. A missing directory
            // therefore gets the generic message carrying Qt's error text.
            if (existed ? !info.isWritable() : (dir.isDir() && !dir.isWritable()))
                throw std::runtime_error(denied().toStdString());
            throw std::runtime_error(QStringLiteral("cannot write %1: %2")
                                         .arg(m_path, file.errorString())
                                         .toStdString());
        }
        file.close();
        if (!existed)
            file.remove();
    }
    void writeHeader(const util::Row& header) override
    {
        // The header and a whole table are written through `saveToFile`. A single row goes through
        // `appendToFile`.
        check(util::saveToFile({header}, m_path));
    }
    void writeRow(const util::Row& row) override { check(util::appendToFile({row}, m_path)); }
    void writeTable(const util::Table& table) override { check(util::saveToFile(table, m_path)); }

private:
    // The program's text for a refusal, and the file it concerns: a script may name several.
    QString denied() const
    {
        return QStringLiteral("Error, unable to save data: permission was denied (%1)").arg(m_path);
    }
    void check(const util::SaveResult& result) const
    {
        if (result.ok)
            return;
        if (result.permissionDenied)
            throw std::runtime_error(denied().toStdString());
        // The writer's reason already names the file ("cannot write PATH: ...").
        throw std::runtime_error(result.reason.toStdString());
    }
    QString m_path;
};

// The handler may run on any thread, so `g_diagnostic` is only touched under `g_diagnosticMutex`.
// `g_echoDiagnostics` is set once, when the handler is installed.
QtMessageHandler g_previousHandler = nullptr;
std::mutex g_diagnosticMutex;
QString g_diagnostic;
bool g_echoDiagnostics = false;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The loop and the engine warn in the default category; the library's own logger
    // ("Quorvian") has its level from LOG and is left alone.
    const bool engineWarning =
        type == QtWarningMsg &&
        (context.category == nullptr || std::strcmp(context.category, "default") == 0);
    // Only the latest such warning is kept; a newer one overwrites it. Unless `LOG` asks for
    // echoing, the warning is stored without being printed.
    if (engineWarning) {
        {
            const std::lock_guard<std::mutex> lock(g_diagnosticMutex);
            g_diagnostic = message;
        }
        if (!g_echoDiagnostics)
            return;
    }
    // All other messages, and echoed warnings, go to the handler that was in place before, or to
    // stderr if there was none.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        writeTo(stderr, qFormatLogMessage(type, context, message));
}

} // namespace

void installMessageCapture()
{
    // `LOG` is trimmed and lower-cased, so a value of "Debug" or "INFO" also turns echoing on.
    const QByteArray level = qgetenv("LOG").trimmed().toLower();
    g_echoDiagnostics = level == "debug" || level == "info";
    g_previousHandler = qInstallMessageHandler(captureMessage);
}

QString takeDiagnostic()
{
    const std::lock_guard<std::mutex> lock(g_diagnosticMutex);
    QString text;
    // The swap empties the store, so each diagnostic is reported only once.
    text.swap(g_diagnostic);
    return text;
}

QString withDiagnostic(const QString& text)
{
    const QString reason = takeDiagnostic();
    if (reason.isEmpty())
        return text;
    // Text "cannot connect" with diagnostic "timeout" becomes "cannot connect (timeout)".
    return QStringLiteral("%1 (%2)").arg(text, reason);
}

void printError(const QString& text)
{
    // `simplified` collapses newlines and runs of whitespace, so a multi-line text stays on one
    // stderr line.
    QString line = text.simplified();
    writeTo(stderr, QStringLiteral("velmor-cli: ") + line);
}

void printNote(const QString& text)
{
    writeTo(stderr, text);
}

bool printLine(const QString& text)
{
    return writeTo(stdout, text);
}

int portForAddress(const QString& address)
{
    // Uses the port a `Q410` model chooses for `address` in `setAddress`.
    Q410 model;
    model.setAddress(address);
    return model.port;
}

QString replyText(const quorvian::Reply& reply)
{
    if (const auto* text = std::get_if<QString>(&reply))
        return *text;
    if (const auto* lines = std::get_if<QStringList>(&reply))
        return lines->join(QLatin1Char('\n'));
    if (const auto* number = std::get_if<double>(&reply))
        return util::numberText(*number);
    if (const auto* array = std::get_if<quorvian::Array>(&reply))
        return joinedNumbers(*array);
    // Each matrix row is printed on its own line, with its values separated by commas.
    if (const auto* matrix = std::get_if<quorvian::Matrix>(&reply)) {
        QStringList rows;
        for (const quorvian::Array& row : *matrix)
            rows.append(joinedNumbers(row));
        return rows.join(QLatin1Char('\n'));
    }
    return QString();
}

std::unique_ptr<RowSink> RowSink::make(const QString& outPath)
{
    if (outPath.isEmpty())
        return std::make_unique<StdoutSink>();
    return std::make_unique<FileSink>(outPath);
}

InterruptWatcher::InterruptWatcher(QObject* parent)
    : QObject(parent),
      m_watcher({SIGINT, SIGHUP, SIGQUIT, SIGTERM}, util::SignalWatcher::Repeat::Ignored)
{
    connect(&m_watcher, &util::SignalWatcher::received, this, &InterruptWatcher::interrupted);
    // With SIGPIPE ignored, writing to a closed pipe returns an error instead of killing the
    // process; `writeTo` then returns false. The destructor restores the default action, not any
    // earlier handler.
    std::signal(SIGPIPE, SIG_IGN);
}

InterruptWatcher::~InterruptWatcher()
{
    std::signal(SIGPIPE, SIG_DFL);
}

QString InterruptWatcher::signalName() const
{
    switch (signalNumber()) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGQUIT:
        return QStringLiteral("SIGQUIT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        // Other signal numbers are shown by number.
        return QStringLiteral("signal %1").arg(signalNumber());
    }
}

} // namespace cli

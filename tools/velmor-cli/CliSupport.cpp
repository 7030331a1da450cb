#include "CliSupport.h"

#include "NumberText.h"
#include "Q410sys.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace cli
{

namespace
{

bool writeTo(FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    return std::fflush(stream) == 0 && written == size_t(bytes.size());
}

QString cellText(const util::Cell& cell)
{
    if (const auto* s = std::get_if<QString>(&cell))
        return *s;
    if (const auto* i = std::get_if<qint64>(&cell))
        return QString::number(*i);
    if (const auto* d = std::get_if<double>(&cell))
        return util::numberText(*d);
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
    void probe() override
    {
        const bool existed = QFileInfo::exists(m_path);
        // Append mode creates a missing file and leaves an existing one as it is.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QFileInfo info(m_path);
            const QFileInfo dir(info.absolutePath());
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

int g_interruptPipe[2] = {-1, -1};

constexpr int kWatchedSignals[] = {SIGINT, SIGHUP, SIGQUIT, SIGTERM};

extern "C" void onInterruptSignal(int signalNumber)
{
    // Only async-signal-safe calls here. The byte says which signal; a full pipe already
    // holds a pending one, and the first signal is the one that counts.
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &byte, 1);
}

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
    if (engineWarning) {
        {
            const std::lock_guard<std::mutex> lock(g_diagnosticMutex);
            g_diagnostic = message;
        }
        if (!g_echoDiagnostics)
            return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        writeTo(stderr, qFormatLogMessage(type, context, message));
}

} // namespace

void installMessageCapture()
{
    const QByteArray level = qgetenv("LOG").trimmed().toLower();
    g_echoDiagnostics = level == "debug" || level == "info";
    g_previousHandler = qInstallMessageHandler(captureMessage);
}

QString takeDiagnostic()
{
    const std::lock_guard<std::mutex> lock(g_diagnosticMutex);
    QString text;
    text.swap(g_diagnostic);
    return text;
}

QString withDiagnostic(const QString& text)
{
    const QString reason = takeDiagnostic();
    if (reason.isEmpty())
        return text;
    return QStringLiteral("%1 (%2)").arg(text, reason);
}

void printError(const QString& text)
{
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

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent)
{
    if (::pipe(g_interruptPipe) != 0)
        return; // Without the pipe Ctrl+C keeps its default effect.
    for (int fd : g_interruptPipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_interruptPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptWatcher::onReadable);
    struct sigaction action = {};
    action.sa_handler = onInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kWatchedSignals)
        ::sigaction(signalNumber, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

InterruptWatcher::~InterruptWatcher()
{
    if (g_interruptPipe[0] < 0)
        return;
    for (int signalNumber : kWatchedSignals)
        std::signal(signalNumber, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    delete m_notifier;
    ::close(g_interruptPipe[0]);
    ::close(g_interruptPipe[1]);
    g_interruptPipe[0] = g_interruptPipe[1] = -1;
}

QString InterruptWatcher::signalName() const
{
    switch (m_signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGQUIT:
        return QStringLiteral("SIGQUIT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        return QStringLiteral("signal %1").arg(m_signal);
    }
}

bool InterruptWatcher::checkPending()
{
    onReadable();
    return wasInterrupted();
}

void InterruptWatcher::onReadable()
{
    if (g_interruptPipe[0] < 0)
        return;
    char buffer[16];
    int first = 0;
    ssize_t n = 0;
    while ((n = ::read(g_interruptPipe[0], buffer, sizeof buffer)) > 0)
        if (first == 0)
            first = static_cast<unsigned char>(buffer[0]);
    if (first != 0 && m_signal == 0) {
        m_signal = first;
        emit interrupted();
    }
}

} // namespace cli

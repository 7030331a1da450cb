#include "CliSupport.h"

#include "NumberText.h"
#include "Q410sys.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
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
    void writeHeader(const util::Row& header) override
    {
        check(util::saveToFile({header}, m_path));
    }
    void writeRow(const util::Row& row) override { check(util::appendToFile({row}, m_path)); }
    void writeTable(const util::Table& table) override { check(util::saveToFile(table, m_path)); }

private:
    void check(const util::SaveResult& result) const
    {
        if (result.ok)
            return;
        if (result.permissionDenied)
            throw std::runtime_error("Error, unable to save data: permission was denied");
        throw std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(m_path, result.reason).toStdString());
    }
    QString m_path;
};

int g_interruptPipe[2] = {-1, -1};

extern "C" void onInterruptSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a pending wake-up.
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &byte, 1);
}

} // namespace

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

util::Row toRow(const QVariantList& values)
{
    util::Row row;
    for (const QVariant& v : values) {
        switch (int(v.type())) {
        case QMetaType::QString:
            row.append(v.toString());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            row.append(qint64(v.toLongLong()));
            break;
        default:
            row.append(v.toDouble());
        }
    }
    return row;
}

util::Row textRow(const QStringList& titles)
{
    util::Row row;
    for (const QString& t : titles)
        row.append(t);
    return row;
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
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

InterruptWatcher::~InterruptWatcher()
{
    if (g_interruptPipe[0] < 0)
        return;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    delete m_notifier;
    ::close(g_interruptPipe[0]);
    ::close(g_interruptPipe[1]);
    g_interruptPipe[0] = g_interruptPipe[1] = -1;
}

void InterruptWatcher::onReadable()
{
    char buffer[16];
    while (::read(g_interruptPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (!m_interrupted) {
        m_interrupted = true;
        emit interrupted();
    }
}

} // namespace cli

// velmor-cli log: switch channels on, run the live acquisition loop on a thread pool, write one
// live data row per pass, and switch the channels off at the end, on a failure and on Ctrl+C.
#include "CliSupport.h"
#include "Commands.h"
#include "Q410Thread.h"
#include "Q410sys.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <set>

namespace cli
{

namespace
{

const char* const kLogUsage =
    R"USAGE(Usage: velmor-cli log ADDRESS --channels LIST (--passes N | --seconds T) [OPTIONS]

Switches the listed channels on, polls them with the live acquisition loop and writes the
header "Time,SMU 1 V (V),SMU 1 I (A),SMU 2 V (V),SMU 2 I (A),Vsense 1 V (V),Vsense 2 V (V)"
and then one row per polling pass (0 for a channel that is off). The channels are switched off
at the end, after a failure, and on Ctrl+C (exit status 130).

Options:
  --channels LIST   comma-separated: smu1, smu2, vsense1, vsense2
  --passes N        stop after N rows
  --seconds T       stop after T seconds
  --voltage V       SMU source voltage in volts (default 0)
  --range N         SMU current range, the instrument's number 1 to 5 (default 1)
  --samples S       samples per point: 128, 256, ..., 32768 (default 4096)
  --limitv V        SMU voltage limit in volts (default 10.5)
  --limiti A        SMU current limit in amperes (default 0.105)
  --out FILE        write to FILE (replaced; ".txt" tab-delimited, otherwise commas)
                    instead of CSV on standard output
  -h, --help        show this help
)USAGE";

const QStringList kTitles = {QStringLiteral("Time"),          QStringLiteral("SMU 1 V (V)"),
                             QStringLiteral("SMU 1 I (A)"),   QStringLiteral("SMU 2 V (V)"),
                             QStringLiteral("SMU 2 I (A)"),   QStringLiteral("Vsense 1 V (V)"),
                             QStringLiteral("Vsense 2 V (V)")};

const QStringList kChannels = {QStringLiteral("smu1"), QStringLiteral("smu2"),
                               QStringLiteral("vsense1"), QStringLiteral("vsense2")};

QStringList channelList(const QString& text)
{
    QStringList channels;
    for (QString name : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        name = name.trimmed().toLower();
        if (!kChannels.contains(name))
            throw UsageError(QStringLiteral("--channels: '%1' is not one of smu1, smu2, vsense1, "
                                            "vsense2")
                                 .arg(name)
                                 .toStdString());
        if (!channels.contains(name))
            channels.append(name);
    }
    if (channels.isEmpty())
        throw UsageError("--channels: name at least one channel");
    return channels;
}

void switchChannel(Q410& model, const ChannelSettings& settings)
{
    if (settings.device.startsWith(QLatin1String("smu")))
        model.smuToggle(settings);
    else
        model.vsenseToggle(settings);
}

// Drives one logging run from the event loop; everything here runs on the main thread.
class LogRun : public QObject
{
public:
    LogRun(Q410& model, const QVector<ChannelSettings>& channels, RowSink& sink, int passes)
        : m_model(model), m_channels(channels), m_sink(sink), m_passes(passes), m_loop(&model)
    {
        m_loop.setAutoDelete(false);
        m_pool.setMaxThreadCount(1);
        UpdateSignals* carrier = m_loop.signals_.get();
        connect(carrier, &UpdateSignals::savesignal, this, &LogRun::onRow);
        connect(carrier, &UpdateSignals::commerror, this, [this] {
            finish(kExitFailure, QStringLiteral("Error communicating with the SMU."));
        });
        connect(carrier, &UpdateSignals::error, this, [this](const QString& smu) {
            if (m_inCompliance.insert(smu).second)
                printNote(QStringLiteral("%1 is in compliance").arg(smu));
        });
    }

    ~LogRun() override
    {
        m_loop.setOff();
        m_pool.waitForDone();
    }

    void start()
    {
        for (const ChannelSettings& settings : m_channels) {
            switchChannel(m_model, settings);
            m_switchedOn = true;
        }
        m_loop.setSave(true);
        m_loop.setOn();
        m_pool.start(&m_loop);
    }

    // Ends the run once: the loop first (so only this thread talks to the instrument), then
    // every channel of the run off, then the event loop with `code`. One line on standard
    // error at most.
    void finish(int code, QString message = QString())
    {
        if (m_finished)
            return;
        m_finished = true;
        m_loop.setOff();
        m_pool.waitForDone();
        const QString offFailure = switchOff();
        if (!offFailure.isEmpty()) {
            message = message.isEmpty() ? offFailure : message + QStringLiteral("; ") + offFailure;
            if (code == kExitOk)
                code = kExitFailure;
        }
        if (!message.isEmpty())
            printError(message);
        QCoreApplication::exit(code);
    }

    // Best effort: every channel is tried. Returns what failed, or an empty text.
    QString switchOff()
    {
        if (!m_switchedOn)
            return QString();
        m_switchedOn = false;
        QStringList failed;
        QString reason;
        for (ChannelSettings settings : m_channels) {
            settings.status = false;
            try {
                switchChannel(m_model, settings);
            } catch (const std::exception& e) {
                failed.append(settings.device);
                reason = QString::fromUtf8(e.what());
            }
        }
        if (failed.isEmpty())
            return QString();
        return QStringLiteral("could not switch %1 off (%2)")
            .arg(failed.join(QStringLiteral(", ")), reason);
    }

private:
    void onRow(const LiveRow& row)
    {
        if (m_finished)
            return;
        try {
            m_sink.writeRow(toRow(row));
        } catch (const std::exception& e) {
            finish(kExitFailure, QString::fromUtf8(e.what()));
            return;
        }
        if (m_passes > 0 && ++m_rows >= m_passes)
            finish(kExitOk);
    }

    Q410& m_model;
    const QVector<ChannelSettings> m_channels;
    RowSink& m_sink;
    const int m_passes;
    int m_rows = 0;
    bool m_finished = false;
    bool m_switchedOn = false;
    std::set<QString> m_inCompliance;
    UpdateDisplays m_loop;
    QThreadPool m_pool;
};

} // namespace

int runLog(const QStringList& args)
{
    const QCommandLineOption channelsOpt(QStringLiteral("channels"), QString(),
                                         QStringLiteral("LIST"));
    const QCommandLineOption passesOpt(QStringLiteral("passes"), QString(), QStringLiteral("N"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QString(), QStringLiteral("T"));
    const QCommandLineOption voltageOpt(QStringLiteral("voltage"), QString(), QStringLiteral("V"));
    const QCommandLineOption rangeOpt(QStringLiteral("range"), QString(), QStringLiteral("N"));
    const QCommandLineOption samplesOpt(QStringLiteral("samples"), QString(), QStringLiteral("S"));
    const QCommandLineOption limitvOpt(QStringLiteral("limitv"), QString(), QStringLiteral("V"));
    const QCommandLineOption limitiOpt(QStringLiteral("limiti"), QString(), QStringLiteral("A"));
    const QCommandLineOption outOpt(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    QCommandLineParser parser;
    if (!parseArguments(parser, args,
                        {channelsOpt, passesOpt, secondsOpt, voltageOpt, rangeOpt, samplesOpt,
                         limitvOpt, limitiOpt, outOpt},
                        QString::fromUtf8(kLogUsage), 1, 1))
        return kExitOk;

    if (!parser.isSet(channelsOpt))
        throw UsageError("--channels is required (see --help)");
    const QStringList names = channelList(parser.value(channelsOpt));
    if (parser.isSet(passesOpt) == parser.isSet(secondsOpt))
        throw UsageError("give either --passes or --seconds (see --help)");
    const int passes = intOption(parser, QStringLiteral("passes"), 0);
    const double seconds = doubleOption(parser, QStringLiteral("seconds"), 0.0);
    if (parser.isSet(passesOpt) && passes < 1)
        throw UsageError("--passes: give at least 1");
    if (parser.isSet(secondsOpt) && !(seconds > 0.0 && seconds < 1e7))
        throw UsageError("--seconds: give a time above 0");

    QVector<ChannelSettings> channels;
    for (const QString& name : names) {
        ChannelSettings s;
        s.device = name;
        s.status = true;
        s.voltage = doubleOption(parser, QStringLiteral("voltage"), 0.0);
        s.irange = rangeOption(parser, QStringLiteral("range"));
        s.osr = samplesToCode(parser, QStringLiteral("samples"));
        s.limitv = doubleOption(parser, QStringLiteral("limitv"), 10.5);
        s.limiti = doubleOption(parser, QStringLiteral("limiti"), 0.105);
        channels.append(s);
    }

    const std::unique_ptr<RowSink> sink = RowSink::make(parser.value(outOpt));
    sink->writeHeader(textRow(kTitles));

    Q410 model;
    model.setAddress(parser.positionalArguments().constFirst());
    InterruptWatcher interrupts;
    LogRun run(model, channels, *sink, passes);
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &run,
                     [&run] { run.finish(kExitInterrupted, QStringLiteral("interrupted")); });
    if (seconds > 0.0)
        QTimer::singleShot(qint64(seconds * 1000.0), &run, [&run] { run.finish(kExitOk); });
    try {
        run.start();
    } catch (const std::exception& e) {
        QString message = QString::fromUtf8(e.what());
        const QString offFailure = run.switchOff();
        if (!offFailure.isEmpty())
            message += QStringLiteral("; ") + offFailure;
        throw std::runtime_error(message.toStdString());
    }
    return QCoreApplication::exec();
}

} // namespace cli

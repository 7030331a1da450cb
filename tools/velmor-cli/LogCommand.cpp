// velmor-cli log: switch channels on, run the live acquisition loop on a thread pool, write one
// live data row per pass, and switch the channels off at the end, on a failure and on Ctrl+C.
#include "CliMetadata.h"
#include "CliSupport.h"
#include "Commands.h"
#include "PlotOutput.h"
#include "RowWriter.h"
#include "StreamSink.h"
#include "instrument/ChannelLimits.h"
#include "instrument/Firmware.h"
#include "instrument/RequestChecks.h"
#include "submodules/LiveRowCells.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"
#include "util/StreamFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace cli
{

namespace
{

const char* const kLogUsage =
    R"USAGE(Usage: velmor-cli log ADDRESS --channels LIST (--passes N | --seconds T) [OPTIONS]

Switches the listed channels on, polls them with the live acquisition loop and writes the
header "Time,SMU 1 V (V),SMU 1 I (A),SMU 2 V (V),SMU 2 I (A),Vsense 1 V (V),Vsense 2 V (V)"
and then one row per polling pass (0 for a channel that is off); every pass measured is
written, also the one under way when the run ends. With --interval, one row per interval
instead. Nothing is written before the first row: a run that ends before its first pass
(a refused value, no instrument at ADDRESS, a half board, a failed switch-on) leaves an
existing --out file and its metadata file as they were. The channels are switched off at the
end, after a failure (also one while switching on), and on SIGINT (Ctrl+C), SIGHUP, SIGQUIT or
SIGTERM (exit status 128 + the signal's number, 130 for Ctrl+C). Values outside the front
panel's ranges are refused before anything is sent (exit status 2); an address where no
instrument answers, and SMU 2 and Vsense 2 on a half board, are refused before anything is
switched (exit status 1).

Options:
  --channels LIST   comma-separated: smu1, smu2, vsense1, vsense2
  --passes N        exactly N polling passes, N rows (with --interval: N rows)
  --seconds T       stop after T seconds
  --interval S      one row every S seconds: the newest pass measured in that interval (none
                    when no pass ended in it), and at the end the newest pass since the last
                    row; the channels are still polled at every pass (see --rate)
  --rate HZ         start a polling pass at most HZ times a second (any rate above 0: 0.1 is
                    one pass every ten seconds); by default as fast as the instrument answers
  --time FORM       the Time column: clock (default, the pass's local time HH:MM:SS),
                    iso (local date and time with milliseconds and zone,
                    2026-12-16T18:40:02.125+01:00) or elapsed (seconds since the loop
                    started, three decimals, under the title "Time (s)")
  --voltage V       SMU source voltage, -10 to 10 V (default 0)
  --range N         SMU current range, the instrument's number 1 to 5 (default 1):
                    1 "200 mA" (old firmware "150 mA"), 2 "20 mA", 3 "2000 uA", 4 "200 uA",
                    5 "20 uA"
  --samples S       samples per point: 128, 256, ..., 32768 (default 4096)
  --limitv V        SMU voltage limit, 0 to 10.5 V (default 10.5)
  --limiti A        SMU current limit in amperes, within the range's limit box:
                      range 1: 1e-06 to 0.225 (default 0.105)
                      range 2: 1e-07 to 0.022 (default 0.021)
                      range 3: 1e-08 to 0.0022 (default 0.0021)
                      range 4: 1e-09 to 0.000225 (default 0.000225)
                      range 5: 1e-10 to 2.2e-05 (default 2.1e-05)
  --out FILE        write to FILE (".txt" tab-delimited, otherwise commas) instead of CSV
                    on standard output; replaced when the first row is written, checked
                    before anything is sent
  --format F        csv, tsv or ndjson (one JSON object per row, written as it is measured,
                    null for a channel that is off, and smu1_compliance and smu2_compliance:
                    true, false, or null when off); given, it wins over the suffix of --out
  --reconnect S     ride out a lost link (a connection refused, reset or closed, a reply that
                    never came) for up to S seconds: say "Link lost at HH:MM:SS; reconnecting
                    (attempt N)..." on standard error, try again after 0.5, 1, 2, 5, then every
                    10 s, and go on in the same output when every channel is still on with its
                    settings (the metadata file lists the gap). An instrument that comes back
                    reset or changed, or none within S seconds, ends the run (exit status 1);
                    nothing is switched on again
  --plot FILE       also draw the rows as the Data Plots tab does (voltages above currents,
                    against the pass number), into FILE when the run has ended (.png, .svg
                    or .pdf; replaced); checked before anything is sent
  --no-metadata     write no FILE.json beside the --out file (it describes the instrument,
                    the channels' settings, the columns, the time stamps and the interval)
  --rotate-hours H  with --out: once a file has run H hours, the next row begins a new file
                    named with its start, FILE-YYYYMMDD-HHMMSS.csv beside FILE.csv, with its
                    header and its own metadata file; no row is lost or repeated between them
  --rotate-mb M     the same once a file holds M megabytes (1 MB = 1000000 bytes)

With --out, the free space of its disk is compared with the rate the rows are written at
before the first pass and every two minutes: a warning on standard error when less than an
hour is left.
  -h, --help        show this help
)USAGE";

QStringList channelList(const QString& text)
{
    QStringList channels;
    for (QString name : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        name = name.trimmed().toLower();
        refuseIf(instrument::checkChannel(instrument::Face::Cli, QStringLiteral("channels"), name));
        if (!channels.contains(name))
            channels.append(name);
    }
    if (channels.isEmpty())
        throw UsageError("--channels: name at least one channel");
    return channels;
}

void switchChannel(Q410& model, const ChannelSettings& settings)
{
    model.toggle(settings.device, settings.status, settings);
}

TimeColumn::Kind timeForm(const QString& text)
{
    if (text == QLatin1String("clock"))
        return TimeColumn::Clock;
    if (text == QLatin1String("iso"))
        return TimeColumn::Iso8601;
    if (text == QLatin1String("elapsed"))
        return TimeColumn::Elapsed;
    throw UsageError(
        QStringLiteral("--time: '%1' is not one of clock, iso, elapsed").arg(text).toStdString());
}

// Drives one logging run from the event loop; everything here runs on the main thread except
// takeRow, which the loop calls on its own thread at the end of every pass.
class LogRun : public QObject
{
public:
    // `passes` 0: until finish() is called; `interval` 0: a row for every pass. `open` runs once,
    // on the main thread, just before the first row is written (the header, the metadata
    // file); it throws when the output cannot be written. `fields`: rows as liveRowFields (an
    // off channel without a value, each SMU's compliance), else as liveRowCells.
    LogRun(Q410& model, const QVector<ChannelSettings>& channels, RowSink& sink, int passes,
           std::chrono::milliseconds interval, TimeColumn::Kind time, bool fields,
           std::function<void()> open)
        : m_model(model), m_channels(channels), m_sink(sink), m_passes(passes),
          m_interval(interval), m_fields(fields), m_open(std::move(open)), m_loop(&model)
    {
        m_time.kind = time;
        m_loop.setAutoDelete(false);
        // The channels of the run are switched off by its own end, after the rows are kept.
        m_loop.setSwitchOffOnFailure(false);
        m_pool.setMaxThreadCount(1);
        m_tick.setTimerType(Qt::PreciseTimer);
        connect(&m_tick, &QTimer::timeout, this, [this] { onTick(); });
        UpdateSignals* carrier = m_loop.signals_.get();
        // Direct: the row is taken on the loop's thread before its next pass begins, so the
        // count can end the loop after exactly the passes asked for, and a row that is still
        // on its way when the run ends is not lost with the event loop.
        connect(
            carrier, &UpdateSignals::savesignal, this, [this](const LiveRow& row) { takeRow(row); },
            Qt::DirectConnection);
        connect(carrier, &UpdateSignals::commerror, this, [this] {
            finish(kExitFailure,
                   m_linkFailure.isEmpty()
                       ? withDiagnostic(QStringLiteral("Error communicating with the SMU."))
                       : m_linkFailure);
        });
        connect(carrier, &UpdateSignals::reconnecting, this,
                [](const QString& message) { printNote(message); });
        connect(carrier, &UpdateSignals::reconnectfailed, this,
                [this](const QString& message) { m_linkFailure = message; });
        connect(carrier, &UpdateSignals::reconnected, this, [this](const LinkGap& gap) {
            printNote(QStringLiteral("Reconnected; logging goes on"));
            m_gaps.append(gap);
            // Once the metadata file is written, it is written again with the gap.
            if (!m_open && m_onGap)
                m_onGap();
        });
        connect(carrier, &UpdateSignals::error, this, [this](const QString& smu) {
            if (m_inCompliance.insert(smu).second)
                printNote(QStringLiteral("%1 is in compliance").arg(smu));
        });
        // Direct as well: a pass reports compliance before its row, so the row takes it along.
        connect(
            carrier, &UpdateSignals::error, this,
            [this](const QString& smu) {
                const std::lock_guard<std::mutex> lock(m_rowsMutex);
                if (!m_complianceOfPass.contains(smu))
                    m_complianceOfPass.append(smu);
            },
            Qt::DirectConnection);
    }

    ~LogRun() override
    {
        m_loop.setOff();
        m_pool.waitForDone();
    }

    // Switches every channel on, then starts the loop. Throws when a channel could not be
    // switched on; switchOff then covers every channel of the run, the failed one included.
    void start()
    {
        // Before the first command: a block that fails half-way may have left its channel on.
        m_switchedOn = true;
        for (const ChannelSettings& settings : m_channels)
            switchChannel(m_model, settings);
        m_loop.setSave(true);
        m_time.origin = monotonicSeconds();
        m_started = QDateTime::currentDateTime();
        m_loop.setOn();
        m_pool.start(&m_loop);
        if (m_interval.count() > 0)
            m_tick.start(m_interval);
    }

    // Ends the run once: the loop first (a pass under way completes and its row is kept, and
    // only this thread talks to the instrument afterwards), then every row measured is
    // written, every channel of the run is switched off, and the event loop ends with `code`.
    // One line on standard error at most.
    void finish(int code, QString message = QString())
    {
        if (m_finished)
            return;
        m_finished = true;
        m_tick.stop();
        m_loop.setOff();
        m_pool.waitForDone();
        // With an interval, the newest pass since the last row closes the log.
        takeNewest();
        QStringList problems;
        if (!message.isEmpty())
            problems << message;
        const QString writeFailure = writeRows();
        if (!writeFailure.isEmpty()) {
            problems << writeFailure;
            if (code == kExitOk)
                code = kExitFailure;
        }
        const QString offFailure = switchOff();
        if (!offFailure.isEmpty()) {
            problems << offFailure;
            if (code == kExitOk)
                code = kExitFailure;
        }
        if (!problems.isEmpty())
            printError(problems.join(QStringLiteral("; ")));
        QCoreApplication::exit(code);
    }

    // Passes a second at most; 0: as fast as the instrument answers.
    void setRate(double hz) { m_loop.setRate(hz); }

    // The wall clock when the loop started: what elapsed time is counted from.
    QDateTime started() const { return m_started; }
    // Reconnecting after a lost link for up to `bound` (0: a lost link ends the run); `onGap`
    // runs on the main thread after each gap once the output has been opened.
    void setReconnect(std::chrono::milliseconds bound, std::function<void()> onGap)
    {
        m_loop.setReconnect(bound);
        m_onGap = std::move(onGap);
    }
    // The gaps so far, oldest first.
    const QVector<LinkGap>& gaps() const { return m_gaps; }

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
    // A pass's row and the SMUs that reported compliance in that pass.
    struct PassRow {
        LiveRow row;
        QStringList compliance;
    };

    // Loop thread, end of a pass.
    void takeRow(const LiveRow& row)
    {
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(m_rowsMutex);
            PassRow pass{row, std::exchange(m_complianceOfPass, {})};
            if (m_interval.count() > 0) {
                // Only the newest is kept for the next tick: memory stays flat however long
                // the run.
                m_newest = std::move(pass);
                return;
            }
            wake = m_rows.empty();
            m_rows.push_back(std::move(pass));
            ++m_measured;
            if (m_passes > 0 && m_measured >= m_passes)
                m_loop.setOff(); // no further pass: the loop checks `on` before each
        }
        if (wake)
            QMetaObject::invokeMethod(
                this, [this] { onRowsReady(); }, Qt::QueuedConnection);
    }

    // The newest pass since the last tick becomes the next row to write.
    void takeNewest()
    {
        const std::lock_guard<std::mutex> lock(m_rowsMutex);
        if (m_newest) {
            m_rows.push_back(std::move(*m_newest));
            m_newest.reset();
        }
    }

    void onTick()
    {
        takeNewest();
        onRowsReady();
    }

    void onRowsReady()
    {
        if (m_finished)
            return;
        const QString failure = writeRows();
        if (!failure.isEmpty())
            finish(kExitFailure, failure);
        else if (m_passes > 0 && m_written >= m_passes)
            finish(kExitOk);
    }

    // Writes the rows taken so far, in order. After a failed write the rest are dropped (the
    // run is ending). Returns the failure, or an empty text.
    QString writeRows()
    {
        std::deque<PassRow> rows;
        {
            const std::lock_guard<std::mutex> lock(m_rowsMutex);
            rows.swap(m_rows);
        }
        if (m_writeFailed)
            return QString();
        for (const PassRow& pass : rows) {
            if (m_passes > 0 && m_written >= m_passes)
                break; // the rows asked for are written (a pass that ended with the last tick)
            try {
                // Only now: an existing file is kept whole by a run that measured nothing.
                if (m_open)
                    std::exchange(m_open, nullptr)();
                m_sink.writeRow(m_fields ? liveRowFields(pass.row, pass.compliance, m_time)
                                         : liveRowCells(pass.row, m_time));
                ++m_written;
            } catch (const std::exception& e) {
                m_writeFailed = true;
                return QString::fromUtf8(e.what());
            }
        }
        return QString();
    }

    Q410& m_model;
    const QVector<ChannelSettings> m_channels;
    RowSink& m_sink;
    const int m_passes;
    const std::chrono::milliseconds m_interval;
    const bool m_fields;
    std::function<void()> m_open; // emptied once it has run
    std::function<void()> m_onGap;
    QVector<LinkGap> m_gaps;
    QString m_linkFailure; // why reconnecting gave up
    TimeColumn m_time;
    QDateTime m_started;
    QTimer m_tick;
    int m_written = 0;
    bool m_writeFailed = false;
    bool m_finished = false;
    bool m_switchedOn = false;
    std::set<QString> m_inCompliance;
    std::mutex m_rowsMutex;
    std::deque<PassRow> m_rows;      // taken on the loop's thread, written on the main thread
    std::optional<PassRow> m_newest; // with an interval: the newest pass since the last tick
    QStringList m_complianceOfPass;  // the pass under way; guarded by m_rowsMutex
    int m_measured = 0;              // guarded by m_rowsMutex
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
    const QCommandLineOption intervalOpt(QStringLiteral("interval"), QString(),
                                         QStringLiteral("S"));
    const QCommandLineOption timeOpt(QStringLiteral("time"), QString(), QStringLiteral("FORM"));
    const QCommandLineOption rateOpt(QStringLiteral("rate"), QString(), QStringLiteral("HZ"));
    const QCommandLineOption formatOpt = rowFormatOption();
    const QCommandLineOption plotOpt(QStringLiteral("plot"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption reconnectOpt(QStringLiteral("reconnect"), QString(),
                                          QStringLiteral("S"));
    const QCommandLineOption noMetadataOpt = noMetadataOption();
    const QCommandLineOption rotateHoursOpt(QStringLiteral("rotate-hours"), QString(),
                                            QStringLiteral("H"));
    const QCommandLineOption rotateMbOpt(QStringLiteral("rotate-mb"), QString(),
                                         QStringLiteral("M"));
    QCommandLineParser parser;
    if (!parseArguments(parser, args,
                        {channelsOpt, passesOpt, secondsOpt, voltageOpt, rangeOpt, samplesOpt,
                         limitvOpt, limitiOpt, outOpt, intervalOpt, timeOpt, formatOpt, plotOpt,
                         reconnectOpt, noMetadataOpt, rateOpt, rotateHoursOpt, rotateMbOpt},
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
    const double interval = doubleOption(parser, QStringLiteral("interval"), 0.0);
    if (parser.isSet(intervalOpt) && !(interval >= 0.001 && interval < 1e7))
        throw UsageError("--interval: give at least 0.001 seconds");
    const double reconnect = doubleOption(parser, QStringLiteral("reconnect"), 0.0);
    if (parser.isSet(reconnectOpt) && !(reconnect > 0.0 && reconnect < 1e7))
        throw UsageError("--reconnect: give a time above 0 seconds");
    const double rate = doubleOption(parser, QStringLiteral("rate"), 0.0);
    if (parser.isSet(rateOpt) && !(rate > 0.0 && std::isfinite(rate)))
        throw UsageError("--rate: give a number of passes a second above 0");
    const TimeColumn::Kind time =
        timeForm(parser.isSet(timeOpt) ? parser.value(timeOpt) : QStringLiteral("clock"));
    const QString outPath = parser.value(outOpt);
    util::RotationBounds rotation;
    if (parser.isSet(rotateHoursOpt)) {
        const double hours = doubleOption(parser, QStringLiteral("rotate-hours"), 0.0);
        if (!(hours >= 1.0 / 3600.0 && hours < 1e6))
            throw UsageError("--rotate-hours: give at least 1 second's worth (0.0003)");
        rotation.age = std::chrono::seconds(std::llround(hours * 3600.0));
    }
    if (parser.isSet(rotateMbOpt)) {
        const double mb = doubleOption(parser, QStringLiteral("rotate-mb"), 0.0);
        if (!(mb >= 1e-6 && mb < 1e9))
            throw UsageError("--rotate-mb: give at least 0.000001 (one byte)");
        rotation.bytes = std::max<qint64>(1, std::llround(mb * 1e6));
    }
    if (rotation.enabled() && outPath.isEmpty())
        throw UsageError("--rotate-hours and --rotate-mb need --out");

    const int range = rangeOption(parser, QStringLiteral("range"));
    // The limit sent when none is given.
    const double presetLimit = *defaultCurrentLimit(range);
    const double voltage = doubleOption(parser, QStringLiteral("voltage"), 0.0);
    const double limitv =
        doubleOption(parser, QStringLiteral("limitv"), limits::kDefaultVoltageLimit);
    const double limiti = doubleOption(parser, QStringLiteral("limiti"), presetLimit);
    requireWithin(QStringLiteral("voltage"), voltage, limits::kSetVoltage.minimum,
                  limits::kSetVoltage.maximum, QStringLiteral("V"));
    requireWithin(QStringLiteral("limitv"), limitv, limits::kVoltageLimit.minimum,
                  limits::kVoltageLimit.maximum, QStringLiteral("V"));
    requireCurrentLimit(limiti, range);
    const int osr = samplesToCode(parser, QStringLiteral("samples"));

    QVector<ChannelSettings> channels;
    for (const QString& name : names) {
        ChannelSettings s;
        s.device = name;
        s.status = true;
        s.voltage = voltage;
        s.irange = range;
        s.osr = osr;
        s.limitv = limitv;
        s.limiti = limiti;
        channels.append(s);
    }

    // The output is checked first, without changing it: a file that cannot be written is found
    // before anything is sent, and one that can is replaced only by the first row.
    // A file is written as a stream: rotated when asked, its bytes counted for the free space.
    StreamSink* stream = nullptr;
    std::function<void(const QString&)> rotated; // set once the metadata can be written
    std::unique_ptr<RowSink> rows;
    if (outPath.isEmpty()) {
        rows = makeRowWriter(outPath, parser.value(formatOpt));
    } else {
        auto file = std::make_unique<StreamSink>(outPath, parser.value(formatOpt), rotation,
                                                 [&rotated](const QString& path) {
                                                     if (rotated)
                                                         rotated(path);
                                                 });
        stream = file.get();
        rows = std::move(file);
    }
    const std::unique_ptr<RowSink> sink =
        withPlot(std::move(rows), parser.value(plotOpt), PlotKind::Live, names);
    sink->probe();
    // NDJSON can say "no value" and "true": an off channel is null there, not a 0 that reads as
    // a measurement, and each SMU's compliance comes along. Tables keep their seven columns.
    const bool fields =
        rowFormat(parser.value(formatOpt), parser.value(outOpt)) == RowFormat::Ndjson;
    QStringList titles = fields ? liveRowFieldTitles() : liveRowTitles();
    if (time == TimeColumn::Elapsed)
        titles.first() = QStringLiteral("Time (s)");

    Q410 model;
    model.setAddress(parser.positionalArguments().constFirst());
    InterruptWatcher interrupts;
    QStringList channelTwo;
    for (const QString& name : names)
        if (!instrument::isFitted(name, instrument::kHalfBoard))
            channelTwo.append(name);
    if (!channelTwo.isEmpty())
        requireChannelTwo(model, channelTwo.join(QStringLiteral(", ")));
    // A mistyped address fails here, on its own: nothing has been switched on.
    requireInstrument(model);
    if (interrupts.checkPending()) {
        printError(QStringLiteral("interrupted by %1; nothing was switched on")
                       .arg(interrupts.signalName()));
        return interrupts.exitStatus();
    }

    const RunMetadata metadata(parser.value(outOpt), parser.value(formatOpt),
                               parser.isSet(noMetadataOpt), model);
    std::unique_ptr<LogRun> run;
    const auto describe = [&] {
        metadata.writeLog(channels, LogLayout{titles, time, interval, run->started(), run->gaps()});
    };
    const auto open = [&] {
        sink->writeHeader(textRow(titles));
        describe();
    };
    // Each rotated file is described as the first: the same run, the same start.
    rotated = [&](const QString& path) {
        metadata.writeLog(channels, LogLayout{titles, time, interval, run->started()}, path);
    };
    run = std::make_unique<LogRun>(model, channels, *sink, passes,
                                   std::chrono::milliseconds(std::llround(interval * 1000.0)), time,
                                   fields, open);
    run->setReconnect(std::chrono::milliseconds(std::llround(reconnect * 1000.0)), describe);
    run->setRate(rate);
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, run.get(), [&run, &interrupts] {
        run->finish(interrupts.exitStatus(),
                    QStringLiteral("interrupted by %1").arg(interrupts.signalName()));
    });
    // The disk's free space against the stream's rate: estimated before the first row (the
    // longest row at the loop's top speed, or one row an interval), measured afterwards.
    // Rows a second: one an interval, else one a pass at the pace or the loop's top speed.
    const double rowsPerSecond = interval > 0.0 ? 1.0 / interval
                                 : rate > 0.0   ? std::min(rate, util::kEstimatedPassesPerSecond)
                                                : util::kEstimatedPassesPerSecond;
    util::FreeSpaceWatch space(double(util::kEstimatedRowBytes) * rowsPerSecond);
    const auto warn = [](const QString& warning) {
        if (!warning.isEmpty())
            printError(warning);
    };
    if (stream) // before anything is switched on
        warn(space.start(stream->currentPath(), std::chrono::steady_clock::now()));
    QTimer spaceCheck; // it looks every few minutes; asked more often so no look comes late
    QObject::connect(&spaceCheck, &QTimer::timeout, run.get(), [&] {
        warn(space.rowWritten(stream->currentPath(), stream->bytesWritten(),
                              std::chrono::steady_clock::now()));
    });
    try {
        run->start();
    } catch (const std::exception& e) {
        QString message = QString::fromUtf8(e.what());
        const QString offFailure = run->switchOff();
        if (!offFailure.isEmpty())
            message += QStringLiteral("; ") + offFailure;
        throw std::runtime_error(message.toStdString());
    }
    if (stream)
        spaceCheck.start(std::chrono::seconds(10));
    // Counted from the first pass: switching on takes a good part of a second over TCP.
    if (seconds > 0.0)
        QTimer::singleShot(qint64(seconds * 1000.0), run.get(), [&run] { run->finish(kExitOk); });
    return finishPlot(*sink, QCoreApplication::exec());
}

} // namespace cli

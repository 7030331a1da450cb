// velmor-cli iv: one sweep with the IV engine, driven by the event loop; the points go to
// standard output (or a file) when the sweep has ended, progress goes to standard error.
#include "ChannelLimits.h"
#include "CliMetadata.h"
#include "CliSupport.h"
#include "Commands.h"
#include "IVCurveModel.h"
#include "LiveRowCells.h"
#include "NumberText.h"
#include "PlotOutput.h"
#include "Q410sys.h"
#include "RowWriter.h"

#include <QCoreApplication>
#include <cmath>
#include <optional>

namespace cli
{

namespace
{

// Below this a sweep is effectively endless (a step of 1e-17 V never leaves its start).
constexpr double kMinimumStep = 0.001;
constexpr int kMaximumPoints = 100000;

const char* const kIvUsage =
    R"USAGE(Usage: velmor-cli iv ADDRESS --start V --end V --step V [OPTIONS]
       velmor-cli iv [ADDRESS] --start V --end V --step V --dry-run [OPTIONS]

Runs one IV sweep: the source SMU steps its voltage from --start towards --end by adding
--step, measuring at every set point, and back again with --hysteresis, while the other SMU
holds --second. The set point grows by repeated addition, so --end itself is measured only
when the additions land on it exactly: 0 to 0.3 by 0.1 gives 0.0, 0.1, 0.2 (the third sum is
0.30000000000000004, past the end); 0 to 1 by 0.25 gives five points, 1 included. --dry-run
prints the set points and sends nothing. The number of points is printed on standard error
before the sweep starts.

Writes "Voltage (V),Current (A)" and one row per point when the sweep has ended, also after a
failure part-way (the points measured so far, exit status 1); progress goes to standard
error. SIGINT (Ctrl+C), SIGHUP, SIGQUIT and SIGTERM stop the sweep: the SMUs are switched
off, the points so far are written, exit status 128 + the signal's number (130 for Ctrl+C).
Values outside the IV tab's ranges are refused before anything is sent (exit status 2);
--source smu2 and a --second other than 0 are refused on a half board (exit status 1).

Options:
  --start V       first set point, -10.5 to 10.5 V
  --end V         end of the forward leg, -10.5 to 10.5 V
  --step V        step, 0.001 to 10.5 V in size (its sign is corrected to point from start to
                  end); at most 100000 points
  --source SMU    smu1 (default) or smu2
  --range N       current range, the instrument's number 1 to 5 (default 1)
  --samples S     samples per point: 128, 256, ..., 32768 (default 4096)
  --settle T      seconds between setting and measuring, 0 to 5; 0 (default) measures each
                  point with one "oneshot" command
  --hysteresis    add the return leg
  --second V      voltage the other SMU holds, -10.5 to 10.5 V (default 0)
  --dry-run       print the set points, one per line, and send nothing
  --out FILE      write to FILE (replaced; ".txt" tab-delimited, otherwise commas)
                  instead of CSV on standard output; checked before anything is sent
  --format F      csv, tsv or ndjson (one JSON object per point); given, it wins over the
                  suffix of --out
  --plot FILE     also draw the sweep as the IV tab does, into FILE when the sweep has
                  ended (.png, .svg or .pdf; replaced); checked before anything is sent
  -h, --help      show this help
)USAGE";

struct SweepPlan {
    QVector<double> points;
    int forward = 0; // points of the forward leg; the rest are the return leg
};

// The engine's set points, by the engine's own arithmetic (repeated addition from the start,
// both bounds inclusive, the turning point twice), from its checked copies. Nothing once
// there would be more than `limit`.
std::optional<SweepPlan> setPoints(const IVMeasurement& engine, int limit)
{
    SweepPlan plan;
    const auto add = [&](double v) {
        plan.points.append(v);
        return plan.points.size() <= limit;
    };
    const double start = engine.v_start, end = engine.v_end, step = engine.v_inc;
    const bool rising = step > 0;
    const auto beforeEnd = [&](double v) { return rising ? v <= end : v >= end; };
    const auto beforeStart = [&](double v) { return rising ? v >= start : v <= start; };
    double v = start;
    for (; beforeEnd(v); v += step)
        if (!add(v))
            return std::nullopt;
    plan.forward = plan.points.size();
    if (engine.hysteresis)
        for (v -= step; beforeStart(v); v -= step)
            if (!add(v))
                return std::nullopt;
    return plan;
}

util::Table resultTable(const IVResult& result)
{
    util::Table table;
    table.append(textRow({QStringLiteral("Voltage (V)"), QStringLiteral("Current (A)")}));
    for (int i = 0; i < result.voltage.size() && i < result.current.size(); ++i)
        table.append({result.voltage[i], result.current[i]});
    return table;
}

} // namespace

int runIv(const QStringList& args)
{
    const QCommandLineOption startOpt(QStringLiteral("start"), QString(), QStringLiteral("V"));
    const QCommandLineOption endOpt(QStringLiteral("end"), QString(), QStringLiteral("V"));
    const QCommandLineOption stepOpt(QStringLiteral("step"), QString(), QStringLiteral("V"));
    const QCommandLineOption sourceOpt(QStringLiteral("source"), QString(), QStringLiteral("SMU"));
    const QCommandLineOption rangeOpt(QStringLiteral("range"), QString(), QStringLiteral("N"));
    const QCommandLineOption samplesOpt(QStringLiteral("samples"), QString(), QStringLiteral("S"));
    const QCommandLineOption settleOpt(QStringLiteral("settle"), QString(), QStringLiteral("T"));
    const QCommandLineOption hysteresisOpt(QStringLiteral("hysteresis"));
    const QCommandLineOption secondOpt(QStringLiteral("second"), QString(), QStringLiteral("V"));
    const QCommandLineOption dryRunOpt(QStringLiteral("dry-run"));
    const QCommandLineOption outOpt(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption formatOpt = rowFormatOption();
    const QCommandLineOption plotOpt(QStringLiteral("plot"), QString(), QStringLiteral("FILE"));
    QCommandLineParser parser;
    if (!parseArguments(parser, args,
                        {startOpt, endOpt, stepOpt, sourceOpt, rangeOpt, samplesOpt, settleOpt,
                         hysteresisOpt, secondOpt, dryRunOpt, outOpt, formatOpt, plotOpt},
                        QString::fromUtf8(kIvUsage), 0, 1))
        return kExitOk;
    const bool dryRun = parser.isSet(dryRunOpt);
    if (!dryRun && parser.positionalArguments().isEmpty())
        throw UsageError("missing ADDRESS (see --help)");

    for (const QCommandLineOption* required : {&startOpt, &endOpt, &stepOpt})
        if (!parser.isSet(*required))
            throw UsageError(QStringLiteral("--%1 is required (see --help)")
                                 .arg(required->names().first())
                                 .toStdString());

    IVSettings settings;
    const QString source = parser.value(sourceOpt).trimmed().toLower();
    if (!source.isEmpty() && source != QLatin1String("smu1") && source != QLatin1String("smu2"))
        throw UsageError("--source: give smu1 or smu2");
    settings.SYSTEM.v_source = source == QLatin1String("smu2") ? 1 : 0;
    settings.SYSTEM.i_range = rangeOption(parser, QStringLiteral("range")) - 1;
    settings.SYSTEM.osr = samplesToCode(parser, QStringLiteral("samples")) - 1;
    settings.IV.v_start = doubleOption(parser, QStringLiteral("start"), 0.0);
    settings.IV.v_end = doubleOption(parser, QStringLiteral("end"), 0.0);
    settings.IV.v_inc = doubleOption(parser, QStringLiteral("step"), 0.0);
    settings.IV.settle_time = doubleOption(parser, QStringLiteral("settle"), 0.0);
    settings.IV.hysteresis = parser.isSet(hysteresisOpt);
    settings.IV.v_second = doubleOption(parser, QStringLiteral("second"), 0.0);

    const auto voltage = [](const char* name, double value) {
        requireWithin(QString::fromLatin1(name), value, limits::kSweepVoltage.minimum,
                      limits::kSweepVoltage.maximum, QStringLiteral("V"));
    };
    voltage("start", settings.IV.v_start);
    voltage("end", settings.IV.v_end);
    voltage("step", settings.IV.v_inc);
    voltage("second", settings.IV.v_second);
    requireWithin(QStringLiteral("settle"), settings.IV.settle_time, limits::kSettleTime.minimum,
                  limits::kSettleTime.maximum, QStringLiteral("s"));
    // A step of 0 is the engine's own rejection, below.
    if (settings.IV.v_inc != 0.0 && std::fabs(settings.IV.v_inc) < kMinimumStep)
        throw UsageError(QStringLiteral("--step: %1 V is smaller than %2 V")
                             .arg(QString::number(settings.IV.v_inc, 'g', 12),
                                  QString::number(kMinimumStep, 'g', 12))
                             .toStdString());

    Q410 model;
    model.setAddress(dryRun && parser.positionalArguments().isEmpty()
                         ? QStringLiteral("127.0.0.1")
                         : parser.positionalArguments().constFirst());
    IVMeasurement engine;
    // The engine's own check and sign correction, before anything is sent; its messages.
    if (const auto rejected = engine.updateSettings(settings, model.address, model.port))
        throw std::runtime_error(rejected->toStdString());
    const std::optional<SweepPlan> plan = setPoints(engine, kMaximumPoints);
    if (!plan)
        throw UsageError(QStringLiteral("--step: the sweep would have more than %1 points")
                             .arg(kMaximumPoints)
                             .toStdString());
    const QVector<double>& points = plan->points;
    if (points.isEmpty())
        throw std::runtime_error("the sweep has no set point");
    QString note = QStringLiteral("%1 point%2, set points %3 V to %4 V")
                       .arg(points.size())
                       .arg(points.size() == 1 ? QString() : QStringLiteral("s"))
                       .arg(util::numberText(points.constFirst()),
                            util::numberText(points.at(plan->forward - 1)));
    if (points.size() > plan->forward)
        note += QStringLiteral(" and back to %1 V").arg(util::numberText(points.constLast()));
    if (dryRun) {
        printNote(note);
        for (double v : points)
            if (!printLine(util::numberText(v)))
                throw std::runtime_error("cannot write to standard output");
        return kExitOk;
    }

    // The output next: a file that cannot be written must not cost a sweep.
    const std::unique_ptr<RowSink> sink =
        withPlot(makeRowWriter(parser.value(outOpt), parser.value(formatOpt)),
                 parser.value(plotOpt), PlotKind::Iv);
    sink->probe();

    InterruptWatcher interrupts;
    if (settings.SYSTEM.v_source != 0)
        requireChannelTwo(model, QStringLiteral("--source smu2"));
    else if (settings.IV.v_second != 0.0)
        requireChannelTwo(model, QStringLiteral("--second"));
    printNote(note);
    const RunMetadata metadata(parser.value(outOpt), model);

    std::optional<IVResult> result;
    IVResult sofar; // the points reported so far, kept for a sweep that fails part-way
    QString error;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &engine, [&] {
        printNote(QStringLiteral("%1: stopping the sweep...").arg(interrupts.signalName()));
        engine.setStop();
    });
    QObject::connect(&engine, &IVMeasurement::data_signal, &engine, [&sofar](const IVResult& r) {
        sofar = r;
        if (r.voltage.isEmpty())
            return;
        printNote(QStringLiteral("point %1: %2 V, %3 A")
                      .arg(r.voltage.size())
                      .arg(util::numberText(r.voltage.constLast()),
                           util::numberText(r.current.constLast())));
    });
    QObject::connect(&engine, &IVMeasurement::result_signal, &engine,
                     [&result](const IVResult& r) { result = r; });
    QObject::connect(&engine, &IVMeasurement::error_signal, &engine,
                     [&error](const QString& message) { error = message; });
    QObject::connect(&engine, &IVMeasurement::finished_signal, &engine, [&] {
        QStringList problems;
        int code = kExitOk;
        if (!result) {
            problems << withDiagnostic(
                error.isEmpty() ? QStringLiteral("the sweep ended without a result") : error);
            code = kExitFailure;
        }
        // After a failure the points measured before it are written all the same.
        const IVResult& measured = result ? *result : sofar;
        if (result || !measured.voltage.isEmpty()) {
            try {
                sink->writeTable(resultTable(measured));
                if (const QString m = metadata.writeIv(measured, settings); !m.isEmpty())
                    problems << m;
            } catch (const std::exception& e) {
                problems << QString::fromUtf8(e.what());
                code = kExitFailure;
            }
        }
        if (code == kExitOk && interrupts.wasInterrupted()) {
            problems << QStringLiteral("interrupted by %1; the sweep was stopped")
                            .arg(interrupts.signalName());
            code = interrupts.exitStatus();
        }
        if (!problems.isEmpty())
            printError(problems.join(QStringLiteral("; ")));
        QCoreApplication::exit(code);
    });

    engine.run(settings, model);
    return QCoreApplication::exec();
}

} // namespace cli

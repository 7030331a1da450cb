// velmor-cli iv: one sweep with the IV engine, driven by the event loop; the points go to
// standard output (or a file) when the sweep has ended, progress goes to standard error.
#include "CliMetadata.h"
#include "CliSupport.h"
#include "Commands.h"
#include "PlotOutput.h"
#include "RowWriter.h"
#include "instrument/ChannelLimits.h"
#include "instrument/RequestChecks.h"
#include "submodules/IVCurveModel.h"
#include "submodules/LiveRowCells.h"
#include "submodules/Q410sys.h"
#include "util/NumberText.h"

#include <QCoreApplication>
#include <cmath>
#include <optional>

namespace cli
{

namespace
{

// Below this a sweep is effectively endless (a step of 1e-17 V never leaves its start).
constexpr double kMinimumStep = 0.001;

// Printed by parseArguments. The address is optional to the parser (0 to 1) because --dry-run may
// leave it out; runIv itself demands it for a real sweep.
const char* const kIvUsage =
    R"USAGE(Usage: velmor-cli iv ADDRESS --start V --end V (--step V | --points N | --log-points N)
                     [OPTIONS]
       velmor-cli iv [ADDRESS] --start V --end V (--step V | ...) --dry-run [OPTIONS]

Runs one IV sweep: the source SMU steps its voltage from --start towards --end, measuring at
every set point, and back again with --hysteresis, while the other SMU holds --second. With
--step the set point grows by repeated addition, so --end itself is measured only when the
additions land on it exactly: 0 to 0.3 by 0.1 gives 0.0, 0.1, 0.2 (the third sum is
0.30000000000000004, past the end; the note then says "ends at 0.2 V"); 0 to 1 by 0.25 gives
five points, 1 included. Every set point and secondary value is sent, printed and written as
the shortest decimal within half a microvolt, the instrument's resolution (a sum of
0.30000000000000004 goes out as 0.3). --points N
gives N evenly spaced points with both ends; --log-points N gives N points per decade, evenly
spaced in the logarithm, between two ends of one sign other than 0, both ends included.
--second-end and --second-step make a family: one sweep for each value of the other SMU from
--second to --second-end (included when the steps land on it). --dry-run prints the set
points and sends nothing. The number of points is printed on standard error before the sweep
starts.

Writes "Voltage (V),Current (A)" and one row per point when the sweep has ended, also after a
failure part-way (the points measured so far, exit status 1); a family writes one table in
long form, "Secondary (V),Voltage (V),Current (A)", one row per point of every curve, the
curves in the order measured. Progress goes to standard error. SIGINT (Ctrl+C), SIGHUP, SIGQUIT and SIGTERM stop the sweep: the SMUs are switched
off, the points so far are written, exit status 128 + the signal's number (130 for Ctrl+C).
Values outside the IV tab's ranges are refused before anything is sent (exit status 2);
--source smu2, a --second other than 0 and a family are refused on a half board (exit
status 1).

Options:
  --start V       first set point, -10.5 to 10.5 V
  --end V         end of the forward leg, -10.5 to 10.5 V
  --step V        step, 0.001 to 10.5 V in size (its sign is corrected to point from start to
                  end); at most 100000 points
  --points N      N points from --start to --end, both included, instead of --step
  --log-points N  N points per decade from --start to --end (same sign, not 0), instead of
                  --step
  --source SMU    smu1 (default) or smu2
  --range N       current range, the instrument's number 1 to 5 (default 1)
  --limiti A      the source SMU's current limit in amperes, sent right after its range
                  before the first point, within the range's limit box:
                    range 1: 1e-06 to 0.225, range 2: 1e-07 to 0.022,
                    range 3: 1e-08 to 0.0022, range 4: 1e-09 to 0.000225,
                    range 5: 1e-10 to 2.2e-05
                  Without it the instrument keeps the limit it holds (an earlier
                  "log --limiti" may have left a small one). Either way the limit in force
                  is read back ("get limiti") and kept in the metadata file, and a warning on
                  standard error counts the points that sit at it (within 1 %)
  --samples S     samples per point: 128, 256, ..., 32768 (default 4096)
  --settle T      seconds between setting and measuring, 0 to 5; 0 (default) measures each
                  point with one "oneshot" command
  --hysteresis    add the return leg
  --second V      voltage the other SMU holds, -10.5 to 10.5 V (default 0); the first
                  value of a family
  --second-end V  last value of the other SMU for a family, -10.5 to 10.5 V
  --second-step V its step, 0.001 to 10.5 V in size (sign corrected); with --second-end
  --dry-run       print the set points, one per line, and send nothing (a family:
                  "secondary,set point" per line)
  --out FILE      write to FILE (replaced; ".txt" tab-delimited, otherwise commas)
                  instead of CSV on standard output; checked before anything is sent
  --format F      csv, tsv or ndjson (one JSON object per point); given, it wins over the
                  suffix of --out
  --plot FILE     also draw the sweep as the IV tab does, into FILE when the sweep has
                  ended (.png, .svg or .pdf; replaced); checked before anything is sent
  --no-metadata   write no FILE.json beside the --out file (it describes the instrument,
                  the sweep's settings, the columns and each curve's rows)
  -h, --help      show this help
)USAGE";

util::Table resultTable(const IVResult& result)
{
    // The header is a text row, and every following row holds two numbers.
    util::Table table;
    table.append(textRow({QStringLiteral("Voltage (V)"), QStringLiteral("Current (A)")}));
    // Stops at the shorter of the two lists, so when they differ in length the extra values of the
    // longer one are not written.
    for (int i = 0; i < result.voltage.size() && i < result.current.size(); ++i)
        table.append({result.voltage[i], result.current[i]});
    return table;
}

// A family in long form: every point of every curve, in the order measured, with the value
// the other SMU held for its curve.
util::Table familyTable(const QList<IVResult>& curves)
{
    util::Table table;
    table.append(textRow({QStringLiteral("Secondary (V)"), QStringLiteral("Voltage (V)"),
                          QStringLiteral("Current (A)")}));
    for (const IVResult& curve : curves) {
        // A curve without settings is listed with a secondary value of 0.
        const double second = curve.settings ? curve.settings->IV.v_second : 0.0;
        for (int i = 0; i < curve.voltage.size() && i < curve.current.size(); ++i)
            table.append({second, curve.voltage[i], curve.current[i]});
    }
    return table;
}

// The sweep settings from the command line; the ranges of the IV tab's boxes are checked here
// (UsageError), the engine's own rejections later.
IVSettings sweepSettings(const QCommandLineParser& parser)
{
    const QStringList spacings{QStringLiteral("step"), QStringLiteral("points"),
                               QStringLiteral("log-points")};
    QStringList given;
    for (const QString& name : spacings)
        if (parser.isSet(name))
            given << name;
    // No spacing option, or more than one (say --step together with --points), is refused before
    // any value is read.
    if (given.size() != 1)
        throw UsageError("give exactly one of --step, --points and --log-points (see --help)");
    // --start and --end must be given, even though doubleOption below would fall back to 0.
    for (const char* required : {"start", "end"})
        if (!parser.isSet(QString::fromLatin1(required)))
            throw UsageError(
                QStringLiteral("--%1 is required (see --help)").arg(required).toStdString());
    // Either both family options are given or neither; one alone is refused.
    if (parser.isSet(QStringLiteral("second-end")) != parser.isSet(QStringLiteral("second-step")))
        throw UsageError("a family needs both --second-end and --second-step");

    IVSettings settings;
    // Trimmed and lower-cased, so " SMU2 " selects smu2. An absent --source skips the check and
    // means smu1.
    const QString source = parser.value(QStringLiteral("source")).trimmed().toLower();
    if (!source.isEmpty())
        refuseIf(instrument::checkSource(instrument::Face::Cli, QStringLiteral("source"), source));
    settings.SYSTEM.v_source = source == channels::kSmu2 ? 1 : 0;
    // The settings count ranges from 0: --range 3 is stored as 2, and 1 is added back when the
    // limit is checked against the instrument's number.
    settings.SYSTEM.i_range = rangeOption(parser, QStringLiteral("range")) - 1;
    // Without --limiti the settings' limiti keeps its default value.
    if (parser.isSet(QStringLiteral("limiti"))) {
        const double limiti = doubleOption(parser, QStringLiteral("limiti"), 0.0);
        requireCurrentLimit(limiti, settings.SYSTEM.i_range + 1);
        settings.SYSTEM.limiti = limiti;
    }
    // Also zero-based: 4096 samples is code 6, stored as 5.
    settings.SYSTEM.osr = samplesToCode(parser, QStringLiteral("samples")) - 1;
    IVSweepSettings& iv = settings.IV;
    iv.v_start = doubleOption(parser, QStringLiteral("start"), 0.0);
    iv.v_end = doubleOption(parser, QStringLiteral("end"), 0.0);
    iv.settle_time = doubleOption(parser, QStringLiteral("settle"), 0.0);
    iv.hysteresis = parser.isSet(QStringLiteral("hysteresis"));
    // Without a family, the secondary end and step stay 0; an end of 0 passes the checks below,
    // and a step of 0 means no family.
    iv.v_second = doubleOption(parser, QStringLiteral("second"), 0.0);
    iv.v_second_end = doubleOption(parser, QStringLiteral("second-end"), 0.0);
    iv.v_second_step = doubleOption(parser, QStringLiteral("second-step"), 0.0);
    // The option is known to be set here, so the settings' own default only fills the fallback
    // argument and is never used.
    if (given.first() == QLatin1String("points")) {
        iv.spacing = IVSweepSettings::Points;
        iv.points = intOption(parser, QStringLiteral("points"), iv.points);
    } else if (given.first() == QLatin1String("log-points")) {
        iv.spacing = IVSweepSettings::Log;
        iv.per_decade = intOption(parser, QStringLiteral("log-points"), iv.per_decade);
    } else {
        iv.spacing = IVSweepSettings::Step;
        // For --points and --log-points, v_inc stays 0; it then passes both the voltage check and
        // notTiny.
        iv.v_inc = doubleOption(parser, QStringLiteral("step"), 0.0);
    }

    // The step sizes are checked against the same voltage box as the set points, so a step of 12 V
    // is refused.
    const auto voltage = [](const char* name, double value) {
        requireWithin(QString::fromLatin1(name), value, limits::kSweepVoltage.minimum,
                      limits::kSweepVoltage.maximum, QStringLiteral("V"));
    };
    voltage("start", iv.v_start);
    voltage("end", iv.v_end);
    voltage("step", iv.v_inc);
    voltage("second", iv.v_second);
    voltage("second-end", iv.v_second_end);
    voltage("second-step", iv.v_second_step);
    requireWithin(QStringLiteral("settle"), iv.settle_time, limits::kSettleTime.minimum,
                  limits::kSettleTime.maximum, QStringLiteral("s"));
    // A step of 0 is the engine's own rejection; a secondary step of 0 is no family.
    const auto notTiny = [](const char* name, double value) {
        // Zero passes, and fabs catches negative steps too: --step -0.0005 gives "--step: -0.0005
        // V is smaller than 0.001 V".
        if (value != 0.0 && std::fabs(value) < kMinimumStep)
            throw UsageError(QStringLiteral("--%1: %2 V is smaller than %3 V")
                                 .arg(QString::fromLatin1(name), QString::number(value, 'g', 12),
                                      QString::number(kMinimumStep, 'g', 12))
                                 .toStdString());
    };
    notTiny("step", iv.v_inc);
    notTiny("second-step", iv.v_second_step);
    return settings;
}

// "N points, set points A V to B V[ and back to C V]", and for a family the curves and the
// secondary values; "; ends at B V" when a step misses the end.
QString planNote(const IVPlan& plan)
{
    const QVector<double>& points = plan.primary.points;
    // total counts every point of the plan and decides the plural: "1 point" but "21 points".
    const int total = plan.totalPoints();
    QString note = QStringLiteral("%1 point%2").arg(total).arg(total == 1 ? "" : "s");
    if (plan.family())
        note += QStringLiteral(" in %1 curves, secondary %2 V to %3 V")
                    .arg(plan.secondary.size())
                    .arg(util::numberText(plan.secondary.constFirst()),
                         util::numberText(plan.secondary.constLast()));
    note += QStringLiteral(", set points %1 V to %2 V")
                .arg(util::numberText(points.constFirst()),
                     util::numberText(points.at(plan.primary.forward - 1)));
    if (plan.returnLeg())
        note += QStringLiteral(" and back to %1 V").arg(util::numberText(points.constLast()));
    // Said as the window's plan line says it.
    if (const QString where = shortEndNote(plan); !where.isEmpty())
        note += QStringLiteral("; ") + where;
    return note;
}

// "warning: 7 of 21 points at the current limit of smu1, 0.0005 A", or an empty text when
// no point sits at the limit in force.
QString limitWarning(const QList<IVResult>& curves, const IVSettings& settings)
{
    // Points at the limit and points in all are summed over every curve, partial ones included, so
    // a family's warning covers the whole run.
    int at = 0, total = 0;
    std::optional<double> limit;
    for (const IVResult& curve : curves) {
        at += pointsAtLimit(curve);
        total += int(curve.current.size());
        // The limit named is taken from the curves in order and is not replaced once held.
        if (!limit)
            limit = curve.limiti_in_force;
    }
    // No warning when no point sits at the limit, or when no curve reported a limit in force.
    if (at == 0 || !limit)
        return QString();
    const QString source = settings.SYSTEM.v_source == 0 ? channels::kSmu1 : channels::kSmu2;
    return QStringLiteral("warning: %1 of %2 point%3 at the current limit of %4, %5 A")
        .arg(at)
        .arg(total)
        .arg(total == 1 ? "" : "s")
        .arg(source, util::numberText(*limit));
}

} // namespace

int runIv(const QStringList& args)
{
    const QString volts = QStringLiteral("V");
    // The descriptions are left empty because the usage text is written by hand; only the value
    // names matter, and they make each of these options take a value.
    const QCommandLineOption startOpt(QStringLiteral("start"), QString(), volts);
    const QCommandLineOption endOpt(QStringLiteral("end"), QString(), volts);
    const QCommandLineOption stepOpt(QStringLiteral("step"), QString(), volts);
    const QCommandLineOption pointsOpt(QStringLiteral("points"), QString(), QStringLiteral("N"));
    const QCommandLineOption logPointsOpt(QStringLiteral("log-points"), QString(),
                                          QStringLiteral("N"));
    const QCommandLineOption sourceOpt(QStringLiteral("source"), QString(), QStringLiteral("SMU"));
    const QCommandLineOption rangeOpt(QStringLiteral("range"), QString(), QStringLiteral("N"));
    const QCommandLineOption limitiOpt(QStringLiteral("limiti"), QString(), QStringLiteral("A"));
    const QCommandLineOption samplesOpt(QStringLiteral("samples"), QString(), QStringLiteral("S"));
    const QCommandLineOption settleOpt(QStringLiteral("settle"), QString(), QStringLiteral("T"));
    const QCommandLineOption hysteresisOpt(QStringLiteral("hysteresis"));
    const QCommandLineOption secondOpt(QStringLiteral("second"), QString(), volts);
    const QCommandLineOption secondEndOpt(QStringLiteral("second-end"), QString(), volts);
    const QCommandLineOption secondStepOpt(QStringLiteral("second-step"), QString(), volts);
    const QCommandLineOption dryRunOpt(QStringLiteral("dry-run"));
    const QCommandLineOption outOpt(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption formatOpt = rowFormatOption();
    const QCommandLineOption plotOpt(QStringLiteral("plot"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption noMetadataOpt = noMetadataOption();
    QCommandLineParser parser;
    if (!parseArguments(parser, args,
                        {startOpt, endOpt, stepOpt, pointsOpt, logPointsOpt, sourceOpt, rangeOpt,
                         limitiOpt, samplesOpt, settleOpt, hysteresisOpt, secondOpt, secondEndOpt,
                         secondStepOpt, dryRunOpt, outOpt, formatOpt, plotOpt, noMetadataOpt},
                        QString::fromUtf8(kIvUsage), 0, 1))
        return kExitOk;
    const bool dryRun = parser.isSet(dryRunOpt);
    // Only a dry run may leave out the address. A real sweep without one is a usage error here,
    // before any option values are read.
    if (!dryRun && parser.positionalArguments().isEmpty())
        throw UsageError("missing ADDRESS (see --help)");
    // Every box check runs here, before the output options are looked at.
    const IVSettings settings = sweepSettings(parser);
    // Called only for its refusal: the result is discarded, so a bad --format is refused even for
    // --dry-run, where nothing is written.
    rowFormat(parser.value(formatOpt), parser.value(outOpt)); // a bad name, also for --dry-run

    Q410 model;
    model.setAddress(dryRun && parser.positionalArguments().isEmpty()
                         ? QStringLiteral("127.0.0.1")
                         : parser.positionalArguments().constFirst());
    IVMeasurement engine;
    // The engine's own check and plan, before anything is sent; its messages.
    if (const auto rejected = engine.updateSettings(settings, model.address, model.port))
        throw std::runtime_error(rejected->toStdString());
    const IVPlan plan = engine.plan; // a copy: the sweep plans again on its own thread
    const QString note = planNote(plan);
    if (dryRun) {
        printNote(note);
        // Each secondary value is printed with every set point. In a family each line reads
        // "secondary,set point", for example "0.5,0.1"; otherwise only the set point is printed.
        for (const double second : plan.secondary)
            for (const double v : plan.primary.points) {
                const QString line = plan.family() ? util::numberText(second) + QLatin1Char(',') +
                                                         util::numberText(v)
                                                   : util::numberText(v);
                // A closed standard output ends the dry run as a failure instead of printing into
                // nothing.
                if (!printLine(line))
                    throw std::runtime_error("cannot write to standard output");
            }
        return kExitOk;
    }

    // The output next: a file that cannot be written must not cost a sweep.
    // The plot names a family's curves after the SMU that steps.
    const QString secondSmu = settings.SYSTEM.v_source == 0 ? channels::kSmu2 : channels::kSmu1;
    // The sink, together with any plot, is made and probed before the board-type check, the first
    // exchange with the instrument. A bad --out or --plot therefore fails without touching the
    // instrument.
    const std::unique_ptr<RowSink> sink =
        withPlot(makeRowWriter(parser.value(outOpt), parser.value(formatOpt)),
                 parser.value(plotOpt), PlotKind::Iv, {secondSmu});
    sink->probe();

    // From here on, the four signals are delivered as `interrupted` on the event loop instead of
    // ending the process.
    InterruptWatcher interrupts;
    // Only the first matching reason is checked, and the board type is read at most once. The text
    // names the option that needs channel 2.
    if (settings.SYSTEM.v_source != 0)
        requireChannelTwo(model, QStringLiteral("--source smu2"));
    else if (plan.family())
        requireChannelTwo(model, QStringLiteral("a family (--second-step)"));
    else if (settings.IV.v_second != 0.0)
        requireChannelTwo(model, QStringLiteral("--second"));
    printNote(note);
    // It receives the --out path, the format, the --no-metadata flag and the model; it writes only
    // when writeIv is called after the sweep.
    const RunMetadata metadata(parser.value(outOpt), parser.value(formatOpt),
                               parser.isSet(noMetadataOpt), model);

    QList<IVResult> curves; // every curve that ended with a result, in order
    IVResult sofar;         // the curve under way, kept for a sweep that fails part-way
    // The engine's latest error message; empty when the engine reported none.
    QString error;
    // A stop request does not end the run. The engine stops and then emits finished_signal, which
    // still writes the points measured so far.
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &engine, [&] {
        printNote(QStringLiteral("%1: stopping the sweep...").arg(interrupts.signalName()));
        engine.setStop();
    });
    // Each update carries the curve under way so far and replaces sofar as a whole. Its point
    // count is the point number, for example "point 3: 0.2 V, 1e-06 A". An update without points
    // is stored but not printed.
    QObject::connect(&engine, &IVMeasurement::data_signal, &engine, [&sofar](const IVResult& r) {
        sofar = r;
        if (r.voltage.isEmpty())
            return;
        // A family's lines say which curve the point belongs to.
        const QString curve = r.name.isEmpty() ? QString() : r.name + QStringLiteral(", ");
        printNote(QStringLiteral("%1point %2: %3 V, %4 A")
                      .arg(curve)
                      .arg(r.voltage.size())
                      .arg(util::numberText(r.voltage.constLast()),
                           util::numberText(r.current.constLast())));
    });
    // Once a curve is in curves, sofar is cleared so that curve is not written a second time as a
    // partial one.
    QObject::connect(&engine, &IVMeasurement::result_signal, &engine, [&](const IVResult& r) {
        curves << r;
        sofar = IVResult();
    });
    QObject::connect(&engine, &IVMeasurement::error_signal, &engine,
                     [&error](const QString& message) { error = message; });
    QObject::connect(&engine, &IVMeasurement::finished_signal, &engine, [&] {
        QStringList problems;
        int code = kExitOk;
        // The run counts as failed when the engine reported an error or no curve ended with a
        // result.
        const bool failed = !error.isEmpty() || curves.isEmpty();
        if (failed) {
            // withDiagnostic adds the latest held engine warning as the reason in brackets.
            problems << withDiagnostic(
                error.isEmpty() ? QStringLiteral("the sweep ended without a result") : error);
            code = kExitFailure;
        }
        // After a failure the points measured before it are written all the same.
        QList<IVResult> measured = curves;
        // The partial curve is added only after a failure. In a run that ended normally, sofar was
        // cleared by result_signal.
        if (failed && !sofar.voltage.isEmpty())
            measured << sofar;
        if (const QString warning = limitWarning(measured, settings); !warning.isEmpty())
            printNote(warning);
        if (!measured.isEmpty()) {
            try {
                // A run that is not a family writes only its first curve.
                sink->writeTable(plan.family() ? familyTable(measured)
                                               : resultTable(measured.constFirst()));
                // A metadata problem is reported in the error line but does not change the exit
                // status; a failed table write does.
                if (const QString m = metadata.writeIv(measured, settings, plan.family());
                    !m.isEmpty())
                    problems << m;
            } catch (const std::exception& e) {
                problems << QString::fromUtf8(e.what());
                code = kExitFailure;
            }
        }
        // A failure keeps exit status 1. The signal's status is used only when the run would
        // otherwise have ended normally.
        if (code == kExitOk && interrupts.wasInterrupted()) {
            problems << QStringLiteral("interrupted by %1; the sweep was stopped")
                            .arg(interrupts.signalName());
            code = interrupts.exitStatus();
        }
        // All problems go into one line on standard error, joined by "; ".
        if (!problems.isEmpty())
            printError(problems.join(QStringLiteral("; ")));
        // The status passed here is what QCoreApplication::exec returns at the end of runIv.
        QCoreApplication::exit(code);
    });

    // run starts the sweep and returns. The sweep's signals are handled once exec has started the
    // event loop.
    engine.run(settings, model);
    return QCoreApplication::exec();
}

} // namespace cli

// velmor-cli iv: one sweep with the IV engine, driven by the event loop; the points go to
// standard output (or a file) when the sweep has ended, progress goes to standard error.
#include "CliSupport.h"
#include "Commands.h"
#include "IVCurveModel.h"
#include "NumberText.h"
#include "Q410sys.h"

#include <QCoreApplication>

namespace cli
{

namespace
{

const char* const kIvUsage =
    R"USAGE(Usage: velmor-cli iv ADDRESS --start V --end V --step V [OPTIONS]

Runs one IV sweep: the source SMU steps its voltage from --start to --end (both included) by
--step, and back again with --hysteresis, measuring at every point, while the other SMU holds
--second. Writes "Voltage (V),Current (A)" and one row per point when the sweep has ended;
progress goes to standard error. Ctrl+C stops the sweep (the SMUs are switched off, the points
so far are written, exit status 130).

Options:
  --start V       first set point, volts
  --end V         end of the forward leg, volts
  --step V        step, volts (its sign is corrected to point from start to end)
  --source SMU    smu1 (default) or smu2
  --range N       current range, the instrument's number 1 to 5 (default 1)
  --samples S     samples per point: 128, 256, ..., 32768 (default 4096)
  --settle T      seconds between setting and measuring; 0 (default) measures each point
                  with one "oneshot" command
  --hysteresis    add the return leg
  --second V      voltage the other SMU holds (default 0)
  --out FILE      write to FILE (replaced; ".txt" tab-delimited, otherwise commas)
                  instead of CSV on standard output
  -h, --help      show this help
)USAGE";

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
    const QCommandLineOption outOpt(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    QCommandLineParser parser;
    if (!parseArguments(parser, args,
                        {startOpt, endOpt, stepOpt, sourceOpt, rangeOpt, samplesOpt, settleOpt,
                         hysteresisOpt, secondOpt, outOpt},
                        QString::fromUtf8(kIvUsage), 1, 1))
        return kExitOk;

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
    if (settings.IV.settle_time < 0.0)
        throw UsageError("--settle: give 0 or more seconds");
    settings.IV.hysteresis = parser.isSet(hysteresisOpt);
    settings.IV.v_second = doubleOption(parser, QStringLiteral("second"), 0.0);

    const std::unique_ptr<RowSink> sink = RowSink::make(parser.value(outOpt));

    Q410 model;
    model.setAddress(parser.positionalArguments().constFirst());
    IVMeasurement engine;
    InterruptWatcher interrupts;

    std::optional<IVResult> result;
    QString error;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &engine, [&engine] {
        printNote(QStringLiteral("stopping the sweep..."));
        engine.setStop();
    });
    QObject::connect(&engine, &IVMeasurement::data_signal, &engine, [](const IVResult& sofar) {
        if (sofar.voltage.isEmpty())
            return;
        printNote(QStringLiteral("point %1: %2 V, %3 A")
                      .arg(sofar.voltage.size())
                      .arg(util::numberText(sofar.voltage.constLast()),
                           util::numberText(sofar.current.constLast())));
    });
    QObject::connect(&engine, &IVMeasurement::result_signal, &engine,
                     [&result](const IVResult& r) { result = r; });
    QObject::connect(&engine, &IVMeasurement::error_signal, &engine,
                     [&error](const QString& message) { error = message; });
    QObject::connect(&engine, &IVMeasurement::finished_signal, &engine, [&] {
        int code = kExitOk;
        if (!result) {
            printError(error.isEmpty() ? QStringLiteral("the sweep ended without a result")
                                       : error);
            code = kExitFailure;
        } else {
            try {
                util::Table table;
                table.append(
                    textRow({QStringLiteral("Voltage (V)"), QStringLiteral("Current (A)")}));
                for (int i = 0; i < result->voltage.size() && i < result->current.size(); ++i)
                    table.append({result->voltage[i], result->current[i]});
                sink->writeTable(table);
            } catch (const std::exception& e) {
                printError(QString::fromUtf8(e.what()));
                code = kExitFailure;
            }
            if (code == kExitOk && interrupts.wasInterrupted()) {
                printError(QStringLiteral("interrupted; the sweep was stopped"));
                code = kExitInterrupted;
            }
        }
        QCoreApplication::exit(code);
    });

    engine.run(settings, model);
    return QCoreApplication::exec();
}

} // namespace cli

// (7) The command library's per-command work, in ns per operation: next to a 70 ms exchange it
// is noise, so these figures are kept to catch regressions, not to meet a budget.
#include "quorvian/Device.h"
#include "quorvian/Reply.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace quorvian;

void renderSetVoltage(benchmark::State& state)
{
    const QVector<Word> words{toWord("smu1"), toWord("set"), toWord("voltage"), toWord(1.5)};
    for (auto _ : state)
        benchmark::DoNotOptimize(renderCommand(words));
}
BENCHMARK(renderSetVoltage);

void renderSetLimit(benchmark::State& state)
{
    // The longest number text the controller sends (10 x 1e-6).
    const QVector<Word> words{toWord("smu1"), toWord("set"), toWord("limiti"),
                              toWord(10 * 0.000001)};
    for (auto _ : state)
        benchmark::DoNotOptimize(renderCommand(words));
}
BENCHMARK(renderSetLimit);

void renderMeasure(benchmark::State& state)
{
    const QVector<Word> words{toWord("smu1"), toWord("measure")};
    for (auto _ : state)
        benchmark::DoNotOptimize(renderCommand(words));
}
BENCHMARK(renderMeasure);

void autoDecodePair(benchmark::State& state)
{
    const QString reply = QStringLiteral("[1.5,0.00012]");
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAuto(reply));
}
BENCHMARK(autoDecodePair);

void autoDecodeNumber(benchmark::State& state)
{
    const QString reply = QStringLiteral("6");
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAuto(reply));
}
BENCHMARK(autoDecodeNumber);

void autoDecodeVsense(benchmark::State& state)
{
    const QString reply = QStringLiteral("[0.50123]");
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAuto(reply));
}
BENCHMARK(autoDecodeVsense);

void autoDecodeComplianceText(benchmark::State& state)
{
    // "get error" in compliance: falls through every pattern to a text.
    const QString reply = QStringLiteral("true") + QChar(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAuto(reply));
}
BENCHMARK(autoDecodeComplianceText);

} // namespace

BENCHMARK_MAIN();

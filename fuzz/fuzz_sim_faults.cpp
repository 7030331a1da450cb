// The simulator's fault rules (--fault RULE). Beyond not crashing: a refused rule says why and
// leaves its outputs alone; an accepted one is written out and read back to the same fault; the
// escapes carry any bytes there and back; and a table of the accepted rules gives each command
// the fault of its longest matching prefix, a counted one no more often than its count.
#include "FaultRules.h"
#include "FuzzSupport.h"

#include <QList>
#include <QMap>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QStringList rules;
    QStringList commands;
    // Lines up to an empty one are rules, the rest commands.
    bool inCommands = false;
    for (const QByteArray& line : input.split('\n')) {
        if (line.isEmpty())
            inCommands = true;
        else if (rules.size() + commands.size() < 64)
            (inCommands ? commands : rules) << QString::fromUtf8(line);
    }

    // Any bytes survive the escapes, and their text is printable ASCII.
    const QString escaped = velmorsim::encodeEscapes(input);
    FUZZ_CHECK(velmorsim::decodeEscapes(escaped) == input);
    for (const QChar c : escaped)
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() < 0x7F);

    velmorsim::FaultRules table;
    QMap<QString, velmorsim::Fault> expected; // the model the table must follow
    for (const QString& rule : rules) {
        QString prefix = QStringLiteral("\x01untouched");
        velmorsim::Fault fault;
        fault.kind = velmorsim::Fault::Kind::Slow;
        fault.delayMs = 17;
        const velmorsim::Fault before = fault;
        QString error;
        if (!velmorsim::parseFaultRule(rule, &prefix, &fault, &error)) {
            FUZZ_CHECK(
                error.startsWith(QStringLiteral("bad fault '") + rule + QStringLiteral("': ")));
            FUZZ_CHECK(error.size() > rule.size() + 14);
            FUZZ_CHECK(prefix == QStringLiteral("\x01untouched") && fault == before);
            continue;
        }
        FUZZ_CHECK(fault.kind != velmorsim::Fault::Kind::None);
        FUZZ_CHECK(fault.count == -1 || fault.count > 0);
        FUZZ_CHECK(fault.delayMs >= 0 && fault.chunk >= 1);
        FUZZ_CHECK(!prefix.contains(QLatin1Char('=')) &&
                   rule.startsWith(prefix + QLatin1Char('=')));

        const QString text = velmorsim::faultRuleText(prefix, fault);
        QString againPrefix;
        velmorsim::Fault again;
        FUZZ_CHECK(velmorsim::parseFaultRule(text, &againPrefix, &again));
        FUZZ_CHECK(againPrefix == prefix && again == fault);
        FUZZ_CHECK(velmorsim::faultRuleText(againPrefix, again) == text);

        table.set(prefix, fault);
        expected.insert(prefix, fault);
    }
    FUZZ_CHECK(table.size() == expected.size());

    for (const QString& command : commands) {
        const velmorsim::Fault met = table.take(command);
        QString longest;
        bool matched = false;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            if (command.startsWith(it.key()) && (!matched || it.key().size() > longest.size())) {
                longest = it.key();
                matched = true;
            }
        }
        if (!matched) {
            FUZZ_CHECK(met.kind == velmorsim::Fault::Kind::None);
            continue;
        }
        velmorsim::Fault& model = expected[longest];
        FUZZ_CHECK(met == model);
        if (model.count > 0 && --model.count == 0)
            expected.remove(longest);
        FUZZ_CHECK(table.size() == expected.size());
    }
    return 0;
}

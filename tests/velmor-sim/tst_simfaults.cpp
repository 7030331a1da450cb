// The simulator's fault rules on their own: the rule text people give, its escapes, and which
// fault a command meets. No sockets; the effect of each kind on a link is in tst_velmorsim.
#include "FaultRules.h"
#include "Instrument.h"

#include <QtTest>

using velmorsim::Fault;
using velmorsim::FaultRules;

namespace velmorsim
{
// Found by QCOMPARE through argument-dependent lookup: a failure shows the rule text.
char* toString(const Fault& fault)
{
    // The prefix is a fixed placeholder because the Fault itself carries none; only the kind and
    // its arguments differ between two printed faults.
    return QTest::toString(faultRuleText(QStringLiteral("PREFIX"), fault));
}
} // namespace velmorsim

namespace
{

// Builds a Fault of one kind with every other field at its default; a count of -1 is what the
// parser gives a rule written without "N*", and the table keeps such a fault until it is replaced
// or cleared, as the catch-all rows below show.
Fault fault(Fault::Kind kind, int count = -1)
{
    Fault f;
    f.kind = kind;
    f.count = count;
    return f;
}

// Slow rules are parsed without a count here, so only the delay is set and the count stays at -1.
Fault slow(int ms)
{
    Fault f = fault(Fault::Kind::Slow);
    f.delayMs = ms;
    return f;
}

// Reply faults carry raw bytes; an empty array is what "x=reply" parses to when no colon follows
// the kind.
Fault reply(const QByteArray& bytes, int count = -1)
{
    Fault f = fault(Fault::Kind::Reply, count);
    f.bytes = bytes;
    return f;
}

// chunk is the piece size in bytes and delayMs the pause between pieces, in the order
// "split:CHUNK:MILLISECONDS" gives them, so split(3, 20) is the rule "split:3:20".
Fault split(int chunk, int ms)
{
    Fault f = fault(Fault::Kind::Split);
    f.chunk = chunk;
    f.delayMs = ms;
    return f;
}

// The fault a command meets, shown as a rule with an empty prefix and no count ("" for none).
QString met(FaultRules& rules, const QString& command)
{
    // take() both looks up the fault and uses one of its count, which is why asking met() again
    // and again makes counted rules run out in the longest-prefix tests.
    Fault f = rules.take(command);
    // Cleared so the text does not depend on how many uses remain: "version=2*reply:X" shows as
    // "=reply:X" on both of its turns.
    f.count = -1;
    return velmorsim::faultRuleText(QString(), f);
}

} // namespace

// Registers Fault with Qt's meta-type system, which QTest::addColumn<Fault> and QFETCH need in
// order to store and fetch it as row data.
Q_DECLARE_METATYPE(Fault)

class TestSimFaults : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the rule text, the prefix it should yield and the fault; escapes are written
    // once more for C++, so "\\x41" in the source is the rule text \x41, which decodes to the byte
    // 'A'.
    void rulesAreReadWithTheirArguments_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<Fault>("expected");
        using K = Fault::Kind;
        QTest::newRow("noanswer") << "smu1 measure=noanswer"
                                  << "smu1 measure" << fault(K::NoAnswer);
        QTest::newRow("silent") << "serial=silent"
                                << "serial" << fault(K::Silent);
        QTest::newRow("kind in any case") << "version=NoAnswer"
                                          << "version" << fault(K::NoAnswer);
        QTest::newRow("close, twice") << "version=2*close"
                                      << "version" << fault(K::CloseWithoutAnswer, 2);
        QTest::newRow("slow, every command") << "=slow:200"
                                             << "" << slow(200);
        QTest::newRow("slow by nothing") << "x=slow:0"
                                         << "x" << slow(0);
        QTest::newRow("split") << "smu1 measure=split:3:20"
                               << "smu1 measure" << split(3, 20);
        // The lambda is called at once so that a field the helper leaves alone can be set inside
        // the stream expression.
        QTest::newRow("split, three times") << "x=3*split:1:0"
                                            << "x" << [] {
                                                   Fault f = split(1, 0);
                                                   f.count = 3;
                                                   return f;
                                               }();
        QTest::newRow("reply with colons and escapes") << "version=reply:a:b\\x41\\n"
                                                       << "version" << reply("a:bA\n");
        // The expected array is given an explicit length of 7, because a QByteArray built from a
        // plain literal would stop at its first NUL.
        QTest::newRow("reply, every escape") << "x=reply:\\0\\n\\r\\t\\\\\\x7f\\xFF"
                                             << "x" << reply(QByteArray("\0\n\r\t\\\x7f\xff", 7));
        QTest::newRow("reply ending in NUL") << "smu1 get error=reply:true\\0"
                                             << "smu1 get error" << reply(QByteArray("true\0", 5));
        // Two adjacent literals keep the compiler from reading "\01" as one octal escape; the rule
        // text \01 gives NUL and then '1', so a NUL escape takes no digits after it.
        QTest::newRow("reply, NUL before a digit") << "x=reply:\\01"
                                                   << "x"
                                                   << reply(QByteArray("\0"
                                                                       "1",
                                                                       2));
        QTest::newRow("reply, other escape is the character") << "x=reply:\\q\\:"
                                                              << "x" << reply("q:");
        // An escape that cannot be completed is kept as written, backslash included, unlike the
        // row above, where a backslash before any other character yields just that character.
        QTest::newRow("reply, incomplete \\x stays") << "x=reply:\\x4"
                                                     << "x" << reply("\\x4");
        QTest::newRow("reply, \\x without hex stays") << "x=reply:\\xZZ"
                                                      << "x" << reply("\\xZZ");
        QTest::newRow("reply, trailing backslash stays") << "x=reply:a\\"
                                                         << "x" << reply("a\\");
        QTest::newRow("reply of nothing") << "x=reply"
                                          << "x" << reply(QByteArray());
        // The rule is a QString; µ (U+00B5) becomes the two UTF-8 bytes C2 B5 in the reply,
        // followed by 'A'.
        QTest::newRow("reply in UTF-8") << QString::fromUtf8("x=reply:\u00b5A") << "x"
                                        << reply("\xc2\xb5"
                                                 "A");
        // Only the text before the first colon is read for a count: "3*reply:a*b" has count 3 and
        // bytes "a*b", while in the next row the "2*" after the colon stays in the reply.
        QTest::newRow("reply with a count and a star") << "x=3*reply:a*b"
                                                       << "x" << reply("a*b", 3);
        QTest::newRow("star after the colon is text") << "x=reply:2*y"
                                                      << "x" << reply("2*y");
        // The rule is split at its first '=' only, so any later '=' belongs to the reply bytes.
        QTest::newRow("equals sign in the reply") << "smu1 get osr=reply:a=b"
                                                  << "smu1 get osr" << reply("a=b");
        QTest::newRow("away, once") << "smu1 measure=1*away:1500"
                                    << "smu1 measure" << [] {
                                           Fault f = fault(K::Away, 1);
                                           f.delayMs = 1500;
                                           return f;
                                       }();
        QTest::newRow("power cycle") << "smu1 measure=powercycle:800"
                                     << "smu1 measure" << [] {
                                            Fault f = fault(K::PowerCycle);
                                            f.delayMs = 800;
                                            return f;
                                        }();
    }
    // Parses each rule and compares prefix and fault, then writes the result out with
    // faultRuleText and parses that again; the second parse passes no error pointer, so that
    // argument may be left out.
    void rulesAreReadWithTheirArguments()
    {
        QFETCH(QString, rule);
        QFETCH(QString, prefix);
        QFETCH(Fault, expected);
        QString gotPrefix;
        Fault got;
        QString error;
        QVERIFY2(velmorsim::parseFaultRule(rule, &gotPrefix, &got, &error), qPrintable(error));
        QCOMPARE(gotPrefix, prefix);
        // Compares with Fault's operator==; on a mismatch the toString above prints both sides as
        // rule text.
        QCOMPARE(got, expected);

        // Written out again, the rule reads back to the same fault.
        const QString text = velmorsim::faultRuleText(gotPrefix, got);
        QString againPrefix;
        Fault again;
        QVERIFY2(velmorsim::parseFaultRule(text, &againPrefix, &again), qPrintable(text));
        QCOMPARE(againPrefix, prefix);
        QCOMPARE(again, expected);
    }

    // The error must read exactly "bad fault '<rule>': <reason>", so each row gives only the
    // reason; reasons shared by several rows are kept in variables.
    void badRulesAreRefusedWithTheReason_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("reason");
        const QString count = QStringLiteral("the count must be a positive number");
        const QString slowArgs = QStringLiteral("slow:MILLISECONDS");
        const QString splitArgs = QStringLiteral("split:CHUNK:MILLISECONDS");
        QTest::newRow("no equals sign") << "version"
                                        << "expected PREFIX=KIND";
        QTest::newRow("unknown kind") << "version=explode"
                                      << "unknown kind 'explode'";
        // An empty kind and a count with nothing after it both report the kind as an empty string
        // between quotes.
        QTest::newRow("no kind") << "x="
                                 << "unknown kind ''";
        // Zero, negative and non-numeric counts all give the same reason.
        QTest::newRow("zero count") << "x=0*noanswer" << count;
        QTest::newRow("negative count") << "x=-2*noanswer" << count;
        QTest::newRow("count in words") << "x=two*close" << count;
        QTest::newRow("count without kind") << "x=2*"
                                            << "unknown kind ''";
        QTest::newRow("slow without time") << "x=slow" << slowArgs;
        QTest::newRow("slow, negative") << "x=slow:-5" << slowArgs;
        QTest::newRow("slow in words") << "x=slow:soon" << slowArgs;
        QTest::newRow("split without delay") << "x=split:3" << splitArgs;
        // A chunk of zero is refused, while a zero delay passes in the parse rows above
        // (split:1:0).
        QTest::newRow("split by zero") << "x=split:0:5" << splitArgs;
        QTest::newRow("split, negative delay") << "x=split:3:-1" << splitArgs;
        QTest::newRow("split in words") << "x=split:a:b" << splitArgs;
        QTest::newRow("away without time") << "x=away"
                                           << "away:MILLISECONDS";
        QTest::newRow("power cycle, negative") << "x=powercycle:-1"
                                               << "powercycle:MILLISECONDS";
    }
    // The outputs start at marker values so the test can show that a refused rule writes neither
    // the prefix nor the fault, only the error text.
    void badRulesAreRefusedWithTheReason()
    {
        QFETCH(QString, rule);
        QFETCH(QString, reason);
        QString prefix = QStringLiteral("untouched");
        Fault f = reply("untouched");
        QString error;
        QVERIFY(!velmorsim::parseFaultRule(rule, &prefix, &f, &error));
        QCOMPARE(error, QStringLiteral("bad fault '%1': %2").arg(rule, reason));
        QCOMPARE(prefix, QStringLiteral("untouched"));
        QCOMPARE(f, reply("untouched"));
        QVERIFY(!velmorsim::parseFaultRule(rule, &prefix, &f)); // no error text asked for
    }

    // Encodes all 256 byte values in one array, checks that the text holds only printable ASCII
    // (0x20 to 0x7E) and that decoding gives the same bytes back; the last check pins that a
    // trailing NUL is written as \0.
    void escapesRoundTripEveryByte()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        const QString text = velmorsim::encodeEscapes(all);
        for (const QChar c : text)
            QVERIFY(c.unicode() >= 0x20 && c.unicode() < 0x7F);
        QCOMPARE(velmorsim::decodeEscapes(text), all);
        QCOMPARE(velmorsim::encodeEscapes(QByteArray("true\0", 5)), QStringLiteral("true\\0"));
    }

    // Each row lists rules, then commands asked in order, then the fault each command meets as
    // met() prints it; rules are set in list order, so a later rule for the same prefix replaces
    // an earlier one.
    void commandsMeetTheLongestMatchingPrefix_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("met");
        QTest::newRow("no faults") << QStringList() << QStringList{"version"} << QStringList{""};
        QTest::newRow("empty prefix matches every command")
            << QStringList{"=noanswer"} << QStringList{"version", "smu1 measure"}
            << QStringList{"=noanswer", "=noanswer"};
        // With prefixes "", "smu1" and "smu1 measure", "smu1 get osr" meets the "smu1" rule, and
        // "smu2 measure" and "version" fall back to the empty catch-all.
        QTest::newRow("longest prefix wins")
            << QStringList{"=slow:5", "smu1=reply:A", "smu1 measure=reply:B"}
            << QStringList{"smu1 measure", "smu1 get osr", "version", "smu2 measure"}
            << QStringList{"=reply:B", "=reply:A", "=slow:5", "=slow:5"};
        QTest::newRow("a longer prefix that does not match is passed over")
            << QStringList{"smu1=reply:A", "smu1 measure extra=reply:B"}
            << QStringList{"smu1 measure"} << QStringList{"=reply:A"};
        QTest::newRow("prefix matches from the start only")
            << QStringList{"measure=noanswer"} << QStringList{"smu1 measure"} << QStringList{""};
        QTest::newRow("prefix is case-sensitive")
            << QStringList{"Version=noanswer"} << QStringList{"version"} << QStringList{""};
        QTest::newRow("the whole command is a prefix")
            << QStringList{"version=close"} << QStringList{"version", "versio"}
            << QStringList{"=close", ""};
        // The counted "version" rule serves the first and third commands; after its second use it
        // is gone and the fourth "version" meets the catch-all.
        QTest::newRow("a count runs out, then the catch-all applies")
            << QStringList{"=slow:5", "version=2*reply:X"}
            << QStringList{"version", "smu1 measure", "version", "version"}
            << QStringList{"=reply:X", "=slow:5", "=reply:X", "=slow:5"};
        QTest::newRow("a counted catch-all runs out")
            << QStringList{"=1*close"} << QStringList{"version", "version"}
            << QStringList{"=close", ""};
        QTest::newRow("the last rule for a prefix replaces the earlier")
            << QStringList{"version=noanswer", "version=reply:Y"} << QStringList{"version"}
            << QStringList{"=reply:Y"};
    }
    // Every rule must parse, and the table is filled through set() in list order before QTEST
    // compares what the commands met with the "met" column.
    void commandsMeetTheLongestMatchingPrefix()
    {
        QFETCH(QStringList, rules);
        QFETCH(QStringList, commands);
        FaultRules table;
        for (const QString& rule : rules) {
            QString prefix;
            Fault f;
            QVERIFY(velmorsim::parseFaultRule(rule, &prefix, &f));
            table.set(prefix, f);
        }
        QStringList got;
        for (const QString& command : commands)
            got << met(table, command);
        QTEST(got, "met");
    }

    // Setting kind None or a count of 0 removes the entry for that prefix instead of storing it,
    // so four sets leave the table empty; clear() empties it whatever it holds.
    void faultsAreRemovedByNoneZeroCountOrClear()
    {
        FaultRules table;
        table.set(QStringLiteral("version"), fault(Fault::Kind::NoAnswer));
        table.set(QStringLiteral("smu1"), fault(Fault::Kind::NoAnswer));
        table.set(QStringLiteral("version"), fault(Fault::Kind::None));
        table.set(QStringLiteral("smu1"), fault(Fault::Kind::Slow, 0));
        QVERIFY(table.isEmpty());
        QCOMPARE(met(table, QStringLiteral("version")), QString());

        table.set(QString(), fault(Fault::Kind::NoAnswer));
        table.set(QStringLiteral("smu1"), slow(3));
        // The empty prefix counts as an entry like any other, so "" and "smu1" make two.
        QCOMPARE(table.size(), 2);
        table.clear();
        QVERIFY(table.isEmpty());
        QCOMPARE(met(table, QStringLiteral("smu1 measure")), QString());
    }

    // A silent command hangs the instrument in the same step: nothing after it is answered,
    // however soon it comes, until the faults are cleared.
    void silentHangsTheInstrumentAtItsCommand()
    {
        // Noise is off so readings are exact; only whether an answer comes matters here.
        velmorsim::Options o;
        o.noise = 0.0;
        velmorsim::Instrument instrument(o);
        instrument.faults.set(QStringLiteral("serial"), fault(Fault::Kind::Silent));
        // The command before the silent one is still answered, pinning that the hang begins at
        // "serial" itself.
        QVERIFY(instrument.receive("version").answered);
        QVERIFY(!instrument.receive("serial").answered);
        // Each of these would be answered without the fault, "serial" included, so any answer
        // shows the hang lifted early.
        for (const QByteArray command : {"version", "smu1 measure", "serial"})
            QVERIFY2(!instrument.receive(command).answered, command.constData());
        instrument.faults.clear();
        QVERIFY(instrument.receive("version").answered);
    }

    // Away: the command is carried out, then nothing is answered (every link dropped) for the
    // time given, and then everything is again. A power cycle comes back with every output off
    // and the power-on settings; away keeps them.
    void awayAndPowerCycleDropOffTheLinkForAWhile_data()
    {
        QTest::addColumn<bool>("powerCycle");
        QTest::newRow("away") << false;
        QTest::newRow("power cycle") << true;
    }
    void awayAndPowerCycleDropOffTheLinkForAWhile()
    {
        QFETCH(bool, powerCycle);
        velmorsim::Options o;
        o.noise = 0.0;
        velmorsim::Instrument instrument(o);
        // smu1 is switched on at 1.5 V first, so the end state shows whether settings survived:
        // kept after away, back to power-on (off, 0 V) after a power cycle.
        instrument.receive("smu1 set enabled True");
        instrument.receive("smu1 set voltage 1.5");
        // Count 1, so the fault fires on this one measure only; the 300 ms delay is how long the
        // link stays down.
        Fault f = fault(powerCycle ? Fault::Kind::PowerCycle : Fault::Kind::Away, 1);
        f.delayMs = 300;
        instrument.faults.set(QStringLiteral("smu1 measure"), f);
        QElapsedTimer clock;
        clock.start();
        const velmorsim::Outcome at = instrument.receive("smu1 measure");
        QVERIFY(!at.answered);
        // Seen from outside, both kinds look like a link closed without an answer.
        QCOMPARE(at.kind, Fault::Kind::CloseWithoutAnswer);
        // Commands sent while it is away are lost, settings included.
        const velmorsim::Outcome during = instrument.receive("smu2 set enabled True");
        // The in-between checks run only if the second command went out well inside the 300 ms; a
        // thread running late could reach it after the instrument is back.
        if (clock.elapsed() < 250) {
            QVERIFY(!during.answered);
            QCOMPARE(during.kind, Fault::Kind::CloseWithoutAnswer);
            // smu[1] is smu2, the channel the lost command tried to switch on.
            QVERIFY(!instrument.state.smu[1].enabled);
        }
        // Retries "version" until it is answered; 20 s only bounds the wait, which ends as soon as
        // the link is back.
        QTRY_VERIFY_WITH_TIMEOUT(instrument.receive("version").answered, 20000);
        QCOMPARE(instrument.state.smu[0].enabled, !powerCycle);
        QCOMPARE(instrument.state.smu[0].voltage, powerCycle ? 0.0 : 1.5);
    }
};

// Runs the test class without creating an application object; these tests drive FaultRules and
// Instrument directly.
QTEST_APPLESS_MAIN(TestSimFaults)
#include "tst_simfaults.moc"

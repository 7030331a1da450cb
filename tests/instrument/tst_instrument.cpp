// The instrument's facts as the program, velmor-cli and the Python module all take them: samples
// and codes, range names per firmware, the firmware and board-type rules, the channel table, and
// the refusals of a request's checks in each face's own words.
#include "instrument/Channels.h"
#include "instrument/Firmware.h"
#include "instrument/RequestChecks.h"
#include "instrument/Tables.h"

#include <QtTest>

#include <functional>

using instrument::Face;
using Check = std::function<std::optional<QString>()>;
// Check wraps a call to one of the request checks so that a data row can carry the call itself.
// These declarations let QTest hold Check and std::optional<bool> in data columns and return them
// through QFETCH.
Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(std::optional<bool>)

class TestInstrument : public QObject
{
    Q_OBJECT

private slots:
    void samplesAndCodeRoundTrip_data();
    void samplesAndCodeRoundTrip();
    void countsTheInstrumentDoesNotTakeHaveNoCode_data();
    void countsTheInstrumentDoesNotTakeHaveNoCode();
    void rangeOneIsNamedByTheFirmware();
    void firmwareRuleAtItsEdges_data();
    void firmwareRuleAtItsEdges();
    void boardTypeByTypeCodeThenModel_data();
    void boardTypeByTypeCodeThenModel();
    void halfBoardHasNoChannelTwo();
    void channelTableFollowsTheFrontPanel();
    void checksRefuseInEachFacesWords_data();
    void checksRefuseInEachFacesWords();
};

void TestInstrument::samplesAndCodeRoundTrip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("samples");
    // Each count is 128 doubled once per code step. For example, code 5 gives 128 × 2⁴ = 2048, and
    // code 9 gives 32768.
    const int table[][2] = {{1, 128},  {2, 256},  {3, 512},   {4, 1024}, {5, 2048},
                            {6, 4096}, {7, 8192}, {8, 16384}, {9, 32768}};
    // Each row is named by its code, as in "code 4".
    for (const auto& row : table)
        QTest::addRow("code %d", row[0]) << row[0] << row[1];
}

void TestInstrument::samplesAndCodeRoundTrip()
{
    QFETCH(int, code);
    QFETCH(int, samples);
    // The mapping must hold in both directions, so a code read back from the instrument and a
    // count typed by a user agree.
    QCOMPARE(instrument::samplesForCode(code), samples);
    QCOMPARE(instrument::codeForSamples(samples), std::optional<int>(code));
    // samplesItems is indexed from zero, so code n is at position n − 1. Code 1 is at index 0 and
    // reads "128".
    QCOMPARE(instrument::samplesItems().at(code - 1), QString::number(samples));
}

void TestInstrument::countsTheInstrumentDoesNotTakeHaveNoCode_data()
{
    QTest::addColumn<int>("samples");
    // These counts are zero, the negative of a valid count, values either side of 128, one short
    // of 4096, and one doubling past 32768. None of them may map to a code, so codeForSamples must
    // neither round nor clamp.
    for (int n : {0, -128, 64, 127, 129, 4095, 65536})
        QTest::addRow("%d", n) << n;
}

void TestInstrument::countsTheInstrumentDoesNotTakeHaveNoCode()
{
    QFETCH(int, samples);
    QVERIFY(!instrument::codeForSamples(samples));
}

void TestInstrument::rangeOneIsNamedByTheFirmware()
{
    // μ is built from its code point, so the compared text does not depend on how this source file
    // is encoded.
    const QString mu(QChar(0x03BC));
    const QStringList fresh{"200 mA", "20 mA", "2000 " + mu + "A", "200 " + mu + "A",
                            "20 " + mu + "A"};
    QStringList old = fresh;
    // Only range 1 differs between firmwares: old firmware names it 150 mA instead of 200 mA.
    old[0] = QStringLiteral("150 mA");
    QCOMPARE(instrument::rangeNames(true), fresh);
    QCOMPARE(instrument::rangeNames(false), old);
    // Ranges are numbered from 1, so range 3 is fresh.at(2), and it reads the same on old
    // firmware.
    QCOMPARE(instrument::rangeName(3, false), fresh.at(2));
    // Ranges outside 1 to 5 yield an empty name rather than a failure.
    QVERIFY(instrument::rangeName(0, true).isEmpty());
    QVERIFY(instrument::rangeName(6, true).isEmpty());
}

void TestInstrument::firmwareRuleAtItsEdges_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<std::optional<bool>>("isNew");
    // none marks a version that cannot be read. isNewFirmware then gives no answer, which is
    // distinct from false.
    const std::optional<bool> no(false), yes(true), none;
    QTest::newRow("2.3.9") << "2.3.9" << no;
    QTest::newRow("2.3.99") << "2.3.99" << no;
    // The boundary is 2.4.0. Missing fields count as zero, so "2.4" is new.
    QTest::newRow("2.4.0, the first") << "2.4.0" << yes;
    QTest::newRow("2.4 as 2.4.0") << "2.4" << yes;
    QTest::newRow("2.4.0.1") << "2.4.0.1" << yes;
    // Fields compare as numbers, not as text: 10 > 4, so 2.10 comes after 2.4.
    QTest::newRow("2.10 after 2.4") << "2.10" << yes;
    QTest::newRow("1.99.99") << "1.99.99" << no;
    QTest::newRow("3") << "3" << yes;
    // Surrounding blanks and line endings are ignored before parsing.
    QTest::newRow("surrounding blanks") << " 2.4.0\r\n" << yes;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("not a version") << "v2.4.0" << none;
}

void TestInstrument::firmwareRuleAtItsEdges()
{
    QFETCH(QString, version);
    QFETCH(std::optional<bool>, isNew);
    QCOMPARE(instrument::isNewFirmware(version), isNew);
    // This runs only for rows where isNew has a value, which are the readable versions. The
    // overload taking a parsed version must agree with the string one.
    if (isNew)
        QCOMPARE(instrument::isNewFirmware(*parseVersion(version)), *isNew);
}

void TestInstrument::boardTypeByTypeCodeThenModel_data()
{
    QTest::addColumn<qint64>("typeCode");
    QTest::addColumn<qint64>("model");
    QTest::addColumn<QString>("type");
    // Type codes 65 and 66 decide the board type alone. Any other code falls back to the model,
    // where 100 is half and 99 is still full.
    QTest::newRow("type 65, whatever the model") << qint64(65) << qint64(200) << "full";
    QTest::newRow("type 66, whatever the model") << qint64(66) << qint64(0) << "half";
    QTest::newRow("other type, model 99") << qint64(25) << qint64(99) << "full";
    QTest::newRow("other type, model 100") << qint64(25) << qint64(100) << "half";
}

void TestInstrument::boardTypeByTypeCodeThenModel()
{
    QFETCH(qint64, typeCode);
    QFETCH(qint64, model);
    QFETCH(QString, type);
    QCOMPARE(instrument::boardType(typeCode, model), type);
}

void TestInstrument::halfBoardHasNoChannelTwo()
{
    for (const QString& c : channels::kEvery)
        QVERIFY2(instrument::isFitted(c, instrument::kFullBoard), qPrintable(c));
    QVERIFY(instrument::isFitted(channels::kSmu1, instrument::kHalfBoard));
    QVERIFY(instrument::isFitted(channels::kVsense1, instrument::kHalfBoard));
    // A half board lacks the second SMU and the second Vsense; the first of each is still fitted.
    QVERIFY(!instrument::isFitted(channels::kSmu2, instrument::kHalfBoard));
    QVERIFY(!instrument::isFitted(channels::kVsense2, instrument::kHalfBoard));
}

void TestInstrument::channelTableFollowsTheFrontPanel()
{
    QStringList ids, titles, keys;
    // The table is walked in order. Keys are gathered as the volts key, followed by the amps key
    // for SMUs only.
    for (const channels::Channel& c : channels::table()) {
        ids << c.id;
        titles << c.title;
        keys << c.voltsKey;
        if (c.kind == channels::Kind::SMU)
            keys << c.ampsKey;
        QCOMPARE(c.kind == channels::Kind::SMU, channels::isSMU(c.id));
        // find must return the address of the table's own entry, not an equal copy.
        QCOMPARE(channels::find(c.id), &c);
    }
    QCOMPARE(ids, channels::kEvery);
    QCOMPARE(titles, (QStringList{"SMU 1", "SMU 2", "Vsense 1", "Vsense 2"}));
    // The live row's column order.
    QCOMPARE(keys, channels::kPlotKeys);
    QCOMPARE(keys, (QStringList{"smu1v", "smu1i", "smu2v", "smu2i", "vsense1", "vsense2"}));
    // Lookup is case-sensitive, and the kAll word is not itself a channel.
    QVERIFY(!channels::find(QStringLiteral("SMU1")));
    QVERIFY(!channels::find(channels::kAll));
}

void TestInstrument::checksRefuseInEachFacesWords_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    using namespace instrument;
    // Each row holds a name, the call, and the expected refusal decoded from UTF-8. Empty text
    // means the check must accept.
    const auto add = [](const char* name, Check c, const char* text) {
        QTest::newRow(name) << c << QString::fromUtf8(text);
    };
    const QString V = QStringLiteral("V");
    add(
        "cli voltage within",
        [=] { return checkWithin(Face::Cli, "voltage", 10.0, limits::kSetVoltage, V); }, "");
    add(
        "cli voltage above",
        [=] { return checkWithin(Face::Cli, "voltage", 10.5, limits::kSetVoltage, V); },
        "--voltage: 10.5 V is outside -10 to 10 V");
    add(
        "python voltage below",
        [=] { return checkWithin(Face::Python, "voltage", -11, limits::kSetVoltage, V); },
        "voltage -11 V is outside -10 to 10 V");
    add(
        "not a number",
        [=] { return checkWithin(Face::Python, "limitv", qQNaN(), limits::kVoltageLimit, V); },
        "limitv nan V is outside 0 to 10.5 V");
    add(
        "cli range 5", [] { return checkRange(Face::Cli, "range", 5); }, "");
    add(
        "cli range 0", [] { return checkRange(Face::Cli, "range", 0); },
        "--range: 0 is not a range from 1 to 5");
    add(
        "python range 6", [] { return checkRange(Face::Python, "irange", 6); },
        "irange 6 is not a range 1 to 5");
    add(
        "cli samples 4096", [] { return checkSamples(Face::Cli, "samples", 4096); }, "");
    add(
        "cli samples 4000", [] { return checkSamples(Face::Cli, "samples", 4000); },
        "--samples: 4000 is not one of 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768");
    add(
        "python samples 100", [] { return checkSamples(Face::Python, "samples", 100); },
        "samples 100 is not one of 128, 256, 512, ..., 32768");
    add(
        "osr 9", [] { return checkOsrCode("osr", 9); }, "");
    add(
        "osr 10", [] { return checkOsrCode("osr", 10); }, "osr 10 is not a code 1 to 9");
    add(
        "osr 0", [] { return checkOsrCode("osr", 0); }, "osr 0 is not a code 1 to 9");
    add(
        "cli limit at the top of range 1",
        [] { return checkCurrentLimit(Face::Cli, "limiti", 0.225, 1); }, "");
    add(
        "cli limit above range 1", [] { return checkCurrentLimit(Face::Cli, "limiti", 0.5, 1); },
        "--limiti: 0.5 A is outside 1e-06 to 0.225 A on range 1");
    add(
        "python limit above range 4",
        [] { return checkCurrentLimit(Face::Python, "limiti", 0.001, 4); },
        "limiti 0.001 A is outside 1e-09 to 0.000225 A on range 4");
    add(
        "limit on no range", [] { return checkCurrentLimit(Face::Python, "limiti", 0.001, 0); },
        "irange 0 is not a range 1 to 5");
    add(
        "cli channel", [] { return checkChannel(Face::Cli, "channels", "vsense2"); }, "");
    add(
        "cli no channel", [] { return checkChannel(Face::Cli, "channels", "smu3"); },
        "--channels: 'smu3' is not one of smu1, smu2, vsense1, vsense2");
    add(
        "python no channel", [] { return checkChannel(Face::Python, "name", "Smu 1"); },
        "no channel 'Smu 1': smu1, smu2, vsense1, vsense2");
    add(
        "cli source", [] { return checkSource(Face::Cli, "source", "smu2"); }, "");
    add(
        "cli source vsense1", [] { return checkSource(Face::Cli, "source", "vsense1"); },
        "--source: give smu1 or smu2");
    add(
        "python source vsense1", [] { return checkSource(Face::Python, "source", "vsense1"); },
        "source 'vsense1' is not smu1 or smu2");
}

void TestInstrument::checksRefuseInEachFacesWords()
{
    QFETCH(Check, check);
    QFETCH(QString, refusal);
    const std::optional<QString> got = check();
    // Checking has_value as well catches a refusal whose text is empty, which value_or alone would
    // count as accepted.
    QCOMPARE(got.value_or(QString()), refusal);
    QCOMPARE(got.has_value(), !refusal.isEmpty());
}

QTEST_APPLESS_MAIN(TestInstrument)
#include "tst_instrument.moc"

// The instrument model against the simulated Q410: what it reads at start-up and the exact
// commands, in order, that each operation sends.
#include "SimFixture.h"
#include "quorvian/Errors.h"
#include "submodules/Q410sys.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace
{

// Builds the commands one channel receives by putting the channel name and a space before each
// bare command, so "smu1" with "get osr" becomes "smu1 get osr".
QStringList prefixed(const QString& channel, const QStringList& rest)
{
    QStringList out;
    for (const QString& r : rest)
        out << channel + QLatin1Char(' ') + r;
    return out;
}

// Makes a simulator fault of the Reply kind that carries the given bytes. The tests attach it to
// one command with setFault, so that command is answered with these bytes instead of the simulated
// state.
velmorsim::Fault replyWith(const QByteArray& bytes)
{
    velmorsim::Fault f;
    f.kind = velmorsim::Fault::Kind::Reply;
    f.bytes = bytes;
    return f;
}

} // namespace

// Each slot starts its own simulator through START_SIM and builds a fresh Q410, so command logs
// and channel state never carry over between tests. Each _data slot feeds its rows to the slot of
// the same name.
class TestQ410sys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt runs this once, before the first test slot.
    void initTestCase() { registerRecordTypes(); }

    void addressChoosesTheTransport_data();
    void addressChoosesTheTransport();
    void versionsCompareByReleaseNumbers_data();
    void versionsCompareByReleaseNumbers();
    void notAVersion_data();
    void notAVersion();

    void startUpReadsTheWholeStateInOrder_data();
    void startUpReadsTheWholeStateInOrder();
    void firmwareChoosesTheFanCommands_data();
    void firmwareChoosesTheFanCommands();
    void boardTypeFromIdentity_data();
    void boardTypeFromIdentity();
    void boardTypeFallsBackToFull();
    void currentLimitClampedOnRangeOne_data();
    void currentLimitClampedOnRangeOne();
    void vsenseThatCannotSayStartsAsOn();
    void badVersionReplyFailsStartUp_data();
    void badVersionReplyFailsStartUp();

    void smuToggleOnEndsWithTheUsersLimit_data();
    void smuToggleOnEndsWithTheUsersLimit();
    void smuToggleOffSendsOnlyEnabledFalse();
    void vsenseToggle();
    void darkToggleSendsTheNegation_data();
    void darkToggleSendsTheNegation();
    void shutterToggle();
    void changeSetting_data();
    void changeSetting();
    void complianceBringsRangeOneBack();
    void closeSwitchesEverythingOffThenReports();
    void linkErrorReachesTheCallerWithStatusAlreadySet();

    void measureDecodesEachChannelsReply_data();
    void measureDecodesEachChannelsReply();
    void toggleChoosesTheChannelsOwnCommands_data();
    void toggleChoosesTheChannelsOwnCommands();
    void identityReadNamesTheInstrument();
};

// Serial-style names expect port 0, whether upper or lower case or given as a device path. Dotted
// IPv4 addresses expect port 8888. The address itself is kept exactly as given.
void TestQ410sys::addressChoosesTheTransport_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("COM7") << "COM7" << 0;
    QTest::newRow("com7") << "com7" << 0;
    QTest::newRow("device path") << "/dev/ttyACM0" << 0;
    QTest::newRow("IPv4") << "192.168.1.20" << 8888;
    QTest::newRow("loopback") << "127.0.0.1" << 8888;
}

void TestQ410sys::addressChoosesTheTransport()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    Q410 model;
    model.setAddress(address);
    QCOMPARE(model.address, address);
    QCOMPARE(model.port, port);
}

void TestQ410sys::versionsCompareByReleaseNumbers_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("2.10 after 2.4.0") << "2.10"
                                      << "2.4.0" << 1;
    QTest::newRow("2.4 equals 2.4.0") << "2.4"
                                      << "2.4.0" << 0;
    QTest::newRow("2.3.9 before 2.4.0") << "2.3.9"
                                        << "2.4.0" << -1;
    QTest::newRow("2.10.1 after 2.4.0") << "2.10.1"
                                        << "2.4.0" << 1;
    QTest::newRow("leading zeros") << "02.004"
                                   << "2.4" << 0;
    QTest::newRow("longer with a non-zero tail") << "1.0.0.1"
                                                 << "1" << 1;
    QTest::newRow("beyond 64 bits") << "123456789012345678901234567890"
                                    << "123456789012345678901234567891" << -1;
}

void TestQ410sys::versionsCompareByReleaseNumbers()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(compareVersions(a, b), order);
    // Swapping the arguments must negate the result, so every row checks both orders.
    QCOMPARE(compareVersions(b, a), -order);
}

void TestQ410sys::notAVersion_data()
{
    QTest::addColumn<QString>("text");
    // Each string is also its row's name. The set covers empty text, a dot at either end, an empty
    // field, letters before or after the numbers, and a comma or a space as the separator.
    for (const char* t : {"", "2.4.", ".2", "2..4", "v2.4", "2.4-beta", "2,4", "2 .4"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void TestQ410sys::notAVersion()
{
    QFETCH(QString, text);
    // Both calls must reject the text: parsing gives an empty result, and comparing throws
    // ValueError.
    QVERIFY(!parseVersion(text));
    QVERIFY_EXCEPTION_THROWN(compareVersions(text, QStringLiteral("2.4.0")), quorvian::ValueError);
}

// Type code 65 expects a full board and 66 a half board. The pty row checks that a serial
// transport sends the same start-up sequence.
void TestQ410sys::startUpReadsTheWholeStateInOrder_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<QString>("boardtype");
    QTest::newRow("tcp, full board") << "tcp" << 65 << "full";
    QTest::newRow("tcp, half board") << "tcp" << 66 << "half";
    QTest::newRow("pty, full board") << "pty" << 65 << "full";
}

void TestQ410sys::startUpReadsTheWholeStateInOrder()
{
    QFETCH(QString, transport);
    QFETCH(int, typeCode);
    QFETCH(QString, boardtype);
    START_SIM(h, transport);
    velmorsim::Identity id = h.sim->identity();
    id.typeCode = typeCode;
    h.sim->setIdentity(id);
    Q410 model;
    model.setAddress(h.address);
    // A pty address takes the serial path with port 0; the tcp address uses port 8888.
    QCOMPARE(model.port, transport == QLatin1String("pty") ? 0 : 8888);
    QSignalSpy ranges(&model.smu1, &SMU::rangechanged);
    QSignalSpy ranges2(&model.smu2, &SMU::rangechanged);

    const StartUpSnapshot s = model.startUp();

    // Version comes first, then precision, fan, dark mode and shutter, then two serial reads for
    // the board type. After that come six reads for each SMU and two for each vsense, 23 commands
    // in all.
    QStringList expected{"version",       "tarn get precision", "get fan mode",
                         "get dark mode", "get shutter",        "serial",
                         "serial"};
    for (const char* smu : {"smu1", "smu2"})
        expected << prefixed(smu, {"get enabled", "get voltage", "get range", "get osr",
                                   "get limitv", "get limiti"});
    for (const char* vs : {"vsense1", "vsense2"})
        expected << prefixed(vs, {"get enabled", "get osr"});
    QCOMPARE(h.sim->commandLog(), expected);

    // The version reply is split at its comma into hardware "1.3" and firmware "2.4.1". Since
    // 2.4.1 is not before 2.4.0, newFirmware is true.
    QCOMPARE(model.hardware, QStringLiteral("1.3"));
    QCOMPARE(model.firmware.text, QStringLiteral("2.4.1"));
    QVERIFY(model.newFirmware());
    QCOMPARE(model.boardtype, boardtype);
    QCOMPARE(s.system.precision, 6.0);
    QCOMPARE(s.system.fan, true);
    QCOMPARE(s.system.darkmode, false);
    QCOMPARE(s.system.shutter, false);
    QCOMPARE(s.smu1.irange, 1.0);
    QCOMPARE(s.smu1.osr, 6.0);
    QCOMPARE(s.smu1.limitv, 10.5);
    QCOMPARE(s.smu1.limiti, 0.105);
    QCOMPARE(s.status.smu1, false);
    QCOMPARE(s.status.vsense2, false);
    // Start-up emits rangechanged once per SMU, carrying the channel name and the range read, here
    // 1 for smu1.
    QCOMPARE(ranges.count(), 1);
    QCOMPARE(ranges.at(0).at(0).toString(), QStringLiteral("smu1"));
    QCOMPARE(ranges.at(0).at(1).toInt(), 1);
    QCOMPARE(ranges2.count(), 1);
}

// Firmware before 2.4.0 uses the "get fan" and "set fan" forms. 2.4.0 and later use the "mode"
// forms, including 2.10.1, which a plain text comparison would put before 2.4.0.
void TestQ410sys::firmwareChoosesTheFanCommands_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("setting");
    QTest::newRow("2.3.9") << "2.3.9"
                           << "get fan"
                           << "set fan 0";
    QTest::newRow("2.4.0") << "2.4.0"
                           << "get fan mode"
                           << "set fan mode 0";
    QTest::newRow("2.10.1") << "2.10.1"
                            << "get fan mode"
                            << "set fan mode 0";
}

void TestQ410sys::firmwareChoosesTheFanCommands()
{
    QFETCH(QString, firmware);
    QFETCH(QString, query);
    QFETCH(QString, setting);
    START_SIM(h, "tcp");
    velmorsim::Identity id = h.sim->identity();
    // The version reply is hardware, a comma, then firmware, so only the firmware part varies from
    // row to row.
    id.version = QStringLiteral("1.3,") + firmware;
    h.sim->setIdentity(id);
    Q410 model;
    model.setAddress(h.address);
    model.startUp();
    // The fan query is the third command of start-up, after version and precision.
    QCOMPARE(h.sim->commandLog().at(2), query);
    QCOMPARE(model.newFirmware(), query.endsWith(QLatin1String("mode")));

    h.sim->clearLog();
    // With the log cleared, switching the fan off must send exactly one command, with false
    // written as 0. The model's fan flag must then be false.
    model.fanToggle(false);
    QCOMPARE(h.log(1), QStringList{setting});
    QCOMPARE(model.fan.load(), false);
}

// The board type depends on both the type code and the model number. With 67 the result flips with
// the model: half for 150 and full for 5.
void TestQ410sys::boardTypeFromIdentity_data()
{
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<int>("modelNumber");
    QTest::addColumn<QString>("boardtype");
    QTest::newRow("65, model 150") << 65 << 150 << "full";
    QTest::newRow("66, model 5") << 66 << 5 << "half";
    QTest::newRow("67, model 150") << 67 << 150 << "half";
    QTest::newRow("67, model 5") << 67 << 5 << "full";
}

void TestQ410sys::boardTypeFromIdentity()
{
    QFETCH(int, typeCode);
    QFETCH(int, modelNumber);
    QFETCH(QString, boardtype);
    START_SIM(h, "tcp");
    velmorsim::Identity id = h.sim->identity();
    id.typeCode = typeCode;
    id.model = modelNumber;
    h.sim->setIdentity(id);
    Q410 model;
    model.setAddress(h.address);
    // Called on its own, getBoardType sends two serial reads and nothing else.
    model.getBoardType();
    QCOMPARE(model.boardtype, boardtype);
    QCOMPARE(h.sim->commandLog(), (QStringList{"serial", "serial"}));
}

void TestQ410sys::boardTypeFallsBackToFull()
{
    START_SIM(h, "tcp");
    velmorsim::Identity id = h.sim->identity();
    id.typeCode = 66;
    h.sim->setIdentity(id);
    // A serial reply that cannot be read as hexadecimal must not fail the call. The board type
    // becomes full, even though the model was preset to half and the identity carries 66.
    h.sim->setFault(QStringLiteral("serial"), replyWith("not hex"));
    Q410 model;
    model.setAddress(h.address);
    model.boardtype = QStringLiteral("half");
    model.getBoardType();
    QCOMPARE(model.boardtype, QStringLiteral("full"));
}

// On range 1 the current limit read back is capped at 0.225, so 0.3 becomes 0.225 while 0.2 passes
// unchanged. On range 2 the same 0.3 is kept.
void TestQ410sys::currentLimitClampedOnRangeOne_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QByteArray>("limit");
    QTest::addColumn<double>("limiti");
    QTest::newRow("range 1, 0.3 A") << QByteArray("1") << QByteArray("0.3") << 0.225;
    QTest::newRow("range 1, 0.2 A") << QByteArray("1") << QByteArray("0.2") << 0.2;
    QTest::newRow("range 2, 0.3 A") << QByteArray("2") << QByteArray("0.3") << 0.3;
}

void TestQ410sys::currentLimitClampedOnRangeOne()
{
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, limit);
    QFETCH(double, limiti);
    START_SIM(h, "tcp");
    h.sim->setFault(QStringLiteral("smu2 get range"), replyWith(range));
    h.sim->setFault(QStringLiteral("smu2 get limiti"), replyWith(limit));
    Q410 model;
    model.setAddress(h.address);
    QSignalSpy ranges(&model.smu2, &SMU::rangechanged);
    // Calls the channel's own start-up directly, so only smu2's reads reach the simulator, and the
    // overridden replies decide the snapshot.
    const SMUSnapshot s = model.smu2.startUp(model.address, model.port);
    QCOMPARE(s.limiti, limiti);
    QCOMPARE(s.irange, range.toDouble());
    // The signal carries the range from the reply, 1 or 2, as an integer.
    QCOMPARE(ranges.count(), 1);
    QCOMPARE(ranges.at(0).at(1).toInt(), range.toInt());
    QCOMPARE(model.smu2.irange.load(), 1); // start-up reports the range, it does not adopt it
}

void TestQ410sys::vsenseThatCannotSayStartsAsOn()
{
    START_SIM(h, "tcp");
    // A reply the decoder admits but cannot read fails the exchange.
    h.sim->setFault(QStringLiteral("vsense1 get enabled"), replyWith("1e-5.5"));
    Q410 model;
    model.setAddress(h.address);
    // The failed read of enabled leaves both the snapshot and the channel status true, and
    // start-up still goes on to read osr.
    const VsenseSnapshot s = model.vsense1.startUp(model.address, model.port);
    QVERIFY(s.status);
    QVERIFY(model.vsense1.status);
    QCOMPARE(h.sim->commandLog(), (QStringList{"vsense1 get enabled", "vsense1 get osr"}));
}

// Each row gives a malformed version reply and the text the error message must contain. That is
// the quoted offending part where there is one, or just the word version when the reply spans
// several lines.
void TestQ410sys::badVersionReplyFailsStartUp_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("no comma") << QByteArray("2.4.1") << "\"2.4.1\"";
    QTest::newRow("two commas") << QByteArray("1.3,2.4,1") << "\"1.3,2.4,1\"";
    QTest::newRow("several lines") << QByteArray("1.3\n2.4.1\n") << "version";
    QTest::newRow("firmware not a version") << QByteArray("1.3,beta") << "\"beta\"";
}

void TestQ410sys::badVersionReplyFailsStartUp()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, quoted);
    START_SIM(h, "tcp");
    h.sim->setFault(QStringLiteral("version"), replyWith(reply));
    Q410 model;
    model.setAddress(h.address);
    try {
        model.startUp();
        QFAIL("startUp accepted the version reply");
    } catch (const quorvian::ValueError& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(quoted), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("version")), qPrintable(message));
    }
    // The failure stops start-up at its first command, so none of the later reads are sent.
    QCOMPARE(h.sim->commandLog(), QStringList{"version"});
}

// A requested range of 0 is sent and stored as 5; any other range passes through unchanged.
void TestQ410sys::smuToggleOnEndsWithTheUsersLimit_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("irange");
    QTest::addColumn<int>("sentRange");
    QTest::newRow("tcp, range 3") << "tcp" << 3 << 3;
    QTest::newRow("tcp, range 0 means 5") << "tcp" << 0 << 5;
    QTest::newRow("pty, range 3") << "pty" << 3 << 3;
}

void TestQ410sys::smuToggleOnEndsWithTheUsersLimit()
{
    QFETCH(QString, transport);
    QFETCH(int, irange);
    QFETCH(int, sentRange);
    START_SIM(h, transport);
    Q410 model;
    model.setAddress(h.address);
    ChannelSettings on;
    on.device = QStringLiteral("smu2");
    on.status = true;
    on.voltage = 1.5;
    on.irange = irange;
    on.osr = 7;
    on.limitv = 10.0;
    // In double arithmetic 10 * 0.000001 is not exactly 1e-05, so the command carries the shortest
    // text that reads back to the same double: 9.999999999999999e-06.
    on.limiti = 10 * 0.000001;
    model.smuToggle(on);

    // Switching on sends enabled, voltage, osr and both limits. It then fixes the range with
    // autorange off and writes the default limit 0.105 after the range change. Finally it writes
    // the user's limit again, so the user's value is the last one applied.
    const QStringList expected =
        prefixed("smu2", {"set enabled True", "set voltage 1.5", "set osr 7", "set limitv 10.0",
                          "set limiti 9.999999999999999e-06", "set autorange False",
                          QStringLiteral("set range %1").arg(sentRange), "set limiti 0.105",
                          "set limiti 9.999999999999999e-06"});
    COMPARE_LOG(h, expected);
    if (!h.serial()) // run-together commands on the serial line are not applied by the simulator
        QCOMPARE(h.sim->settings().smu[1].limiti, on.limiti);
    QVERIFY(model.smu2.status);
    // The channel's range and the model-wide range both take the sent value, for example 5 for a
    // requested 0.
    QCOMPARE(model.smu2.irange.load(), sentRange);
    QCOMPARE(model.irange.load(), sentRange);
}

void TestQ410sys::smuToggleOffSendsOnlyEnabledFalse()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    // The status is set by hand so the test switches off from an on state and checks that nothing
    // but the disable is sent.
    model.smu1.status = true;
    ChannelSettings off;
    off.device = QStringLiteral("smu1");
    off.status = false;
    model.smuToggle(off);
    QCOMPARE(h.log(1), QStringList{"smu1 set enabled False"});
    QVERIFY(!model.smu1.status);
}

void TestQ410sys::vsenseToggle()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    ChannelSettings s;
    s.device = QStringLiteral("vsense2");
    s.status = true;
    s.osr = 4;
    // Switching a vsense on sends enabled and its osr, and switching it off sends only the
    // disable: three commands across both calls.
    model.vsenseToggle(s);
    QVERIFY(model.vsense2.status);
    s.status = false;
    model.vsenseToggle(s);
    QVERIFY(!model.vsense2.status);
    QCOMPARE(h.log(3), (QStringList{"vsense2 set enabled True", "vsense2 set osr 4",
                                    "vsense2 set enabled False"}));
}

void TestQ410sys::darkToggleSendsTheNegation_data()
{
    // The argument says whether the lights are on. Dark mode is its negation, both in the command
    // sent and in the stored flag.
    QTest::addColumn<bool>("lightsOn");
    QTest::addColumn<QString>("command");
    QTest::newRow("lights on") << true << "set dark mode False";
    QTest::newRow("lights off") << false << "set dark mode True";
}

void TestQ410sys::darkToggleSendsTheNegation()
{
    QFETCH(bool, lightsOn);
    QFETCH(QString, command);
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    model.darkToggle(lightsOn);
    QCOMPARE(h.log(1), QStringList{command});
    QCOMPARE(model.darkmode.load(), !lightsOn);
}

void TestQ410sys::shutterToggle()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    model.shutterToggle(true);
    // Booleans go out as the words True or False.
    QCOMPARE(h.log(1), QStringList{"set shutter True"});
    QVERIFY(model.shutter);
}

void TestQ410sys::changeSetting_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<double>("value");
    // Each row names a device, a setting and a value, together with the commands expected.
    // Settings that do not apply, such as an unknown name or a vsense voltage, expect no command
    // at all.
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("voltage") << "smu1"
                             << "voltage" << 2.5 << QStringList{"smu1 set voltage 2.5"};
    // Changing irange runs the same range sequence as switching on: autorange off, then the range,
    // then the default limit 0.105.
    QTest::newRow("irange resets the limit")
        << "smu2"
        << "irange" << 4.0
        << QStringList{"smu2 set autorange False", "smu2 set range 4", "smu2 set limiti 0.105"};
    QTest::newRow("osr") << "smu1"
                         << "osr" << 3.0 << QStringList{"smu1 set osr 3"};
    // A whole-number voltage limit is written with a decimal point, 5.0, while osr and range are
    // written as integers.
    QTest::newRow("vlimit") << "smu1"
                            << "vlimit" << 5.0 << QStringList{"smu1 set limitv 5.0"};
    QTest::newRow("ilimit") << "smu1"
                            << "ilimit" << 0.0001 << QStringList{"smu1 set limiti 0.0001"};
    QTest::newRow("unknown setting") << "smu1"
                                     << "bogus" << 1.0 << QStringList{};
    QTest::newRow("vsense osr") << "vsense1"
                                << "osr" << 7.0 << QStringList{"vsense1 set osr 7"};
    QTest::newRow("vsense voltage") << "vsense1"
                                    << "voltage" << 1.0 << QStringList{};
}

void TestQ410sys::changeSetting()
{
    QFETCH(QString, device);
    QFETCH(QString, setting);
    QFETCH(double, value);
    QFETCH(QStringList, commands);
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    model.changeSetting(SettingChange{device, setting, value});
    // Rows with no commands compare against an empty list, so nothing may be sent for them.
    QCOMPARE(h.log(commands.size()), commands);
    // Only the irange row changes ranges, and both the model and smu2 then hold 4.
    if (setting == QLatin1String("irange")) {
        QCOMPARE(model.irange.load(), 4);
        QCOMPARE(model.smu2.irange.load(), 4);
    }
}

void TestQ410sys::complianceBringsRangeOneBack()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    // The model-wide range and the channel range are preset to 3, so the test can tell which of
    // the two compliance moves.
    model.irange = 3;
    model.smu1.irange = 3;
    // Compliance on smu1 at 1.2 forces range 1 and writes the default limit 0.105 twice. Only then
    // does it set the voltage from the record.
    model.compliance(ComplianceRecord{QStringLiteral("smu1"), 1.2});
    const QStringList expected =
        prefixed("smu1", {"set autorange False", "set range 1", "set limiti 0.105",
                          "set limiti 0.105", "set voltage 1.2"});
    QCOMPARE(h.log(expected.size()), expected);
    // The channel drops to range 1 while the model keeps the user's range, 3.
    QCOMPARE(model.smu1.irange.load(), 1);
    QCOMPARE(model.irange.load(), 3);
}

void TestQ410sys::closeSwitchesEverythingOffThenReports()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    // Only smu1 and vsense2 are marked on, yet close disables all four channels, so the sequence
    // does not depend on which were on.
    model.smu1.status = true;
    model.vsense2.status = true;
    QStringList order;
    connect(&model, &Q410::deviceoff, this,
            [&](const QString& c) { order << QStringLiteral("deviceoff ") + c; });
    connect(&model, &Q410::disconnected, this,
            [&](const QString& o) { order << QStringLiteral("disconnected ") + o; });
    model.close(QStringLiteral("reset"));
    // The shutter closes first, then the channels go off in the fixed order smu1, smu2, vsense1,
    // vsense2.
    QCOMPARE(h.log(5),
             (QStringList{"set shutter False", "smu1 set enabled False", "smu2 set enabled False",
                          "vsense1 set enabled False", "vsense2 set enabled False"}));
    // deviceoff is emitted with "all" before disconnected carries the reason that was passed to
    // close.
    QCOMPARE(order, (QStringList{"deviceoff all", "disconnected reset"}));
    QVERIFY(!model.smu1.status && !model.smu2.status);
    QVERIFY(!model.vsense1.status && !model.vsense2.status);
}

void TestQ410sys::linkErrorReachesTheCallerWithStatusAlreadySet()
{
    START_SIM(h, "tcp");
    // With connections refused, every command fails at the link.
    h.sim->setRefuseConnections(true);
    Q410 model;
    model.setAddress(h.address);
    ChannelSettings on;
    on.device = QStringLiteral("smu1");
    on.status = true;
    // The LinkError is not handled inside smuToggle; it reaches its caller.
    QVERIFY_EXCEPTION_THROWN(model.smuToggle(on), quorvian::LinkError);
    QVERIFY(model.smu1.status); // the requested state, although the command never went out
}

void TestQ410sys::measureDecodesEachChannelsReply_data()
{
    // Each row gives a channel and the reply its measure command receives. An empty error means
    // the reply must decode; otherwise the row holds the exact ValueError message expected.
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("voltage");
    QTest::addColumn<double>("current"); // NaN: a reading without one
    QTest::addColumn<QString>("error");
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("smu [v,i]") << "smu1" << QByteArray("[1.5,0.00012]") << 1.5 << 0.00012
                               << QString();
    QTest::newRow("vsense [v]") << "vsense2" << QByteArray("[9.0]") << 9.0 << none << QString();
    // An SMU must reply with two numbers and a vsense with one. A one-element list is rejected for
    // an SMU even though the same list suits a vsense.
    QTest::newRow("smu given [v]") << "smu2" << QByteArray("[9.0]") << 0.0 << none
                                   << "The reply to 'smu2 measure' is not [voltage,current]";
    QTest::newRow("vsense given text") << "vsense1" << QByteArray("OK") << 0.0 << none
                                       << "The reply to 'vsense1 measure' is not [voltage]";
}

void TestQ410sys::measureDecodesEachChannelsReply()
{
    QFETCH(QString, channel);
    QFETCH(QByteArray, reply);
    QFETCH(double, voltage);
    QFETCH(double, current);
    QFETCH(QString, error);
    START_SIM(h, "tcp");
    h.sim->setFault(channel + QStringLiteral(" measure"), replyWith(reply));
    Q410 model;
    model.setAddress(h.address);
    const QDateTime clock = QDateTime::currentDateTime();
    try {
        const Reading r = model.measure(channel, clock);
        QVERIFY2(error.isEmpty(), "a reply of the wrong shape was taken as a reading");
        QCOMPARE(r.voltage, voltage);
        // The reading's current is optional. It is present only for SMU replies, matching the rows
        // whose current is not NaN.
        QCOMPARE(r.current.has_value(), !std::isnan(current));
        if (r.current)
            QCOMPARE(*r.current, current);
        // The clock passed in is stored in the reading as given.
        QCOMPARE(r.clock, clock);
    } catch (const quorvian::ValueError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    // Whether decoding succeeds or throws, exactly one measure command goes out.
    QCOMPARE(h.sim->commandLog(), QStringList{channel + QStringLiteral(" measure")});
}

void TestQ410sys::toggleChoosesTheChannelsOwnCommands_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("sent");
    // Switching smu2 on takes voltage 0.5, osr 3, limits 4.0 and 0.002, and range 2 from the
    // record. It uses the same range sequence and default limit as smuToggle.
    QTest::newRow("smu2 on") << "smu2" << true
                             << prefixed("smu2", {"set enabled True", "set voltage 0.5",
                                                  "set osr 3", "set limitv 4.0", "set limiti 0.002",
                                                  "set autorange False", "set range 2",
                                                  "set limiti 0.105", "set limiti 0.002"});
    QTest::newRow("smu1 off") << "smu1" << false << QStringList{"smu1 set enabled False"};
    // A vsense uses only the record's osr.
    QTest::newRow("vsense1 on") << "vsense1" << true
                                << QStringList{"vsense1 set enabled True", "vsense1 set osr 3"};
    QTest::newRow("vsense2 off") << "vsense2" << false << QStringList{"vsense2 set enabled False"};
}

void TestQ410sys::toggleChoosesTheChannelsOwnCommands()
{
    QFETCH(QString, channel);
    QFETCH(bool, on);
    QFETCH(QStringList, sent);
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    // The record's own device and status are not what counts: the arguments are.
    ChannelSettings s;
    s.device = QStringLiteral("vsense2");
    s.status = !on;
    s.voltage = 0.5;
    s.osr = 3;
    s.irange = 2;
    s.limitv = 4;
    s.limiti = 0.002;
    model.toggle(channel, on, s);
    QCOMPARE(h.log(sent.size()), sent);
    // The status is read from the channel named by the argument, looked up as an SMU or as a
    // vsense.
    const bool status = channels::isSMU(channel) ? model.smuNamed(channel).status.load()
                                                 : model.vsenseNamed(channel).status.load();
    QCOMPARE(status, on);
}

void TestQ410sys::identityReadNamesTheInstrument()
{
    START_SIM(h, "tcp");
    velmorsim::Identity id = h.sim->identity();
    // The version text gives hardware 1.7 and firmware 2.5.3, and type code 66 gives a half board.
    id.version = QStringLiteral("1.7,2.5.3");
    id.boardNumber = 4321;
    id.typeCode = 66;
    id.mac = QStringLiteral("02:56:4C:4D:10:E1");
    h.sim->setIdentity(id);
    Q410 model;
    model.setAddress(h.address);
    model.startUp();
    h.sim->clearLog();
    // After start-up, reading the identity sends only the MAC query; the other fields come from
    // what start-up stored.
    const InstrumentIdentity read = model.readIdentity();
    QCOMPARE(h.sim->commandLog(), QStringList{"eth0 mac"});
    QCOMPARE(read.mac, id.mac);
    // The label is the letter Q followed by the board number, here 4321.
    QCOMPARE(read.label, QStringLiteral("Q4321"));
    QCOMPARE(read.boardtype, QStringLiteral("half"));
    QCOMPARE(read.hardware, QStringLiteral("1.7"));
    QCOMPARE(read.firmware, QStringLiteral("2.5.3"));
    QCOMPARE(read.address, h.address);
    // 8888 is the port setAddress chose for the tcp address.
    QCOMPARE(read.port, 8888);
    // versionText returns the version reply without splitting it.
    QCOMPARE(model.versionText(), id.version);
    // The record is what was read: another instrument's reads differ from it.
    QCOMPARE(model.identityRecord(), read);
    // Only the board number changes, from 4321 to 4322, so the difference must come from what
    // depends on that field.
    id.boardNumber = 4322;
    h.sim->setIdentity(id);
    Q410 other;
    other.setAddress(h.address);
    other.startUp();
    QVERIFY(other.readIdentity() != read);
}

// QTEST_GUILESS_MAIN gives the tests a QCoreApplication with no GUI and runs the private slots in
// declaration order.
QTEST_GUILESS_MAIN(TestQ410sys)
#include "tst_q410sys.moc"

// The metadata module's known answers: times with their zone, column titles split into name and
// unit, a logged table's time form, the IV curves named and placed in column order.
#include "submodules/Metadata.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// Declared so that std::optional<QDateTime> can serve as a QTest data column in the elapsed-origin
// test.
Q_DECLARE_METATYPE(std::optional<QDateTime>)

class TestMetadata : public QObject
{
    Q_OBJECT
private slots:
    // A UTC time is written with "Z", and any other offset as ±hh:mm. Milliseconds always get
    // three digits, even on a whole second.
    void timesCarryTheirZone_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        const QDate d(2026, 12, 16);
        const QTime t(18, 40, 2, 125);
        QTest::newRow("UTC") << QDateTime(d, t, Qt::UTC) << "2026-12-16T18:40:02.125Z";
        QTest::newRow("east") << QDateTime(d, t, Qt::OffsetFromUTC, 3600)
                              << "2026-12-16T18:40:02.125+01:00";
        QTest::newRow("west, half hour") << QDateTime(d, t, Qt::OffsetFromUTC, -(5 * 3600 + 1800))
                                         << "2026-12-16T18:40:02.125-05:30";
        QTest::newRow("whole second")
            << QDateTime(d, QTime(9, 0), Qt::UTC) << "2026-12-16T09:00:00.000Z";
    }
    void timesCarryTheirZone()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(metadata::isoTime(time), text);
        // The written text must parse back to a QDateTime equal to the original.
        QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs), time);
    }

    // Whatever the machine's zone, local time must end in "Z" or a ±hh:mm offset and parse back to
    // the same instant.
    void localTimeIsWrittenWithItsOffset()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = metadata::isoTime(now);
        QVERIFY2(text.contains(QRegularExpression("(Z|[+-]\\d\\d:\\d\\d)$")), qPrintable(text));
        QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs), now);
    }

    // A trailing "(unit)" is split off from the name. Brackets anywhere else are part of the name,
    // and the unit stays empty.
    void titlesGiveNameAndUnit_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        QTest::newRow("live") << "SMU 1 I (A)"
                              << "SMU 1 I"
                              << "A";
        QTest::newRow("IV") << "Voltage (V)"
                            << "Voltage"
                            << "V";
        QTest::newRow("no unit") << "Time"
                                 << "Time" << QString();
        QTest::newRow("brackets inside") << "Odd (x) title"
                                         << "Odd (x) title" << QString();
    }
    void titlesGiveNameAndUnit()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, unit);
        const auto [n, u] = metadata::splitTitle(title);
        QCOMPARE(n, name);
        QCOMPARE(u, unit);
    }

    // The time form of a logged table, checked against the clock format "yyyy/MM/dd HH:mm:ss". No
    // rows give an empty string. All clock texts give "clock", and all ISO texts with a zone give
    // "iso8601". Anything else gives "mixed", including a mix of both, ISO without its zone, and a
    // clock text of another format.
    void loggedTimesGiveTheirForm_data()
    {
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QString>("form");
        const QString clock = "2026/12/16 18:40:02";
        const QString iso = "2026-12-16T18:40:02.125+01:00";
        QTest::newRow("no rows") << QStringList{} << QString();
        QTest::newRow("clock") << QStringList{clock, "2026/12/16 18:40:03"} << "clock";
        QTest::newRow("ISO") << QStringList{iso, "2026-12-16T17:40:03.000Z"} << "iso8601";
        QTest::newRow("both") << QStringList{clock, iso} << "mixed";
        QTest::newRow("ISO without its zone") << QStringList{"2026-12-16T18:40:02.125"} << "mixed";
        QTest::newRow("clock of another form") << QStringList{"18:40:02"} << "mixed";
    }
    void loggedTimesGiveTheirForm()
    {
        QFETCH(QStringList, times);
        QFETCH(QString, form);
        QCOMPARE(metadata::timeStampsOf(times, "yyyy/MM/dd HH:mm:ss"), form);
    }

    // The curves are passed as plain first, then named, and must come out in that order. Each
    // takes two columns, so curve k uses columns 2k and 2k+1. The unnamed curve is called "Plot 1"
    // after its position, its point count is the number of voltages, and it has no settings.
    void ivCurvesInColumnOrder()
    {
        IVResult named;
        named.name = QStringLiteral("V2 = 0.5 V");
        named.voltage = {0.0, 0.1};
        named.current = {1e-9, 2e-9};
        named.settings = IVSettings{};
        IVResult plain;
        plain.voltage = {0.0, 0.1, 0.2};
        plain.current = {1e-9, 2e-9, 3e-9};
        const QVector<metadata::Curve> curves = metadata::ivCurves({plain, named}, false);
        QCOMPARE(curves.size(), 2);
        QCOMPARE(curves[0].name, QStringLiteral("Plot 1"));
        QCOMPARE(curves[0].voltageColumn, 0);
        QCOMPARE(curves[0].currentColumn, 1);
        QCOMPARE(curves[0].points, 3);
        QVERIFY(!curves[0].settings);
        QCOMPARE(curves[1].name, named.name);
        QCOMPARE(curves[1].voltageColumn, 2);
        QCOMPARE(curves[1].currentColumn, 3);
        QVERIFY(curves[1].settings);

        metadata::FileContext c;
        c.curves = curves;
        // The chain reads the settings object of the second curve, the one that carries settings.
        const QJsonObject s = metadata::toJson(c)
                                  .value("curves")
                                  .toArray()
                                  .at(1)
                                  .toObject()
                                  .value("settings")
                                  .toObject();
        // With the firmware flag false, the default range index is named from the older range
        // table.
        QCOMPARE(s.value("range").toString(), QStringLiteral("150 mA")); // firmware before 2.4.0
        QCOMPARE(s.value("samples_per_point").toInt(), 4096);
        QCOMPARE(s.value("source").toString(), QStringLiteral("smu1"));
    }

    // A sweep's settings name the one value its spacing used, not the others' boxes.
    void sweepSettingsNameOnlyTheirSpacingsValue_data()
    {
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::newRow("step") << int(IVSweepSettings::Step) << "step"
                              << "step_V" << 0.25;
        QTest::newRow("points") << int(IVSweepSettings::Points) << "points"
                                << "points" << 21.0;
        QTest::newRow("log") << int(IVSweepSettings::Log) << "log"
                             << "points_per_decade" << 7.0;
    }
    // Only the key for the chosen spacing is written. For example Log writes points_per_decade as
    // 7, with neither step_V nor points, even though all three values were set.
    void sweepSettingsNameOnlyTheirSpacingsValue()
    {
        QFETCH(int, spacing);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(double, value);
        IVResult r;
        r.voltage = {0.1};
        r.current = {1e-9};
        IVSettings settings;
        settings.IV.spacing = spacing;
        settings.IV.v_inc = 0.25;
        settings.IV.points = 21;
        settings.IV.per_decade = 7;
        r.settings = settings;
        metadata::FileContext c;
        c.curves = metadata::ivCurves({r}, true);
        const QJsonObject s = metadata::toJson(c)
                                  .value("curves")
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value("settings")
                                  .toObject();
        QCOMPARE(s.value("spacing").toString(), name);
        QCOMPARE(s.value(key).toDouble(), value);
        // For each of the three spacing keys, the key is present exactly when it is the expected
        // one.
        for (const char* other : {"step_V", "points", "points_per_decade"})
            QCOMPARE(s.contains(QLatin1String(other)), key == QLatin1String(other));
    }

    // The channels of an IV export as the sweeps drove them: what every curve agrees on, the
    // rest unknown.
    void ivChannelsAreTheSweepsOwn()
    {
        // The range is given 1-based and stored as range - 1, so curve(0, 2, …) stores i_range 1
        // and the channel reports rangeIndex 2.
        const auto curve = [](int source, int range, int osr, double second, double limit) {
            IVResult r;
            r.voltage = {0.1};
            r.current = {1e-9};
            IVSettings s;
            s.SYSTEM.v_source = source;
            s.SYSTEM.i_range = range - 1;
            s.SYSTEM.osr = osr;
            s.IV.v_second = second;
            r.settings = s;
            r.limiti_in_force = limit;
            return r;
        };
        // Finds a channel by its id, or returns a default Channel when the id is absent.
        const auto byId = [](const QVector<metadata::Channel>& list, const QString& id) {
            for (const metadata::Channel& c : list)
                if (c.channel == id)
                    return c;
            return metadata::Channel();
        };

        // One sweep: SMU 1 stepped on range 2 with 1024 samples, SMU 2 held 0.7 V.
        QVector<metadata::Channel> list =
            metadata::sweepChannels({curve(0, 2, 3, 0.7, 0.02)}, true);
        QCOMPARE(list.size(), 4);
        metadata::Channel smu1 = byId(list, "smu1"), smu2 = byId(list, "smu2");
        QCOMPARE(smu1.on, std::optional<bool>(true));
        QCOMPARE(smu1.rangeIndex, std::optional<int>(2));
        QCOMPARE(smu1.range, QStringLiteral("20 mA"));
        QCOMPARE(smu1.samples, std::optional<int>(1024));
        QCOMPARE(smu1.limiti, std::optional<double>(0.02));
        QVERIFY(!smu1.voltage && !smu1.limitv);
        QCOMPARE(smu2.on, std::optional<bool>(true));
        QCOMPARE(smu2.voltage, std::optional<double>(0.7));
        QVERIFY(!smu2.samples && !smu2.rangeIndex);
        QVERIFY(!byId(list, "vsense1").on && !byId(list, "vsense1").samples);

        // A family: the secondary held several values, so none is named; the rest agrees.
        list =
            metadata::sweepChannels({curve(0, 2, 3, 0.0, 0.02), curve(0, 2, 3, 0.5, 0.02)}, true);
        QVERIFY(!byId(list, "smu2").voltage);
        QCOMPARE(byId(list, "smu2").on, std::optional<bool>(true));
        QCOMPARE(byId(list, "smu1").samples, std::optional<int>(1024));

        // Sweeps of different settings: only what they share.
        list =
            metadata::sweepChannels({curve(0, 2, 3, 0.0, 0.02), curve(0, 2, 5, 0.0, 0.01)}, true);
        QCOMPARE(byId(list, "smu1").rangeIndex, std::optional<int>(2));
        QVERIFY(!byId(list, "smu1").samples);
        QVERIFY(!byId(list, "smu1").limiti);
        QCOMPARE(byId(list, "smu2").voltage, std::optional<double>(0.0));

        // Each SMU stepped in one of them, or a curve without settings: nothing is known.
        for (const IVResult& other : {curve(1, 2, 3, 0.0, 0.02), IVResult()}) {
            list = metadata::sweepChannels({curve(0, 2, 3, 0.0, 0.02), other}, true);
            for (const metadata::Channel& c : list)
                QVERIFY2(!c.on && !c.samples && !c.voltage, qPrintable(c.channel));
        }
    }

    // Each curve is described by the instrument it was measured on; the file names one only
    // when all curves share it.
    void curvesNameTheirOwnInstrument_data()
    {
        QTest::addColumn<QString>("secondFirmware"); // empty: the second curve names none
        QTest::addColumn<bool>("common");
        QTest::addColumn<QString>("secondRange");
        // With the file flag true, a curve on firmware 2.4.1, or one with no instrument at all,
        // names the range as "200 mA". A curve on 2.3.0 names it "150 mA".
        QTest::newRow("both on one instrument") << "2.4.1" << true << "200 mA";
        QTest::newRow("the second on older firmware") << "2.3.0" << false << "150 mA";
        QTest::newRow("the second from no sweep") << "" << false << "200 mA";
    }
    void curvesNameTheirOwnInstrument()
    {
        QFETCH(QString, secondFirmware);
        QFETCH(bool, common);
        QFETCH(QString, secondRange);
        InstrumentIdentity first;
        first.address = QStringLiteral("127.0.0.60");
        first.port = 8888;
        first.label = QStringLiteral("Q1234");
        first.boardtype = QStringLiteral("full");
        first.hardware = QStringLiteral("1.3");
        first.firmware = QStringLiteral("2.4.1");
        first.mac = QStringLiteral("02:56:4C:4D:04:D2");
        first.board_number = 1234;
        IVResult a;
        a.voltage = {0.0};
        a.current = {1e-9};
        a.settings = IVSettings{};
        a.instrument = first;
        // b starts as a copy of a, instrument included, and each row then changes only what it
        // needs.
        IVResult b = a;
        if (secondFirmware.isEmpty()) {
            // With the instrument cleared, the second curve's "instrument" field is written as
            // JSON null.
            b.instrument.reset();
        } else if (secondFirmware != first.firmware) {
            b.instrument->firmware = secondFirmware;
            b.instrument->label = QStringLiteral("Q77");
            b.instrument->board_number = 77;
        }
        // The file's firmware flag is the newer table; each curve's own firmware decides.
        const QVector<metadata::Curve> curves = metadata::ivCurves({a, b}, true);
        // commonInstrument is set only when both curves name the same instrument.
        QCOMPARE(bool(metadata::commonInstrument({a, b})), common);

        metadata::FileContext c;
        c.curves = curves;
        const QJsonArray list = metadata::toJson(c).value("curves").toArray();
        const QJsonObject in0 = list.at(0).toObject().value("instrument").toObject();
        QCOMPARE(in0.value("board_label").toString(), QStringLiteral("Q1234"));
        QCOMPARE(in0.value("firmware_version").toString(), QStringLiteral("2.4.1"));
        QCOMPARE(in0.value("mac").toString(), first.mac);
        QCOMPARE(in0.value("serial_number").toObject().value("board_number").toInt(), 1234);
        const QJsonObject curve1 = list.at(1).toObject();
        if (secondFirmware.isEmpty()) {
            QVERIFY(curve1.value("instrument").isNull());
        } else {
            const QJsonObject in1 = curve1.value("instrument").toObject();
            QCOMPARE(in1.value("firmware_version").toString(), secondFirmware);
            QCOMPARE(in1.value("board_label").toString(), b.instrument->label);
        }
        QCOMPARE(curve1.value("settings").toObject().value("range").toString(), secondRange);
    }

    // Writes the sidecar for a live stream with two starts, then reads them back. Before any
    // sidecar exists, the list of starts is empty.
    void aStreamListsEveryStart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString data = dir.filePath(QStringLiteral("live.csv"));
        // No sidecar yet: nothing earlier.
        QVERIFY(metadata::streamStartsOf(data).isEmpty());

        metadata::FileContext c;
        c.program = QStringLiteral("Velmor Front Panel");
        c.kind = QStringLiteral("live data stream");
        c.written = QDateTime::currentDateTime();
        metadata::StreamStart one;
        one.started =
            QDateTime(QDate(2026, 12, 16), QTime(18, 40, 2, 125), Qt::OffsetFromUTC, 3600);
        one.firstRow = 0;
        one.timeStamps = metadata::kClock;
        one.timeFormat = QStringLiteral("HH:mm:ss");
        metadata::StreamStart two = one;
        two.started = one.started.addSecs(60);
        two.firstRow = 12;
        two.timeStamps = metadata::kIso8601;
        metadata::Channel smu1;
        smu1.channel = QStringLiteral("smu1");
        smu1.voltage = 0.25;
        two.channels = {smu1};
        c.streamStarts = {one, two};
        c.streamStarted = two.started;
        // writeSidecar returns a value that tests false when it succeeds.
        QVERIFY(!metadata::writeSidecar(data, c));

        const QJsonArray starts = metadata::streamStartsOf(data);
        QCOMPARE(starts.size(), 2);
        QCOMPARE(starts.at(0).toObject().value("started").toString(),
                 QStringLiteral("2026-12-16T18:40:02.125+01:00"));
        QCOMPARE(starts.at(0).toObject().value("first_row").toInt(), 0);
        QCOMPARE(starts.at(0).toObject().value("time_format").toString(),
                 QStringLiteral("HH:mm:ss"));
        QCOMPARE(starts.at(1).toObject().value("first_row").toInt(), 12);
        QCOMPARE(starts.at(1).toObject().value("time_stamps").toString(), metadata::kIso8601);
        // The second start was copied from the first and still holds a time format, but it uses
        // the ISO form, so no "time_format" is written for it: the format appears only with the
        // clock form.
        QVERIFY(!starts.at(1).toObject().contains("time_format"));
        QCOMPARE(starts.at(1)
                     .toObject()
                     .value("channels")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("set_voltage_V")
                     .toDouble(),
                 0.25);

        // A later run carries them before its own; another data file's sidecar is not this one's.
        metadata::FileContext later = c;
        // Two earlier starts plus one of its own give three entries, with the earlier ones first.
        later.streamEarlier = starts;
        later.streamStarts = {two};
        QCOMPARE(
            metadata::toJson(later).value("stream").toObject().value("starts").toArray().size(), 3);
        // A byte-for-byte copy of the sidecar placed beside another data file yields no starts for
        // that file, so a sidecar counts only for the data file it was written for.
        QVERIFY(QFile::copy(metadata::sidecarPath(data),
                            metadata::sidecarPath(dir.filePath(QStringLiteral("other.csv")))));
        QVERIFY(metadata::streamStartsOf(dir.filePath(QStringLiteral("other.csv"))).isEmpty());
    }

    // Elapsed seconds outside a stream say what their 0 s was: a time, unknown (null), or, for
    // a file without such a column, nothing at all.
    void anElapsedColumnNamesItsOrigin_data()
    {
        // There are three cases: a valid time is written as ISO text, an invalid QDateTime as JSON
        // null, and no optional at all as no "time_origin" key and no "time_stamps".
        QTest::addColumn<std::optional<QDateTime>>("origin");
        QTest::addColumn<QJsonValue>("written"); // Undefined: no "time_origin"
        QTest::newRow("known") << std::optional<QDateTime>(QDateTime(QDate(2026, 12, 16),
                                                                     QTime(18, 40, 2, 125),
                                                                     Qt::OffsetFromUTC, 3600))
                               << QJsonValue(QStringLiteral("2026-12-16T18:40:02.125+01:00"));
        QTest::newRow("unknown") << std::optional<QDateTime>(QDateTime())
                                 << QJsonValue(QJsonValue::Null);
        QTest::newRow("no such column")
            << std::optional<QDateTime>() << QJsonValue(QJsonValue::Undefined);
    }
    void anElapsedColumnNamesItsOrigin()
    {
        QFETCH(std::optional<QDateTime>, origin);
        QFETCH(QJsonValue, written);
        metadata::FileContext c;
        c.kind = QStringLiteral("live plot");
        c.written = QDateTime::currentDateTime();
        c.columns = QStringList{QStringLiteral("Time (s)"), QStringLiteral("SMU 1 V (V)")};
        // The elapsed form is set only when an origin is given, matching the "time_stamps" value
        // the test expects.
        if (origin)
            c.timeStamps = metadata::kElapsed;
        c.timeOrigin = origin;
        const QJsonObject o = metadata::toJson(c);
        QCOMPARE(o.contains("time_origin"), !written.isUndefined());
        QCOMPARE(o.value("time_origin"), written);
        QCOMPARE(o.value("time_stamps").toString(), origin ? QStringLiteral("elapsed") : QString());
        // The first column title, "Time (s)", is described as the name "Time" with the unit "s".
        const QJsonObject time = o.value("columns").toArray().at(0).toObject();
        QCOMPARE(time.value("name").toString(), QStringLiteral("Time"));
        QCOMPARE(time.value("unit").toString(), QStringLiteral("s"));
    }
};

QTEST_GUILESS_MAIN(TestMetadata)
#include "tst_metadata.moc"

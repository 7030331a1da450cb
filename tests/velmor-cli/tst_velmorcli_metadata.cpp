// velmor-cli's metadata file beside its --out file: the built program run with QProcess against
// a simulated instrument of the suite's own, with a settings store of the run's own.
#include "CliRun.h"
#include "SimFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

using clirun::Run;

// The metadata test expects each of these fields to come back in the instrument block of the
// metadata file, so they must stay in step with those comparisons.
velmorsim::Identity distinctIdentity()
{
    velmorsim::Identity id;
    // The two comma-separated parts are expected back separately, "1.9" as hardware_version and
    // "2.5.0" as firmware_version.
    id.version = QStringLiteral("1.9,2.5.0");
    id.boardNumber = 777;
    id.week = 3;
    id.model = 4;
    id.product = 11;
    id.mac = QStringLiteral("02:56:4C:4D:03:09");
    return id;
}

// Returns an empty object both when the file beside the data cannot be opened and when its
// contents are not a JSON object, so callers treat an empty result as "no usable metadata".
QJsonObject sidecar(const QString& dataPath)
{
    QFile f(dataPath + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

// One simulator and one data directory serve every test function, while init() gives each function
// and data row a fresh settings store and an empty command log, so rows cannot see each other's
// settings or commands.
class TestVelmorCliMetadata : public QObject
{
    Q_OBJECT
    std::unique_ptr<velmorsim::Simulator> m_sim;
    // Shared by all tests; pathFor keeps the names apart by test function and data tag.
    QTemporaryDir m_dir;
    // Recreated in init(), so a row that writes metadata=false here cannot turn metadata off for
    // later rows.
    std::unique_ptr<QTemporaryDir> m_config; // the run's settings store

    // `@` in `args` stands for the instrument's address.
    Run run(QStringList args)
    {
        // The anchored pattern replaces only an argument that is exactly "@"; an argument such as
        // "a@b" stays as it is.
        args.replaceInStrings(QRegularExpression("^@$"), m_sim->address());
        // This environment points XDG_CONFIG_HOME at the per-test directory that the "settings"
        // rows write velmor-cli.conf into.
        QProcessEnvironment store;
        store.insert("XDG_CONFIG_HOME", m_config->path());
        return clirun::runCli(args, m_sim.get(), {}, store);
    }

    // For example, the "log" row of logAndIvDescribeTheirFile with ".txt" gives
    // "logAndIvDescribeTheirFile-log.txt". A test without data rows gets an empty tag, as in
    // "familyDescribesEveryCurve-.csv".
    QString pathFor(const QString& suffix = QStringLiteral(".csv"))
    {
        return m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                              QString::fromLatin1(QTest::currentDataTag()) + suffix);
    }

private slots:
    // Runs once, before all tests; the simulator stays up for the whole suite.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        velmorsim::Options o = quietOptions();
        // Uses distinct values so that the metadata can be shown to come from the instrument.
        o.identity = distinctIdentity();
        QString error;
        // On failure this returns null and fills error, which QVERIFY2 then prints.
        m_sim = startNetworkSim(o, &error);
        QVERIFY2(m_sim, qPrintable(error));
    }
    // Runs before every test function and before each of its data rows.
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        // Later checks of commandLog() then see only the commands of the current run.
        m_sim->clearLog();
    }

    void logAndIvDescribeTheirFile_data()
    {
        QTest::addColumn<QStringList>("args");
        // Expected later: range index 2 is reported as "20 mA", and the --samples and limit values
        // come back on the first channel.
        QTest::newRow("log") << QStringList{"log",       "@",    "--channels", "smu1,vsense2",
                                            "--voltage", "0.75", "--range",    "2",
                                            "--limiti",  "0.01", "--limitv",   "9",
                                            "--samples", "1024", "--passes",   "2"};
        // Sweeps smu2 from 0 V to 0.3 V in 0.1 V steps; the metadata is expected to name smu1 as
        // the secondary.
        QTest::newRow("iv") << QStringList{"iv",        "@",      "--start",  "0",       "--end",
                                           "0.3",       "--step", "0.1",      "--range", "3",
                                           "--samples", "256",    "--source", "smu2"};
    }
    void logAndIvDescribeTheirFile()
    {
        QFETCH(QStringList, args);
        const bool log = args.first() == QLatin1String("log");
        // The ".txt" suffix matters, because the header is split on tabs further down.
        const QString path = pathFor(QStringLiteral(".txt"));
        // Moved back one second to leave a margin when the "written" stamp is compared.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Run r = run(args << "--out" << path);
        QCOMPARE(r.exitCode, 0);
        // A failure to write the metadata would be reported on stderr with "metadata" in the line,
        // so no such line may appear.
        QVERIFY2(r.err.filter("metadata").isEmpty(), qPrintable(r.err.join('\n')));
        const QJsonObject meta = sidecar(path);
        QVERIFY2(!meta.isEmpty(), "no metadata file, or no JSON object in it");

        QCOMPARE(meta.value("program").toObject().value("name").toString(), QString("velmor-cli"));
        // VELMOR_VERSION is a build-time macro, so the file has to carry the version velmor-cli
        // was built as.
        QCOMPARE(meta.value("program").toObject().value("version").toString(),
                 QStringLiteral(VELMOR_VERSION));
        // Only the file name is stored, not the directory.
        QCOMPARE(meta.value("data_file").toString(), QFileInfo(path).fileName());
        const QDateTime written =
            QDateTime::fromString(meta.value("written").toString(), Qt::ISODateWithMs);
        // The stamp has to fall between the start of the run, less the margin, and now.
        QVERIFY(written >= before && written <= QDateTime::currentDateTime());

        const QJsonObject in = meta.value("instrument").toObject();
        QCOMPARE(in.value("address").toString(), m_sim->address());
        QCOMPARE(in.value("link").toString(), QStringLiteral("tcp"));
        QCOMPARE(in.value("board_label").toString(), QStringLiteral("Q777"));
        QCOMPARE(in.value("board_type").toString(), QStringLiteral("full"));
        QCOMPARE(in.value("hardware_version").toString(), QStringLiteral("1.9"));
        QCOMPARE(in.value("firmware_version").toString(), QStringLiteral("2.5.0"));
        QCOMPARE(in.value("mac").toString(), QStringLiteral("02:56:4C:4D:03:09"));
        QCOMPARE(in.value("serial_number").toObject().value("product").toInt(), 11);

        // The columns are the file's header.
        const QStringList header = fileLines(path).value(0).split('\t');
        // The test expects one entry per header cell, matched in order by "title".
        const QJsonArray columns = meta.value("columns").toArray();
        QCOMPARE(columns.size(), header.size());
        for (int i = 0; i < header.size(); ++i)
            QCOMPARE(columns.at(i).toObject().value("title").toString(), header.at(i));
        // The last column's unit differs by command: "V" for the log row and "A" for the iv row.
        QCOMPARE(columns.last().toObject().value("unit").toString(),
                 log ? QStringLiteral("V") : QStringLiteral("A"));

        if (log) {
            QCOMPARE(meta.value("contents").toString(), QStringLiteral("live data stream"));
            QVERIFY(
                QDateTime::fromString(meta.value("stream").toObject().value("started").toString(),
                                      Qt::ISODateWithMs) >= before);
            const QJsonArray channels = meta.value("channels").toArray();
            // All four channels are listed, not only the two named in --channels.
            QCOMPARE(channels.size(), 4);
            const QJsonObject smu1 = channels.at(0).toObject();
            QCOMPARE(smu1.value("channel").toString(), QStringLiteral("smu1"));
            QCOMPARE(smu1.value("on").toBool(), true);
            QCOMPARE(smu1.value("set_voltage_V").toDouble(), 0.75);
            QCOMPARE(smu1.value("range").toString(), QStringLiteral("20 mA"));
            QCOMPARE(smu1.value("range_index").toInt(), 2);
            QCOMPARE(smu1.value("samples_per_point").toInt(), 1024);
            QCOMPARE(smu1.value("voltage_limit_V").toDouble(), 9.0);
            QCOMPARE(smu1.value("current_limit_A").toDouble(), 0.01);
            // Not touched by the run and not read: unknown, not "off".
            QVERIFY(channels.at(1).toObject().value("on").isNull());
            // Index 3 is the second channel named, vsense2, which gets the same samples per point
            // as smu1.
            QCOMPARE(channels.at(3).toObject().value("on").toBool(), true);
            QCOMPARE(channels.at(3).toObject().value("samples_per_point").toInt(), 1024);
        } else {
            QCOMPARE(meta.value("contents").toString(), QStringLiteral("IV curves"));
            const QJsonArray curves = meta.value("curves").toArray();
            QCOMPARE(curves.size(), 1);
            const QJsonObject curve = curves.at(0).toObject();
            // Points equal the data lines, which is the file's lines minus the header.
            QCOMPARE(curve.value("points").toInt(), fileLines(path).size() - 1);
            const QJsonObject s = curve.value("settings").toObject();
            QCOMPARE(s.value("source").toString(), QStringLiteral("smu2"));
            QCOMPARE(s.value("secondary").toString(), QStringLiteral("smu1"));
            QCOMPARE(s.value("range_index").toInt(), 3);
            QCOMPARE(s.value("range").toString(), QStringLiteral("2000 \u03bcA"));
            QCOMPARE(s.value("samples_per_point").toInt(), 256);
            QCOMPARE(s.value("start_V").toDouble(), 0.0);
            QCOMPARE(s.value("end_V").toDouble(), 0.3);
            QCOMPARE(s.value("step_V").toDouble(), 0.1);
            // Only the value of the spacing used.
            QVERIFY(!s.contains("points"));
            QVERIFY(!s.contains("points_per_decade"));
            // The channels as the sweep drove them.
            const QJsonArray channels = meta.value("channels").toArray();
            QCOMPARE(channels.size(), 4);
            const QJsonObject smu2 = channels.at(1).toObject();
            QCOMPARE(smu2.value("on").toBool(), true);
            QCOMPARE(smu2.value("range_index").toInt(), 3);
            QCOMPARE(smu2.value("samples_per_point").toInt(), 256);
            // The default of -1 makes a missing key fail instead of reading as 0.
            QCOMPARE(channels.at(0).toObject().value("set_voltage_V").toDouble(-1), 0.0);
            // Index 2 is a channel the sweep did not touch, so its state is unknown (null).
            QVERIFY(channels.at(2).toObject().value("on").isNull());
        }
    }

    // Each of log and iv is run three ways that must leave no metadata file: turned off in
    // settings, turned off with --no-metadata, or written to standard output.
    void nothingBesideWhenTurnedOffOrWithoutAFile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("how"); // "settings", "flag" or "stdout"
        const QStringList log{"log", "@", "--channels", "smu1", "--passes", "1"};
        const QStringList iv{"iv", "@", "--start", "0", "--end", "0.1", "--step", "0.1"};
        QTest::newRow("log, turned off") << log << "settings";
        QTest::newRow("iv, turned off") << iv << "settings";
        QTest::newRow("log, --no-metadata") << log << "flag";
        QTest::newRow("iv, --no-metadata") << iv << "flag";
        QTest::newRow("log, standard output") << log << "stdout";
        QTest::newRow("iv, standard output") << iv << "stdout";
    }
    void nothingBesideWhenTurnedOffOrWithoutAFile()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, how);
        const QString path = pathFor();
        // This works only because m_config is new for this row and is passed to the run as
        // XDG_CONFIG_HOME.
        if (how == "settings") {
            // The switch of the options dialog, in velmor-cli's own settings store.
            QVERIFY(QDir(m_config->path()).mkpath("Velmor"));
            QFile conf(m_config->filePath("Velmor/velmor-cli.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[files]\nmetadata=false\n");
            conf.close();
        }
        if (how == "flag")
            args << "--no-metadata";
        // Without --out the data goes to standard output, so the "stdout" rows expect no file at
        // path.
        if (how != "stdout")
            args << "--out" << path;
        const Run r = run(args);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QFileInfo::exists(path), how != "stdout");
        // In every row, including those that do write a data file, no metadata file may appear
        // beside it.
        QVERIFY(!QFileInfo::exists(path + ".json"));
        // Nothing is asked that only the metadata file needs.
        QVERIFY(!m_sim->commandLog().contains("eth0 mac"));
    }

    // The Time column as --time writes it, the interval, and an NDJSON file's field names.
    void logRecordsItsTimeColumn_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("stamps");
        QTest::addColumn<double>("interval"); // 0: none, written as null
        // The default time format (no --time) expects the title "Time" and a null unit.
        QTest::newRow("clock") << QStringList{} << "Time" << QString() << "clock" << 0.0;
        QTest::newRow("iso") << QStringList{"--time", "iso"} << "Time" << QString() << "iso8601"
                             << 0.0;
        QTest::newRow("elapsed") << QStringList{"--time", "elapsed"} << "Time (s)"
                                 << "s"
                                 << "elapsed" << 0.0;
        // Only this row passes --interval, so only this row expects a non-null interval_s.
        QTest::newRow("elapsed, ndjson, interval")
            << QStringList{"--time", "elapsed", "--format", "ndjson", "--interval", "0.2"}
            << "Time (s)"
            << "s"
            << "elapsed" << 0.2;
    }
    void logRecordsItsTimeColumn()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, title);
        QFETCH(QString, unit);
        QFETCH(QString, stamps);
        QFETCH(double, interval);
        const bool ndjson = options.contains("ndjson");
        const QString path = pathFor();
        const Run r =
            run(QStringList{"log", "@", "--channels", "smu1", "--passes", "2", "--out", path} +
                options);
        QCOMPARE(r.exitCode, 0);
        const QJsonObject meta = sidecar(path);
        QVERIFY2(!meta.isEmpty(), "no metadata file, or no JSON object in it");
        const QJsonArray columns = meta.value("columns").toArray();
        const QJsonObject time = columns.at(0).toObject();
        QCOMPARE(time.value("title").toString(), title);
        QCOMPARE(time.value("unit").toString(), unit);
        // The unit must be null, not an empty string, exactly when none is expected.
        QCOMPARE(time.value("unit").isNull(), unit.isEmpty());
        QCOMPARE(meta.value("time_stamps").toString(), stamps);
        // Only "clock" stamps record a format string; the others expect none.
        QCOMPARE(meta.value("time_format").toString(),
                 stamps == "clock" ? QStringLiteral("HH:mm:ss") : QString());
        const QJsonValue every = meta.value("stream").toObject().value("interval_s");
        QCOMPARE(every.isNull(), interval == 0.0);
        QCOMPARE(every.toDouble(), interval);

        // The columns are what the file holds: the header's titles, or each object's fields.
        const QStringList lines = fileLines(path);
        // For CSV that is the header plus at least one row; NDJSON has no header, so it is two
        // rows.
        QVERIFY(lines.size() >= 2);
        QString firstTime;
        if (ndjson) {
            // An NDJSON file has no header, so its first line is the first data object.
            const QJsonObject row = QJsonDocument::fromJson(lines.first().toUtf8()).object();
            QCOMPARE(row.size(), columns.size());
            for (const QJsonValue& c : columns)
                QVERIFY2(row.contains(c.toObject().value("field").toString()),
                         qPrintable(c.toObject().value("field").toString()));
            // toVariant().toString() gives text whether the time field holds a number or a string.
            firstTime = row.value(time.value("field").toString()).toVariant().toString();
        } else {
            const QStringList header = lines.first().split(',');
            QCOMPARE(columns.size(), header.size());
            for (int i = 0; i < header.size(); ++i) {
                QCOMPARE(columns.at(i).toObject().value("title").toString(), header.at(i));
                // A CSV column has a title only; "field" belongs to NDJSON.
                QVERIFY(!columns.at(i).toObject().contains("field"));
            }
            // The first cell of the first data row, just below the header.
            firstTime = lines.at(1).section(',', 0, 0);
        }
        bool number = false;
        const double seconds = firstTime.toDouble(&number);
        // Each stamp style has its own check: elapsed must be a number from 0 to under 60 seconds,
        // iso8601 must parse with milliseconds, and clock must parse as HH:mm:ss.
        if (stamps == "elapsed")
            QVERIFY2(number && seconds >= 0.0 && seconds < 60.0, qPrintable(firstTime));
        else if (stamps == "iso8601")
            QVERIFY2(QDateTime::fromString(firstTime, Qt::ISODateWithMs).isValid(),
                     qPrintable(firstTime));
        else
            QVERIFY2(QTime::fromString(firstTime, "HH:mm:ss").isValid(), qPrintable(firstTime));
    }

    // A family in long form: three columns, and every curve's rows and secondary value.
    void familyDescribesEveryCurve()
    {
        const QString path = pathFor();
        // The secondary steps 0, 0.25, 0.5 (three curves), and each curve sweeps 0 and 0.1 (two
        // points).
        const Run r = run({"iv", "@", "--start", "0", "--end", "0.1", "--step", "0.1", "--second",
                           "0", "--second-end", "0.5", "--second-step", "0.25", "--out", path});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject meta = sidecar(path);
        const QStringList lines = fileLines(path);
        const QJsonArray columns = meta.value("columns").toArray();
        const QStringList header = lines.value(0).split(',');
        QCOMPARE(header, (QStringList{"Secondary (V)", "Voltage (V)", "Current (A)"}));
        QCOMPARE(columns.size(), header.size());
        for (int i = 0; i < header.size(); ++i)
            QCOMPARE(columns.at(i).toObject().value("title").toString(), header.at(i));
        // An IV file has no time stamps, so the key is null.
        QVERIFY(meta.value("time_stamps").isNull());

        const QJsonArray curves = meta.value("curves").toArray();
        const QVector<double> seconds{0.0, 0.25, 0.5};
        QCOMPARE(curves.size(), seconds.size());
        int row = 0;
        for (int c = 0; c < curves.size(); ++c) {
            const QJsonObject curve = curves.at(c).toObject();
            QCOMPARE(curve.value("secondary_column").toInt(-1), 0);
            QCOMPARE(curve.value("voltage_column").toInt(), 1);
            QCOMPARE(curve.value("current_column").toInt(), 2);
            QCOMPARE(curve.value("secondary_V").toDouble(-1), seconds.at(c));
            QCOMPARE(curve.value("settings").toObject().value("secondary_V").toDouble(-1),
                     seconds.at(c));
            QCOMPARE(curve.value("first_row").toInt(-1), row);
            const int points = curve.value("points").toInt();
            QCOMPARE(points, 2);
            // Its rows are the ones with its secondary value.
            for (int k = row; k < row + points; ++k)
                QCOMPARE(lines.value(1 + k).section(',', 0, 0).toDouble(), seconds.at(c));
            row += points;
        }
        // The curves together have to cover every data line, with none left over.
        QCOMPARE(row, lines.size() - 1);
    }

    // Secondary values that step short of their end: the ones sent (0.3, not the sum
    // 0.30000000000000004) are the ones the file, the metadata and the curves' names show.
    void aFamilysValuesAreTheOnesSent()
    {
        const QString path = pathFor();
        // A step of 0.1 up to 0.35 gives 0, 0.1, 0.2 and 0.3; 0.4 would pass the end.
        const Run r = run({"iv", "@", "--start", "0", "--end", "0.1", "--step", "0.1", "--second",
                           "0", "--second-end", "0.35", "--second-step", "0.1", "--out", path});
        QCOMPARE(r.exitCode, 0);
        const QStringList sent{"0.0", "0.1", "0.2", "0.3"};
        QStringList held;
        // Collects the value (the fourth word) of each "smu2 set voltage" command, in the order
        // sent.
        for (const QString& c : m_sim->commandLog())
            if (c.startsWith(QLatin1String("smu2 set voltage ")))
                held << c.section(' ', 3);
        // The final "0" is the voltage set when the run switches the channel off.
        QCOMPARE(held, sent + QStringList{"0"}); // the switch-off's last
        QStringList column;
        // Collects the first column's distinct values in the order they first appear, compared as
        // text, so "0.3" must be written and not "0.30000000000000004".
        for (const QString& line : fileLines(path).mid(1))
            if (!column.contains(line.section(',', 0, 0)))
                column << line.section(',', 0, 0);
        QCOMPARE(column, sent);
        const QJsonArray curves = sidecar(path).value("curves").toArray();
        QCOMPARE(curves.size(), sent.size());
        for (int c = 0; c < curves.size(); ++c) {
            const QJsonObject curve = curves.at(c).toObject();
            QCOMPARE(curve.value("secondary_V").toDouble(-1), sent.at(c).toDouble());
            // For example, 0.3 is named "V2 = 0.30 V".
            QCOMPARE(curve.value("name").toString(),
                     QStringLiteral("V2 = %1 V").arg(sent.at(c).toDouble(), 0, 'f', 2));
        }
        // The note names them the same way.
        QVERIFY2(r.err.value(0).contains("secondary 0.0 V to 0.3 V"), qPrintable(r.err.value(0)));
    }

    // One log row and one iv row, each of which writes two data rows.
    void anUnwritableMetadataFileLeavesTheDataAndSaysSo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("log") << QStringList{"log", "@", "--channels", "smu1", "--passes", "2"};
        QTest::newRow("iv") << QStringList{"iv",    "@",   "--start", "0",
                                           "--end", "0.1", "--step",  "0.1"};
    }
    void anUnwritableMetadataFileLeavesTheDataAndSaysSo()
    {
        QFETCH(QStringList, args);
        const QString path = pathFor();
        // A directory where the metadata file would go makes that file impossible to write.
        QVERIFY(QDir().mkpath(path + ".json"));
        const Run r = run(args << "--out" << path);
        QCOMPARE(r.exitCode, 0); // the data is written
        // Header plus two rows: two passes for log, or the points 0 and 0.1 for iv.
        QCOMPARE(fileLines(path).size(), 3);
        const QStringList said = r.err.filter("metadata file not written: ");
        // The failure is reported exactly once, prefixed with the program name and naming the data
        // path.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith("velmor-cli: ") && said.first().contains(path),
                 qPrintable(said.first()));
        // The directory is left in place, not removed or replaced.
        QVERIFY(QFileInfo(path + ".json").isDir());
    }
};

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestVelmorCliMetadata)
#include "tst_velmorcli_metadata.moc"

// velmor-cli's machine-readable output: --format csv|tsv|ndjson of log and iv, and discover
// --json, read by a program as a script would, from the built velmor-cli run against an
// in-process simulated instrument.
#include "CliRun.h"
#include "SimFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>
#include <csignal>
#include <memory>

namespace
{

using clirun::configure;
using clirun::kHangMs;
using clirun::lines;
using clirun::Run;
using clirun::runCli;

const QStringList kLogTitles = {"Time",        "SMU 1 V (V)",    "SMU 1 I (A)",   "SMU 2 V (V)",
                                "SMU 2 I (A)", "Vsense 1 V (V)", "Vsense 2 V (V)"};
const QStringList kLogFields = {"time",        "smu1_v_V",        "smu1_i_A",
                                "smu2_v_V",    "smu2_i_A",        "vsense1_v_V",
                                "vsense2_v_V", "smu1_compliance", "smu2_compliance"};

std::unique_ptr<velmorsim::Simulator> startSim(velmorsim::Options o = quietOptions())
{
    o.udp = true; // discovery answers too, from a port of its own
    o.udpPort = 0;
    return startNetworkSim(o);
}

// The line as a JSON object; fails the test (and returns an empty object) when it is not one.
QJsonObject objectOf(const QString& line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning("not a JSON object: %s (%s)", qPrintable(line), qPrintable(error.errorString()));
        return {};
    }
    return doc.object();
}

// The fields of a line, in the order written (a QJsonObject sorts them).
QStringList fieldOrder(const QString& line)
{
    static const QRegularExpression kField(QStringLiteral("\"([a-z0-9_A-Z]+)\":"));
    QStringList names;
    for (auto it = kField.globalMatch(line); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

// A row of "log --channels smu1,vsense1 --voltage 0.5" against exact readings: every field
// named in the columns' order, readings as JSON numbers, null for a channel that is off,
// compliance false for SMU 1 (measured, none reported) and null for SMU 2 (off).
bool isLogRowOfSmu1AndVsense1(const QString& line)
{
    const QJsonObject row = objectOf(line);
    return fieldOrder(line) == kLogFields &&
           QTime::fromString(row["time"].toString(), QStringLiteral("HH:mm:ss")).isValid() &&
           row["smu1_v_V"].toDouble() == 0.5 && row["smu1_i_A"].toDouble() > 0.0 &&
           row["smu2_v_V"].isNull() && row["smu2_i_A"].isNull() &&
           row["vsense1_v_V"].toDouble() > 0.0 && row["vsense2_v_V"].isNull() &&
           row["smu1_compliance"] == QJsonValue(false) && row["smu2_compliance"].isNull();
}

// "get error" answered with compliance: "true" up to the first NUL.
velmorsim::Fault complianceReply(int times = -1)
{
    velmorsim::Fault f;
    f.kind = velmorsim::Fault::Kind::Reply;
    f.bytes = QByteArray("true\0", 5);
    f.count = times;
    return f;
}

} // namespace

class TestVelmorCliFormats : public QObject
{
    Q_OBJECT

private slots:
    // Delimited output: the format asked for wins over the file's suffix; without one the
    // suffix decides, as for every data file.
    void logWritesTheFormatAskedFor_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("file"); // empty: standard output
        QTest::addColumn<QChar>("delimiter");
        QTest::newRow("tsv on standard output")
            << QStringList{"--format", "tsv"} << QString() << QChar('\t');
        QTest::newRow("tsv into a .csv file")
            << QStringList{"--format", "tsv"} << "live.csv" << QChar('\t');
        QTest::newRow("csv into a .txt file")
            << QStringList{"--format", "CSV"} << "live.txt" << QChar(',');
        QTest::newRow("no format, .txt file") << QStringList{} << "live.txt" << QChar('\t');
        QTest::newRow("no format, other file") << QStringList{} << "live.dat" << QChar(',');
    }
    void logWritesTheFormatAskedFor()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, file);
        QFETCH(QChar, delimiter);
        auto sim = startSim();
        QVERIFY(sim);
        // Compliance, which NDJSON rows carry, adds nothing to a table.
        sim->setFault("smu1 get error", complianceReply());
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        if (!file.isEmpty())
            options << "--out" << path;
        const Run run = runCli(QStringList{"log", sim->address(), "--channels", "smu1,vsense1",
                                           "--voltage", "0.5", "--passes", "2"} +
                                   options,
                               sim.get());
        QCOMPARE(run.exitCode, 0);
        const QStringList written = file.isEmpty() ? run.out : fileLines(path);
        QCOMPARE(written.size(), 3);
        QCOMPARE(written.first(), kLogTitles.join(delimiter));
        for (const QString& row : written.mid(1)) {
            const QStringList cells = row.split(delimiter);
            QCOMPARE(cells.size(), kLogTitles.size());
            QCOMPARE(cells[1], QString("0.5"));
            // An off channel stays the whole number 0 in a table.
            QCOMPARE(cells[3], QString("0"));
            QCOMPARE(cells[4], QString("0"));
            QCOMPARE(cells[6], QString("0"));
        }
    }

    // One object per pass, each on its own line as soon as it is measured: a reader follows
    // the run while velmor-cli still runs.
    void logNdjsonRowsCanBeFollowedLive_data()
    {
        QTest::addColumn<QString>("file"); // empty: standard output
        QTest::newRow("standard output") << QString();
        QTest::newRow("file named .csv") << "live.csv";
    }
    void logNdjsonRowsCanBeFollowedLive()
    {
        QFETCH(QString, file);
        auto sim = startSim();
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        QProcess process;
        configure(process, sim.get(), {});
        QStringList args{"log", sim->address(), "--channels", "smu1,vsense1", "--voltage",
                         "0.5", "--seconds",    "600",        "--format",     "ndjson"};
        if (!file.isEmpty())
            args << "--out" << path;
        process.setArguments(args);
        process.start();
        QVERIFY(process.waitForStarted(kHangMs));

        // What has been written so far, in whole lines: a reader may come in mid-write.
        QByteArray written;
        const auto completeLines = [&] {
            return lines(written.left(written.lastIndexOf('\n') + 1));
        };
        const auto read = [&] {
            if (file.isEmpty()) {
                process.setReadChannel(QProcess::StandardOutput);
                process.waitForReadyRead(100);
                written += process.readAllStandardOutput();
            } else {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly))
                    written = f.readAll();
            }
            return completeLines().size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(read() >= 3, kHangMs);
        QCOMPARE(process.state(), QProcess::Running);
        for (const QString& line : completeLines())
            QVERIFY2(isLogRowOfSmu1AndVsense1(line), qPrintable(line));

        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(kHangMs));
        QVERIFY(sim->settle());
        QCOMPARE(process.exitCode(), 128 + SIGTERM);
        read();
        // Every line whole at the end.
        QVERIFY(written.endsWith('\n'));
        const QStringList all = completeLines();
        // No header line: every line is a row, one per pass measured.
        const QStringList log = sim->commandLog();
        QCOMPARE(all.size(), int(log.count(QStringLiteral("smu1 measure"))));
        for (const QString& line : all)
            QVERIFY2(isLogRowOfSmu1AndVsense1(line), qPrintable(line));
    }

    // Each row says whether each SMU reported compliance in its own pass: true, false, or null
    // for an SMU that is off.
    void logNdjsonRowsCarryEachSmusCompliance_data()
    {
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QString>("reporting"); // the SMU whose "get error" reports compliance
        QTest::addColumn<int>("times");         // in its first passes only
        QTest::addColumn<QStringList>("smu1");  // per row: "true", "false" or "null"
        QTest::addColumn<QStringList>("smu2");
        const QStringList nulls{"null", "null", "null"};
        QTest::newRow("smu1 in its first two passes, smu2 off")
            << "smu1"
            << "smu1" << 2 << QStringList{"true", "true", "false"} << nulls;
        QTest::newRow("smu2 in every pass, both on")
            << "smu1,smu2"
            << "smu2" << -1 << QStringList{"false", "false", "false"}
            << QStringList{"true", "true", "true"};
    }
    void logNdjsonRowsCarryEachSmusCompliance()
    {
        QFETCH(QString, channels);
        QFETCH(QString, reporting);
        QFETCH(int, times);
        QFETCH(QStringList, smu1);
        QFETCH(QStringList, smu2);
        auto sim = startSim();
        QVERIFY(sim);
        sim->setFault(reporting + " get error", complianceReply(times));
        const Run run = runCli(
            {"log", sim->address(), "--channels", channels, "--passes", "3", "--format", "ndjson"},
            sim.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.size(), 3);
        const auto text = [](const QJsonValue& v) {
            return v.isNull()   ? QStringLiteral("null")
                   : v.isBool() ? QString(v.toBool() ? "true" : "false")
                                : QStringLiteral("?");
        };
        QStringList got1, got2;
        for (const QString& line : run.out) {
            QCOMPARE(fieldOrder(line), kLogFields);
            const QJsonObject row = objectOf(line);
            got1 << text(row["smu1_compliance"]);
            got2 << text(row["smu2_compliance"]);
            // An SMU that is off has no readings either.
            QCOMPARE(row["smu2_v_V"].isNull(), !channels.contains("smu2"));
            QCOMPARE(row["smu2_i_A"].isNull(), !channels.contains("smu2"));
        }
        QCOMPARE(got1, smu1);
        QCOMPARE(got2, smu2);
    }

    void ivNdjsonHasOneObjectPerPoint()
    {
        auto sim = startSim();
        QVERIFY(sim);
        const Run run = runCli({"iv", sim->address(), "--start", "0", "--end", "1", "--step",
                                "0.25", "--hysteresis", "--format", "ndjson"},
                               sim.get());
        QCOMPARE(run.exitCode, 0);
        const QVector<double> setPoints{0, 0.25, 0.5, 0.75, 1, 1, 0.75, 0.5, 0.25, 0};
        QCOMPARE(run.out.size(), setPoints.size());
        for (int k = 0; k < setPoints.size(); ++k) {
            const QJsonObject point = objectOf(run.out[k]);
            QCOMPARE(point.keys(), QStringList({"current_A", "voltage_V"}));
            QVERIFY(point["voltage_V"].isDouble());
            QVERIFY2(std::abs(point["voltage_V"].toDouble() - setPoints[k]) < 1e-3,
                     qPrintable(run.out[k]));
            QVERIFY(point["current_A"].isDouble());
        }
    }

    void unknownFormatIsRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("log") << QStringList{"log", "--channels", "smu1", "--passes", "1"};
        QTest::newRow("iv") << QStringList{"iv", "--start", "0", "--end", "1", "--step", "0.5"};
        QTest::newRow("iv --dry-run")
            << QStringList{"iv", "--start", "0", "--end", "1", "--step", "0.5", "--dry-run"};
    }
    void unknownFormatIsRefusedBeforeAnythingIsSent()
    {
        QFETCH(QStringList, args);
        auto sim = startSim();
        QVERIFY(sim);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.csv");
        args.insert(1, sim->address());
        const Run run = runCli(args + QStringList{"--format", "json", "--out", path}, sim.get());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err,
                 QStringList{"velmor-cli: --format: 'json' is not one of csv, tsv, ndjson"});
        QVERIFY(sim->commandLog().isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    void discoverJsonListsTheInstruments_data()
    {
        QTest::addColumn<bool>("answering");
        QTest::newRow("serial and network") << true;
        QTest::newRow("none") << false;
    }
    void discoverJsonListsTheInstruments()
    {
        QFETCH(bool, answering);
        velmorsim::Options o = quietOptions();
        o.serial = true;
        o.identity.boardNumber = 77;
        auto sim = startSim(o);
        QVERIFY(sim);
        const Run run = runCli({"discover", "--json"}, answering ? sim.get() : nullptr,
                               answering ? QStringList{sim->ptyPath()} : QStringList{});
        QCOMPARE(run.exitCode, 0);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.join('\n').toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(doc.isArray());
        QJsonArray expected;
        if (answering) {
            expected.append(QJsonObject{{"address", sim->ptyPath()}, {"board", "Q77"}});
            expected.append(QJsonObject{{"address", sim->address()}, {"board", "Q77"}});
        }
        QCOMPARE(doc.array(), expected);
    }
};

QTEST_GUILESS_MAIN(TestVelmorCliFormats)
#include "tst_velmorcli_formats.moc"

// velmor-cli's metadata file beside its --out file: the built program run with QProcess against
// a simulated instrument of the suite's own, with a settings store of the run's own.
#include "SimFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

constexpr int kHangMs = 60000; // only catches a hang

struct Run {
    int exitCode = -1;
    QStringList err;
};

velmorsim::Identity distinctIdentity()
{
    velmorsim::Identity id;
    id.version = QStringLiteral("1.9,2.5.0");
    id.boardNumber = 777;
    id.week = 3;
    id.model = 4;
    id.product = 11;
    id.mac = QStringLiteral("02:56:4C:4D:03:09");
    return id;
}

QJsonObject sidecar(const QString& dataPath)
{
    QFile f(dataPath + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestVelmorCliMetadata : public QObject
{
    Q_OBJECT
    std::unique_ptr<velmorsim::Simulator> m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_config; // the run's settings store

    // `@` in `args` stands for the instrument's address.
    Run run(QStringList args)
    {
        args.replaceInStrings(QRegularExpression("^@$"), m_sim->address());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_config->path());
        env.insert("VELMOR_SERIAL_PORTS", QString());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELMOR_CLI_PATH), args);
        Run r;
        if (!process.waitForFinished(kHangMs)) {
            process.kill();
            process.waitForFinished();
            return r;
        }
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.err = QString::fromUtf8(process.readAllStandardError())
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return r;
    }

    QString pathFor(const QString& suffix = QStringLiteral(".csv"))
    {
        return m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                              QString::fromLatin1(QTest::currentDataTag()) + suffix);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        velmorsim::Options o = quietOptions();
        o.identity = distinctIdentity();
        QString error;
        m_sim = startNetworkSim(o, &error);
        QVERIFY2(m_sim, qPrintable(error));
    }
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        m_sim->clearLog();
    }

    void logAndIvDescribeTheirFile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("log") << QStringList{"log",       "@",    "--channels", "smu1,vsense2",
                                            "--voltage", "0.75", "--range",    "2",
                                            "--limiti",  "0.01", "--limitv",   "9",
                                            "--samples", "1024", "--passes",   "2"};
        QTest::newRow("iv") << QStringList{"iv",        "@",      "--start",  "0",       "--end",
                                           "0.3",       "--step", "0.1",      "--range", "3",
                                           "--samples", "256",    "--source", "smu2"};
    }
    void logAndIvDescribeTheirFile()
    {
        QFETCH(QStringList, args);
        const bool log = args.first() == QLatin1String("log");
        const QString path = pathFor(QStringLiteral(".txt"));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Run r = run(args << "--out" << path);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.filter("metadata").isEmpty(), qPrintable(r.err.join('\n')));
        const QJsonObject meta = sidecar(path);
        QVERIFY2(!meta.isEmpty(), "no metadata file, or no JSON object in it");

        QCOMPARE(meta.value("program").toObject().value("name").toString(), QString("velmor-cli"));
        QCOMPARE(meta.value("program").toObject().value("version").toString(),
                 QStringLiteral(VELMOR_VERSION));
        QCOMPARE(meta.value("data_file").toString(), QFileInfo(path).fileName());
        const QDateTime written =
            QDateTime::fromString(meta.value("written").toString(), Qt::ISODateWithMs);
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
        const QJsonArray columns = meta.value("columns").toArray();
        QCOMPARE(columns.size(), header.size());
        for (int i = 0; i < header.size(); ++i)
            QCOMPARE(columns.at(i).toObject().value("title").toString(), header.at(i));
        QCOMPARE(columns.last().toObject().value("unit").toString(),
                 log ? QStringLiteral("V") : QStringLiteral("A"));

        if (log) {
            QCOMPARE(meta.value("contents").toString(), QStringLiteral("live data stream"));
            QVERIFY(
                QDateTime::fromString(meta.value("stream").toObject().value("started").toString(),
                                      Qt::ISODateWithMs) >= before);
            const QJsonArray channels = meta.value("channels").toArray();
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
            QCOMPARE(channels.at(3).toObject().value("on").toBool(), true);
            QCOMPARE(channels.at(3).toObject().value("samples_per_point").toInt(), 1024);
        } else {
            QCOMPARE(meta.value("contents").toString(), QStringLiteral("IV curves"));
            const QJsonArray curves = meta.value("curves").toArray();
            QCOMPARE(curves.size(), 1);
            const QJsonObject curve = curves.at(0).toObject();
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
        }
    }

    void nothingBesideWhenTurnedOffOrWithoutAFile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("toFile");
        const QStringList log{"log", "@", "--channels", "smu1", "--passes", "1"};
        const QStringList iv{"iv", "@", "--start", "0", "--end", "0.1", "--step", "0.1"};
        QTest::newRow("log, turned off") << log << true;
        QTest::newRow("iv, turned off") << iv << true;
        QTest::newRow("log, standard output") << log << false;
        QTest::newRow("iv, standard output") << iv << false;
    }
    void nothingBesideWhenTurnedOffOrWithoutAFile()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, toFile);
        const QString path = pathFor();
        if (toFile) {
            // The switch of the options dialog, in velmor-cli's own settings store.
            QVERIFY(QDir(m_config->path()).mkpath("Velmor"));
            QFile conf(m_config->filePath("Velmor/velmor-cli.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[files]\nmetadata=false\n");
            conf.close();
            args << "--out" << path;
        }
        const Run r = run(args);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QFileInfo::exists(path), toFile);
        QVERIFY(!QFileInfo::exists(path + ".json"));
        // Nothing is asked that only the metadata file needs.
        QVERIFY(!m_sim->commandLog().contains("eth0 mac"));
    }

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
        QVERIFY(QDir().mkpath(path + ".json"));
        const Run r = run(args << "--out" << path);
        QCOMPARE(r.exitCode, 0); // the data is written
        QCOMPARE(fileLines(path).size(), 3);
        const QStringList said = r.err.filter("metadata file not written: ");
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith("velmor-cli: ") && said.first().contains(path),
                 qPrintable(said.first()));
        QVERIFY(QFileInfo(path + ".json").isDir());
    }
};

QTEST_GUILESS_MAIN(TestVelmorCliMetadata)
#include "tst_velmorcli_metadata.moc"

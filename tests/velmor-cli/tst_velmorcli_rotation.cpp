// velmor-cli log --rotate-mb / --rotate-hours: the built program run with QProcess against a
// simulated instrument of the suite's own. The rows of every file together must be the passes
// measured, each once and in order, every file starting with its header and described by its
// own metadata file.
#include "CliRun.h"
#include "SimFixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <set>

namespace
{

using clirun::Run;

const QString kHeader = QStringLiteral(
    "Time (s),SMU 1 V (V),SMU 1 I (A),SMU 2 V (V),SMU 2 I (A),Vsense 1 V (V),Vsense 2 V (V)");

QJsonObject sidecar(const QString& dataPath)
{
    QFile f(dataPath + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The elapsed time of a data line in any of the formats.
double elapsedOf(const QString& line, const QString& format)
{
    if (format == QLatin1String("ndjson"))
        return QJsonDocument::fromJson(line.toUtf8()).object().value("time_s").toDouble(-1);
    return line.section(format == QLatin1String("tsv") ? QLatin1Char('\t') : QLatin1Char(','), 0, 0)
        .toDouble();
}

} // namespace

class TestVelmorCliRotation : public QObject
{
    Q_OBJECT
    std::unique_ptr<velmorsim::Simulator> m_sim;
    QTemporaryDir m_config; // a settings store of the suite's own: metadata files on

    Run run(QStringList args)
    {
        args.replaceInStrings(QRegularExpression("^@$"), m_sim->address());
        QProcessEnvironment store;
        store.insert("XDG_CONFIG_HOME", m_config.path());
        return clirun::runCli(args, m_sim.get(), {}, store);
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_sim = startNetworkSim(quietOptions(), &error);
        QVERIFY2(m_sim, qPrintable(error));
    }

    void rowsAcrossTheFilesAreThePassesMeasured_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("bounds");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("minFiles");
        // A row is 30 to 80 bytes: 1 kB is a few dozen rows a file.
        QTest::newRow("csv by size")
            << "data.csv" << QStringList{"--rotate-mb", "0.001"} << "csv" << 3;
        QTest::newRow("tsv by size")
            << "data.txt" << QStringList{"--rotate-mb", "0.001"} << "tsv" << 3;
        QTest::newRow("ndjson by size")
            << "data.json" << QStringList{"--rotate-mb", "0.002", "--format", "ndjson"} << "ndjson"
            << 3;
        QTest::newRow("no suffix") << "data" << QStringList{"--rotate-mb", "0.001"} << "csv" << 3;
        // One second a file: the run lasts several.
        QTest::newRow("by age") << "aged.csv" << QStringList{"--rotate-hours", "0.0003"} << "csv"
                                << 2;
    }
    void rowsAcrossTheFilesAreThePassesMeasured()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, bounds);
        QFETCH(QString, format);
        QFETCH(int, minFiles);
        QTemporaryDir dir;
        const QString base = dir.filePath(name);
        const bool byAge = bounds.first() == QLatin1String("--rotate-hours");
        const int passes = byAge ? 0 : 120;
        QStringList args{"log",    "@",       "--channels", "smu1,vsense1",
                         "--time", "elapsed", "--out",      base};
        args << (byAge ? QStringList{"--seconds", "3.5"}
                       : QStringList{"--passes", QString::number(passes)})
             << bounds;
        const Run r = run(args);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err.join('\n')));

        // The first file keeps its name; the others carry their start before the suffix.
        const QString stem = QFileInfo(name).completeBaseName();
        const QString suffix = QFileInfo(name).suffix();
        const QRegularExpression rotatedName(
            QStringLiteral("^%1-\\d{8}-\\d{6}(-\\d+)?%2$")
                .arg(QRegularExpression::escape(stem),
                     suffix.isEmpty() ? QString() : QRegularExpression::escape("." + suffix)));
        QStringList files{base};
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files)) {
            // Not the first file, nor a metadata file beside a data file.
            const bool sidecarFile =
                f.endsWith(QLatin1String(".json")) && QFile::exists(dir.filePath(f.chopped(5)));
            if (f == name || sidecarFile)
                continue;
            QVERIFY2(rotatedName.match(f).hasMatch(), qPrintable(f));
            files << dir.filePath(f);
        }
        QVERIFY2(files.size() >= minFiles, qPrintable(QString::number(files.size())));

        struct File {
            QString path;
            QStringList rows;
        };
        std::vector<File> read;
        for (const QString& path : files) {
            QStringList lines = fileLines(path);
            if (format != QLatin1String("ndjson")) {
                QString header = kHeader;
                if (format == QLatin1String("tsv"))
                    header.replace(',', '\t');
                QCOMPARE(lines.value(0), header);
                lines.removeFirst();
            }
            QVERIFY2(!lines.isEmpty(), qPrintable(path + " holds no row"));
            read.push_back({path, lines});
            // Its own metadata file, naming it, of the same run.
            const QJsonObject meta = sidecar(path);
            QCOMPARE(meta.value("data_file").toString(), QFileInfo(path).fileName());
            QCOMPARE(meta.value("contents").toString(), QStringLiteral("live data stream"));
            QCOMPARE(meta.value("stream").toObject().value("started").toString(),
                     sidecar(base).value("stream").toObject().value("started").toString());
        }
        // In the order they were begun, the files' rows are the passes in order, none twice.
        std::sort(read.begin(), read.end(), [&](const File& a, const File& b) {
            return elapsedOf(a.rows.first(), format) < elapsedOf(b.rows.first(), format);
        });
        QCOMPARE(read.front().path, base);
        QStringList all;
        for (const File& f : read)
            all << f.rows;
        if (passes > 0)
            QCOMPARE(all.size(), passes);
        const std::set<QString> distinct(all.begin(), all.end());
        QCOMPARE(int(distinct.size()), all.size());
        for (int k = 1; k < all.size(); ++k)
            QVERIFY2(elapsedOf(all.at(k - 1), format) <= elapsedOf(all.at(k), format),
                     qPrintable(all.at(k - 1) + " before " + all.at(k)));
    }

    void rotationIsRefusedWithoutAFileOrABound_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("standard output") << QStringList{"--rotate-mb", "1"};
        QTest::newRow("no size") << QStringList{"--rotate-mb", "0", "--out", "x.csv"};
        QTest::newRow("negative age") << QStringList{"--rotate-hours", "-1", "--out", "x.csv"};
        QTest::newRow("not a number") << QStringList{"--rotate-hours", "soon", "--out", "x.csv"};
    }
    void rotationIsRefusedWithoutAFileOrABound()
    {
        QFETCH(QStringList, extra);
        m_sim->clearLog();
        const Run r = run(QStringList{"log", "@", "--channels", "smu1", "--passes", "1"} << extra);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err.size(), 1);
        // Refused before anything was sent.
        QVERIFY(m_sim->commandLog().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVelmorCliRotation)
#include "tst_velmorcli_rotation.moc"

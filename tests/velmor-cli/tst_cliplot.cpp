// velmor-cli --plot: the built program, without a display, leaves a readable picture of its run
// beside its data, and refuses a picture it could not write before anything is sent.
#include "SimFixture.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

constexpr int kHangMs = 60000; // catches a hang only

std::unique_ptr<velmorsim::Simulator> startSim()
{
    velmorsim::Options o;
    o.noise = 0.0;
    o.udpPort = 0;
    return startNetworkSim(o);
}

// The exit status; -1 when the program hung or crashed.
int runCli(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // As on a headless machine: no display, and no platform chosen for it.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("VELMOR_SERIAL_PORTS"), QString());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(VELMOR_CLI_PATH), args);
    if (!process.waitForFinished(kHangMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Pixels of exactly this colour.
int pixelsOf(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour.rgb() & 0xffffff);
    return n;
}

// The picture at `path` drawn into an image of its own size (a PNG read, an SVG rendered).
QImage picture(const QString& path)
{
    if (!path.endsWith(QLatin1String(".svg")))
        return QImage(path);
    QSvgRenderer svg(path);
    if (!svg.isValid())
        return {};
    QImage image(svg.viewBox().size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

} // namespace

class TestCliPlot : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void ivLeavesAPictureBesideItsData_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << "iv.png";
        QTest::newRow("svg") << "iv.svg";
        QTest::newRow("pdf") << "iv.pdf";
    }
    void ivLeavesAPictureBesideItsData()
    {
        QFETCH(QString, name);
        auto sim = startSim();
        QVERIFY(sim);
        const QString plot = m_dir.filePath(name);
        const QString data = m_dir.filePath(QStringLiteral("iv.csv"));
        QCOMPARE(runCli({"iv", sim->address(), "--start", "0", "--end", "1", "--step", "0.1",
                         "--out", data, "--plot", plot}),
                 0);
        QVERIFY(QFile::exists(data));
        if (name.endsWith(QLatin1String(".pdf"))) {
            QFile file(plot);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(bytes.startsWith("%PDF-"));
            // One page of 900 x 650 px at the screen's resolution, in points.
            const int box = bytes.indexOf("/MediaBox [0 0 ");
            QVERIFY(box >= 0);
            const QList<QByteArray> corner =
                bytes.mid(box + 15, bytes.indexOf(']', box) - box - 15).simplified().split(' ');
            QCOMPARE(corner.size(), 2);
            QVERIFY(qAbs(corner.at(0).toDouble() / corner.at(1).toDouble() - 900.0 / 650.0) < 0.01);
            return;
        }
        const QImage image = picture(plot);
        QCOMPARE(image.size(), QSize(900, 650));
        // Plot 1's colour, as the IV tab draws the first sweep.
        QVERIFY(pixelsOf(image, QColor(213, 94, 0)) > 50);
    }

    // A family's legend names its curves as the engine does, with the decimals the whole family
    // needs (a curve named from its own value alone reads "0.00" beside "0.001").
    void familyLegendNamesEveryCurveApart()
    {
        auto sim = startSim();
        QVERIFY(sim);
        const QString plot = m_dir.filePath(QStringLiteral("family.svg"));
        QCOMPARE(runCli({"iv", sim->address(), "--start", "0", "--end", "0.1", "--step", "0.05",
                         "--second", "0", "--second-end", "0.002", "--second-step", "0.001",
                         "--out", m_dir.filePath(QStringLiteral("family.csv")), "--plot", plot}),
                 0);
        QFile file(plot);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        for (const char* name : {"V2 = 0.000 V", "V2 = 0.001 V", "V2 = 0.002 V"})
            QVERIFY2(svg.contains(name), name);
        QVERIFY(!svg.contains("V2 = 0.00 V"));
    }

    void logDrawsTheLoggedChannels_data()
    {
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("smu1Drawn");
        // Both plots, voltages above currents.
        QTest::newRow("smu1 and vsense1, svg") << "smu1,vsense1"
                                               << "log.svg" << QSize(900, 700) << true;
        // Nothing measures a current: the voltage plot alone.
        QTest::newRow("vsense1 alone, png") << "vsense1"
                                            << "log.png" << QSize(900, 350) << false;
    }
    void logDrawsTheLoggedChannels()
    {
        QFETCH(QString, channels);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, smu1Drawn);
        auto sim = startSim();
        QVERIFY(sim);
        const QString plot = m_dir.filePath(name);
        QCOMPARE(
            runCli({"log", sim->address(), "--channels", channels, "--voltage", "0.5", "--passes",
                    "5", "--out", m_dir.filePath(QStringLiteral("log.csv")), "--plot", plot}),
            0);
        const QImage image = picture(plot);
        QCOMPARE(image.size(), size);
        // The SMU 1 blue and the Vsense 1 green of the live plots; never Vsense 2's red, which was
        // not logged.
        QCOMPARE(pixelsOf(image, QColor(57, 73, 156)) > 0, smu1Drawn);
        QVERIFY(pixelsOf(image, QColor(0, 150, 67)) > 0);
        QCOMPARE(pixelsOf(image, QColor(172, 27, 44)), 0);
    }

    // Readings that do not change (an exact instrument), at two levels in the voltage plot:
    // each line is drawn with a margin from the frame, and the upper one clear of the legend in
    // the top right corner, which it would otherwise run under.
    void steadyLinesKeepClearOfTheFrameAndTheLegend()
    {
        auto sim = startSim();
        QVERIFY(sim);
        const QString plot = m_dir.filePath(QStringLiteral("steady.png"));
        QCOMPARE(runCli({"log", sim->address(), "--channels", "smu1,vsense1", "--voltage", "0.5",
                         "--passes", "4", "--plot", plot}),
                 0);
        const QImage image = picture(plot);
        QCOMPARE(image.size(), QSize(900, 700));
        const auto is = [&](int x, int y, const QColor& c) {
            return (image.pixel(x, y) & 0xffffff) == (c.rgb() & 0xffffff);
        };
        for (int band = 0; band < 2; ++band) {
            const int top = band * 350, bottom = top + 350;
            // The frame, down the middle of the band; the legend's border, right of it.
            int frameTop = bottom, frameBottom = top, legendBottom = top;
            for (int y = top; y < bottom; ++y) {
                if (is(450, y, Qt::black)) {
                    frameTop = std::min(frameTop, y);
                    frameBottom = std::max(frameBottom, y);
                }
                for (int x = 600; x < 900; ++x)
                    if (is(x, y, QColor(83, 86, 90)))
                        legendBottom = std::max(legendBottom, y);
            }
            QVERIFY(frameBottom - frameTop > 200);
            QVERIFY(legendBottom > frameTop);

            int highest = bottom, lowest = top;
            for (int y = frameTop + 1; y < frameBottom; ++y)
                for (int x = 300; x < 700; ++x) // left of the legend: its icons are lines too
                    if (is(x, y, QColor(57, 73, 156)) || is(x, y, QColor(0, 150, 67))) {
                        highest = std::min(highest, y);
                        lowest = std::max(lowest, y);
                    }
            QVERIFY2(highest <= lowest, "no line drawn");
            const QString at = QStringLiteral("frame %1..%2, legend to %3, lines %4..%5")
                                   .arg(frameTop)
                                   .arg(frameBottom)
                                   .arg(legendBottom)
                                   .arg(highest)
                                   .arg(lowest);
            QVERIFY2(highest > legendBottom, qPrintable(at));
            QVERIFY2(frameBottom - lowest >= 10, qPrintable(at));
        }
    }

    void aPictureThatCannotBeWrittenIsRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown type") << "plot.jpg" << 2;
        QTest::newRow("missing folder") << "missing/plot.png" << 1;
    }
    void aPictureThatCannotBeWrittenIsRefusedBeforeAnythingIsSent()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        auto sim = startSim();
        QVERIFY(sim);
        const QString plot = m_dir.filePath(name);
        QCOMPARE(runCli({"iv", sim->address(), "--start", "0", "--end", "1", "--step", "0.5",
                         "--plot", plot}),
                 status);
        QCOMPARE(
            runCli({"log", sim->address(), "--channels", "smu1", "--passes", "1", "--plot", plot}),
            status);
        QVERIFY(!QFile::exists(plot));
        QCOMPARE(sim->commandLog(), QStringList());
    }
};

QTEST_MAIN(TestCliPlot)
#include "tst_cliplot.moc"

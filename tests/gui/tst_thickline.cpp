// Wide live curves drawn as pixel runs: they must cover what Qt's own stroke of the same pen
// covers (give or take the rounding of an edge pixel), break at NaN points, leave far segments to
// Qt, and step aside wherever the fast path does not apply.
#include "gui/ThickLine.h"
#include "gui/VelmorWidgets.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QtTest>

#include <cmath>
#include <limits>

namespace
{

const QColor kInk(57, 73, 156);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// `scale`: device pixels per drawn pixel, as a high-DPI screen's buffer has them.
QImage blank(int scale = 1)
{
    QImage img(120 * scale, 120 * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::white);
    return img;
}

QPen pen3()
{
    return QPen(kInk, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// What Qt itself draws: each segment on its own, as QCustomPlot strokes a wide curve.
QImage qtStroke(const QVector<QPointF>& points, int scale = 1)
{
    QImage img = blank(scale);
    QPainter p(&img);
    p.setPen(pen3());
    for (int i = 1; i < points.size(); ++i) {
        const QPointF& a = points[i - 1];
        const QPointF& b = points[i];
        if (std::isfinite(a.x() + a.y() + b.x() + b.y()))
            p.drawLine(QLineF(a, b).toLine());
    }
    return img;
}

QImage fastStroke(const QVector<QPointF>& points, int scale = 1)
{
    QImage img = blank(scale);
    QPainter p(&img);
    p.setPen(pen3());
    const bool drawn = thickline::draw(p, points);
    Q_ASSERT(drawn);
    return img;
}

bool inked(const QImage& img, int x, int y)
{
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() &&
           img.pixelColor(x, y) != QColor(Qt::white);
}

// Pixels of `a` with no pixel of `b` within `reach` (in x and y).
int strays(const QImage& a, const QImage& b, int reach)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!inked(a, x, y))
                continue;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy)
                for (int dx = -reach; dx <= reach && !near; ++dx)
                    near = inked(b, x + dx, y + dy);
            n += near ? 0 : 1;
        }
    return n;
}

int count(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += inked(img, x, y) ? 1 : 0;
    return n;
}

} // namespace

class TestThickLine : public QObject
{
    Q_OBJECT
private slots:
    void coversWhatQtStrokes_data();
    void coversWhatQtStrokes();
    void coversWhatQtStrokesOnAScaledBuffer_data() { coversWhatQtStrokes_data(); }
    void coversWhatQtStrokesOnAScaledBuffer() { coversWhatQtStrokes(); }
    void nanBreaksTheLine();
    void fastPathOnlyWhereItLooksTheSame_data();
    void fastPathOnlyWhereItLooksTheSame();
    void liveCurveDrawsOnAPlot();
};

void TestThickLine::coversWhatQtStrokes_data()
{
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::newRow("horizontal") << QVector<QPointF>{{10, 60}, {110, 60}};
    QTest::newRow("vertical") << QVector<QPointF>{{60, 10}, {60, 110}};
    QTest::newRow("diagonal") << QVector<QPointF>{{10, 10}, {110, 110}};
    QTest::newRow("shallow, right to left") << QVector<QPointF>{{110, 50}, {10, 70}};
    QTest::newRow("steep, bottom to top") << QVector<QPointF>{{50, 110}, {70, 10}};
    QTest::newRow("fractional points")
        << QVector<QPointF>{{10.4, 20.6}, {55.5, 80.49}, {99.7, 30.2}};
    QVector<QPointF> noisy; // a live trace: 3 px steps with jumps up and down
    for (int i = 0; i < 33; ++i)
        noisy.append({5.0 + 3.3 * i, 60 + 25 * std::sin(i * 1.7) + 10 * std::cos(i * 0.3)});
    QTest::newRow("noisy trace") << noisy;
    QTest::newRow("one point drawn as nothing") << QVector<QPointF>{{60, 60}};
    // Far ends are left to Qt, which clips them to the picture.
    QTest::newRow("far outside") << QVector<QPointF>{{-5000, 60}, {60, 60}, {60, 90000}};
}

void TestThickLine::coversWhatQtStrokes()
{
    QFETCH(QVector<QPointF>, points);
    const int scale = QTest::currentTestFunction() == QLatin1String("coversWhatQtStrokes") ? 1 : 2;
    const QImage qt = qtStroke(points, scale);
    const QImage ours = fastStroke(points, scale);
    QCOMPARE(count(ours) == 0, count(qt) == 0);
    // Same line: every pixel of one has a pixel of the other next to it, and the amount of ink
    // is about the same (a missing run or a doubled width would show in one of the two). Qt caps
    // every segment, we cap only the ends of a line: at a sharp turn Qt's cap reaches 2 px out.
    // On a scaled buffer Qt rounds the ends to whole drawn pixels, each two device pixels wide,
    // and the corners of the slanted caps (ours cut along the pixel axis) differ by one more.
    const int corner = scale > 1 ? 1 : 0;
    QCOMPARE(strays(ours, qt, scale + corner), 0);
    QCOMPARE(strays(qt, ours, 2 * scale + corner), 0);
    QVERIFY2(std::abs(count(ours) - count(qt)) <= count(qt) / 5 + 4,
             qPrintable(QString("ours %1, Qt %2").arg(count(ours)).arg(count(qt))));
    // The colour is the pen's, unblended.
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            if (inked(ours, x, y))
                QCOMPARE(ours.pixelColor(x, y), kInk);
}

void TestThickLine::nanBreaksTheLine()
{
    const QVector<QPointF> points{{10, 60}, {50, 60}, {60, kNaN}, {70, 60}, {110, 60}};
    const QImage ours = fastStroke(points);
    QVERIFY(inked(ours, 30, 60));
    QVERIFY(inked(ours, 90, 60));
    for (int x = 53; x <= 67; ++x)
        QVERIFY2(!inked(ours, x, 60), qPrintable(QString("ink at x = %1").arg(x)));
}

void TestThickLine::fastPathOnlyWhereItLooksTheSame_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("fast");
    QTest::newRow("plain 3 px pen on an image") << "plain" << true;
    QTest::newRow("antialiased") << "antialiased" << false;
    QTest::newRow("one-pixel pen") << "thin" << false;
    QTest::newRow("cosmetic pen") << "cosmetic" << false;
    QTest::newRow("translucent pen") << "translucent" << false;
    QTest::newRow("dashed pen") << "dashed" << false;
    // Alike on both axes, as a high-DPI buffer's: laid in the buffer's own pixels.
    QTest::newRow("scaled painter") << "scaled" << true;
    QTest::newRow("stretched painter") << "stretched" << false;
    QTest::newRow("translated painter") << "translated" << true;
    QTest::newRow("not a raster device") << "picture" << false;
}

void TestThickLine::fastPathOnlyWhereItLooksTheSame()
{
    QFETCH(QString, state);
    QFETCH(bool, fast);
    QImage img = blank();
    QPicture picture;
    QPainter p;
    if (state == "picture")
        p.begin(&picture);
    else
        p.begin(&img);
    QPen pen = pen3();
    if (state == "antialiased")
        p.setRenderHint(QPainter::Antialiasing);
    if (state == "thin")
        pen.setWidth(1);
    if (state == "cosmetic")
        pen.setCosmetic(true);
    if (state == "translucent")
        pen.setColor(QColor(0, 0, 255, 128));
    if (state == "dashed")
        pen.setStyle(Qt::DashLine);
    if (state == "scaled")
        p.scale(2, 2);
    if (state == "stretched")
        p.scale(2, 1);
    if (state == "translated")
        p.translate(7, 3);
    p.setPen(pen);
    QCOMPARE(thickline::canDraw(p), fast);
    QCOMPARE(thickline::draw(p, {{10, 10}, {50, 50}}), fast);
    // The painter is left as it was found.
    QCOMPARE(p.pen(), pen);
    QCOMPARE(p.brush(), QBrush());
}

void TestThickLine::liveCurveDrawsOnAPlot()
{
    WhitePlot plot;
    plot.resize(300, 200);
    auto* curve = new BlueCurve(&plot);
    curve->setData({0, 1, 2, 3}, {0, 1, 2, 3});
    curve->setAntialiased(false);
    plot.xAxis->setRange(0, 3);
    plot.yAxis->setRange(0, 3);
    plot.replot();
    const QImage shot = plot.grab().toImage(); // the plot's own buffers: the fast path
    // The middle of the diagonal, in the curve's colour and 3 px across.
    const QPoint mid(int(plot.xAxis->coordToPixel(1.5)), int(plot.yAxis->coordToPixel(1.5)));
    int across = 0;
    for (int dy = -4; dy <= 4; ++dy)
        across += shot.pixelColor(mid.x(), mid.y() + dy) == kInk ? 1 : 0;
    QVERIFY2(across >= 3 && across <= 5, qPrintable(QString::number(across)));
}

QTEST_MAIN(TestThickLine)
#include "tst_thickline.moc"

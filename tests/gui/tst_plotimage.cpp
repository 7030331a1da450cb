// Plot pictures: the files of every format open at the size asked for, the export is
// antialiased whatever the plot draws on screen and leaves out what is for the screen only, Copy
// Image, the context menu and "Save Image…" through its question.
#include "TestSettings.h"
#include "gui/IVCurveView.h"
#include "gui/LivePlot.h"
#include "gui/PlotImage.h"
#include "gui/WhitePlot.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// A live plot as the Data Plots tab builds it (curves without antialiasing on screen), with a
// diagonal curve.
struct LiveFixture {
    LivePlotUI view;
    WhitePlot* plot = view.voltgraph;

    LiveFixture()
    {
        QVector<double> x, y;
        for (int i = 0; i <= 300; ++i) {
            x.append(i);
            y.append(std::sin(i / 30.0));
        }
        view.smu1volt->setData(x, y, true);
        plot->resize(500, 300);
        plot->replot();
    }
};

// Pixels of a blend of the curve's blue with what lies under it: an antialiased edge. The
// curve's own colour, text and grid (greys) are not counted.
int blendedBluePixels(const QImage& image)
{
    const QRgb curve = BlueCurve::colour().rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if ((p & 0xffffff) != (curve & 0xffffff) && qBlue(p) - qRed(p) > 20)
                ++count;
        }
    return count;
}

// The page size of a one-page PDF, in points; empty when there is none.
QSizeF pdfPageSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const int box = bytes.indexOf("/MediaBox");
    if (!bytes.startsWith("%PDF-") || box < 0)
        return {};
    const int open = bytes.indexOf('[', box), close = bytes.indexOf(']', box);
    const QList<QByteArray> numbers = bytes.mid(open + 1, close - open - 1).simplified().split(' ');
    if (open < 0 || close < open || numbers.size() != 4 || numbers.at(0) != "0" ||
        numbers.at(1) != "0")
        return {};
    return QSizeF(numbers.at(2).toDouble(), numbers.at(3).toDouble());
}

// Pixels of the inset legend's fill, RGB (235, 237, 245), in `area`.
int legendFillPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == 0xebedf5 ? 1 : 0;
    return count;
}

QStringList legendNames(QCustomPlot& plot)
{
    QStringList names;
    for (int i = 0; i < plot.legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(plot.legend->item(i)))
            names << item->plottable()->name();
    return names;
}

} // namespace

class TestPlotImage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        useTestSettings();
        QVERIFY(m_dir.isValid());
    }

    void savedPictureOpensAtItsSize_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QSize>("asked"); // empty: the plot's own size
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSize>("expected"); // in the picture's own units
        QTest::newRow("png, plot's size") << "png" << QSize() << 1 << QSize(500, 300);
        QTest::newRow("png, chosen size") << "png" << QSize(640, 480) << 1 << QSize(640, 480);
        QTest::newRow("png, chosen size, 2x") << "PNG" << QSize(640, 480) << 2 << QSize(1280, 960);
        QTest::newRow("svg, plot's size") << "svg" << QSize() << 1 << QSize(500, 300);
        QTest::newRow("svg, chosen size") << "svg" << QSize(1000, 400) << 3 << QSize(1000, 400);
        QTest::newRow("pdf, plot's size") << "pdf" << QSize() << 1 << QSize(500, 300);
        QTest::newRow("pdf, chosen size") << "pdf" << QSize(800, 600) << 1 << QSize(800, 600);
    }
    void savedPictureOpensAtItsSize()
    {
        QFETCH(QString, suffix);
        QFETCH(QSize, asked);
        QFETCH(int, scale);
        QFETCH(QSize, expected);
        LiveFixture live;
        const QString path = m_dir.filePath(QStringLiteral("plot.") + suffix);
        QFile::remove(path);
        const QRect viewport = live.plot->viewport();
        QString error;
        QVERIFY2(plotimage::savePlotImage(*live.plot, path, asked, &error, scale),
                 qPrintable(error));
        const QString format = suffix.toLower();
        if (format == QLatin1String("png")) {
            const QImage image(path);
            QCOMPARE(image.size(), expected);
            QVERIFY(blendedBluePixels(image) > 0); // the curve is in the picture
        } else if (format == QLatin1String("svg")) {
            QSvgRenderer svg(path);
            QVERIFY(svg.isValid());
            QCOMPARE(svg.viewBox(), QRect(QPoint(0, 0), expected));
        } else {
            const double dpi = live.plot->logicalDpiY();
            const QSizeF page = pdfPageSize(path);
            QVERIFY2(!page.isEmpty(), "no PDF page");
            QVERIFY(std::fabs(page.width() - expected.width() * 72.0 / dpi) < 1.0);
            QVERIFY(std::fabs(page.height() - expected.height() * 72.0 / dpi) < 1.0);
        }
        // The plot on screen is laid out at its own size again.
        QCOMPARE(live.plot->viewport(), viewport);
    }

    void exportIsAntialiasedWhateverTheScreenDraws()
    {
        LiveFixture live;
        const QCP::AntialiasedElements screenOff = live.plot->notAntialiasedElements();
        QVERIFY(screenOff.testFlag(QCP::aePlottables));
        // On screen the 3 px curve is solid pixel runs: not one blended pixel.
        QCOMPARE(blendedBluePixels(live.plot->toPixmap().toImage()), 0);
        QVERIFY(blendedBluePixels(plotimage::renderImage(*live.plot)) > 100);
        // The plot's own settings are back afterwards.
        QCOMPARE(live.plot->notAntialiasedElements(), screenOff);
    }

    // A layer marked screen-only (the IV plot's cursor) is in no picture, copied or saved in
    // any format, and on screen again afterwards.
    void aScreenOnlyLayerIsLeftOutOfEveryPicture()
    {
        LiveFixture live;
        live.plot->addLayer(QStringLiteral("marks"));
        QCPLayer* marks = live.plot->layer(QStringLiteral("marks"));
        auto* mark = new QCPItemRect(live.plot);
        mark->setLayer(marks);
        mark->topLeft->setCoords(100, 0.5);
        mark->bottomRight->setCoords(200, -0.5);
        const QColor magenta(255, 0, 255);
        mark->setBrush(magenta);
        mark->setPen(Qt::NoPen);
        plotimage::setScreenOnly(marks);
        live.plot->replot();
        const auto magentaPixels = [&](const QImage& image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += (image.pixel(x, y) & 0xffffff) == (magenta.rgb() & 0xffffff);
            return n;
        };
        QVERIFY(magentaPixels(live.plot->toPixmap().toImage()) > 1000);

        QCOMPARE(magentaPixels(plotimage::renderImage(*live.plot)), 0);
        for (const char* suffix : {"png", "svg"}) {
            const QString path = m_dir.filePath(QStringLiteral("marks.") + suffix);
            QVERIFY(plotimage::savePlotImage(*live.plot, path, QSize(), nullptr));
            QImage image(path);
            if (image.isNull()) {
                QSvgRenderer svg(path);
                image = QImage(svg.viewBox().size(), QImage::Format_RGB32);
                image.fill(Qt::white);
                QPainter painter(&image);
                svg.render(&painter);
            }
            QCOMPARE(magentaPixels(image), 0);
        }
        QVERIFY(marks->visible());
        live.plot->replot();
        QVERIFY(magentaPixels(live.plot->toPixmap().toImage()) > 1000);
    }

    void aFileThatCannotBeWrittenIsReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown suffix") << "plot.jpg";
        QTest::newRow("no suffix") << "plot";
        QTest::newRow("missing folder") << "missing/plot.png";
    }
    void aFileThatCannotBeWrittenIsReported()
    {
        QFETCH(QString, name);
        LiveFixture live;
        const QString path = m_dir.filePath(name);
        QString error;
        QVERIFY(!plotimage::savePlotImage(*live.plot, path, QSize(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    void copyImagePutsThePlotOnTheClipboard()
    {
        LiveFixture live;
        QApplication::clipboard()->clear();
        live.plot->copyImageAction->trigger();
        const QImage image = QApplication::clipboard()->image();
        QCOMPARE(image.size(), QSize(500, 300));
        QVERIFY(blendedBluePixels(image) > 0);
    }

    // The Data Plots name their curves in the legend boxes beside them; a picture of one plot
    // names them inside itself (as velmor-cli's pictures do), the screen never does.
    void liveplotPicturesNameTheirCurves()
    {
        LiveFixture live;
        QVector<double> x{1, 2, 3}, y{0.1, 0.2, 0.3};
        live.view.vs1volt->setData(x, y, true);
        live.view.smu2volt->setData(x, y, true);
        live.view.smu2->voltcheck->setChecked(false); // hidden: not named
        live.plot->replot();
        QVERIFY(live.plot->legendInImages);
        QCOMPARE(live.plot->legend->itemCount(), 0);
        QVERIFY(!live.plot->legend->visible());
        {
            const plotimage::ImageLegend legend(*live.plot);
            // Visible curves with data only: SMU 2 is hidden, Vsense 2 has no data.
            QCOMPARE(legendNames(*live.plot), (QStringList{"SMU 1", "Vsense 1"}));
            QVERIFY(live.plot->legend->visible());
        }
        QCOMPARE(live.plot->legend->itemCount(), 0);
        QVERIFY(!live.plot->legend->visible());

        // Inside the plot, top right: in the copied and the saved picture, not on screen.
        const QRect topRight(live.plot->width() / 2, 0, live.plot->width() / 2,
                             live.plot->height() / 2);
        QApplication::clipboard()->clear();
        live.plot->copyImageAction->trigger();
        const QImage copied = QApplication::clipboard()->image();
        QVERIFY(legendFillPixels(copied, topRight) > 200);
        QCOMPARE(legendFillPixels(copied, QRect(0, 0, live.plot->width() / 2, 300)), 0);

        const QString path = m_dir.filePath(QStringLiteral("legend.png"));
        live.plot->chooseImage = [&](const QString&, const QString&, const QString&, const QSize&) {
            return std::optional<WhitePlot::ImageChoice>({path, {QSize(500, 300), 1}});
        };
        live.plot->saveImageAction->trigger();
        QVERIFY(legendFillPixels(QImage(path), topRight) > 200);

        live.plot->replot();
        QCOMPARE(legendFillPixels(live.plot->toPixmap().toImage(), live.plot->rect()), 0);
        QCOMPARE(live.plot->legend->itemCount(), 0);

        // The other plots keep their own legends: no legend is made for a plot without the flag.
        WhitePlot plain;
        plain.resize(400, 300);
        auto* curve = new BlueCurve(&plain);
        curve->setName(QStringLiteral("named"));
        curve->setData(x, y, true);
        curve->removeFromLegend();
        QApplication::clipboard()->clear();
        plain.copyImageAction->trigger();
        QCOMPARE(legendFillPixels(QApplication::clipboard()->image(), plain.rect()), 0);
    }

    void everyPlotsMenuOffersSaveAndCopy()
    {
        LivePlotUI live;
        IVGraph iv;
        // The IV plot builds its menu per click from these actions (its legend has its own).
        QCOMPARE(iv.iv_graph->contextMenuPolicy(), Qt::CustomContextMenu);
        for (WhitePlot* plot : {live.voltgraph, live.currentgraph, iv.iv_graph}) {
            if (plot != iv.iv_graph)
                QCOMPARE(plot->contextMenuPolicy(), Qt::ActionsContextMenu);
            QVERIFY(plot->actions().size() >= 2);
            QCOMPARE(plot->actions().at(0)->text(), QStringLiteral("Save Image\u2026"));
            QCOMPARE(plot->actions().at(1)->text(), QStringLiteral("Copy Image"));
        }
    }

    void sizeDialogStartsAtThePlotsSize()
    {
        plotimage::ImageSizeDialog png(QSize(500, 300), true);
        QCOMPARE(png.imageSize().size, QSize(500, 300));
        QCOMPARE(png.imageSize().scale, 1);
        png.widthspin->setValue(1200);
        png.heightspin->setValue(800);
        png.scalebox->setCurrentIndex(png.scalebox->findData(3));
        QCOMPARE(png.imageSize().size, QSize(1200, 800));
        QCOMPARE(png.imageSize().scale, 3);
        // "Plot Size" goes back to the plot's own.
        const auto buttons = png.findChildren<QPushButton*>();
        const auto reset = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) {
            return b->text() == QLatin1String("Plot Size");
        });
        QVERIFY(reset != buttons.end());
        (*reset)->click();
        QCOMPARE(png.imageSize().size, QSize(500, 300));

        // A vector picture has no pixels to scale.
        plotimage::ImageSizeDialog svg(QSize(500, 300), false);
        QVERIFY(!svg.scalebox->isEnabled());
        QCOMPARE(svg.imageSize().scale, 1);
    }

    void saveImageAsksWritesAndRemembersTheFolder()
    {
        QSettings().clear();
        LiveFixture live;
        QSignalSpy messages(live.plot, &WhitePlot::imagesig);
        QStringList captionsOffered, dirsOffered, filtersOffered;
        QList<QSize> sizesOffered;
        std::optional<WhitePlot::ImageChoice> answer;
        live.plot->chooseImage = [&](const QString& caption, const QString& dir,
                                     const QString& filters, const QSize& plotSize) {
            captionsOffered << caption;
            dirsOffered << dir;
            filtersOffered << filters;
            sizesOffered << plotSize;
            return answer;
        };

        // Cancelled: nothing written, nothing remembered.
        live.plot->saveImageAction->trigger();
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("Saving cancelled"));
        QCOMPARE(captionsOffered.last(), QStringLiteral("Save Image"));
        QCOMPARE(dirsOffered.last(), QDir::homePath());
        QCOMPARE(sizesOffered.last(), QSize(500, 300));
        QVERIFY(filtersOffered.last().contains(QStringLiteral("*.png")));
        QVERIFY(filtersOffered.last().contains(QStringLiteral("*.svg")));
        QVERIFY(filtersOffered.last().contains(QStringLiteral("*.pdf")));

        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("pictures")));
        const QString path = m_dir.filePath(QStringLiteral("pictures/saved.png"));
        answer = WhitePlot::ImageChoice{path, {QSize(300, 200), 2}};
        live.plot->saveImageAction->trigger();
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("Image saved"));
        QCOMPARE(QImage(path).size(), QSize(600, 400));

        // The next dialog opens where the last picture went.
        answer = WhitePlot::ImageChoice{m_dir.filePath(QStringLiteral("gone/x.png")), {}};
        live.plot->saveImageAction->trigger();
        QCOMPARE(dirsOffered.last(), m_dir.filePath(QStringLiteral("pictures")));
        QVERIFY(messages.takeFirst().at(0).toString().startsWith(
            QStringLiteral("Error, unable to save image: ")));
    }
};

QTEST_MAIN(TestPlotImage)
#include "tst_plotimage.moc"

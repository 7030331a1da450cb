// The plots' "Save Image…" in the program's window: the file and the size are asked through
// the window's Prompts and the outcome goes to the message line.
#include "WindowSuite.h"

#include "gui/IVCurveView.h"
#include "gui/LivePlot.h"
#include "gui/MainUI.h"

#include <QAction>
#include <QSvgRenderer>
#include <QtTest>

class TestPlotPictures : public WindowSuite
{
    Q_OBJECT

    QString messageLine() const { return m_w->window->main_ui->errorlog->text(); }

private slots:
    void everyPlotSavesThroughThePrompts_data()
    {
        QTest::addColumn<int>("which"); // 0 voltage, 1 current, 2 IV
        QTest::addColumn<QString>("filter");
        QTest::newRow("voltage plot, PNG") << 0 << "PNG Image (*.png)";
        QTest::newRow("current plot, SVG") << 1 << "SVG Image (*.svg)";
        QTest::newRow("IV plot, PNG") << 2 << "PNG Image (*.png)";
    }
    void everyPlotSavesThroughThePrompts()
    {
        QFETCH(int, which);
        QFETCH(QString, filter);
        MainUI* ui = m_w->window->main_ui;
        WhitePlot* plots[] = {ui->liveplot->voltgraph, ui->liveplot->currentgraph,
                              ui->iv_curve->iv_graph->iv_graph};
        WhitePlot* plot = plots[which];
        ScriptedPrompts* prompts = m_w->prompts;
        const bool png = filter.startsWith(QLatin1String("PNG"));

        // A name typed without a suffix takes the chosen type's.
        const QString base = m_dir.filePath(QStringLiteral("picture%1").arg(which));
        prompts->files = {Prompts::FileChoice{base, filter}};
        prompts->imageSizes = {plotimage::ImageSize{QSize(420, 260), 2}};
        plot->saveImageAction->trigger();

        QCOMPARE(prompts->captions, QStringList{QStringLiteral("Save Image")});
        QCOMPARE(prompts->sizesOffered, QList<QSize>{plot->size()});
        QCOMPARE(prompts->rasterAsked, QList<bool>{png});
        if (png) {
            QCOMPARE(QImage(base + QStringLiteral(".png")).size(), QSize(840, 520));
        } else {
            QSvgRenderer svg(base + QStringLiteral(".svg"));
            QVERIFY(svg.isValid());
            QCOMPARE(svg.viewBox(), QRect(0, 0, 420, 260));
        }
        QCOMPARE(messageLine(), QStringLiteral("Image saved"));

        // The next question opens in that folder; a cancelled size writes nothing.
        prompts->files = {Prompts::FileChoice{m_dir.filePath(QStringLiteral("other.png")), {}}};
        prompts->imageSizes = {std::nullopt};
        plot->saveImageAction->trigger();
        QCOMPARE(prompts->dirs.last(), m_dir.path());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("other.png"))));
        QCOMPARE(messageLine(), QStringLiteral("Saving cancelled"));
    }
};

QTEST_MAIN(TestPlotPictures)
#include "tst_plotpictures.moc"

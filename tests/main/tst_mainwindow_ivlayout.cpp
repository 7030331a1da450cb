// The "IV Curve" tab in the program's window at its smallest, 1075 x 750, with the style sheet:
// the sweep settings keep their width and their text whatever the spacing, and the IV legend
// stays inside the plot however many curves it lists.
#include "WindowSuite.h"

#include "gui/IVCurveView.h"
#include "gui/MainUI.h"

#include <QFile>
#include <QLineEdit>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

class TestMainWindowIVLayout : public WindowSuite
{
    Q_OBJECT
    IVCurveUI* iv() { return w()->main_ui->iv_curve; }
    IVGraph* graph() { return iv()->iv_graph; }

    void showTab()
    {
        w()->resize(w()->minimumSize());
        w()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w()));
        w()->main_ui->windowTabs->setCurrentWidget(iv());
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        WindowSuite::initTestCase();
        QFile sheet(QStringLiteral(":/velmor-stylesheet"));
        QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }

    // "Step", "Points" and "Log" show different numbers beside the choice; the column, and the
    // plot beside it, keep their widths, and the widest number shows whole ("10 / decad" did not).
    void theSpacingKeepsTheSettingsWidthAndItsText()
    {
        showTab();
        QCOMPARE(w()->size(), QSize(1075, 750));
        IVSettingsBox* box = iv()->iv_settings;
        box->points_spin->setValue(box->points_spin->maximum());
        box->per_decade_spin->setValue(box->per_decade_spin->maximum());
        QList<int> settingsWidths, plotWidths;
        for (int spacing : {IVSweepSettings::Step, IVSweepSettings::Points, IVSweepSettings::Log,
                            IVSweepSettings::Step}) {
            box->spacing_box->setCurrentIndex(spacing);
            QCoreApplication::processEvents();
            settingsWidths << box->width();
            plotWidths << graph()->width();
            for (QSpinBox* number : {box->points_spin, box->per_decade_spin}) {
                if (!number->isVisible())
                    continue;
                const QLineEdit* edit = number->findChild<QLineEdit*>();
                QVERIFY(edit);
                const int text = edit->fontMetrics().horizontalAdvance(number->text());
                QVERIFY2(edit->width() >= text, qPrintable(QStringLiteral("%1: %2 px for %3 px")
                                                               .arg(number->text())
                                                               .arg(edit->width())
                                                               .arg(text)));
            }
        }
        QCOMPARE(QSet<int>(settingsWidths.begin(), settingsWidths.end()).size(), 1);
        QCOMPARE(QSet<int>(plotWidths.begin(), plotWidths.end()).size(), 1);
    }

    // One sweep after another, 1 to 20 curves: the legend stays inside the plot, and in a corner
    // of the axes covers no more than that corner.
    void theLegendStaysInsideThePlot()
    {
        showTab();
        WhitePlot* plot = graph()->iv_graph;
        for (int n = 1; n <= 20; ++n) {
            IVResult r;
            r.voltage = {-1.0, 0.0, 1.0};
            r.current = {-1e-3 / n, 0.0, 1e-3 / n};
            if (n % 3 == 0)
                r.name = QStringLiteral("V2 = %1 V").arg(0.1 * n, 0, 'f', 2);
            iv()->createPlotItem(r.name);
            w()->updateIVPlot(r);
            w()->storeIVResult(r);
            plot->replot(QCustomPlot::rpImmediateRefresh);
            const QRect legend = graph()->iv_legend->outerRect();
            const QRect axes = plot->axisRect()->rect();
            const QString at = QStringLiteral("%1 curves: legend %2,%3 %4x%5 in %6x%7")
                                   .arg(n)
                                   .arg(legend.x())
                                   .arg(legend.y())
                                   .arg(legend.width())
                                   .arg(legend.height())
                                   .arg(plot->width())
                                   .arg(plot->height());
            QVERIFY2(graph()->iv_legend->visible(), qPrintable(at));
            QVERIFY2(plot->viewport().contains(legend), qPrintable(at));
            QVERIFY2(!legend.intersects(axes) ||
                         (axes.contains(legend) && legend.width() <= axes.width() / 2 &&
                          legend.height() <= axes.height() / 2),
                     qPrintable(at));
            QCOMPARE(graph()->legendFit().shown, n); // all listed at this size
        }
    }
};

QTEST_MAIN(TestMainWindowIVLayout)
#include "tst_mainwindow_ivlayout.moc"

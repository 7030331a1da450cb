// The coalescer thins out drawing only: the newest data always arrives, nothing stale after clear.
#include "gui/RefreshCoalescer.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

class TestRefreshCoalescer : public QObject
{
    Q_OBJECT
private slots:
    void burstIsDrawnFirstAndNewestOnly()
    {
        RefreshCoalescer c(nullptr, 20ms);
        QSignalSpy plots(&c, &RefreshCoalescer::plotsReady);
        QSignalSpy readings(&c, &RefreshCoalescer::readingReady);
        for (int i = 1; i <= 5; ++i) {
            c.setPlotBuffers(PlotBuffers{{QStringLiteral("smu1v"), {double(i)}}});
            c.setReading(QStringLiteral("smu1"), Reading{double(i), 0.001});
            c.setReading(QStringLiteral("vsense1"), Reading{double(10 * i), std::nullopt});
        }
        // The first arrival after a quiet spell goes on at once.
        QCOMPARE(plots.count(), 1);
        QCOMPARE(plots.at(0).at(0).value<PlotBuffers>().value(QStringLiteral("smu1v")),
                 QVector<double>{1.0});
        // The rest of the burst is one refresh with the newest of everything.
        QTRY_COMPARE_WITH_TIMEOUT(plots.count(), 2, 5000);
        QCOMPARE(plots.at(1).at(0).value<PlotBuffers>().value(QStringLiteral("smu1v")),
                 QVector<double>{5.0});
        // The plot buffers opened the burst; the readings all came within it.
        QCOMPARE(readings.count(), 2);
        QCOMPARE(readings.at(0).at(1).value<Reading>(), (Reading{5.0, 0.001}));
        QCOMPARE(readings.at(1).at(1).value<Reading>().voltage, 50.0);
        QVERIFY(!c.pending());
    }

    void clearDropsWhatWaits()
    {
        RefreshCoalescer c(nullptr, 20ms);
        QSignalSpy readings(&c, &RefreshCoalescer::readingReady);
        c.setReading(QStringLiteral("smu1"), Reading{1.0, 0.001});
        c.setReading(QStringLiteral("smu1"), Reading{2.0, 0.001}); // waits for the interval
        c.clear();
        // The next reading is the next one out: the dropped one never comes ahead of it.
        c.setReading(QStringLiteral("smu1"), Reading{3.0, 0.001});
        QTRY_COMPARE_WITH_TIMEOUT(readings.count(), 2, 5000);
        QCOMPARE(readings.at(0).at(1).value<Reading>().voltage, 1.0);
        QCOMPARE(readings.at(1).at(1).value<Reading>().voltage, 3.0);
    }
};

QTEST_MAIN(TestRefreshCoalescer)
#include "tst_refreshcoalescer.moc"

// The metadata module's known answers: times with their zone, column titles split into name and
// unit, a logged table's time form, the IV curves named and placed in column order.
#include "Metadata.h"

#include <QJsonArray>
#include <QtTest>

class TestMetadata : public QObject
{
    Q_OBJECT
private slots:
    void timesCarryTheirZone_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        const QDate d(2026, 12, 16);
        const QTime t(18, 40, 2, 125);
        QTest::newRow("UTC") << QDateTime(d, t, Qt::UTC) << "2026-12-16T18:40:02.125Z";
        QTest::newRow("east") << QDateTime(d, t, Qt::OffsetFromUTC, 3600)
                              << "2026-12-16T18:40:02.125+01:00";
        QTest::newRow("west, half hour") << QDateTime(d, t, Qt::OffsetFromUTC, -(5 * 3600 + 1800))
                                         << "2026-12-16T18:40:02.125-05:30";
        QTest::newRow("whole second")
            << QDateTime(d, QTime(9, 0), Qt::UTC) << "2026-12-16T09:00:00.000Z";
    }
    void timesCarryTheirZone()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(metadata::isoTime(time), text);
        QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs), time);
    }

    void localTimeIsWrittenWithItsOffset()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = metadata::isoTime(now);
        QVERIFY2(text.contains(QRegularExpression("(Z|[+-]\\d\\d:\\d\\d)$")), qPrintable(text));
        QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs), now);
    }

    void titlesGiveNameAndUnit_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        QTest::newRow("live") << "SMU 1 I (A)"
                              << "SMU 1 I"
                              << "A";
        QTest::newRow("IV") << "Voltage (V)"
                            << "Voltage"
                            << "V";
        QTest::newRow("no unit") << "Time"
                                 << "Time" << QString();
        QTest::newRow("brackets inside") << "Odd (x) title"
                                         << "Odd (x) title" << QString();
    }
    void titlesGiveNameAndUnit()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, unit);
        const auto [n, u] = metadata::splitTitle(title);
        QCOMPARE(n, name);
        QCOMPARE(u, unit);
    }

    void loggedTimesGiveTheirForm_data()
    {
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QString>("form");
        const QString clock = "2026/12/16 18:40:02";
        const QString iso = "2026-12-16T18:40:02.125+01:00";
        QTest::newRow("no rows") << QStringList{} << QString();
        QTest::newRow("clock") << QStringList{clock, "2026/12/16 18:40:03"} << "clock";
        QTest::newRow("ISO") << QStringList{iso, "2026-12-16T17:40:03.000Z"} << "iso8601";
        QTest::newRow("both") << QStringList{clock, iso} << "mixed";
        QTest::newRow("ISO without its zone") << QStringList{"2026-12-16T18:40:02.125"} << "mixed";
        QTest::newRow("clock of another form") << QStringList{"18:40:02"} << "mixed";
    }
    void loggedTimesGiveTheirForm()
    {
        QFETCH(QStringList, times);
        QFETCH(QString, form);
        QCOMPARE(metadata::timeStampsOf(times, "yyyy/MM/dd HH:mm:ss"), form);
    }

    void ivCurvesInColumnOrder()
    {
        IVResult named;
        named.name = QStringLiteral("V2 = 0.5 V");
        named.voltage = {0.0, 0.1};
        named.current = {1e-9, 2e-9};
        named.settings = IVSettings{};
        IVResult plain;
        plain.voltage = {0.0, 0.1, 0.2};
        plain.current = {1e-9, 2e-9, 3e-9};
        const QVector<metadata::Curve> curves = metadata::ivCurves({plain, named}, false);
        QCOMPARE(curves.size(), 2);
        QCOMPARE(curves[0].name, QStringLiteral("Plot 1"));
        QCOMPARE(curves[0].voltageColumn, 0);
        QCOMPARE(curves[0].currentColumn, 1);
        QCOMPARE(curves[0].points, 3);
        QVERIFY(!curves[0].settings);
        QCOMPARE(curves[1].name, named.name);
        QCOMPARE(curves[1].voltageColumn, 2);
        QCOMPARE(curves[1].currentColumn, 3);
        QVERIFY(curves[1].settings);

        metadata::FileContext c;
        c.curves = curves;
        const QJsonObject s = metadata::toJson(c)
                                  .value("curves")
                                  .toArray()
                                  .at(1)
                                  .toObject()
                                  .value("settings")
                                  .toObject();
        QCOMPARE(s.value("range").toString(), QStringLiteral("150 mA")); // firmware before 2.4.0
        QCOMPARE(s.value("samples_per_point").toInt(), 4096);
        QCOMPARE(s.value("source").toString(), QStringLiteral("smu1"));
    }
};

QTEST_GUILESS_MAIN(TestMetadata)
#include "tst_metadata.moc"

// The live data row as files hold it: the time column in each form, the readings and the
// whole-number zeros of channels that are off.
#include "submodules/LiveRowCells.h"

#include <QtTest>

namespace
{
// Turns each cell into text so a whole row can be compared with a QStringList. Doubles use 17
// significant digits, so any rounding would show, while 1.5 still prints as "1.5". An absent cell
// prints as "-". A qint64 0 and a double 0 print alike, which is why the tests also check cell
// types directly.
QStringList texts(const util::Row& row)
{
    QStringList out;
    for (const util::Cell& cell : row) {
        if (const QString* t = std::get_if<QString>(&cell))
            out << *t;
        else if (const qint64* i = std::get_if<qint64>(&cell))
            out << QString::number(*i);
        else if (const double* d = std::get_if<double>(&cell))
            out << QString::number(*d, 'g', 17);
        else if (const bool* b = std::get_if<bool>(&cell))
            out << (*b ? "true" : "false");
        else
            out << "-"; // absent
    }
    return out;
}
} // namespace

// Checks how a live row turns into file cells: the time column in the clock, ISO 8601 and elapsed
// forms, the readings, and the whole-number zeros of channels that are off.
class TestLiveRowCells : public QObject
{
    Q_OBJECT

private slots:
    // Offsets are given in seconds and include half- and quarter-hour zones. A zero offset must be
    // written as "+00:00", not "Z".
    void isoTimeStampsNameTheirZone_data()
    {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("east") << 3600 << "2026-12-16T18:40:02.125+01:00";
        QTest::newRow("UTC, not Z") << 0 << "2026-12-16T18:40:02.125+00:00";
        QTest::newRow("west, half hour") << -(3 * 3600 + 1800) << "2026-12-16T18:40:02.125-03:30";
        QTest::newRow("east, quarter hour") << 5 * 3600 + 2700 << "2026-12-16T18:40:02.125+05:45";
    }
    void isoTimeStampsNameTheirZone()
    {
        QFETCH(int, offsetSeconds);
        QFETCH(QString, expected);
        const QDateTime t(QDate(2026, 12, 16), QTime(18, 40, 2, 125), Qt::OffsetFromUTC,
                          offsetSeconds);
        QCOMPARE(isoTimeStamp(t), expected);
        // Parsing the written text back must give the same instant and keep the same UTC offset,
        // so nothing is lost in the round trip.
        const QDateTime back = QDateTime::fromString(expected, Qt::ISODateWithMs);
        QCOMPARE(back, t);
        QCOMPARE(back.offsetFromUtc(), offsetSeconds);
    }

    // Current local time must round-trip to a timestamp with an explicit zone, never
    // Qt::LocalTime, at the same millisecond since the epoch.
    void localTimeCarriesItsOffset()
    {
        // Qt writes local time without any zone; ours always names it.
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = isoTimeStamp(now);
        const QDateTime back = QDateTime::fromString(text, Qt::ISODateWithMs);
        QVERIFY2(back.timeSpec() != Qt::LocalTime, qPrintable(text));
        QCOMPARE(back.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
    }

    // The origin is the monotonic second that elapsed time counts from. The stamp's monotonic time
    // is 1012.625, so an origin of 1000.25 gives 12.375. An origin of 1000.2501 gives 12.3749,
    // which rounds to milliseconds as 12.375 too.
    void timeColumnForms_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("origin");
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<QString>("time");
        // The clock form prints the row's own time text rather than anything taken from the stamp.
        QTest::newRow("clock") << int(TimeColumn::Clock) << 0.0 << true << "18:40:02";
        QTest::newRow("iso") << int(TimeColumn::Iso8601) << 0.0 << true
                             << "2026-12-16T18:40:02.125+01:00";
        QTest::newRow("elapsed") << int(TimeColumn::Elapsed) << 1000.25 << true << "12.375";
        QTest::newRow("elapsed, rounded to ms")
            << int(TimeColumn::Elapsed) << 1000.2501 << true << "12.375";
        // A row made by hand has no stamps: its own text whatever the form.
        QTest::newRow("iso, no stamp") << int(TimeColumn::Iso8601) << 0.0 << false << "18:40:02";
        QTest::newRow("elapsed, no stamp")
            << int(TimeColumn::Elapsed) << 0.0 << false << "18:40:02";
    }
    void timeColumnForms()
    {
        QFETCH(int, kind);
        QFETCH(double, origin);
        QFETCH(bool, stamped);
        QFETCH(QString, time);
        // The time text is followed by six values. An integer literal 0 marks a channel as off,
        // while a double such as 0.0 is a reading, as the typed-field rows below show.
        LiveRow row{QStringLiteral("18:40:02"), 1.5, 0.00012, 0, 0, 0.25, 0};
        if (stamped)
            row.stamp = PassStamp{1012.625, QDateTime(QDate(2026, 12, 16), QTime(18, 40, 2, 125),
                                                      Qt::OffsetFromUTC, 3600)};
        // The kind travels through the test data as an int and is cast back to TimeColumn::Kind
        // here.
        const util::Row cells = liveRowCells(row, TimeColumn{TimeColumn::Kind(kind), origin});
        QCOMPARE(texts(cells), (QStringList{time, "1.5", "0.00012", "0", "0", "0.25", "0"}));
        // An off channel stays the whole number 0, a reading a double.
        QVERIFY(std::holds_alternative<qint64>(cells.at(3)));
        QVERIFY(std::holds_alternative<double>(cells.at(1)));
    }

    // The typed fields (NDJSON): no value for a channel that is off, even where a reading of
    // 0.0 sits beside it, and each SMU's compliance, none when it was off.
    void fieldsLeaveOffChannelsWithoutAValue_data()
    {
        QTest::addColumn<LiveRow>("row");
        QTest::addColumn<QStringList>("compliance");
        QTest::addColumn<QStringList>("expected");
        // The nine fields are the time, six values, and then SMU 1 and SMU 2 compliance. SMU 2 is
        // off here, so its compliance is absent rather than false.
        QTest::newRow("smu1 and vsense1 on, smu1 in compliance")
            << LiveRow{"18:40:02", 1.5, 0.00012, 0, 0, 0.25, 0} << QStringList{"smu1"}
            << QStringList{"18:40:02", "1.5", "0.00012", "-", "-", "0.25", "-", "true", "-"};
        // With every value a double 0.0 every channel is on, so both compliance fields are
        // present: SMU 2 is true because it is listed, and SMU 1 is false.
        QTest::newRow("readings of exactly zero are readings")
            << LiveRow{"18:40:02", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0} << QStringList{"smu2"}
            << QStringList{"18:40:02", "0", "0", "0", "0", "0", "0", "false", "true"};
        QTest::newRow("every channel off")
            << LiveRow{"18:40:02", 0, 0, 0, 0, 0, 0} << QStringList{}
            << QStringList{"18:40:02", "-", "-", "-", "-", "-", "-", "-", "-"};
    }
    void fieldsLeaveOffChannelsWithoutAValue()
    {
        QFETCH(LiveRow, row);
        QFETCH(QStringList, compliance);
        QFETCH(QStringList, expected);
        // The second argument lists the SMUs that were in compliance. An SMU missing from it gets
        // false if it is on, and no value if it is off.
        const util::Row fields = liveRowFields(row, compliance);
        QCOMPARE(texts(fields), expected);
        // The typed fields line up with their titles: the first seven titles equal the file's
        // column titles, and two compliance titles follow.
        QCOMPARE(fields.size(), liveRowFieldTitles().size());
        QCOMPARE(liveRowFieldTitles().mid(0, 7), liveRowTitles());
        QCOMPARE(liveRowFieldTitles().mid(7),
                 (QStringList{"SMU 1 compliance", "SMU 2 compliance"}));
    }

    // Maps the file option onto the time column form. Only the clock and ISO 8601 options are
    // checked here.
    void theFilesOptionChoosesTheForm()
    {
        QCOMPARE(TimeColumn::from(util::TimeStamps::Clock).kind, TimeColumn::Clock);
        QCOMPARE(TimeColumn::from(util::TimeStamps::Iso8601).kind, TimeColumn::Iso8601);
    }
};

QTEST_MAIN(TestLiveRowCells)
#include "tst_liverowcells.moc"

// The numbers a user may enter for a channel, shared by the program's boxes and velmor-cli: the
// current-limit unit per range (range 3 is named in μA but entered in mA; a range box with no
// selection counts as mA, as its label says) and the limit box in amperes as exact decimals.
#include "instrument/ChannelLimits.h"

#include <QtTest>

class TestChannelLimits : public QObject
{
    Q_OBJECT

private slots:
    void unitSplitsAfterRangeThree_data();
    void unitSplitsAfterRangeThree();
    void limitBoxInAmperesIsTheDecimalItShows_data();
    void limitBoxInAmperesIsTheDecimalItShows();
    void rangesOutsideTheTableHaveNoLimitBox();
};

void TestChannelLimits::unitSplitsAfterRangeThree_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("amperesPerUnit");
    QTest::newRow("no selection") << 0 << 0.001;
    QTest::newRow("range 1") << 1 << 0.001;
    QTest::newRow("range 3 (2000 μA)") << 3 << 0.001;
    QTest::newRow("range 4") << 4 << 0.000001;
    QTest::newRow("range 5") << 5 << 0.000001;
}

void TestChannelLimits::unitSplitsAfterRangeThree()
{
    QFETCH(int, range);
    QFETCH(double, amperesPerUnit);
    QCOMPARE(currentLimitUnitFactor(range), amperesPerUnit);
}

void TestChannelLimits::limitBoxInAmperesIsTheDecimalItShows_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("preset");
    QTest::newRow("range 1") << 1 << 0.000001 << 0.225 << 0.225;
    QTest::newRow("range 2") << 2 << 0.0000001 << 0.022 << 0.021;
    // 2.1 × 0.001 is 0.0021000000000000003 in doubles; a script must be able to give 0.0021.
    QTest::newRow("range 3") << 3 << 0.00000001 << 0.0022 << 0.0021;
    QTest::newRow("range 4") << 4 << 0.000000001 << 0.000225 << 0.000225;
    QTest::newRow("range 5") << 5 << 0.0000000001 << 0.000022 << 0.000021;
}

void TestChannelLimits::limitBoxInAmperesIsTheDecimalItShows()
{
    QFETCH(int, range);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, preset);
    const std::optional<CurrentLimitAmperes> box = currentLimitAmperes(range);
    QVERIFY(box);
    // Exact: the comparison at a bound must not depend on binary noise.
    QVERIFY(box->amperes.minimum == minimum);
    QVERIFY(box->amperes.maximum == maximum);
    QVERIFY(box->preset == preset);
}

void TestChannelLimits::rangesOutsideTheTableHaveNoLimitBox()
{
    QVERIFY(!currentLimitAmperes(0));
    QVERIFY(!currentLimitAmperes(6));
    QVERIFY(!currentLimitScale(-1));
}

QTEST_GUILESS_MAIN(TestChannelLimits)
#include "tst_channellimits.moc"

/*
 * Checks the text numberText gives for a double, since the expected texts fix its format. A second
 * test parses each text back with the C locale and expects the same value.
 */
#include "util/NumberText.h"

#include <QtTest>

#include <cmath>
#include <limits>

class TestNumberText : public QObject
{
    Q_OBJECT
private slots:
    void rendersShortestRoundTrip_data();
    void rendersShortestRoundTrip();
    void readsBackToTheSameValue_data();
    void readsBackToTheSameValue();
};

void TestNumberText::rendersShortestRoundTrip_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    const double inf = std::numeric_limits<double>::infinity();
    // Whole values in positional form keep a trailing ".0".
    QTest::newRow("whole") << 2.0 << "2.0";
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("hundred") << 100.0 << "100.0";
    QTest::newRow("smallest positional") << 0.0001 << "0.0001";
    // Positional form covers 1e-4 up to 1e15. Outside that range the exponent form carries a sign
    // and at least two digits, as in 1e-05 and 1e+16.
    QTest::newRow("first exponent below") << 0.00001 << "1e-05";
    QTest::newRow("exponent with fraction") << 1.5e-07 << "1.5e-07";
    QTest::newRow("2.5e-07") << 2.5e-07 << "2.5e-07";
    // 10 * 0.000001 lands just below 1e-05, so it takes the exponent form and needs 16 significant
    // digits.
    QTest::newRow("computed limit") << 10 * 0.000001 << "9.999999999999999e-06";
    QTest::newRow("long digits") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("largest positional") << 1e15 << "1000000000000000.0";
    QTest::newRow("first exponent above") << 1e16 << "1e+16";
    QTest::newRow("big exponent") << 1.234e300 << "1.234e+300";
    QTest::newRow("tiny") << 5e-324 << "5e-324";
    QTest::newRow("negative") << -1.2e-3 << "-0.0012";
    QTest::newRow("negative exponent form") << -3e-9 << "-3e-09";
    QTest::newRow("zero") << 0.0 << "0.0";
    // The sign of negative zero is kept.
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("inf") << inf << "inf";
    QTest::newRow("-inf") << -inf << "-inf";
    QTest::newRow("nan") << std::nan("") << "nan";
}

void TestNumberText::rendersShortestRoundTrip()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(util::numberText(value), text);
}

void TestNumberText::readsBackToTheSameValue_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("pi") << M_PI;
    QTest::newRow("1/3") << 1.0 / 3.0;
    QTest::newRow("max") << std::numeric_limits<double>::max();
    QTest::newRow("min normal") << std::numeric_limits<double>::min();
    QTest::newRow("123456.789e-9") << 123456.789e-9;
}

void TestNumberText::readsBackToTheSameValue()
{
    QFETCH(double, value);
    const QString text = util::numberText(value);
    bool ok = false;
    // QLocale::c() reads a dot as the decimal point whatever the system locale is.
    QCOMPARE(QLocale::c().toDouble(text, &ok), value);
    QVERIFY(ok);
}

// No application object is made, since these tests need neither settings nor an event loop.
QTEST_APPLESS_MAIN(TestNumberText)
#include "tst_numbertext.moc"

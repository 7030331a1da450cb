// SI-prefix number text: the readouts split it at the blank and the data logger keys on the
// first character of the unit, so the exact text matters.
#include "SIFormat.h"

#include <QtTest>

#include <limits>

class TestSIFormat : public QObject
{
    Q_OBJECT
private slots:
    void formatsWithPrefixAndUnit_data();
    void formatsWithPrefixAndUnit();
    void prefixOfValue_data();
    void prefixOfValue();
};

void TestSIFormat::formatsWithPrefixAndUnit_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");
    const QString micro(QChar(0x00B5));
    QTest::newRow("milli") << 0.0123456789 << "V"
                           << "12.3456789 mV";
    QTest::newRow("negative milli") << -0.0123456789 << "V"
                                    << "-12.3456789 mV";
    QTest::newRow("zero") << 0.0 << "V"
                          << "0 V";
    QTest::newRow("negative zero") << -0.0 << "A"
                                   << "0 A";
    QTest::newRow("unit scale") << 1.5 << "V"
                                << "1.5 V";
    QTest::newRow("no trailing zeros") << 2.0 << "V"
                                       << "2 V";
    QTest::newRow("exactly one milli") << 0.001 << "A"
                                       << "1 mA";
    QTest::newRow("micro sign") << 1.234e-6 << "A"
                                << "1.234 " + micro + "A";
    QTest::newRow("nano") << 5e-9 << "A"
                          << "5 nA";
    QTest::newRow("pico") << 2.5e-12 << "A"
                          << "2.5 pA";
    QTest::newRow("kilo") << 1234.5 << "V"
                          << "1.2345 kV";
    QTest::newRow("ten significant digits") << 1.23456789012345 << "V"
                                            << "1.23456789 V";
    QTest::newRow("rounding carries into next prefix") << 0.99999999999999 << "V"
                                                       << "1 V";
    QTest::newRow("just below a thousand") << 999.5 << "V"
                                           << "999.5 V";
    QTest::newRow("no unit") << 0.25 << ""
                             << "250 m";
}

void TestSIFormat::formatsWithPrefixAndUnit()
{
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    QCOMPARE(siFormat(value, 10, unit), text);
}

void TestSIFormat::prefixOfValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("exponent");
    QTest::newRow("zero") << 0.0 << "" << 0;
    QTest::newRow("half milli") << 0.0005 << QString(QChar(0x00B5)) << -6;
    QTest::newRow("milli") << 0.001 << "m" << -3;
    QTest::newRow("negative milli") << -0.02 << "m" << -3;
    QTest::newRow("mega") << 3e6 << "M" << 6;
    QTest::newRow("below yocto clamps") << 1e-30 << "y" << -24;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "" << 0;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "" << 0;
}

void TestSIFormat::prefixOfValue()
{
    QFETCH(double, value);
    QFETCH(QString, prefix);
    QFETCH(int, exponent);
    const SIPrefix p = siPrefixFor(value);
    QCOMPARE(p.prefix, prefix);
    QCOMPARE(p.exponent, exponent);
}

QTEST_APPLESS_MAIN(TestSIFormat)
#include "tst_siformat.moc"

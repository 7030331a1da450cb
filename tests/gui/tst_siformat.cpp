// SI-prefix number text: the readouts split it at the blank and the data logger keys on the
// first character of the unit, so the exact text matters.
#include "gui/SIFormat.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Each test slot has a matching _data slot; QtTest runs the _data slot to build the rows and then
// runs the test once per row, fetching the columns by the names given to addColumn.
class TestSIFormat : public QObject
{
    Q_OBJECT
private slots:
    void formatsWithPrefixAndUnit_data();
    void formatsWithPrefixAndUnit();
    void prefixOfValue_data();
    void prefixOfValue();
    void readoutTextFitsItsWidth_data();
    void readoutTextFitsItsWidth();
    void readingTextKeepsTheReadingsDigits_data();
    void readingTextKeepsTheReadingsDigits();
};

void TestSIFormat::formatsWithPrefixAndUnit_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");
    // The expected text is built with the micro sign U+00B5, so any other character for micro
    // fails the exact comparison.
    const QString micro(QChar(0x00B5));
    // Ten significant digits leave all nine digits of 0.0123456789 standing, scaled by 1000 into
    // the milli range: 12.3456789 mV.
    QTest::newRow("milli") << 0.0123456789 << "V"
                           << "12.3456789 mV";
    QTest::newRow("negative milli") << -0.0123456789 << "V"
                                    << "-12.3456789 mV";
    QTest::newRow("zero") << 0.0 << "V"
                          << "0 V";
    // A negative zero prints as "0 A", with no minus sign.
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
    // Cut to ten significant digits, 1.23456789012345 becomes 1.234567890, and the trailing zero
    // is dropped.
    QTest::newRow("ten significant digits") << 1.23456789012345 << "V"
                                            << "1.23456789 V";
    // The prefix follows the rounded value: at ten digits 0.99999999999999 becomes 1.000000000, so
    // the text is "1 V" and not "1000 mV".
    QTest::newRow("rounding carries into next prefix") << 0.99999999999999 << "V"
                                                       << "1 V";
    QTest::newRow("just below a thousand") << 999.5 << "V"
                                           << "999.5 V";
    // With an empty unit the prefix letter still ends the text after the blank.
    QTest::newRow("no unit") << 0.25 << ""
                             << "250 m";
    // The outermost prefixes, and beyond them no prefix and the exponent form the files use.
    QTest::newRow("smallest prefix") << 1e-24 << "V"
                                     << "1 yV";
    // Yotta is 1e24, so 9.99e26 reads as 999 YV, the largest mantissa the outermost prefix shows.
    QTest::newRow("largest prefix") << 9.99e26 << "V"
                                    << "999 YV";
    QTest::newRow("ten yotta") << 1e25 << "V"
                               << "10 YV";
    // Beyond the prefix range the number keeps its own exponent and no prefix is written.
    QTest::newRow("below the prefixes") << 1e-30 << "V"
                                        << "1e-30 V";
    QTest::newRow("negative, below the prefixes") << -1e-27 << "A"
                                                  << "-1e-27 A";
    QTest::newRow("digits below the prefixes") << 1.25e-25 << "A"
                                               << "1.25e-25 A";
    QTest::newRow("above the prefixes") << 1e30 << "V"
                                        << "1e+30 V";
    QTest::newRow("a thousand yotta") << 1e27 << "V"
                                      << "1e+27 V";
    // At ten digits 9.99999999999e26 rounds to 1e27, which lies past yotta, so the exponent form
    // is used.
    QTest::newRow("rounding carries past the largest prefix") << 9.99999999999e26 << "V"
                                                              << "1e+27 V";
    // The low edge works the other way: 9.99999999999e-25 rounds up to 1e-24 and so gets the yocto
    // prefix.
    QTest::newRow("rounding reaches the smallest prefix") << 9.99999999999e-25 << "V"
                                                          << "1 yV";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "V"
                              << "inf V";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "V"
                         << "nan V";
}

void TestSIFormat::formatsWithPrefixAndUnit()
{
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    // The middle argument is the number of significant digits, ten for every row.
    QCOMPARE(siFormat(value, 10, unit), text);
}

void TestSIFormat::prefixOfValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("exponent");
    QTest::newRow("zero") << 0.0 << "" << 0;
    // The prefix is chosen so that the scaled value lies from 1 up to below 1000: 0.0005 is 500
    // micro, not 0.5 milli.
    QTest::newRow("half milli") << 0.0005 << QString(QChar(0x00B5)) << -6;
    QTest::newRow("milli") << 0.001 << "m" << -3;
    QTest::newRow("negative milli") << -0.02 << "m" << -3;
    QTest::newRow("mega") << 3e6 << "M" << 6;
    // siPrefixFor clamps to yocto for 1e-30, although siFormat writes that value in exponent form
    // without a prefix.
    QTest::newRow("below yocto clamps") << 1e-30 << "y" << -24;
    // Infinity and NaN get no prefix and exponent 0, so the formatted text shows them unscaled.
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

void TestSIFormat::readoutTextFitsItsWidth_data()
{
    // A readout of precision 6 shows 7 characters, 8 with a minus sign. What it shows, with the
    // prefix's power of ten, is the reading Log Data logs, so the text must be a number.
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("exponent");
    // 1.23456789e-20 is 12.3456789e-21, zepto; a width of 7 leaves room for "12.3456" only.
    QTest::newRow("prefixed digits are cut") << 1.23456789e-20 << 7 << "12.3456" << -21;
    QTest::newRow("negative, prefixed") << -1.23456789e-20 << 8 << "-12.3456" << -21;
    QTest::newRow("smallest prefix") << 1e-24 << 7 << "1" << -24;
    QTest::newRow("largest prefix") << 9.99e26 << 7 << "999" << 24;
    // An exponent of 0 with exponent-form text means the number text carries the whole power of
    // ten itself.
    QTest::newRow("below the prefixes") << 1e-30 << 7 << "1e-30" << 0;
    QTest::newRow("above the prefixes") << 1e30 << 7 << "1e+30" << 0;
    // "1.2e-30" fills the 7 characters exactly, so the mantissa loses digits to make room for the
    // exponent.
    QTest::newRow("digits give way to the exponent") << 1.23456789e-30 << 7 << "1.2e-30" << 0;
    QTest::newRow("negative, digits give way") << -1.23456789e-30 << 8 << "-1.2e-30" << 0;
    QTest::newRow("wider readout keeps more") << -1.23456789e-30 << 11 << "-1.2346e-30" << 0;
    // At width 5 only one digit fits, and 1.75 rounds to 2.
    QTest::newRow("only the leading digit fits") << 1.75e-30 << 5 << "2e-30" << 0;
    QTest::newRow("zero") << 0.0 << 7 << "0" << 0;
}

void TestSIFormat::readoutTextFitsItsWidth()
{
    QFETCH(double, value);
    QFETCH(int, width);
    QFETCH(QString, number);
    QFETCH(int, exponent);
    const SIParts parts = siReadoutParts(value, width);
    QCOMPARE(parts.number, number);
    QCOMPARE(parts.prefix.exponent, exponent);
    bool ok = false;
    // Every row must parse back as a double, because the logged reading is this text combined with
    // the prefix's power.
    parts.number.toDouble(&ok);
    QVERIFY(ok);
}

// The front panel's digits, with the zeros a readout leaves off: the text says how finely the
// value was read, and its step is one unit of its last digit.
void TestSIFormat::readingTextKeepsTheReadingsDigits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("step");
    const QString micro(QChar(0x00B5));
    // Six significant digits give 600.000 mV; one unit of the last digit is 0.001 mV, that is 1e-6
    // V.
    QTest::newRow("600 mV") << 0.6 << 6 << "600.000 mV" << 1e-6;
    // Digits are cut, not rounded: 649.9997 mV shows as 649.999 mV rather than 650.000 mV.
    QTest::newRow("cut as the readout cuts") << 0.6499997 << 6 << "649.999 mV" << 1e-6;
    QTest::newRow("1.5 V") << 1.5 << 6 << "1.50000 V" << 1e-5;
    // Cut to six digits, 12.3456789 mV shows as 12.3456 mV; its step of 0.0001 mV is 1e-7 V.
    QTest::newRow("negative milli") << -0.0123456789 << 6 << "-12.3456 mV" << 1e-7;
    QTest::newRow("micro") << 2.5e-6 << 6 << "2.50000 " + micro + "V" << 1e-11;
    QTest::newRow("eight digits") << 0.6 << 8 << "600.00000 mV" << 1e-8;
    QTest::newRow("three digits") << 0.6002 << 3 << "600 mV" << 1e-3;
    QTest::newRow("two digits, cut at the point") << 0.0123 << 2 << "12 mV" << 1e-3;
    // A precision of 14 is capped at ten digits, so the step is 1e-7 mV, that is 1e-10 V.
    QTest::newRow("at most the readouts' ten") << 0.6 << 14 << "600.0000000 mV" << 1e-10;
    QTest::newRow("carried to the next prefix") << 0.99999999999 << 6 << "1.00000 V" << 1e-5;
    // A step of 0 stands for text that carries no fixed last digit: zero, values beyond the
    // prefixes and NaN.
    QTest::newRow("zero") << 0.0 << 6 << "0 V" << 0.0;
    QTest::newRow("beyond the prefixes") << 2e-30 << 6 << "2e-30 V" << 0.0;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 6 << "nan V" << 0.0;
}

void TestSIFormat::readingTextKeepsTheReadingsDigits()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(QString, text);
    QFETCH(double, step);
    QCOMPARE(siReadingText(value, precision, QStringLiteral("V")), text);
    const double got = siReadingStep(value, precision);
    // Steps are compared relatively within 1e-12, since values such as 1e-11 need not come out bit
    // for bit; the failure message prints the step with 17 digits.
    QVERIFY2(step == 0.0 ? got == 0.0 : std::fabs(got / step - 1.0) < 1e-12,
             qPrintable(QString::number(got, 'g', 17)));
}

// No application object is created, since only text functions are tested.
QTEST_APPLESS_MAIN(TestSIFormat)
#include "tst_siformat.moc"

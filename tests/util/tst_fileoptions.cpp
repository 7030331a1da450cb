// The files' options in the settings store: the time-stamp choice is kept as a text that stores
// written by every earlier version hold, so the texts are the contract, not the enum.
#include "TestSettings.h"
#include "util/FileOptions.h"

#include <QSettings>
#include <QtTest>

// Lets the enum be a QTest data column and pass through QFETCH.
Q_DECLARE_METATYPE(util::TimeStamps)

class TestFileOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useTestSettings(); }
    // Each test starts from an empty store, so a row sees only what it writes itself.
    void init() { QSettings().clear(); }

    void timeStampChoiceIsStoredAsItsText_data();
    void timeStampChoiceIsStoredAsItsText();
    void storedTimeStampTextsLoad_data();
    void storedTimeStampTextsLoad();
    void storedRotationBoundsLoad_data();
    void storedRotationBoundsLoad();
};

void TestFileOptions::timeStampChoiceIsStoredAsItsText_data()
{
    QTest::addColumn<util::TimeStamps>("option");
    QTest::addColumn<QString>("text");
    QTest::newRow("clock") << util::TimeStamps::Clock << "clock";
    QTest::newRow("iso8601") << util::TimeStamps::Iso8601 << "iso8601";
}

void TestFileOptions::timeStampChoiceIsStoredAsItsText()
{
    QFETCH(util::TimeStamps, option);
    QFETCH(QString, text);
    util::setTimeStampOption(option);
    // The raw stored value is read here, not the enum, so it is the text itself that is checked.
    QCOMPARE(QSettings().value(QStringLiteral("files/timeStamps")).toString(), text);
    QCOMPARE(util::timeStampOption(), option);
}

void TestFileOptions::storedTimeStampTextsLoad_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<util::TimeStamps>("option");
    // Everything but the two known texts falls back to Clock, including a missing key and a value
    // that is not a text.
    QTest::newRow("nothing stored") << QVariant() << util::TimeStamps::Clock;
    QTest::newRow("clock") << QVariant(QStringLiteral("clock")) << util::TimeStamps::Clock;
    QTest::newRow("iso8601") << QVariant(QStringLiteral("iso8601")) << util::TimeStamps::Iso8601;
    QTest::newRow("unknown text") << QVariant(QStringLiteral("epoch")) << util::TimeStamps::Clock;
    QTest::newRow("not a text") << QVariant(3) << util::TimeStamps::Clock;
}

void TestFileOptions::storedTimeStampTextsLoad()
{
    QFETCH(QVariant, stored);
    QFETCH(util::TimeStamps, option);
    // An invalid variant leaves the key unset, so the "nothing stored" row tests the default and
    // not a stored null.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("files/timeStamps"), stored);
    QCOMPARE(util::timeStampOption(), option);
}

void TestFileOptions::storedRotationBoundsLoad_data()
{
    QTest::addColumn<QVariant>("hours"); // invalid: nothing stored
    QTest::addColumn<QVariant>("megabytes");
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("nothing stored: off") << QVariant() << QVariant() << qint64(0) << qint64(0);
    // Hours become seconds, and megabytes become bytes in powers of ten. So 24 h gives 86400 s and
    // 500 MB gives 500000000 bytes, while 1 h with 2000 MB gives 3600 s and 2000000000 bytes.
    QTest::newRow("hours") << QVariant(24) << QVariant() << qint64(86400) << qint64(0);
    QTest::newRow("megabytes") << QVariant() << QVariant(500) << qint64(0) << qint64(500000000);
    QTest::newRow("both") << QVariant(1) << QVariant(2000) << qint64(3600) << qint64(2000000000);
    // Negative and non-numeric values load as 0, which leaves that bound off.
    QTest::newRow("negative") << QVariant(-3) << QVariant(-1) << qint64(0) << qint64(0);
    QTest::newRow("not numbers") << QVariant(QStringLiteral("daily"))
                                 << QVariant(QStringLiteral("big")) << qint64(0) << qint64(0);
}

void TestFileOptions::storedRotationBoundsLoad()
{
    QFETCH(QVariant, hours);
    QFETCH(QVariant, megabytes);
    QFETCH(qint64, ageSeconds);
    QFETCH(qint64, bytes);
    if (hours.isValid())
        QSettings().setValue(QStringLiteral("files/streamRotateHours"), hours);
    if (megabytes.isValid())
        QSettings().setValue(QStringLiteral("files/streamRotateMB"), megabytes);
    const util::RotationBounds bounds = util::streamRotationOption();
    QCOMPARE(qint64(bounds.age.count()), ageSeconds);
    QCOMPARE(bounds.bytes, bytes);
    // enabled() must hold exactly when either bound is above zero, so the rows that expect 0 and 0
    // check that it is false.
    QCOMPARE(bounds.enabled(), ageSeconds > 0 || bytes > 0);
    // What the dialog stores reads back.
    util::setStreamRotateHoursOption(util::streamRotateHoursOption());
    // Storing the loaded values back through the setters must keep the byte bound. So a bound that
    // loaded as 0 stays 0, and 500 MB still gives 500000000 bytes.
    util::setStreamRotateMegabytesOption(util::streamRotateMegabytesOption());
    QCOMPARE(util::streamRotationOption().bytes, bytes);
}

QTEST_GUILESS_MAIN(TestFileOptions)
#include "tst_fileoptions.moc"

// The IV settings in the per-user store: the keys and value types written, a record that comes
// back as it was stored, and the one reading of stored values that the IV tab and the
// controller share (a stored "1.0" is index 1 for both).
#include "submodules/IVSettingsStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

// Each test writes to its own INI file in a temporary directory that lives as long as the test
// object, so no case reads a store left by another.
class TestIVSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void savedKeysAreTheRecordsOwn();
    void savedRecordReadsBackUnchanged();
    void storeWithoutTheNewKeysGivesTheirDefaults_data();
    void storeWithoutTheNewKeysGivesTheirDefaults();
    void storedIndexIsRead_data();
    void storedIndexIsRead();

private:
    // Builds the path of a named store in the temporary directory, for example "keys" becomes
    // "keys.ini" there. The data-driven tests pass their data tag, so every row gets a file of its
    // own.
    QString file(const QString& name) const { return m_dir.filePath(name + ".ini"); }
    QTemporaryDir m_dir;
};

// Each save goes to a writer in its own scope, so the writer is destroyed and its contents are on
// disk before a second QSettings reads the same file back. The whole key lists are compared, so
// any key that is missing or extra fails the test.
void TestIVSettingsStore::savedKeysAreTheRecordsOwn()
{
    IVSettings s;
    // In field order these are v_source 1, i_range 3 and osr 8, with the last member left empty.
    s.SYSTEM = {1, 3, 8, {}};
    // In field order these are v_start, v_end (3.25), v_inc, settle_time, hysteresis (true) and
    // v_second.
    s.IV = {-2.5, 3.25, -0.05, 0.125, true, 0.5};
    {
        QSettings store(file("keys"), QSettings::IniFormat);
        saveIVSettings(store, s);
    }
    QSettings store(file("keys"), QSettings::IniFormat);
    QCOMPARE(store.childGroups(), (QStringList{"IV", "SYSTEM"}));
    store.beginGroup("SYSTEM");
    QCOMPARE(store.childKeys(), (QStringList{"i_range", "osr", "v_source"}));
    // The INI file holds the value as text, so it is read back as the string "3" whatever type was
    // saved.
    QCOMPARE(store.value("i_range").toString(), QStringLiteral("3"));
    store.endGroup();
    store.beginGroup("IV");
    QCOMPARE(store.childKeys(),
             (QStringList{"hysteresis", "per_decade", "points", "settle_time", "spacing", "v_end",
                          "v_inc", "v_second", "v_second_end", "v_second_step", "v_start"}));
    // The IV tab restores "On" only for this text.
    QCOMPARE(store.value("hysteresis").toString(), QStringLiteral("true"));
    QCOMPARE(store.value("v_end").toString(), QStringLiteral("3.25"));
}

// Each field gets a value unlike its default, including the spacing and family fields, so a key
// that is dropped or swapped on save or load shows up as a mismatch.
void TestIVSettingsStore::savedRecordReadsBackUnchanged()
{
    IVSettings s;
    s.SYSTEM = {0, 4, 2, {}};
    // Sums that are not their decimal neighbours must not be rounded on the way through.
    s.IV = {0.1 + 0.2, 1.0 / 3.0, -1e-17, 5.0, false, -10.5};
    s.IV.spacing = IVSweepSettings::Log;
    s.IV.points = 7;
    s.IV.per_decade = 13;
    s.IV.v_second_end = 0.1 + 0.7;
    s.IV.v_second_step = -0.25;
    {
        QSettings store(file("roundtrip"), QSettings::IniFormat);
        saveIVSettings(store, s);
    }
    QSettings store(file("roundtrip"), QSettings::IniFormat);
    const IVSettings r = loadIVSettings(store);
    QCOMPARE(r.SYSTEM.v_source, 0);
    QCOMPARE(r.SYSTEM.i_range, 4);
    QCOMPARE(r.SYSTEM.osr, 2);
    QCOMPARE(r.IV.v_start, 0.1 + 0.2);
    QCOMPARE(r.IV.v_end, 1.0 / 3.0);
    QCOMPARE(r.IV.v_inc, -1e-17);
    QCOMPARE(r.IV.settle_time, 5.0);
    QVERIFY(!r.IV.hysteresis);
    QCOMPARE(r.IV.v_second, -10.5);
    // The spacing is compared as an int, so the enum is cast to match what the loader returns.
    QCOMPARE(r.IV.spacing, int(IVSweepSettings::Log));
    QCOMPARE(r.IV.points, 7);
    QCOMPARE(r.IV.per_decade, 13);
    QCOMPARE(r.IV.v_second_end, 0.1 + 0.7);
    QCOMPARE(r.IV.v_second_step, -0.25);
}

// Three ways a store can lack a usable spacing: no key at all, an integer beyond the known
// spacings, and text that is not a number. Every one must load as Step.
void TestIVSettingsStore::storeWithoutTheNewKeysGivesTheirDefaults_data()
{
    QTest::addColumn<QVariant>("spacing");
    QTest::newRow("missing") << QVariant();
    QTest::newRow("a later program's spacing") << QVariant(5);
    QTest::newRow("not a number") << QVariant("Log");
}

void TestIVSettingsStore::storeWithoutTheNewKeysGivesTheirDefaults()
{
    QFETCH(QVariant, spacing);
    // The data tag is part of the file name, so each row writes and reads its own store.
    const QString path = file(QStringLiteral("older-%1").arg(QTest::currentDataTag()));
    {
        // What a program without spacing and families wrote.
        QSettings writer(path, QSettings::IniFormat);
        // The values are written as text, as an older program left them, so loading must parse
        // strings. For example "0.1" must come back as the double 0.1.
        writer.setValue("IV/v_start", "0.0");
        writer.setValue("IV/v_inc", "0.1");
        // An invalid QVariant stands for the "missing" row: that row writes no spacing key.
        if (spacing.isValid())
            writer.setValue("IV/spacing", spacing);
    }
    QSettings store(path, QSettings::IniFormat);
    const IVSettings r = loadIVSettings(store);
    // The expected points and per_decade come from a default-constructed record, so this test
    // follows the defaults wherever they are set.
    const IVSweepSettings defaults;
    QCOMPARE(r.IV.v_inc, 0.1);
    QCOMPARE(r.IV.spacing, int(IVSweepSettings::Step));
    QCOMPARE(r.IV.points, defaults.points);
    QCOMPARE(r.IV.per_decade, defaults.per_decade);
    QCOMPARE(r.IV.v_second_end, 0.0);
    QCOMPARE(r.IV.v_second_step, 0.0); // one curve, as before
}

// How a stored index becomes an int. Whole values pass, whether numeric or text with spaces or
// ".0". A fraction, non-numeric text, a flag and nan give 0. Negatives pass unchanged. Values past
// the int range clamp, so "1e300" gives INT_MAX and "-1e300" gives INT_MIN.
void TestIVSettingsStore::storedIndexIsRead_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole number") << QVariant(1) << 1;
    QTest::newRow("text") << QVariant("1") << 1;
    QTest::newRow("text with a decimal point") << QVariant("1.0") << 1;
    QTest::newRow("text with spaces") << QVariant(" 1 ") << 1;
    QTest::newRow("negative stays out of every list") << QVariant("-2") << -2;
    QTest::newRow("fraction") << QVariant("1.5") << 0;
    QTest::newRow("not a number") << QVariant("SMU 2") << 0;
    // A bool saved to the INI file is stored as the text "true", which is not a number, so it
    // reads as 0.
    QTest::newRow("a flag") << QVariant(true) << 0;
    QTest::newRow("nan") << QVariant("nan") << 0;
    QTest::newRow("beyond int") << QVariant("1e300") << std::numeric_limits<int>::max();
    QTest::newRow("below int") << QVariant("-1e300") << std::numeric_limits<int>::min();
}

void TestIVSettingsStore::storedIndexIsRead()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    const QString path = file(QString::fromLatin1(QTest::currentDataTag()));
    {
        QSettings writer(path, QSettings::IniFormat);
        // The same value is written to both keys, so the test checks that both fields are read the
        // same way.
        writer.setValue("SYSTEM/v_source", stored);
        writer.setValue("SYSTEM/i_range", stored);
    }
    QSettings store(path, QSettings::IniFormat);
    const IVSettings r = loadIVSettings(store);
    QCOMPARE(r.SYSTEM.v_source, expected);
    QCOMPARE(r.SYSTEM.i_range, expected);
}

QTEST_GUILESS_MAIN(TestIVSettingsStore)
#include "tst_ivsettingsstore.moc"

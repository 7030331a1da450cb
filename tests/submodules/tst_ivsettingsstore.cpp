// The IV settings in the per-user store: the keys and value types written, a record that comes
// back as it was stored, and the one reading of stored values that the IV tab and the
// controller share (a stored "1.0" is index 1 for both).
#include "IVSettingsStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

class TestIVSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void savedKeysAreTheRecordsOwn();
    void savedRecordReadsBackUnchanged();
    void storedIndexIsRead_data();
    void storedIndexIsRead();

private:
    QString file(const QString& name) const { return m_dir.filePath(name + ".ini"); }
    QTemporaryDir m_dir;
};

void TestIVSettingsStore::savedKeysAreTheRecordsOwn()
{
    IVSettings s;
    s.SYSTEM = {1, 3, 8};
    s.IV = {-2.5, 3.25, -0.05, 0.125, true, 0.5};
    {
        QSettings store(file("keys"), QSettings::IniFormat);
        saveIVSettings(store, s);
    }
    QSettings store(file("keys"), QSettings::IniFormat);
    QCOMPARE(store.childGroups(), (QStringList{"IV", "SYSTEM"}));
    store.beginGroup("SYSTEM");
    QCOMPARE(store.childKeys(), (QStringList{"i_range", "osr", "v_source"}));
    QCOMPARE(store.value("i_range").toString(), QStringLiteral("3"));
    store.endGroup();
    store.beginGroup("IV");
    QCOMPARE(store.childKeys(),
             (QStringList{"hysteresis", "settle_time", "v_end", "v_inc", "v_second", "v_start"}));
    // The IV tab restores "On" only for this text.
    QCOMPARE(store.value("hysteresis").toString(), QStringLiteral("true"));
    QCOMPARE(store.value("v_end").toString(), QStringLiteral("3.25"));
}

void TestIVSettingsStore::savedRecordReadsBackUnchanged()
{
    IVSettings s;
    s.SYSTEM = {0, 4, 2};
    // Sums that are not their decimal neighbours must not be rounded on the way through.
    s.IV = {0.1 + 0.2, 1.0 / 3.0, -1e-17, 5.0, false, -10.5};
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
}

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

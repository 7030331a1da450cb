// Stored settings the program did not write (a damaged or edited settings file) must never stop
// it from starting: the reading of the IV settings (the IV tab's at start-up, the controller's at
// the first connection, one and the same) takes the defaults instead. The stores here are ini
// files, the native format on Linux. Broad coverage is the fuzz target fuzz_iv_settings; these
// are the inputs it found.
#include "IVSettingsStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedStoreNeverStopsStartUp_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // A serialised list whose element count is 2^32-1: Qt's reader tries to allocate it and
        // throws std::bad_alloc out of QSettings::value().
        QTest::newRow("variant list of impossible size")
            << QByteArray("[SYSTEM]\nosr=@Variant(\\0\\0\\0\\x9\\Typ2\\x3)\n");
        QTest::newRow("variant of an unknown type")
            << QByteArray("[IV]\nv_start=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x10QString)\n");
        QTest::newRow("text, flags and geometry")
            << QByteArray("[SYSTEM]\nosr=abc\n[IV]\nv_end=true\nv_inc=@Point(1 2)\n");
    }

    void damagedStoreNeverStopsStartUp()
    {
        QFETCH(QByteArray, ini);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer turns the impossible allocation into an abort where the program
        // meets std::bad_alloc; this case holds for the normal build only.
        if (QByteArray(QTest::currentDataTag()) == "variant list of impossible size")
            QSKIP("an allocation of 2^64 bytes aborts under AddressSanitizer instead of throwing");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("store.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();

        QSettings settings(path, QSettings::IniFormat);
        IVSettings s;
        try {
            s = loadIVSettings(settings);
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QStringLiteral("start-up would fail: %1").arg(e.what())));
        }
        QCOMPARE(s.SYSTEM.osr, 5); // the default "4096"
        QCOMPARE(s.IV.v_start, -1.0);
        QCOMPARE(s.IV.v_end, 1.0);
        QCOMPARE(s.IV.v_inc, 0.01);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFaults)
#include "tst_settingsfaults.moc"

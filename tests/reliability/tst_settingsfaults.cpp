// Stored settings the program did not write (a damaged or edited settings file) must never stop
// it from starting: every key read at start-up takes its default instead. The stores here are
// ini files, the native format on Linux. The reading of the IV settings (the IV tab's at
// start-up, the controller's at the first connection, one and the same) has its own broad
// coverage in the fuzz target fuzz_iv_settings; the first table holds the inputs it found.
#include "TestSettings.h"
#include "WindowFixture.h"

#include "gui/IVCurveView.h"
#include "gui/LivePlot.h"
#include "gui/MainUI.h"
#include "gui/VelmorWidgets.h"
#include "gui/WhitePlot.h"
#include "submodules/IVSettingsStore.h"
#include "util/FileOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace
{

QString describe(const IVSettings& s)
{
    return QStringLiteral("%1 %2 %3 | %4 %5 %6 %7 %8 %9 %10 %11 %12 %13 %14")
        .arg(s.SYSTEM.v_source)
        .arg(s.SYSTEM.i_range)
        .arg(s.SYSTEM.osr)
        .arg(s.IV.v_start)
        .arg(s.IV.v_end)
        .arg(s.IV.v_inc)
        .arg(s.IV.settle_time)
        .arg(s.IV.hysteresis)
        .arg(s.IV.v_second)
        .arg(s.IV.spacing)
        .arg(s.IV.points)
        .arg(s.IV.per_decade)
        .arg(s.IV.v_second_end)
        .arg(s.IV.v_second_step);
}

// Everything the stored settings decide about a window that has just started, one line each.
QStringList startUpState(WindowFixture& f)
{
    MainWindow* w = f.window.get();
    MainUI* ui = w->main_ui;
    QStringList state;
    state << QStringLiteral("maximised %1").arg(w->isMaximized());
    const QRect g = w->geometry();
    state << QStringLiteral("geometry %1 %2 %3 %4")
                 .arg(g.x())
                 .arg(g.y())
                 .arg(g.width())
                 .arg(g.height());
    state << QStringLiteral("save folder ") + w->defaultpath;
    state << QStringLiteral("live data file ") + ui->system->saveline->text();
    state << QStringLiteral("live plot x axis %1").arg(int(ui->liveplot->xAxisKind()));
    state << QStringLiteral("IV log current %1").arg(ui->iv_curve->iv_graph->logCurrent());
    state << QStringLiteral("IV tab ") + describe(ui->getIVSettings());
    {
        // What the controller reads at the first connection (the stored list choices).
        QSettings store;
        state << QStringLiteral("IV at connection ") + describe(loadIVSettings(store));
    }
    state << QStringLiteral("time stamps %1").arg(int(util::timeStampOption()));
    state << QStringLiteral("metadata %1").arg(util::metadataOption());
    // The folder "Save Image..." opens in (the scripted answer cancels).
    ui->liveplot->voltgraph->saveImage();
    state << QStringLiteral("image folder ") + f.prompts->dirs.value(0);
    return state;
}

} // namespace

class TestSettingsFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;     // an existing folder for the keys that name one
    QStringList m_defaultState; // a window started from an empty store
    std::unique_ptr<QTemporaryDir> m_store;

    // A store of its own for the next window: a file of the program's name in a new folder.
    QString freshStorePath()
    {
        m_store = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_store->path());
        return QSettings().fileName();
    }

private Q_SLOTS:
    void initTestCase()
    {
        useTestSettings();
        QVERIFY(m_folder.isValid());
        freshStorePath();
        auto f = std::make_unique<WindowFixture>();
        m_defaultState = startUpState(*f);
        WindowFixture::close(f);
    }

    void everyKeyReadAtStartUpFallsBackWhenUnreadable_data();
    void everyKeyReadAtStartUpFallsBackWhenUnreadable();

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

void TestSettingsFaults::everyKeyReadAtStartUpFallsBackWhenUnreadable_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // as written in the ini file
    QTest::addColumn<bool>("readable");
    const QString folder = m_folder.path();
    // Every key read while the window starts (and the image folder, read at the first "Save
    // Image..."), with a value of its own that the window shows: the control row proves the
    // key is read at all.
    const QList<QPair<QString, QString>> keys = {
        {"MainWindow/maximised", "true"},
        {"MainWindow/pos", "@Point(40 30)"},
        {"MainWindow/geometry", "@Rect(40 30 1200 800)"},
        {"files/saveFolder", folder},
        {"files/livePath", folder + "/live.csv"},
        {"files/timeStamps", "iso8601"},
        {"files/metadata", "false"},
        {"LivePlot/xAxis", "time"},
        {"IVPlot/log_current", "true"},
        {"Plots/imagedir", folder},
        {"SYSTEM/v_source", "1"},
        {"SYSTEM/i_range", "2"},
        {"SYSTEM/osr", "3"},
        {"IV/v_start", "0.5"},
        {"IV/v_end", "2.0"},
        {"IV/v_inc", "0.05"},
        {"IV/settle_time", "0.25"},
        {"IV/hysteresis", "true"},
        {"IV/v_second", "0.3"},
        {"IV/spacing", "1"},
        {"IV/points", "25"},
        {"IV/per_decade", "7"},
        {"IV/v_second_end", "1.5"},
        {"IV/v_second_step", "0.5"},
    };
    // Serialized variants Qt cannot read back: a list whose element count is 2^32-1 (Qt's
    // reader allocates it and throws std::bad_alloc out of QSettings::value(), for every key of
    // its section), a type of a name no program registered (an invalid value), and an object
    // pointer (a valid value of a type no setting has).
    const QList<QPair<const char*, QString>> damage = {
        {"list of impossible size", R"(@Variant(\0\0\0\x9\Typ2\x3))"},
        {"variant of an unknown type", R"(@Variant(\0\0\0\x7f\0\0\0\bSomeType\0\0\0\x1))"},
        {"object pointer", R"(@Variant(\0\0\0\x88))"},
    };
    for (const auto& key : keys) {
        QTest::addRow("%s, its own value", qPrintable(key.first))
            << key.first << key.second << true;
        for (const auto& d : damage)
            QTest::addRow("%s, %s", qPrintable(key.first), d.first)
                << key.first << d.second << false;
    }
}

void TestSettingsFaults::everyKeyReadAtStartUpFallsBackWhenUnreadable()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, readable);
#if defined(__SANITIZE_ADDRESS__)
    if (value.contains(QLatin1String("Typ2")))
        QSKIP("an allocation of 2^64 bytes aborts under AddressSanitizer instead of throwing");
#endif
    const QString path = freshStorePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const int slash = key.indexOf(QLatin1Char('/'));
    file.write(
        QStringLiteral("[%1]\n%2=%3\n").arg(key.left(slash), key.mid(slash + 1), value).toUtf8());
    file.close();

    std::unique_ptr<WindowFixture> f;
    QStringList state;
    try {
        f = std::make_unique<WindowFixture>();
        state = startUpState(*f);
    } catch (const std::exception& e) {
        QFAIL(qPrintable(QStringLiteral("the window does not start: %1").arg(e.what())));
    }
    WindowFixture::close(f);
    if (readable)
        QVERIFY2(state != m_defaultState, "the key is not read at start-up");
    else
        QCOMPARE(state, m_defaultState);
}

QTEST_MAIN(TestSettingsFaults)
#include "tst_settingsfaults.moc"

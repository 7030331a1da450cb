// The IV tab reading its settings from the per-user store at start-up. The fuzzer's bytes are
// the whole settings file (the native store is an ini file on Linux). Stored values that are
// not numbers, out of range or of the wrong type must never crash start-up, and the controls
// must end within their ranges with valid selections.
#include "FuzzSupport.h"
#include "IVCurveView.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

namespace
{
QApplication* app;
IVCurveUI* view;
QTemporaryDir* dir;
int serial = 0;

bool within(double v, double lo, double hi)
{
    return std::isfinite(v) && v >= lo && v <= hi;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built once: start-up reads the store once per view, and a view per input would spend
    // the run in widget construction instead of the reading.
    app = new QApplication(*argc, *argv);
    dir = new QTemporaryDir;
    view = new IVCurveUI;
    view->setNewVersionRanges();
    view->turnOn(QStringLiteral("full"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A value in Qt's serialized-variant form is decoded by QDataStream inside QSettings: an
    // impossible element count there is an allocation of 2^64 bytes, which the program survives
    // as std::bad_alloc (tests/reliability/tst_settingsfaults) but which ASan can only abort on,
    // or hand Qt a null that Qt dereferences. Such inputs are that test's, not this target's.
    if (QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size))
            .contains("@Variant("))
        return 0;
    // A new file name each time: QSettings caches parsed files by name and would not notice a
    // rewrite of the same size within the same millisecond.
    const QString path = dir->filePath(QStringLiteral("iv%1.ini").arg(serial++));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        view->setSettings(settings);
    }
    QFile::remove(path);

    const IVSettings s = view->getSettings();
    FUZZ_CHECK(s.SYSTEM.v_source >= 0 && s.SYSTEM.v_source < view->iv_system->smu_box->count());
    FUZZ_CHECK(s.SYSTEM.i_range >= 0 && s.SYSTEM.i_range < view->iv_system->range_box->count());
    FUZZ_CHECK(s.SYSTEM.osr >= 0 && s.SYSTEM.osr < 9);
    FUZZ_CHECK(within(s.IV.v_start, -10.5, 10.5));
    FUZZ_CHECK(within(s.IV.v_end, -10.5, 10.5));
    FUZZ_CHECK(within(s.IV.v_inc, -10.5, 10.5));
    FUZZ_CHECK(within(s.IV.settle_time, 0.0, 5.0));
    FUZZ_CHECK(within(s.IV.v_second, -10.5, 10.5));
    FUZZ_CHECK(view->iv_settings->hyst_on->isChecked() != view->iv_settings->hyst_off->isChecked());
    // Back to "Off" so that the next input starts from the built state.
    view->iv_settings->hyst_off->setChecked(true);
    return 0;
}

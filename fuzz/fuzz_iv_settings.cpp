// The IV settings read back from the per-user store at start-up (the IV tab) and at the first
// connection (the controller). The fuzzer's bytes are the whole settings file (the native store
// is an ini file on Linux). Stored values that are not numbers, out of range or of the wrong type
// must never crash the reading; every decimal must come back finite, and what was read must
// survive being stored and read again unchanged.
#include "FuzzSupport.h"
#include "submodules/IVSettingsStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>

namespace
{
QTemporaryDir* dir;
int serial = 0;

QString freshPath()
{
    // A new file name each time: QSettings caches parsed files by name and would not notice a
    // rewrite of the same size within the same millisecond.
    return dir->filePath(QStringLiteral("iv%1.ini").arg(serial++));
}

bool same(const IVSettings& a, const IVSettings& b)
{
    return a.SYSTEM.v_source == b.SYSTEM.v_source && a.SYSTEM.i_range == b.SYSTEM.i_range &&
           a.SYSTEM.osr == b.SYSTEM.osr && a.IV.v_start == b.IV.v_start &&
           a.IV.v_end == b.IV.v_end && a.IV.v_inc == b.IV.v_inc &&
           a.IV.settle_time == b.IV.settle_time && a.IV.hysteresis == b.IV.hysteresis &&
           a.IV.v_second == b.IV.v_second;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No application object: a store opened on a file path needs none.
    dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A value in Qt's serialized-variant form is decoded by QDataStream inside QSettings: an
    // impossible element count there is an allocation of 2^64 bytes, which the program survives
    // as std::bad_alloc (tests/reliability/tst_settingsfaults) but which ASan can only abort on,
    // or hand Qt a null that Qt dereferences. Such inputs are that test's, not this target's.
    if (fuzz::bytes(data, size).contains("@Variant("))
        return 0;
    const QString path = freshPath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    IVSettings read;
    {
        QSettings settings(path, QSettings::IniFormat);
        read = loadIVSettings(settings);
    }
    QFile::remove(path);

    FUZZ_CHECK(std::isfinite(read.IV.v_start) && std::isfinite(read.IV.v_end) &&
               std::isfinite(read.IV.v_inc) && std::isfinite(read.IV.settle_time) &&
               std::isfinite(read.IV.v_second));

    const QString again = freshPath();
    IVSettings reread;
    {
        QSettings settings(again, QSettings::IniFormat);
        saveIVSettings(settings, read);
        settings.sync();
        QSettings other(again, QSettings::IniFormat);
        reread = loadIVSettings(other);
    }
    QFile::remove(again);
    FUZZ_CHECK(same(read, reread));
    return 0;
}

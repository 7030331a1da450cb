/*
 * Saves the IV settings record to a QSettings store and reads it back, keeping the keys in two
 * groups. Saving writes every field as it stands. Loading starts from a default-built record and
 * replaces a field only when its stored value reads cleanly, so a missing or malformed key keeps
 * the default. Each function pairs beginGroup with endGroup, so the store's current group is the
 * same before and after. Numbers in either text or numeric form go through storedNumber, which
 * refuses booleans.
 */
#include "submodules/IVSettingsStore.h"

#include "util/StoredSetting.h"

#include <QSettings>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{

// Saving and loading must name the same groups, because every key below is looked up inside the
// group that is open.
const QString kSystemGroup = QStringLiteral("SYSTEM");
const QString kIVGroup = QStringLiteral("IV");

// A stored number, whatever form it comes back in (the native store often returns text).
std::optional<double> storedNumber(const QSettings& store, const QString& key)
{
    const QVariant value = util::storedSetting(store, key);
    // A bool would otherwise convert to 0 or 1 and pass as a number, so it is refused before any
    // conversion.
    if (!value.isValid() || value.type() == QVariant::Bool)
        return std::nullopt;
    bool ok = false;
    const double number = value.type() == QVariant::String
                              ? value.toString().trimmed().toDouble(&ok) // C locale
                              : value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

double readDouble(const QSettings& store, const QString& key, double fallback)
{
    return storedNumber(store, key).value_or(fallback);
}

int readIndex(const QSettings& store, const QString& key, int fallback)
{
    const std::optional<double> number = storedNumber(store, key);
    // A fraction is no index: 2.5 differs from floor(2.5) = 2 and yields the fallback, while 3.0
    // passes.
    if (!number || *number != std::floor(*number))
        return fallback;
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    // Clamping before the cast keeps the conversion defined for values outside int: 1e12 becomes
    // 2147483647.
    return static_cast<int>(std::clamp(*number, lowest, highest));
}

} // namespace

void saveIVSettings(QSettings& store, const IVSettings& settings)
{
    store.beginGroup(kSystemGroup);
    store.setValue(QStringLiteral("v_source"), settings.SYSTEM.v_source);
    store.setValue(QStringLiteral("i_range"), settings.SYSTEM.i_range);
    store.setValue(QStringLiteral("osr"), settings.SYSTEM.osr);
    store.endGroup();
    store.beginGroup(kIVGroup);
    store.setValue(QStringLiteral("v_start"), settings.IV.v_start);
    store.setValue(QStringLiteral("v_end"), settings.IV.v_end);
    store.setValue(QStringLiteral("v_inc"), settings.IV.v_inc);
    store.setValue(QStringLiteral("settle_time"), settings.IV.settle_time);
    store.setValue(QStringLiteral("hysteresis"), settings.IV.hysteresis);
    store.setValue(QStringLiteral("v_second"), settings.IV.v_second);
    store.setValue(QStringLiteral("spacing"), settings.IV.spacing);
    store.setValue(QStringLiteral("points"), settings.IV.points);
    store.setValue(QStringLiteral("per_decade"), settings.IV.per_decade);
    store.setValue(QStringLiteral("v_second_end"), settings.IV.v_second_end);
    store.setValue(QStringLiteral("v_second_step"), settings.IV.v_second_step);
    store.endGroup();
}

IVSettings loadIVSettings(QSettings& store)
{
    // Each read below passes the record's current field as its own fallback, so defaults survive
    // any bad key.
    IVSettings s;
    store.beginGroup(kSystemGroup);
    s.SYSTEM.v_source = readIndex(store, QStringLiteral("v_source"), s.SYSTEM.v_source);
    s.SYSTEM.i_range = readIndex(store, QStringLiteral("i_range"), s.SYSTEM.i_range);
    s.SYSTEM.osr = readIndex(store, QStringLiteral("osr"), s.SYSTEM.osr);
    store.endGroup();
    store.beginGroup(kIVGroup);
    s.IV.v_start = readDouble(store, QStringLiteral("v_start"), s.IV.v_start);
    s.IV.v_end = readDouble(store, QStringLiteral("v_end"), s.IV.v_end);
    s.IV.v_inc = readDouble(store, QStringLiteral("v_inc"), s.IV.v_inc);
    s.IV.settle_time = readDouble(store, QStringLiteral("settle_time"), s.IV.settle_time);
    s.IV.v_second = readDouble(store, QStringLiteral("v_second"), s.IV.v_second);
    // Read as text rather than through storedNumber, which refuses booleans; a missing key gives
    // empty text and so false, whatever the record's default.
    s.IV.hysteresis = util::storedSetting(store, QStringLiteral("hysteresis")).toString() ==
                      QLatin1String("true");
    // A spacing this program does not know (a later version's) falls back to "Step".
    const int spacing = readIndex(store, QStringLiteral("spacing"), s.IV.spacing);
    // readIndex already refuses unreadable values; this range check also refuses whole numbers
    // such as 7 or -1.
    if (spacing >= IVSweepSettings::Step && spacing <= IVSweepSettings::Log)
        s.IV.spacing = spacing;
    s.IV.points = readIndex(store, QStringLiteral("points"), s.IV.points);
    s.IV.per_decade = readIndex(store, QStringLiteral("per_decade"), s.IV.per_decade);
    s.IV.v_second_end = readDouble(store, QStringLiteral("v_second_end"), s.IV.v_second_end);
    s.IV.v_second_step = readDouble(store, QStringLiteral("v_second_step"), s.IV.v_second_step);
    store.endGroup();
    return s;
}

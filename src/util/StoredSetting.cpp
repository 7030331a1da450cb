/*
 * Reads one key defensively: a decode that throws, an invalid variant, or a value that cannot
 * convert to the fallback's type all yield the fallback.
 */
#include "util/StoredSetting.h"

#include <QSettings>
#include <QString>
#include <exception>

namespace util
{

QVariant storedSetting(const QSettings& store, const QString& key, const QVariant& fallback)
{
    QVariant value;
    try {
        value = store.value(key);
    } catch (const std::exception&) {
        return fallback;
    }
    if (!value.isValid())
        return fallback;
    if (fallback.isValid() && value.userType() != fallback.userType() &&
        !value.convert(fallback.userType()))
        return fallback;
    return value;
}

} // namespace util

/*
 * Stores the always-English flag in the default QSettings store and reads it through
 * storedSetting, so a damaged value reads as false.
 */
#include "util/LanguageOption.h"

#include "util/StoredSetting.h"

#include <QSettings>

namespace util
{
namespace
{
const QString kAlwaysEnglishKey = QStringLiteral("interface/alwaysEnglish");
} // namespace

bool alwaysEnglishOption()
{
    const QSettings s;
    return storedSetting(s, kAlwaysEnglishKey, false).toBool();
}

void setAlwaysEnglishOption(bool on)
{
    QSettings s;
    s.setValue(kAlwaysEnglishKey, on);
}

} // namespace util

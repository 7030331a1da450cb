#include "main/Translations.h"

#include "util/LanguageOption.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace translations
{

QStringList searchDirs()
{
    const QDir bin(QCoreApplication::applicationDirPath());
    return {bin.filePath(QStringLiteral("translations")),
            QDir::cleanPath(bin.filePath(
                QStringLiteral("../share/%1/translations").arg(QLatin1String(kBaseName))))};
}

bool install(QCoreApplication& app, const QLocale& locale, const QStringList& dirs)
{
    // The sources' texts are English: an English locale (whatever its country) keeps them, even
    // when a stray translation file would match one of its fallbacks.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return false;
    auto own = std::make_unique<QTranslator>(&app);
    bool loaded = false;
    for (const QString& dir : dirs) {
        // load() tries the locale's UI languages in turn (de_AT, then de) and no fallback file.
        if (own->load(locale, QLatin1String(kBaseName), QStringLiteral("_"), dir)) {
            loaded = true;
            break;
        }
    }
    if (!loaded)
        return false; // Qt's dialogs in German around English texts would read oddly
    QCoreApplication::installTranslator(own.release());
    auto qt = std::make_unique<QTranslator>(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt.release());
    return true;
}

bool installForSystem(QCoreApplication& app, const QStringList& dirs)
{
    if (util::alwaysEnglishOption())
        return false;
    return install(app, QLocale::system(), dirs);
}

} // namespace translations

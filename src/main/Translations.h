#pragma once
// The window's language: the program's translation for a locale and Qt's own for its standard
// dialogs (the buttons of a message box, the file dialog), installed on the application before
// any window is built. English needs nothing: the texts in the sources are the English ones.
// velmor-cli and velmor-sim never load one; scripts read their output. GUI thread, at start-up.
#include <QLocale>
#include <QStringList>

class QCoreApplication;

namespace translations
{

// The program's own translation files are named <kBaseName>_<language>.qm.
inline constexpr char kBaseName[] = "velmor-front-panel";

// Where the program's .qm files are looked for, first match wins: beside the binary in a build
// ("translations"), then the installed share/velmor-front-panel/translations above the binary's
// folder.
QStringList searchDirs();

// Installs the program's translation for `locale` from the first of `dirs` that has one, and
// Qt's own for that locale when Qt's translations are installed. Nothing for an English locale.
// True when the program's translation was installed; a missing one leaves the texts English.
bool install(QCoreApplication& app, const QLocale& locale, const QStringList& dirs);

// At start-up: the system's language unless the Options say "Always use English".
bool installForSystem(QCoreApplication& app, const QStringList& dirs = searchDirs());

} // namespace translations

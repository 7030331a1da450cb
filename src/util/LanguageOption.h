#pragma once
// The user's choice of the window's language, kept in the program's settings store beside the
// other options: by default the system's language when a translation of it is installed, or
// English always. Read once at start-up, so a change takes effect at the next start.
// Thread: any that may use QSettings; no GUI.

namespace util
{

// Off by default: the system's language.
bool alwaysEnglishOption();
void setAlwaysEnglishOption(bool on);

} // namespace util

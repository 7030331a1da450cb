#pragma once
// A settings store of this process alone, under the program's organisation and application
// names: suites run in parallel and clear it freely. Call once, before the first QSettings.
void useTestSettings();

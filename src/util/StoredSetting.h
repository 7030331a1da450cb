#pragma once
// The one way the program reads its settings store. A settings file is the user's and may be
// damaged or edited by hand: a value that cannot be read must never stop the program.
// Thread: any that may use the QSettings given; no GUI.
#include <QVariant>

class QSettings;
class QString;

namespace util
{

// The value stored under `key` (relative to the store's current group), or `fallback` when the
// key is missing or its value cannot be read: a serialized value that makes QSettings throw while
// decoding it (a list whose size field is garbage ends in std::bad_alloc), a variant of a type
// this program does not know, or, when `fallback` has a type, a value that does not convert to
// it (a point stored as text). Qt decodes an ini section as a whole, so one such value makes the
// other keys of its section unreadable too: they take their fallbacks alike.
QVariant storedSetting(const QSettings& store, const QString& key,
                       const QVariant& fallback = QVariant());

} // namespace util

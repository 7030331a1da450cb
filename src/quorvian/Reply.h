#pragma once
// A decoded reply and the six decoders ("strip", "array", "matrix", "number", "none", "auto").
#include <QString>
#include <QStringList>
#include <QVector>
#include <variant>

namespace quorvian
{

using Array = QVector<double>;
using Matrix = QVector<Array>;
// nothing | text | list of texts | number | array | matrix
using Reply = std::variant<std::monostate, QString, QStringList, double, Array, Matrix>;

// Throws ValueError when an explicitly chosen decoder cannot read the text,
// or when "auto" admits a number that is not a valid decimal ("1e-5.5").
Reply decodeAuto(const QString& text);
Reply decodeStrip(const QString& text);
Reply decodeArray(const QString& text);
Reply decodeMatrix(const QString& text);
Reply decodeNumber(const QString& text);
// By name; an unknown name logs "Formatter not found" and gives the raw text.
Reply decode(const QString& formatter, const QString& text);
bool hasFormatter(const QString& name);

inline bool isNothing(const Reply& r)
{
    return std::holds_alternative<std::monostate>(r);
}
// Convenience accessors used by the engines; throw ValueError on the wrong kind.
double toNumber(const Reply& r);
Array toArray(const Reply& r);
Matrix toMatrix(const Reply& r);
QString toText(const Reply& r);
// "taken as a truth value": non-zero number true; any other non-empty reply true; empty false.
bool toTruth(const Reply& r);

// Whether a decoded "get error" reply reports compliance: a text whose part up to its first NUL
// is exactly "true", with the NUL there. What follows the NUL does not count (a read ends at the
// NUL, but one with form completion off takes the bytes after it too); "true" without a NUL is
// not compliance. The one test of it for the loop, velmor-cli and the Python module.
bool isComplianceReply(const Reply& r);

} // namespace quorvian

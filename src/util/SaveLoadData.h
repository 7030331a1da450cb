#pragma once
// Delimited data files: ".csv" (any case) comma, ".txt" (any case) tab, anything else comma.
// Thread: any; no GUI.
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <variant>

namespace util
{

struct Absent {
};
// A cell: text, whole number, double (number text), absent (written as nothing), or a truth
// value (written "True" or "False", as booleans are on the wire).
using Cell = std::variant<QString, qint64, double, Absent, bool>;
using Row = QVector<Cell>;
using Table = QVector<Row>;

struct SaveResult {
    bool ok = false;
    bool permissionDenied =
        false;      // the caller says "Error, unable to save data: permission was denied"
    QString reason; // any other failure (missing directory, full disk), for the message line
    explicit operator bool() const { return ok; }
};

// Replaces the file; a failure never destroys what it held before (written beside it, renamed in).
// A writable file in a folder that may not be written is written in place instead.
SaveResult saveToFile(const Table& rows, const QString& path);
// Appends whole rows; creates the file when missing.
SaveResult appendToFile(const Table& rows, const QString& path);

// The delimiter the path's suffix selects.
QChar delimiterFor(const QString& path);

} // namespace util

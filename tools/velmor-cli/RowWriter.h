#pragma once
// The output formats of "log" and "iv" (--format csv|tsv|ndjson): a RowSink that turns every row
// into one line of text and hands it to the plain sink of --out (standard output or a file), so
// where the lines go, the file's safe replacement and its refusals stay in one place. Works for
// any columns: the header row names them. Main thread only, like every sink.
#include "CliSupport.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <memory>

namespace cli
{

enum class RowFormat {
    Csv,   // comma-delimited
    Tsv,   // tab-delimited
    Ndjson // one JSON object per row, fields named after the header's titles
};

// "--format F", for the subcommands' option lists.
QCommandLineOption rowFormatOption();

// The format `name` asks for ("csv", "tsv", "ndjson", any case); when `name` is empty, the one
// the suffix of `outPath` selects, as for every data file: ".txt" tab-delimited, anything else
// (and standard output) comma-delimited. A format given explicitly wins over the suffix.
// Throws UsageError for any other name.
RowFormat rowFormat(const QString& name, const QString& outPath);

// The sink for `outPath` (empty: standard output) in the format `formatName` asks for (see
// rowFormat). Every row is written, and flushed, as soon as it is given; a table's first row is
// its header. NDJSON has no header line: the header names the fields of every object.
std::unique_ptr<RowSink> makeRowWriter(const QString& outPath, const QString& formatName);

// The NDJSON field names of a header's titles: "SMU 1 V (V)" -> "smu1_v_V", "Time" -> "time",
// "Current (A)" -> "current_A". The name is lower case, words joined by "_" and a number joined
// to the word before it; the unit in brackets follows, as written, after a last "_". A name
// that comes out empty is "column_N" (N counted from 1); a repeated one gets "_2", "_3", ...
QStringList ndjsonFieldNames(const QStringList& titles);

} // namespace cli

#pragma once
// What both soak modes share: the process's own counters (resident memory, open descriptors,
// threads), a row as comparable values, and the check that a stream file holds exactly the rows
// that were emitted. Any thread.
#include "submodules/Records.h"
#include "util/SaveLoadData.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>

namespace soak
{

// Resident memory (/proc/self/statm), in KiB; -1 when unknown.
long residentKiB();
// Entries of /proc/self/fd (the descriptor reading the directory included); -1 when unknown.
int openDescriptors();
// Entries of /proc/self/task; -1 when unknown.
int threadCount();

// A live row as the cells a stream writes (text, whole number, double).
util::Row rowCells(const LiveRow& row);

// A row as values: text, whole number or the double's bits. The file's lines are read back into
// the same form, independently of how the writer renders numbers.
QByteArray canonical(const util::Row& cells);

// Reads the stream files in order, skipping a header line ("Time,...") at the top of each, and
// hashes their rows as canonical() does. The rows read, or -1 with `why` set (a partial line, a
// line that is not seven fields).
long long hashStreamFiles(const QStringList& paths, QCryptographicHash* hash, QString* why);

} // namespace soak

#pragma once
// What both soak modes share: the process's own counters (resident memory, open descriptors,
// threads), a row as comparable values, and the check that a stream file holds exactly the rows
// that were emitted. Any thread.
#include "Simulator.h"
#include "submodules/Records.h"
#include "util/SaveLoadData.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <random>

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

// A simulator on TCP port 8888 (the model always uses it for a network address) on a loopback
// address of its own: other programs' simulators may hold 8888 on some, so others are tried.
// `o.listenAddress` is then the one taken; null with `error` set when none could be.
std::unique_ptr<velmorsim::Simulator> startNetworkSimulator(velmorsim::Options& o,
                                                            std::mt19937& rng, QString* error);

} // namespace soak

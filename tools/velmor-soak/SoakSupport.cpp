/*
 * Gives the soak runs three kinds of help: the process's own counters read from /proc, a typed,
 * canonical byte form of each emitted row, and a rehash of the written stream files in that same
 * form, so a hash of what was emitted can be compared with a hash of what was stored. It also
 * starts a network simulator on port 8888 on a random loopback address. rowCells and canonical are
 * applied as rows are emitted, and hashStreamFiles is applied to the files afterwards; the caller
 * supplies both hashes.
 */
#include "SoakSupport.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <cstring>
#include <unistd.h>

namespace soak
{

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    // The second field of statm is resident pages. Example: 5000 pages of 4096 bytes gives 5000 *
    // 4 = 20000 KiB.
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

namespace
{

int entriesOf(const QString& dir)
{
    const QDir d(dir);
    if (!d.exists())
        return -1;
    // QDir::System keeps entries whose link targets are not ordinary files, such as sockets and
    // pipes under /proc/self/fd.
    return int(d.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace

int openDescriptors()
{
    return entriesOf(QStringLiteral("/proc/self/fd"));
}

int threadCount()
{
    return entriesOf(QStringLiteral("/proc/self/task"));
}

util::Row rowCells(const LiveRow& row)
{
    util::Row cells;
    for (const QVariant& v : row) {
        if (v.userType() == QMetaType::QString)
            cells << v.toString();
        else if (v.userType() == QMetaType::Int || v.userType() == QMetaType::LongLong)
            cells << qint64(v.toLongLong());
        else
            cells << v.toDouble();
    }
    return cells;
}

QByteArray canonical(const util::Row& cells)
{
    QByteArray out;
    for (const util::Cell& c : cells) {
        // Each cell is tagged with its kind, so the text "1", the integer 1 and the double 1.0
        // give different bytes. Doubles are written as their raw bits in hex, for example 1.0
        // gives "d:3ff0000000000000", and 0.0 and -0.0 differ.
        if (const auto* s = std::get_if<QString>(&c))
            out += "s:" + s->toUtf8();
        else if (const auto* i = std::get_if<qint64>(&c))
            out += "i:" + QByteArray::number(*i);
        else if (const auto* d = std::get_if<double>(&c)) {
            quint64 bits = 0;
            std::memcpy(&bits, d, sizeof bits);
            out += "d:" + QByteArray::number(qulonglong(bits), 16);
        }
        out += '|';
    }
    return out + '\n';
}

// Both error returns leave the hash already fed with the rows before the failure, and the row
// count is summed over all the files.
long long hashStreamFiles(const QStringList& paths, QCryptographicHash* hash, QString* why)
{
    long long rows = 0;
    for (const QString& path : paths) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("cannot read %1").arg(path);
            return -1;
        }
        QByteArray line;
        bool first = true;
        // readLine returns an empty array only at the end of the file, because every earlier line
        // holds at least its '\n'.
        while (!(line = f.readLine()).isEmpty()) {
            if (!line.endsWith('\n')) {
                *why = QStringLiteral("%1 ends in a partial line").arg(path);
                return -1;
            }
            line.chop(1);
            // std::exchange clears first on a file's opening line whatever that line holds, so
            // only the top line of each file can be skipped as a header.
            if (std::exchange(first, false) && line.startsWith("Time"))
                continue;
            const QList<QByteArray> fields = line.split(',');
            if (fields.size() != 7) {
                *why = QStringLiteral("%1: a line of %2 fields after row %3")
                           .arg(path)
                           .arg(fields.size())
                           .arg(rows);
                return -1;
            }
            // The first field is kept as text and the other six become numbers, matching the cell
            // kinds rowCells produces.
            util::Row cells{QString::fromUtf8(fields[0])};
            for (int c = 1; c < fields.size(); ++c) {
                // A reading always has a "." or an exponent; an off channel is the integer 0.
                if (fields[c].contains('.') || fields[c].contains('e'))
                    cells << fields[c].toDouble();
                else
                    cells << qint64(fields[c].toLongLong());
            }
            hash->addData(canonical(cells));
            ++rows;
        }
    }
    return rows;
}

std::unique_ptr<velmorsim::Simulator> startNetworkSimulator(velmorsim::Options& o,
                                                            std::mt19937& rng, QString* error)
{
    // The port stays fixed and only the address varies, at most 40 times, over 127.0.0.2..254,
    // which Linux routes to loopback. A failed Simulator is destroyed at the end of its attempt.
    // After 40 failures, error holds the last start() message and o.listenAddress holds the last
    // address tried.
    o.tcpPort = 8888;
    for (int attempt = 0; attempt < 40; ++attempt) {
        o.listenAddress = QHostAddress(
            QStringLiteral("127.0.0.%1").arg(std::uniform_int_distribution<int>(2, 254)(rng)));
        auto sim = std::make_unique<velmorsim::Simulator>(o);
        if (sim->start(error))
            return sim;
    }
    return nullptr;
}

} // namespace soak

#pragma once
// Small helpers shared by the benchmark drivers: clocks, order statistics, the process's own
// CPU time and resident memory from /proc/self/stat (the same figures scripts/bench reads for
// another process), and one JSON object per run on standard output.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace bench
{

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

inline double median(QVector<double> v)
{
    if (v.isEmpty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

inline QJsonArray toJson(const QVector<double>& v)
{
    QJsonArray a;
    for (double x : v)
        a.append(x);
    return a;
}

struct ProcStat {
    double cpuSeconds = 0.0; // user + system
    double rssMiB = 0.0;
};

// Fields 14/15 (utime, stime, in clock ticks) and 24 (rss, in pages) of /proc/self/stat.
inline ProcStat procStat()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    ProcStat s;
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const QByteArray line = f.readAll();
    // The command name (field 2) may hold spaces; count fields after its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double tick = double(::sysconf(_SC_CLK_TCK));
    const double page = double(::sysconf(_SC_PAGESIZE));
    if (fields.size() > 21) {
        s.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / tick;
        s.rssMiB = fields[21].toDouble() * page / (1024.0 * 1024.0);
    }
    return s;
}

inline void print(const QJsonObject& o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

} // namespace bench

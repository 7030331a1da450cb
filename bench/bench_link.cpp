// The link benchmarks, driving the acquisition loop and the IV engine directly against a running
// velmor-sim (TCP or its pseudo-terminal). scripts/bench starts the simulator, runs these and
// turns the JSON they print into the table of docs/PERFORMANCE.md.
//
//   bench_link raw   --tcp HOST:PORT | --serial PATH  [--command C] [--count N]
//       a minimal client of our own (no quorvian): the simulator's own reply delay
//   bench_link pair  --tcp HOST:PORT | --serial PATH  [--command C] [--count N]
//       the same command alternately through that client and through a quorvian::Device
//   bench_link loop  --tcp HOST:PORT | --serial PATH  --channels smu1,vsense1,...
//                    [--seconds S] [--rounds R] [--completion on|off|both]
//                    [--close reset|graceful]
//       passes of UpdateDisplays; with "both", rounds alternate so the two modes share the load;
//       runs of 20 s or more also give the rate and CPU per pass of their first and last ten
//       seconds, and the connections towards the instrument left in TIME_WAIT at the end
//   bench_link iv    --tcp HOST:PORT | --serial PATH  [--points N] [--rounds R]
//                    [--completion on|off|both] [--settle S]
//       an IV sweep (IVMeasurement::measureRunner), time per point; --settle 0 is one-shot
//   bench_link block --tcp HOST:PORT | --serial PATH  [--rounds R]
//       the model switching both SMUs on and off again (Q410::smuToggle), ms per switch-on
// Every mode takes [--gap MS|both]: the serial quiet gap after a setting command (default
// kSerialCommandGap; "both" alternates 20 ms and none, round by round).
#include "BenchCommon.h"
#include "quorvian/Connection.h"
#include "quorvian/Device.h"
#include "submodules/IVCurveModel.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QThreadPool>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace bench;

namespace
{

struct Target {
    QString host; // TCP
    quint16 port = 0;
    QString serial;                               // pty path
    bool tcp() const { return serial.isEmpty(); } // --serial wins when both are given
};

struct Args {
    Target target;
    QString mode;
    QStringList channels{QStringLiteral("smu1")};
    QString command = QStringLiteral("smu1 measure");
    QString completion = QStringLiteral("on");
    double seconds = 10.0;
    int count = 200;
    int rounds = 1;
    int points = 41;
    double settle = 0.0;
    QString gap;
    QString close = QStringLiteral("reset"); // how a TCP link closes after a whole reply
};

[[noreturn]] void usage(const QString& why)
{
    std::fprintf(stderr, "bench_link: %s\n", qPrintable(why));
    std::exit(2);
}

Args parse(const QStringList& a)
{
    Args args;
    if (a.size() < 2)
        usage(QStringLiteral("a mode is needed: raw, loop or iv"));
    args.mode = a[1];
    for (int i = 2; i < a.size(); ++i) {
        const QString& k = a[i];
        if (i + 1 >= a.size())
            usage(QStringLiteral("%1 needs a value").arg(k));
        const QString v = a[++i];
        if (k == QLatin1String("--tcp")) {
            const int colon = v.lastIndexOf(QLatin1Char(':'));
            args.target.host = v.left(colon);
            args.target.port = quint16(v.mid(colon + 1).toUInt());
        } else if (k == QLatin1String("--serial")) {
            args.target.serial = v;
        } else if (k == QLatin1String("--channels")) {
            args.channels = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (k == QLatin1String("--command")) {
            args.command = v;
        } else if (k == QLatin1String("--completion")) {
            args.completion = v;
        } else if (k == QLatin1String("--seconds")) {
            args.seconds = v.toDouble();
        } else if (k == QLatin1String("--count")) {
            args.count = v.toInt();
        } else if (k == QLatin1String("--rounds")) {
            args.rounds = v.toInt();
        } else if (k == QLatin1String("--points")) {
            args.points = v.toInt();
        } else if (k == QLatin1String("--settle")) {
            args.settle = v.toDouble();
        } else if (k == QLatin1String("--gap")) {
            args.gap = v;
        } else if (k == QLatin1String("--close")) {
            if (v != QLatin1String("reset") && v != QLatin1String("graceful"))
                usage(QStringLiteral("--close takes reset or graceful"));
            args.close = v;
        } else {
            usage(QStringLiteral("unknown option %1").arg(k));
        }
    }
    if (args.target.host.isEmpty() && args.target.serial.isEmpty())
        usage(QStringLiteral("--tcp or --serial is needed"));
    return args;
}

// Completion settings to run, in order, per round.
QVector<bool> completionModes(const QString& c)
{
    if (c == QLatin1String("on"))
        return {true};
    if (c == QLatin1String("off"))
        return {false};
    return {true, false};
}

// The serial gaps to run, in order, per round (ms); empty: the library's own.
QVector<int> gapModes(const QString& g)
{
    if (g.isEmpty())
        return {int(quorvian::kSerialCommandGap.count())};
    if (g == QLatin1String("both"))
        return {int(quorvian::kSerialCommandGap.count()), 0};
    return {g.toInt()};
}

// Every (completion, gap) pair of a round, in order.
QVector<QPair<bool, int>> modes(const Args& args)
{
    QVector<QPair<bool, int>> out;
    for (bool completion : completionModes(args.completion))
        for (int gap : gapModes(args.gap))
            out << qMakePair(completion, gap);
    return out;
}

// ----------------------------------------------------------------------------------------------
// raw: the simulator's own reply delay, measured with the least client there is.

bool replyComplete(const QByteArray& bytes)
{
    return bytes.endsWith(']') || bytes.endsWith("]\n") || bytes.endsWith('\n');
}

// Waits for and reads one reply; returns when it is complete.
void readReply(int fd)
{
    QByteArray got;
    char buf[576];
    while (!replyComplete(got)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            throw std::runtime_error("no reply within 10 s");
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            throw std::runtime_error("link closed");
        got.append(buf, int(n));
    }
}

int connectTcp(const Target& t)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(t.port);
    ::inet_pton(AF_INET, t.host.toUtf8().constData(), &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot connect");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int openPty(const Target& t)
{
    const int fd = ::open(t.serial.toUtf8().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the pty");
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

void runRaw(const Args& args)
{
    const QByteArray cmd = args.command.toUtf8();
    QVector<double> replyMs, connectMs;
    const int ptyFd = args.target.tcp() ? -1 : openPty(args.target);
    for (int k = 0; k < args.count; ++k) {
        const auto t0 = Clock::now();
        // A fresh connection per command over TCP, as every exchange of the program has.
        const int fd = args.target.tcp() ? connectTcp(args.target) : ptyFd;
        const auto t1 = Clock::now();
        if (::write(fd, cmd.constData(), size_t(cmd.size())) != cmd.size())
            throw std::runtime_error("short write");
        readReply(fd);
        const auto t2 = Clock::now();
        if (args.target.tcp())
            ::close(fd);
        connectMs << msBetween(t0, t1);
        replyMs << msBetween(t1, t2);
    }
    if (ptyFd >= 0)
        ::close(ptyFd);
    QJsonObject o{{QStringLiteral("mode"), QStringLiteral("raw")},
                  {QStringLiteral("command"), args.command},
                  {QStringLiteral("reply_ms_median"), median(replyMs)},
                  {QStringLiteral("connect_ms_median"), median(connectMs)},
                  {QStringLiteral("reply_ms"), toJson(replyMs)}};
    print(o);
}

// ----------------------------------------------------------------------------------------------
// pair: the same command alternately through the minimal client and through a quorvian::Device
// made for it (as every exchange of the loop is), so both see the same load on the machine.

void runPair(const Args& args)
{
    const QByteArray cmd = args.command.toUtf8();
    const QStringList words = args.command.split(QLatin1Char(' '));
    QVector<quorvian::Word> deviceWords;
    for (const QString& w : words)
        deviceWords << quorvian::toWord(w);
    const QString address = args.target.tcp() ? args.target.host : args.target.serial;
    const int port = args.target.tcp() ? args.target.port : 0;
    QVector<double> rawMs, deviceMs, addedMs, openMs, callMs;
    for (int k = 0; k < args.count; ++k) {
        {
            const int fd = args.target.tcp() ? connectTcp(args.target) : openPty(args.target);
            const auto t1 = Clock::now();
            if (::write(fd, cmd.constData(), size_t(cmd.size())) != cmd.size())
                throw std::runtime_error("short write");
            readReply(fd);
            rawMs << msBetween(t1, Clock::now()); // write to reply: the simulator's share
            ::close(fd);
        }
        const auto t2 = Clock::now();
        {
            quorvian::Device dev(address, port);
            const auto t3 = Clock::now();
            dev.call(deviceWords);
            openMs << msBetween(t2, t3);
            callMs << msBetween(t3, Clock::now());
        }
        deviceMs << msBetween(t2, Clock::now()); // open, pause, write, read, close
        addedMs << deviceMs.last() - rawMs.last();
    }
    print(QJsonObject{{QStringLiteral("mode"), QStringLiteral("pair")},
                      {QStringLiteral("command"), args.command},
                      {QStringLiteral("completion"), quorvian::formCompletion()},
                      {QStringLiteral("raw_ms_median"), median(rawMs)},
                      {QStringLiteral("device_ms_median"), median(deviceMs)},
                      {QStringLiteral("added_ms_median"), median(addedMs)},
                      {QStringLiteral("open_ms_median"), median(openMs)},
                      {QStringLiteral("call_ms_median"), median(callMs)},
                      {QStringLiteral("raw_ms"), toJson(rawMs)},
                      {QStringLiteral("device_ms"), toJson(deviceMs)}});
}

// ----------------------------------------------------------------------------------------------
// loop

// Connections of this network namespace in TIME_WAIT whose far end is host:port (the ones this
// side closed first); -1 when /proc does not tell.
int timeWaitsTowards(const QString& host, quint16 port)
{
    in_addr a{};
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &a) != 1)
        return -1;
    // /proc shows the address as the 32-bit word in memory read in host order.
    const QByteArray remote = QStringLiteral("%1:%2")
                                  .arg(quint32(a.s_addr), 8, 16, QLatin1Char('0'))
                                  .arg(port, 4, 16, QLatin1Char('0'))
                                  .toUpper()
                                  .toLatin1();
    QFile f(QStringLiteral("/proc/self/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "06")
            ++n;
    }
    return n;
}

int exchangesPerPass(const QStringList& channels)
{
    int n = 0;
    for (const QString& c : channels)
        n += c.startsWith(QLatin1String("smu")) ? 2 : 1; // "get error" + "measure" / "measure"
    return n;
}

void attach(Q410& model, const Target& t)
{
    if (t.tcp()) {
        model.setAddress(t.host);
        model.port = t.port; // the simulator may listen elsewhere than 8888
    } else {
        model.setAddress(t.serial);
    }
}

// Channels are switched over TCP when the simulator has it, so the switch-on does not pay the
// serial quiet gap between setting commands; only the polling, which the gap does not touch
// (queries are separated by their replies), goes over the pty.
void switchChannels(Q410& polled, const Target& t, const QStringList& channels, bool on)
{
    Q410 model;
    if (!t.host.isEmpty()) {
        model.setAddress(t.host);
        model.port = t.port;
    }
    for (const QString& c : channels) {
        if (c.startsWith(QLatin1String("smu")))
            polled.smuNamed(c).status = on;
        else
            polled.vsenseNamed(c).status = on;
    }
    if (t.host.isEmpty())
        return;
    for (const QString& c : channels) {
        ChannelSettings s;
        s.device = c;
        s.status = on;
        s.voltage = 0.5;
        if (c.startsWith(QLatin1String("smu")))
            model.smuToggle(s);
        else
            model.vsenseToggle(s);
    }
}

QJsonObject runLoopOnce(const Args& args, bool completion, int gap)
{
    quorvian::setFormCompletion(completion);
    quorvian::setSerialCommandGap(std::chrono::milliseconds(gap));
    quorvian::setResetAfterReply(args.close == QLatin1String("reset"));
    Q410 model;
    attach(model, args.target);
    switchChannels(model, args.target, args.channels, true);

    UpdateDisplays task(&model);
    std::mutex m;
    QVector<Clock::time_point> passes;
    std::atomic<int> updates{0};
    std::atomic<bool> failed{false};
    // Direct connections: the stamps are taken on the loop's thread the moment a pass ends.
    QObject::connect(task.signals_.get(), &UpdateSignals::plotsignal, [&](const PlotBuffers&) {
        std::lock_guard<std::mutex> lock(m);
        passes << Clock::now();
    });
    QObject::connect(task.signals_.get(), &UpdateSignals::update,
                     [&](const QString&, const Reading&) { ++updates; });
    QObject::connect(task.signals_.get(), &UpdateSignals::commerror, [&] { failed = true; });

    task.setOn();
    const ProcStat before = procStat();
    const auto start = Clock::now();
    // A pool thread, as in the program.
    QThreadPool pool;
    pool.start(&task);
    // The CPU time once a second, for the first and last ten seconds of a long run.
    QVector<QPair<Clock::time_point, double>> cpuAt{{start, before.cpuSeconds}};
    const auto stop = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(args.seconds));
    for (auto next = start + std::chrono::seconds(1); next < stop;
         next += std::chrono::seconds(1)) {
        std::this_thread::sleep_until(next);
        cpuAt << qMakePair(Clock::now(), procStat().cpuSeconds);
    }
    std::this_thread::sleep_until(stop);
    cpuAt << qMakePair(Clock::now(), procStat().cpuSeconds);
    task.setOff();
    pool.waitForDone();
    const auto end = Clock::now();
    const ProcStat after = procStat();
    try {
        switchChannels(model, args.target, args.channels, false);
    } catch (const std::exception& e) {
        // A run whose link failed may fail here too; its figures still count.
        std::fprintf(stderr, "bench_link: switching off: %s\n", e.what());
    }

    QVector<double> intervals;
    for (int k = 1; k < passes.size(); ++k)
        intervals << msBetween(passes[k - 1], passes[k]);
    // Rate over whole passes only: from the first pass's end to the last's.
    const double span = passes.size() > 1 ? msBetween(passes.first(), passes.last()) : 0.0;
    const double rate = span > 0 ? (passes.size() - 1) / (span / 1000.0) : 0.0;
    const double wall = msBetween(start, end) / 1000.0;
    QJsonObject o;
    if (args.seconds >= 20 && cpuAt.size() > 21) {
        // Passes and CPU time between two samples of cpuAt.
        const auto window = [&](int from, int to) {
            const auto t0 = cpuAt[from].first;
            const auto t1 = cpuAt[to].first;
            const auto n = std::count_if(passes.begin(), passes.end(),
                                         [&](Clock::time_point t) { return t >= t0 && t < t1; });
            const double s = msBetween(t0, t1) / 1000.0;
            const double cpu = cpuAt[to].second - cpuAt[from].second;
            return QJsonObject{{QStringLiteral("passes_per_s"), double(n) / s},
                               {QStringLiteral("cpu_share"), cpu / s},
                               {QStringLiteral("cpu_ms_per_pass"), n ? 1000.0 * cpu / n : 0.0}};
        };
        const int last = cpuAt.size() - 1;
        o.insert(QStringLiteral("first10"), window(0, 10));
        o.insert(QStringLiteral("last10"), window(last - 10, last));
    }
    if (args.target.tcp())
        o.insert(QStringLiteral("time_wait_end"),
                 timeWaitsTowards(args.target.host, args.target.port));
    o.insert(QStringLiteral("close"), args.close);
    const QJsonObject main{{QStringLiteral("completion"), completion},
                           {QStringLiteral("gap_ms"), gap},
                           {QStringLiteral("failed"), bool(failed)},
                           {QStringLiteral("passes"), passes.size()},
                           {QStringLiteral("updates"), int(updates)},
                           {QStringLiteral("passes_per_s"), rate},
                           {QStringLiteral("pass_ms_median"), median(intervals)},
                           {QStringLiteral("exchanges_per_pass"), exchangesPerPass(args.channels)},
                           {QStringLiteral("wall_s"), wall},
                           {QStringLiteral("cpu_s"), after.cpuSeconds - before.cpuSeconds},
                           {QStringLiteral("rss_mib"), after.rssMiB},
                           {QStringLiteral("pass_ms"), toJson(intervals)}};
    for (auto it = main.begin(); it != main.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

void runLoop(const Args& args)
{
    QJsonArray runs;
    for (int r = 0; r < args.rounds; ++r)
        for (const auto& [completion, gap] : modes(args))
            runs.append(runLoopOnce(args, completion, gap));
    print(QJsonObject{{QStringLiteral("mode"), QStringLiteral("loop")},
                      {QStringLiteral("channels"), args.channels.join(QLatin1Char(','))},
                      {QStringLiteral("runs"), runs}});
}

// ----------------------------------------------------------------------------------------------
// iv

QJsonObject runIvOnce(const Args& args, bool completion, int gap)
{
    quorvian::setFormCompletion(completion);
    quorvian::setSerialCommandGap(std::chrono::milliseconds(gap));
    Q410 model;
    attach(model, args.target);
    IVMeasurement engine;
    IVSettings settings;
    settings.IV.v_start = 0.0;
    settings.IV.v_end = 1.0;
    settings.IV.v_inc = 1.0 / (args.points - 1);
    settings.IV.settle_time = args.settle; // 0: one-shot mode, "smu1 oneshot V" per point
    QVector<Clock::time_point> stamps;
    const auto start = Clock::now();
    const IVResult result = engine.measureRunner(settings, model.address, model.port,
                                                 [&](const IVResult&) { stamps << Clock::now(); });
    QVector<double> perPoint;
    for (int k = 1; k < stamps.size(); ++k)
        perPoint << msBetween(stamps[k - 1], stamps[k]);
    return QJsonObject{{QStringLiteral("completion"), completion},
                       {QStringLiteral("gap_ms"), gap},
                       {QStringLiteral("points"), result.voltage.size()},
                       {QStringLiteral("point_ms_median"), median(perPoint)},
                       {QStringLiteral("sweep_s"), msBetween(start, Clock::now()) / 1000.0},
                       {QStringLiteral("point_ms"), toJson(perPoint)}};
}

void runIv(const Args& args)
{
    QJsonArray runs;
    for (int r = 0; r < args.rounds; ++r)
        for (const auto& [completion, gap] : modes(args))
            runs.append(runIvOnce(args, completion, gap));
    print(QJsonObject{{QStringLiteral("mode"), QStringLiteral("iv")},
                      {QStringLiteral("runs"), runs}});
}

// ----------------------------------------------------------------------------------------------
// block: the model's switch-on of both SMUs (its setting commands, as the program sends them)

QJsonObject runBlockOnce(const Args& args, int gap)
{
    quorvian::setSerialCommandGap(std::chrono::milliseconds(gap));
    Q410 model;
    attach(model, args.target);
    const auto toggle = [&](const char* smu, bool on) {
        ChannelSettings s;
        s.device = QString::fromLatin1(smu);
        s.status = on;
        s.voltage = 0.5;
        model.smuToggle(s);
    };
    const auto t0 = Clock::now();
    toggle("smu1", true);
    toggle("smu2", true);
    const auto t1 = Clock::now();
    toggle("smu1", false);
    toggle("smu2", false);
    const auto t2 = Clock::now();
    return QJsonObject{{QStringLiteral("gap_ms"), gap},
                       {QStringLiteral("on_ms"), msBetween(t0, t1)},
                       {QStringLiteral("off_ms"), msBetween(t1, t2)}};
}

void runBlock(const Args& args)
{
    QJsonArray runs;
    for (int r = 0; r < args.rounds; ++r)
        for (int gap : gapModes(args.gap))
            runs.append(runBlockOnce(args, gap));
    print(QJsonObject{{QStringLiteral("mode"), QStringLiteral("block")},
                      {QStringLiteral("runs"), runs}});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerRecordTypes();
    const Args args = parse(app.arguments());
    try {
        if (args.mode == QLatin1String("raw"))
            runRaw(args);
        else if (args.mode == QLatin1String("pair"))
            runPair(args);
        else if (args.mode == QLatin1String("loop"))
            runLoop(args);
        else if (args.mode == QLatin1String("iv"))
            runIv(args);
        else if (args.mode == QLatin1String("block"))
            runBlock(args);
        else
            usage(QStringLiteral("unknown mode %1").arg(args.mode));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_link: %s\n", e.what());
        return 1;
    }
    return 0;
}

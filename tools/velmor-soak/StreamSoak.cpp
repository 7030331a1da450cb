/*
 * Runs a long streaming soak: a simulator (pseudo-terminal or TCP) is started, a Q410 model
 * connects to it repeatedly, and the UpdateDisplays loop polls it on a thread pool while random
 * faults are injected every few passes. Each pass's row is queued to the main thread, hashed, and
 * appended through the stream rotation. At the end the files are rehashed, the counts and hashes
 * compared, and the sampled memory, descriptor and thread counters must stay flat after the
 * warm-up. A watchdog thread aborts the process when no pass completes for kHangBound. The
 * generator, the counters and the simulator are shared between the main thread and the loop's
 * thread.
 */
#include "StreamSoak.h"

#include "Simulator.h"
#include "SoakSupport.h"
#include "quorvian/Connection.h"
#include "submodules/LiveRowCells.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"
#include "util/StreamFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace soak
{

namespace
{

using namespace std::chrono_literals;

// Longer than the episode soak's: a million passes on a loaded machine meet every scheduling
// stall, and a silence costs this much per command of the switch-off that follows it.
constexpr auto kFirstByteBound = 500ms;
// The longest stretch without a completed pass that watch() tolerates before it aborts the
// process.
constexpr auto kHangBound = 120s;
// Sleep after each failed connection attempt before segment() returns and run() tries again.
constexpr auto kReconnectPause = 200ms;
// Spread of the counters after the warm-up that still counts as flat.
constexpr long kFlatKiB = 1024;
// Up to two descriptors of spread are tolerated; threads must not vary at all.
constexpr int kFlatDescriptors = 2; // a connection being closed by the simulator's thread
constexpr int kFlatThreads = 0;

// One reading of the process counters, taken at a total pass count.
struct Sample {
    long long passes = 0;
    double seconds = 0;
    long rssKiB = 0;
    int fds = 0;
    int threads = 0;
};

// inject() creates a kind as FaultKind(0..4), so these five values must stay contiguous from 0.
enum class FaultKind { Close, Silence, Reset, Slow, Split };

const char* faultName(FaultKind k)
{
    switch (k) {
    case FaultKind::Close:
        return "connection closed";
    case FaultKind::Silence:
        return "silence";
    case FaultKind::Reset:
        return "link gone and back";
    case FaultKind::Slow:
        return "slow replies";
    case FaultKind::Split:
        return "replies in pieces";
    }
    return "?";
}

// Close, Silence and Reset are expected to end the polling loop with a communication error. Slow
// and Split are expected to be absorbed without one.
bool endsTheLoop(FaultKind k)
{
    return k == FaultKind::Close || k == FaultKind::Silence || k == FaultKind::Reset;
}

class StreamSoak
{
public:
    // The fault schedule, fault kinds, voltages and loopback addresses all draw from this
    // generator seeded by the options.
    explicit StreamSoak(const StreamOptions& o) : m_o(o), m_rng(o.seed) {}

    int run()
    {
        // A file left from an earlier run is removed, so the first file starts empty and stream()
        // writes its header.
        QFile::remove(m_o.out);
        util::RotationBounds bounds;
        bounds.bytes = m_o.rotateBytes;
        m_rotation.start(m_o.out, bounds, QDateTime::currentDateTime());
        m_files << m_o.out;
        // Set before any connection; a Slow fault's 20 ms stays well below this bound, so it
        // should not count as a failure.
        quorvian::setFirstByteTimeout(kFirstByteBound);
        m_started = std::chrono::steady_clock::now();
        // Passes left until the next fault; counted down across stretches by the plot handler.
        m_untilFault = nextFaultGap();
        // Started before the loop. Both return paths below join it through finishWatchdog.
        m_watchdog = std::thread([this] { watch(); });
        // Each segment ends on a loop-ending fault, a failed connection, or the target pass count,
        // so run() keeps starting stretches until the target is met.
        while (m_measured < m_o.passes) {
            // While the link is gone the old address is tried: a pseudo-terminal comes back
            // as a new one only after those attempts.
            if (m_downFor == 0 && !ensureSimulator()) {
                finishWatchdog();
                std::fprintf(stderr, "velmor-soak: FAILED: the simulator did not start\n");
                return 1;
            }
            segment();
        }
        finishWatchdog();
        return report();
    }

private:
    // Inclusive at both ends, so min == max gives a fixed gap.
    long long nextFaultGap()
    {
        return std::uniform_int_distribution<long long>(m_o.faultEveryMin,
                                                        m_o.faultEveryMax)(m_rng);
    }

    double elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    }

    // An existing simulator is kept unless a Reset closed its pseudo-terminal. A new one answers
    // at once (speed 0) and has no UDP side. In network mode it gets a fresh loopback address on
    // port 8888.
    bool ensureSimulator()
    {
        if (m_sim && !m_simGone)
            return true;
        m_sim.reset();
        velmorsim::Options o;
        o.speed = 0.0;
        o.udp = false;
        o.seed = m_o.seed;
        QString error;
        if (m_o.link == QLatin1String("pty")) {
            o.tcp = false;
            o.serial = true;
            // Reached through a link of its own, as a device by its id: when the port has gone
            // the name is gone with it, and it comes back under the same name (a pseudo-terminal
            // number alone may meet another program's terminal meanwhile).
            o.serialLink = m_linkDir.filePath(QStringLiteral("q410"));
            m_sim = std::make_unique<velmorsim::Simulator>(o);
            if (!m_sim->start(&error))
                m_sim.reset();
        } else {
            m_sim = soak::startNetworkSimulator(o, m_rng, &error);
        }
        if (!m_sim) {
            std::fprintf(stderr, "velmor-soak: simulator: %s\n", qPrintable(error));
            return false;
        }
        // The pty path is the link inside m_linkDir, because a link was asked for, so it stays the
        // same across new pseudo-terminals.
        m_address =
            m_o.link == QLatin1String("pty") ? m_sim->ptyPath() : o.listenAddress.toString();
        m_simGone = false;
        return true;
    }

    // One stretch of the stream on one connection: connect as the controller does, switch on,
    // poll until a fault ends the loop or the passes are done.
    void segment()
    {
        // Faults and log left by the previous stretch are cleared, so the new connection starts
        // without them.
        m_sim->clearFaults();
        m_sim->clearLog();
        // A fresh model for each stretch; it is destroyed when segment() returns.
        auto model = std::make_unique<Q410>();
        model->setAddress(m_address);
        // Connection and switch-on failures arrive as exceptions. While a Reset is in force they
        // are the expected outcome and are only counted.
        try {
            ++m_connects;
            model->startUp();
            ChannelSettings on;
            on.status = true;
            on.voltage = std::uniform_real_distribution<double>(-2.0, 2.0)(m_rng);
            model->toggle(QStringLiteral("smu1"), true, on);
            model->toggle(QStringLiteral("vsense1"), true, on);
        } catch (const std::exception& e) {
            ++m_failedConnects;
            if (m_downFor > 0)
                ++m_refusedWhileGone;
            else
                std::fprintf(stderr, "reconnecting failed: %s\n", e.what());
            // The link is away for a few attempts, then comes back: a switch rebooting, a USB
            // port enumerated again (a new pseudo-terminal).
            if (m_downFor > 0 && --m_downFor == 0)
                comeBack();
            std::this_thread::sleep_for(kReconnectPause);
            return;
        }
        // Reaching the instrument while attempts should still fail means the Reset did not hold.
        // The countdown is dropped and the link is restored.
        if (m_downFor > 0) {
            // Reached while it should have been away: the fault did not take.
            ++m_unexpected[QStringLiteral("reached while the link was gone")];
            m_downFor = 0;
            comeBack();
        }

        UpdateDisplays loop(model.get());
        loop.setSave(true);
        UpdateSignals* s = loop.signals_.get();
        QEventLoop wait;
        // Atomic because the handlers below run on the loop's thread while this thread waits in
        // wait.exec().
        std::atomic<int> commerrors{0};
        std::atomic<long long> passes{0};
        // The pass of this stretch at which a voltage change is handed to the loop. It happens
        // only when the stretch lasts that long.
        const long long handOverAt = std::uniform_int_distribution<long long>(1, 1000)(m_rng);
        std::optional<FaultKind> injected;
        // Rows cross to this thread queued, as they reach the window's and velmor-cli's streams.
        QObject::connect(s, &UpdateSignals::savesignal, &wait,
                         [this](const LiveRow& row) { stream(row); });
        QObject::connect(s, &UpdateSignals::ended, &wait, [&wait] { wait.quit(); });
        QObject::connect(
            s, &UpdateSignals::commerror, s, [&commerrors] { ++commerrors; }, Qt::DirectConnection);
        // Runs on the loop's thread once per pass, and is where counting, sampling, hand-over, the
        // stop and fault injection happen.
        QObject::connect(
            s, &UpdateSignals::plotsignal, s,
            [&](const PlotBuffers&) {
                const long long n = ++passes;
                const long long total = ++m_measured;
                ++m_progress;
                // This clears only the simulator's command log, every 500 passes of the stretch,
                // so that log cannot be the memory that grows.
                if (n % 500 == 0)
                    m_sim->clearLog(); // the witness's own log must not be what grows
                if (total % m_o.sampleEvery == 0)
                    sample(total);
                if (n == handOverAt) {
                    SettingChange change;
                    change.device = QStringLiteral("smu1");
                    change.setting = QStringLiteral("voltage");
                    change.value = 0.5;
                    Q410* m = model.get();
                    // The change is handed to the loop to run on its own thread between passes,
                    // rather than called on the model from here.
                    loop.perform([m, change] { m->changeSetting(change); });
                    ++m_handOvers;
                }
                // The quit is queued, so rows posted to this thread before it are handled first.
                if (total >= m_o.passes) {
                    loop.setOff();
                    QMetaObject::invokeMethod(
                        &wait, [&wait] { wait.quit(); }, Qt::QueuedConnection);
                    return;
                }
                // Only the last fault of a stretch is kept in injected and judged below; earlier
                // non-ending ones are already counted in m_faults.
                if (--m_untilFault == 0) {
                    m_untilFault = nextFaultGap();
                    injected = inject();
                }
            },
            Qt::DirectConnection);

        // The pool is local: waitForDone() must return before loop, wait and the captured locals
        // go out of scope.
        QThreadPool pool;
        loop.setOn();
        pool.start(&loop);
        wait.exec();
        pool.waitForDone();
        // Queued rows of the last passes, when the loop was stopped rather than ended.
        QCoreApplication::processEvents();

        // Example: a Silence fault followed by no communication error, with passes still left,
        // means the loop took the silence as a reading and is flagged.
        if (injected) {
            if (commerrors > 0)
                ++m_faultsEnded[*injected];
            if (endsTheLoop(*injected) && commerrors == 0 && m_measured < m_o.passes)
                ++m_unexpected[QStringLiteral("%1 taken as a reading").arg(faultName(*injected))];
        }
        // A communication error without a loop-ending fault to explain it counts as spurious.
        if (commerrors > 0 && (!injected || !endsTheLoop(*injected)))
            ++m_spurious;
        ++m_segments;
    }

    // Loop thread, end of a pass.
    FaultKind inject()
    {
        // The fault's prefix: it hits the next command sent that starts with one of these.
        static const QStringList kPrefixes = {QStringLiteral("smu1 get error"),
                                              QStringLiteral("smu1 measure"),
                                              QStringLiteral("vsense1 measure")};
        const QString prefix =
            kPrefixes.at(std::uniform_int_distribution<int>(0, kPrefixes.size() - 1)(m_rng));
        const auto kind = FaultKind(std::uniform_int_distribution<int>(0, 4)(m_rng));
        // Counted here: a fault that does not end the loop is followed by others in its stretch.
        ++m_faults[kind];
        velmorsim::Fault f;
        switch (kind) {
        case FaultKind::Close:
            f.kind = velmorsim::Fault::Kind::CloseWithoutAnswer;
            f.count = 1;
            m_sim->setFault(prefix, f);
            break;
        case FaultKind::Silence:
            f.kind = velmorsim::Fault::Kind::Silent;
            m_sim->setFault(prefix, f);
            break;
        // For a pseudo-terminal, an empty prefix, which every command starts with, gets no answer,
        // and the master is closed so the port vanishes. Over TCP, only the listening socket
        // closes, so the next m_downFor attempts are refused.
        case FaultKind::Reset:
            m_downFor = std::uniform_int_distribution<int>(1, 4)(m_rng);
            if (m_o.link == QLatin1String("pty")) {
                f.kind = velmorsim::Fault::Kind::NoAnswer;
                m_sim->setFault(QString(), f);
                m_sim->closeSerial();
                m_simGone = true;
            } else {
                m_sim->setRefuseConnections(true);
            }
            break;
        // Three commands answered 20 ms late, well inside kFirstByteBound.
        case FaultKind::Slow:
            f.kind = velmorsim::Fault::Kind::Slow;
            f.delayMs = 20;
            f.count = 3;
            m_sim->setFault(prefix, f);
            break;
        // Three replies sent in 3-byte pieces, 2 ms apart.
        case FaultKind::Split:
            f.kind = velmorsim::Fault::Kind::Split;
            f.chunk = 3;
            f.delayMs = 2;
            f.count = 3;
            m_sim->setFault(prefix, f);
            break;
        }
        return kind;
    }

    // Over TCP the listening socket is reopened on the same port. The pty case has nothing to do
    // here.
    void comeBack()
    {
        if (m_o.link != QLatin1String("pty") && m_sim)
            m_sim->setRefuseConnections(false);
        // A pseudo-terminal that was closed comes back as a new one: ensureSimulator.
    }

    // Main thread: the queued row of a pass, through the stream rotation the window and
    // velmor-cli use; each file begins with its header.
    void stream(const LiveRow& row)
    {
        // The row is hashed as emitted before the append, so a failed append shows up both in
        // m_appendFailures and as a hash mismatch.
        const util::Row cells = rowCells(row);
        ++m_rowsEmitted;
        m_emittedHash.addData(canonical(cells));
        if (m_rotation.beginsNewFile(QDateTime::currentDateTime()))
            m_files << m_rotation.path();
        util::Table rows;
        // The header goes in only when the rotation's current file does not exist yet, which means
        // at the top of each new file.
        if (!QFile::exists(m_rotation.path()))
            rows << textRow(liveRowTitles());
        rows << cells;
        if (util::appendToFile(rows, m_rotation.path())) {
            ++m_rowsAppended;
            m_rotation.rowWritten();
        } else {
            ++m_appendFailures;
        }
    }

    // Loop thread, between passes.
    void sample(long long total)
    {
        // Taken on the loop's thread between passes. The mutex covers the push, and report() reads
        // the samples only after the loop has finished.
        Sample s;
        s.passes = total;
        s.seconds = elapsed();
        s.rssKiB = residentKiB();
        s.fds = openDescriptors();
        s.threads = threadCount();
        {
            const std::lock_guard<std::mutex> lock(m_samplesMutex);
            m_samples.push_back(s);
        }
        std::printf("passes %lld, %.0f s, RSS %ld KiB, fds %d, threads %d\n", s.passes, s.seconds,
                    s.rssKiB, s.fds, s.threads);
        std::fflush(stdout);
    }

    // Polls every 200 ms. Failed connects, their pauses and faulted stretches add up, but
    // m_progress must change within kHangBound or the process aborts.
    void watch()
    {
        long long last = -1;
        auto since = std::chrono::steady_clock::now();
        while (!m_done) {
            std::this_thread::sleep_for(200ms);
            const long long now = m_progress;
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > kHangBound) {
                std::fprintf(stderr, "velmor-soak: HANG: no pass for %lld s\n",
                             static_cast<long long>(kHangBound.count()));
                std::abort();
            }
        }
    }

    void finishWatchdog()
    {
        m_done = true;
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    int report()
    {
        const double seconds = elapsed();
        QCryptographicHash fileHash(QCryptographicHash::Sha256);
        QString why;
        // Rereads every file begun, in order, in the same canonical form that m_emittedHash was
        // fed with.
        const long long inFile = hashStreamFiles(m_files, &fileHash, &why);
        QTextStream out(stdout);
        out << "link " << m_o.link << ", seed " << m_o.seed << ", " << seconds << " s, "
            << (seconds > 0 ? double(m_measured) / seconds : 0.0) << " passes/s\n"
            << "passes measured " << m_measured << ", rows emitted " << m_rowsEmitted
            << ", appended " << m_rowsAppended << ", append failures " << m_appendFailures
            << ", in the files " << inFile << " (" << m_files.size() << " files)\n"
            << "connections " << m_connects << " (failed " << m_failedConnects
            << ", of them while the link was gone " << m_refusedWhileGone << "), stretches "
            << m_segments << ", hand-overs " << m_handOvers << "\n"
            << "link failures without a fault that causes one: " << m_spurious << "\n"
            << "faults (ended the loop / injected):\n";
        for (const auto& [kind, n] : m_faults) {
            const auto ended = m_faultsEnded.find(kind);
            out << "  " << faultName(kind) << ": "
                << (ended == m_faultsEnded.end() ? 0 : ended->second) << " / " << n << "\n";
        }
        bool ok = true;
        for (const auto& [name, n] : m_unexpected) {
            out << "UNEXPECTED: " << name << " x" << n << "\n";
            ok = false;
        }
        if (inFile < 0) {
            out << "FILE: " << why << "\n";
            ok = false;
        } else if (inFile != m_measured || m_rowsEmitted != m_measured ||
                   fileHash.result() != m_emittedHash.result()) {
            out << "FILE: the rows in the file are not the rows measured\n";
            ok = false;
        }
        if (m_appendFailures > 0)
            ok = false;

        // Flat after the warm-up (the first tenth: the allocator's pools, Qt's caches).
        std::vector<Sample> after;
        // Example: with 1,000,000 passes and a sample every 10,000 passes, the samples from
        // 110,000 on, 90 of them, are judged.
        for (const Sample& s : m_samples)
            if (s.passes > m_o.passes / 10)
                after.push_back(s);
        if (after.size() >= 2) {
            // Gives the lowest and highest value of one field across the judged samples.
            const auto spread = [&](auto field) {
                const auto [lo, hi] = std::minmax_element(
                    after.begin(), after.end(),
                    [&](const Sample& a, const Sample& b) { return field(a) < field(b); });
                return std::pair{field(*lo), field(*hi)};
            };
            const auto rss = spread([](const Sample& s) { return s.rssKiB; });
            const auto fds = spread([](const Sample& s) { return long(s.fds); });
            const auto threads = spread([](const Sample& s) { return long(s.threads); });
            out << "after the warm-up (" << after.size() << " samples from pass "
                << after.front().passes << "): RSS " << rss.first << ".." << rss.second
                << " KiB, fds " << fds.first << ".." << fds.second << ", threads " << threads.first
                << ".." << threads.second << "\n";
            if (rss.second - rss.first > kFlatKiB) {
                out << "RSS NOT FLAT: " << rss.first << " -> " << rss.second << " KiB\n";
                ok = false;
            }
            if (fds.second - fds.first > kFlatDescriptors) {
                out << "DESCRIPTORS NOT FLAT\n";
                ok = false;
            }
            if (threads.second - threads.first > kFlatThreads) {
                out << "THREADS NOT FLAT\n";
                ok = false;
            }
        } else {
            out << "too few samples after the warm-up to judge the counters\n";
        }
        out << (ok ? "SOAK OK" : "SOAK FAILED") << "\n";
        out.flush();
        return ok ? 0 : 1;
    }

    const StreamOptions m_o;
    std::mt19937 m_rng; // the loop's thread and this one use it in turn, never together
    QTemporaryDir m_linkDir;
    std::unique_ptr<velmorsim::Simulator> m_sim;
    QString m_address;
    std::atomic<bool> m_simGone{false};
    std::atomic<int> m_downFor{0}; // connection attempts the gone link still refuses
    std::chrono::steady_clock::time_point m_started;
    // m_measured counts passes across all stretches toward the target; the watchdog reads
    // m_progress.
    std::atomic<long long> m_measured{0}, m_progress{0};
    long long m_untilFault = 0;
    long long m_rowsEmitted = 0, m_rowsAppended = 0, m_appendFailures = 0;
    long long m_connects = 0, m_failedConnects = 0, m_refusedWhileGone = 0, m_segments = 0,
              m_handOvers = 0, m_spurious = 0;
    // Keyed by fault kind: m_faults counts injected faults, m_faultsEnded those followed by a
    // communication error.
    std::map<FaultKind, int> m_faults, m_faultsEnded;
    std::map<QString, int> m_unexpected;
    QCryptographicHash m_emittedHash{QCryptographicHash::Sha256};
    util::StreamRotation m_rotation;
    QStringList m_files; // in the order they were begun
    std::mutex m_samplesMutex;
    std::vector<Sample> m_samples;
    std::atomic<bool> m_done{false};
    std::thread m_watchdog;
};

} // namespace

// Runs one stream soak and returns 0 when the report finds everything as expected, 1 otherwise.
int runStream(const StreamOptions& options)
{
    StreamSoak soak(options);
    return soak.run();
}

} // namespace soak

// velmor-soak: drives the live acquisition loop and IV sweeps against an in-process simulated
// instrument for a long run, with random faults injected (seeded), reconnecting after each, and
// streaming every live row to a file. Checks at the end: the file holds exactly the rows that
// were emitted, every fault ended the way it must, resident memory stayed flat. A hang aborts.
//
// Episodes: connect (a new model and start-up, as the controller does), switch channels on,
// poll for a random number of passes, then either switch off or inject one fault and let the
// loop fail. Most episodes run on a pseudo-terminal (a serial exchange ends as soon as nothing
// is waiting, so a pass takes milliseconds); one in kTcpEvery runs over TCP with Vsense only,
// where every exchange costs 70 ms of silence. Every kSweepEvery-th episode is an IV sweep.
#include "Simulator.h"
#include "SoakSupport.h"
#include "StreamSoak.h"
#include "quorvian/Device.h"
#include "quorvian/Errors.h"
#include "submodules/IVCurveModel.h"
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"
#include "util/SaveLoadData.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

// TCP episodes are the multiples of 25, counting from 1. run() tests for a sweep first, so a
// multiple of 50 starts a TCP simulator but runs a sweep on it. The TCP loop episodes are
// therefore 25, 75, 125 and so on.
constexpr int kTcpEvery = 25;
constexpr int kSweepEvery = 10;
// No progress for this long is a hang.
constexpr auto kHangBound = 120s;
// run() installs this with quorvian::setFirstByteTimeout before the first connection. The 20 ms
// "slow reply" fault stays well inside it, and kHangBound is far above it.
constexpr auto kFirstByteBound = 200ms;

// The per-pass handler on the loop's pool thread and the sweep handler both increment this. The
// watchdog thread only checks whether it has changed, which is why it is atomic.
std::atomic<long long> g_progress{0};

// What an injected fault does to a pass, and whether the pass must fail because of it.
struct FaultPlan {
    // Key into the Totals maps and the label printed in the report.
    QString name;
    // Command prefix the simulator matches the fault against. It stays empty for "vanish", which
    // acts through vanish() instead.
    QString prefix;
    // Installed with setFault once the episode reaches its drawn length, so it acts from the next
    // exchange on.
    velmorsim::Fault fault;
    bool vanish = false;   // the instrument goes away (pty closed / connections refused)
    bool mustFail = false; // the loop must end with commerror
};

// Draws one of seven plans with equal weight. On TCP only vsense1 is switched on, so every TCP
// plan targets "vsense1 measure". The plan is drawn in every loop episode, injected or not.
FaultPlan pickFault(std::mt19937& rng, bool serial)
{
    using K = velmorsim::Fault::Kind;
    // "smu1 measure" is in both lists. In the concatenated list of four it is drawn with
    // probability 2/4.
    const QStringList smuCommands = {QStringLiteral("smu1 get error"),
                                     QStringLiteral("smu1 measure")};
    const QStringList measured = {QStringLiteral("smu1 measure"),
                                  QStringLiteral("vsense1 measure")};
    // Uniform index in 0..size-1. Every list passed here is non-empty.
    const auto any = [&](const QStringList& l) {
        return l.at(std::uniform_int_distribution<int>(0, l.size() - 1)(rng));
    };
    FaultPlan p;
    // Cases 0 to 3 must end the loop and cases 4 to 6 must not. So 4 of every 7 injected faults
    // are expected to raise commerror.
    switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
    case 0:
        p.name = QStringLiteral("no answer");
        p.prefix = serial ? any(smuCommands + measured) : QStringLiteral("vsense1 measure");
        p.fault.kind = K::NoAnswer;
        p.mustFail = true;
        break;
    case 1:
        p.name = QStringLiteral("wrong form");
        p.prefix = serial ? any(measured) : QStringLiteral("vsense1 measure");
        p.fault.kind = K::Reply;
        // The replacement reply depends on the target. An smu1 command on a serial link gets
        // "[1.5]"; anything else gets "0.5". Either one is expected to end the loop.
        p.fault.bytes = serial && p.prefix.startsWith(QLatin1String("smu")) ? "[1.5]" : "0.5";
        p.mustFail = true;
        break;
    case 2:
        p.name = QStringLiteral("cut short");
        p.prefix = serial ? any(measured) : QStringLiteral("vsense1 measure");
        p.fault.kind = K::Reply;
        // A reply that stops after the opening bracket and one value.
        p.fault.bytes = "[0.5,";
        p.mustFail = true;
        break;
    case 3:
        p.name = QStringLiteral("vanish");
        // No prefix or fault kind here. The plotsignal handler calls vanish() when the plan has
        // this flag.
        p.vanish = true;
        p.mustFail = true;
        break;
    case 4:
        p.name = QStringLiteral("split reply");
        p.prefix = serial ? any(measured) : QStringLiteral("vsense1 measure");
        p.fault.kind = K::Split;
        // The reply arrives in 3-byte pieces 2 ms apart. The loop is expected to keep running, so
        // a commerror here counts as spurious.
        p.fault.chunk = 3;
        p.fault.delayMs = 2;
        break;
    case 5:
        p.name = QStringLiteral("slow reply");
        p.prefix = serial ? any(smuCommands + measured) : QStringLiteral("vsense1 measure");
        p.fault.kind = K::Slow;
        // 20 ms is a tenth of kFirstByteBound, so this delay is not expected to end the loop.
        p.fault.delayMs = 20;
        break;
    default:
        p.name = QStringLiteral("odd compliance reply");
        // Serial answers "smu1 get error" with "true"; TCP answers the Vsense reading with
        // "[0.25]". Neither is expected to end the loop.
        p.prefix = serial ? QStringLiteral("smu1 get error") : QStringLiteral("vsense1 measure");
        p.fault.kind = K::Reply;
        p.fault.bytes = serial ? QByteArray("true") : QByteArray("[0.25]");
        break;
    }
    return p;
}

// Counters from every episode, read only by report(). The std::map members print their names in
// sorted order.
struct Totals {
    long long passes = 0, rowsEmitted = 0, rowsAppended = 0, appendFailures = 0;
    long long episodes = 0, reconnects = 0, startUpFailures = 0, sweeps = 0, sweepPoints = 0,
              sweepErrors = 0, handOvers = 0, spurious = 0;
    // faults counts injections per plan name, and faultsFailed counts those that ended with
    // commerror. Any entry in unexpected makes the soak fail.
    std::map<QString, int> faults, faultsFailed, unexpected;
};

class Soak
{
public:
    // The generator is seeded once, so a given seed replays the same sequence of episodes, plans
    // and lengths.
    Soak(long long passes, unsigned seed, const QString& out)
        : m_target(passes), m_rng(seed), m_seed(seed), m_out(out)
    {
    }

    // Runs episodes until the loop passes reach the target. Sweep points feed the watchdog but not
    // m_totals.passes. If connections keep failing, no progress is made and the watchdog aborts
    // after kHangBound.
    int run()
    {
        // stream() appends, so a file left from an earlier run would break the row count in
        // verifyFile.
        QFile::remove(m_out);
        quorvian::setFirstByteTimeout(kFirstByteBound);
        m_watchdog = std::thread([this] { watch(); });
        const auto started = std::chrono::steady_clock::now();
        while (m_totals.passes < m_target) {
            const long long episode = ++m_totals.episodes;
            const bool tcp = episode % kTcpEvery == 0;
            if (!ensureSimulator(tcp ? QStringLiteral("tcp") : QStringLiteral("pty")))
                return fail("the simulator did not start");
            if (episode % kSweepEvery == 0)
                sweepEpisode();
            else
                loopEpisode(tcp);
            // Baseline taken once, at the end of the first episode whose running total reaches a
            // tenth of the target. For a 20000-pass run that is the first episode ending at 2000
            // passes or more.
            if (m_rss10 < 0 && m_totals.passes >= m_target / 10)
                m_rss10 = soak::residentKiB();
        }
        const long rss100 = soak::residentKiB();
        // Stops the watchdog, which notices within one 200 ms sleep. The thread must be joined
        // before the std::thread member is destroyed.
        m_done = true;
        m_watchdog.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return report(seconds, rss100);
    }

private:
    // Reuses the running simulator unless the transport changes or an episode marked it gone.
    // Otherwise the old one is destroyed before a new one is built, so two never exist at once.
    bool ensureSimulator(const QString& transport)
    {
        if (m_sim && m_transport == transport && !m_simGone)
            return true;
        m_sim.reset();
        velmorsim::Options o;
        o.speed = 0.0;
        o.udp = false;
        o.seed = m_seed;
        QString error;
        if (transport == QLatin1String("pty")) {
            o.tcp = false;
            o.serial = true;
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
        // connectModel passes this string to setAddress: the pseudo-terminal path for serial,
        // otherwise the listen address as text.
        m_address =
            transport == QLatin1String("pty") ? m_sim->ptyPath() : o.listenAddress.toString();
        m_transport = transport;
        m_simGone = false;
        return true;
    }

    // Makes the instrument unreachable by every route at once: no answers, refused connections, a
    // closed serial line. m_simGone forces the next episode to build a new simulator. It is called
    // from the per-pass handler on the pool thread.
    void vanish()
    {
        m_sim->clearFaults();
        velmorsim::Fault silent;
        silent.kind = velmorsim::Fault::Kind::NoAnswer;
        m_sim->setFault(QString(), silent);
        m_sim->setRefuseConnections(true);
        m_sim->closeSerial();
        m_simGone = true;
    }

    // A connection as the controller makes it: a new model and the start-up reads.
    std::unique_ptr<Q410> connectModel()
    {
        // A fresh model per connection, so nothing from a failed episode carries over.
        auto model = std::make_unique<Q410>();
        model->setAddress(m_address);
        ++m_totals.reconnects;
        try {
            // A throw here marks the simulator gone, so the next episode rebuilds it rather than
            // retrying the same one.
            model->startUp();
        } catch (const std::exception& e) {
            ++m_totals.startUpFailures;
            std::fprintf(stderr, "start-up failed: %s\n", e.what());
            m_simGone = true; // start afresh
            return nullptr;
        }
        return model;
    }

    void loopEpisode(bool tcp)
    {
        // Removes any fault left by the previous episode. Plans that do not end the loop leave
        // their fault installed.
        m_sim->clearFaults();
        std::unique_ptr<Q410> model = connectModel();
        if (!model)
            return;
        ChannelSettings on;
        on.status = true;
        try {
            // TCP switches on only vsense1, which is why pickFault aims every TCP plan at "vsense1
            // measure".
            if (!tcp) {
                on.voltage = std::uniform_real_distribution<double>(-2.0, 2.0)(m_rng);
                model->toggle(QStringLiteral("smu1"), true, on);
            }
            model->toggle(QStringLiteral("vsense1"), true, on);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "switching on failed: %s\n", e.what());
            m_simGone = true;
            return;
        }

        // TCP episodes are kept to 2 to 6 passes because each exchange there costs about 70 ms.
        // Pseudo-terminal episodes run 20 to 400.
        const int length = tcp ? std::uniform_int_distribution<int>(2, 6)(m_rng)
                               : std::uniform_int_distribution<int>(20, 400)(m_rng);
        // 60 % of loop episodes inject their plan. The others switch off at the drawn length, and
        // any commerror in them counts as spurious.
        const bool inject = std::bernoulli_distribution(0.6)(m_rng);
        const FaultPlan plan = pickFault(m_rng, !tcp);
        // Lies in 1..length, so the hand-over is reached unless the loop fails earlier. It only
        // happens on pty, where smu1 is on.
        const int handOverAt = std::uniform_int_distribution<int>(1, length)(m_rng);

        UpdateDisplays loop(model.get());
        loop.setSave(true);
        // Incremented on the pool thread and read on the main thread after waitForDone returns.
        std::atomic<int> passes{0}, commerrors{0};
        UpdateSignals* s = loop.signals_.get();
        const auto direct = Qt::DirectConnection;
        // Direct connections run the handlers synchronously in the emitting thread. The main
        // thread is blocked in waitForDone, so queued calls would not run until the episode ended.
        // The main thread does not touch m_totals or the hash meanwhile.
        QObject::connect(
            s, &UpdateSignals::savesignal, s, [this](const LiveRow& row) { stream(row); }, direct);
        QObject::connect(
            s, &UpdateSignals::commerror, s, [&commerrors] { ++commerrors; }, direct);
        QObject::connect(
            s, &UpdateSignals::plotsignal, s,
            [&](const PlotBuffers&) {
                // plotsignal comes once per pass, so n is this episode's pass number starting at
                // 1.
                const int n = ++passes;
                ++g_progress;
                // The setting change goes through loop.perform rather than a direct call on the
                // model. The lambda copies the change and the raw pointer, and the model outlives
                // the loop because the pool is waited on.
                if (n == handOverAt && !tcp) {
                    SettingChange change;
                    change.device = QStringLiteral("smu1");
                    change.setting = QStringLiteral("voltage");
                    change.value = 0.5;
                    Q410* m = model.get();
                    loop.perform([m, change] { m->changeSetting(change); });
                    ++m_totals.handOvers;
                }
                // At the drawn length the episode ends cleanly, takes the instrument away, or
                // installs the fault for the following passes.
                if (n == length) {
                    if (!inject) {
                        loop.setOff();
                    } else if (plan.vanish) {
                        vanish();
                    } else {
                        m_sim->setFault(plan.prefix, plan.fault);
                    }
                }
                // A fault that must not end the loop: let it act for a while, then stop.
                if (inject && !plan.mustFail && n == length + 10)
                    loop.setOff();
            },
            direct);

        QThreadPool pool;
        loop.setOn();
        pool.start(&loop);
        // The pool waits at most kHangBound, 120000 ms, as an int millisecond count.
        if (!pool.waitForDone(int(std::chrono::milliseconds(kHangBound).count())))
            std::abort(); // the watchdog reports first
        // Passes are added only after the episode. The run can therefore pass its target by up to
        // one episode's length, for example 400 plus 10 extra fault passes.
        m_totals.passes += passes;

        if (m_verbose)
            std::fprintf(stderr, "episode %lld %s: %d passes, fault %s at %s, commerror %d\n",
                         m_totals.episodes, tcp ? "tcp" : "pty", int(passes),
                         inject ? qPrintable(plan.name) : "none", qPrintable(plan.prefix),
                         int(commerrors));
        if (m_verbose && commerrors > 0 && !plan.vanish)
            std::fprintf(stderr, "  last commands: %s\n",
                         qPrintable(m_sim->commandLog()
                                        .mid(m_sim->commandLog().size() - 3)
                                        .join(QStringLiteral(" | "))));
        // Outcome table. A must-fail fault with no commerror goes into unexpected and fails the
        // soak. A commerror without such a fault only adds to spurious, which is reported but does
        // not decide the result.
        if (inject) {
            ++m_totals.faults[plan.name];
            if (commerrors > 0)
                ++m_totals.faultsFailed[plan.name];
            if (plan.mustFail && commerrors == 0)
                ++m_totals.unexpected[plan.name + QStringLiteral(" taken as a reading")];
            if (!plan.mustFail && commerrors > 0)
                ++m_totals.spurious;
        } else if (commerrors > 0) {
            ++m_totals.spurious;
        }
        // When the failure came with a vanish plan, the simulator is also marked gone if that plan
        // was drawn but not injected. Otherwise the same simulator serves the next episode.
        if (commerrors > 0)
            m_simGone = m_simGone || plan.vanish;
        // The next episode reconnects with a fresh model, as the controller does after an error.
    }

    void sweepEpisode()
    {
        m_sim->clearFaults();
        std::unique_ptr<Q410> model = connectModel();
        if (!model)
            return;
        IVSettings settings;
        settings.IV.v_start = -1.0;
        settings.IV.v_end = 1.0;
        settings.IV.v_inc = 0.1;
        settings.IV.hysteresis = std::bernoulli_distribution(0.5)(m_rng);
        // The set points as the engine steps them: repeated addition, both bounds inclusive.
        QVector<double> setPoints;
        // This repeats the engine's floating-point stepping, so expected matches even where
        // rounding decides whether the point near 1.0 is included.
        double v = settings.IV.v_start;
        for (; v <= settings.IV.v_end; v += settings.IV.v_inc)
            setPoints << v;
        // v first steps back to the last upward point, so the return leg repeats that top point
        // before descending.
        if (settings.IV.hysteresis)
            for (v -= settings.IV.v_inc; v >= settings.IV.v_start; v -= settings.IV.v_inc)
                setPoints << v;
        const int expected = setPoints.size();
        // setPoints[15] lies near -1 + 15 × 0.1 = 0.5. The upward leg has at least 20 points, so
        // the index exists.
        constexpr int kFailAt = 15; // 0-based: the sixteenth point gets the wrong reply
        const bool inject = std::bernoulli_distribution(0.5)(m_rng);
        if (inject) {
            velmorsim::Fault f;
            f.kind = velmorsim::Fault::Kind::Reply;
            // The prefix includes the rendered set point and count is 1, so only the first oneshot
            // at that voltage gets the wrong reply. With hysteresis the later visit at the same
            // voltage is not hit.
            f.bytes = "[0.5]";
            f.count = 1;
            m_sim->setFault(
                QStringLiteral("smu1 oneshot ") + quorvian::renderWord(setPoints[kFailAt]), f);
        }

        IVMeasurement engine;
        int points = 0, errors = 0, results = 0, finished = 0, resultPoints = 0;
        QObject::connect(&engine, &IVMeasurement::data_signal, [&](const IVResult&) {
            ++points;
            ++g_progress;
        });
        QObject::connect(&engine, &IVMeasurement::error_signal, [&](const QString&) { ++errors; });
        QObject::connect(&engine, &IVMeasurement::result_signal, [&](const IVResult& r) {
            ++results;
            resultPoints = r.voltage.size();
        });
        QEventLoop wait;
        QObject::connect(&engine, &IVMeasurement::finished_signal, [&] {
            ++finished;
            wait.quit();
        });
        // The timer's context is wait, so the abort is cancelled when wait is destroyed at the end
        // of this function.
        QTimer::singleShot(std::chrono::milliseconds(kHangBound), &wait, [] { std::abort(); });
        engine.run(settings, *model);
        wait.exec();

        ++m_totals.sweeps;
        m_totals.sweepPoints += points;
        m_totals.sweepErrors += errors;
        // With the fault, exactly the 15 points before index 15 arrive, followed by one error and
        // no result. Without it there is one result, and its point count and the data_signal count
        // both equal expected.
        const bool ok = inject ? (errors == 1 && results == 0 && points == kFailAt)
                               : (errors == 0 && results == 1 && resultPoints == expected &&
                                  points == expected);
        if (finished != 1 || !ok)
            ++m_totals.unexpected[inject ? QStringLiteral("sweep with a wrong reply")
                                         : QStringLiteral("sweep")];
    }

    // Runs on the pool thread through the direct savesignal connection. Each row is hashed in
    // canonical form before its own one-row append.
    void stream(const LiveRow& row)
    {
        const util::Row cells = soak::rowCells(row);
        ++m_totals.rowsEmitted;
        m_emittedHash.addData(soak::canonical(cells));
        if (util::appendToFile({cells}, m_out))
            ++m_totals.rowsAppended;
        else
            ++m_totals.appendFailures;
    }

    // The file must hold exactly the emitted rows, in order, each whole.
    long long verifyFile(QString* why) const
    {
        QFile f(m_out);
        if (!f.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("cannot read the stream file");
            return -1;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        long long lines = 0;
        QByteArray line;
        while (!(line = f.readLine()).isEmpty()) {
            if (!line.endsWith('\n')) {
                *why = QStringLiteral("the stream file ends in a partial line");
                return -1;
            }
            // Drops the trailing newline so the last field parses.
            line.chop(1);
            const QList<QByteArray> fields = line.split(',');
            if (fields.size() != 7) {
                *why = QStringLiteral("line %1 has %2 fields").arg(lines + 1).arg(fields.size());
                return -1;
            }
            // The first field is kept as text; fields 1 to 6 are converted below.
            util::Row cells{QString::fromUtf8(fields[0])};
            for (int c = 1; c < fields.size(); ++c) {
                // A reading always has a "." or an exponent; an off channel is the integer 0.
                if (fields[c].contains('.') || fields[c].contains('e'))
                    cells << fields[c].toDouble();
                else
                    cells << qint64(fields[c].toLongLong());
            }
            // For example, "0.25" becomes a double and "0" becomes qint64 0, matching the types
            // rowCells produced.
            hash.addData(soak::canonical(cells));
            ++lines;
        }
        // Counts are compared first so a lost or doubled row gets a specific message before the
        // hash test.
        if (lines != m_totals.rowsEmitted) {
            *why = QStringLiteral("%1 rows in the file, %2 emitted")
                       .arg(lines)
                       .arg(m_totals.rowsEmitted);
            return -1;
        }
        if (hash.result() != m_emittedHash.result()) {
            *why = QStringLiteral("the rows in the file differ from the rows emitted");
            return -1;
        }
        return lines;
    }

    // Polls every 200 ms and restarts the clock whenever g_progress has moved. The run aborts once
    // it has stood still for more than kHangBound.
    void watch()
    {
        long long last = -1;
        auto since = std::chrono::steady_clock::now();
        while (!m_done) {
            std::this_thread::sleep_for(200ms);
            const long long now = g_progress;
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > kHangBound) {
                std::fprintf(stderr, "velmor-soak: HANG: no pass and no sweep point for %lld s\n",
                             static_cast<long long>(kHangBound.count()));
                std::abort();
            }
        }
    }

    int fail(const char* why)
    {
        m_done = true;
        // A std::thread destroyed while joinable calls std::terminate, so the watchdog is joined
        // before returning.
        if (m_watchdog.joinable())
            m_watchdog.join();
        std::fprintf(stderr, "velmor-soak: FAILED: %s\n", why);
        return 1;
    }

    // Fails on any unexpected outcome, a file mismatch, any append failure, or resident-memory
    // growth. Spurious link failures and sweep errors are only printed.
    int report(double seconds, long rss100)
    {
        QString why;
        const long long inFile = verifyFile(&why);
        QTextStream out(stdout);
        out << "seed " << m_seed << ", " << seconds << " s\n"
            << "loop passes " << m_totals.passes << ", episodes " << m_totals.episodes
            << ", reconnects " << m_totals.reconnects << " (start-up failures "
            << m_totals.startUpFailures << "), hand-overs " << m_totals.handOvers << "\n"
            << "IV sweeps " << m_totals.sweeps << ", points " << m_totals.sweepPoints
            << ", sweep errors " << m_totals.sweepErrors << "\n"
            << "rows emitted " << m_totals.rowsEmitted << ", appended " << m_totals.rowsAppended
            << ", append failures " << m_totals.appendFailures << ", in the file " << inFile << "\n"
            << "link failures without a fault that causes one: " << m_totals.spurious << "\n"
            << "RSS at 10% " << m_rss10 << " KiB, at 100% " << rss100 << " KiB\n"
            << "faults injected (ended the loop / injected):\n";
        for (const auto& [name, n] : m_totals.faults) {
            const auto failed = m_totals.faultsFailed.find(name);
            out << "  " << name << ": "
                << (failed == m_totals.faultsFailed.end() ? 0 : failed->second) << " / " << n
                << "\n";
        }
        bool ok = true;
        for (const auto& [name, n] : m_totals.unexpected) {
            out << "UNEXPECTED: " << name << " x" << n << "\n";
            ok = false;
        }
        if (inFile < 0) {
            out << "FILE: " << why << "\n";
            ok = false;
        }
        if (m_totals.appendFailures > 0)
            ok = false;
        // Flat: a little allocator slack, nothing that grows with the number of passes.
        if (m_rss10 > 0 && rss100 > m_rss10 + m_rss10 / 5 + 8 * 1024) {
            out << "RSS GREW: " << m_rss10 << " KiB -> " << rss100 << " KiB\n";
            ok = false;
        }
        out << (ok ? "SOAK OK" : "SOAK FAILED") << "\n";
        out.flush();
        return ok ? 0 : 1;
    }

    const long long m_target;
    // Declared before m_seed, so it is initialised first, in the same order as the constructor
    // list.
    std::mt19937 m_rng;
    const unsigned m_seed;
    const QString m_out;
    std::unique_ptr<velmorsim::Simulator> m_sim;
    QString m_transport, m_address;
    bool m_simGone = false;
    // Written on the main thread and read by the watchdog thread.
    std::atomic<bool> m_done{false};
    std::thread m_watchdog;
    bool m_verbose = false;

public:
    void setVerbose(bool on) { m_verbose = on; }

private:
    long m_rss10 = -1;
    Totals m_totals;
    // Fed by stream() during the run and compared against the file hash in verifyFile.
    QCryptographicHash m_emittedHash{QCryptographicHash::Sha256};
};

} // namespace

// --stream hands over to runStream; otherwise the episode soak runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerRecordTypes();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Long fault-injection run of the loop and the IV engine."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("passes"), QStringLiteral("loop passes (default 20000)"),
                      QStringLiteral("N"), QStringLiteral("20000")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("random seed (default 1)"),
                      QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("stream file (default soak.csv)"),
                      QStringLiteral("FILE"), QStringLiteral("soak.csv")});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("one line per episode")});
    parser.addOption({QStringLiteral("stream"),
                      QStringLiteral("one long stream at full rate instead of episodes: a fault "
                                     "every few thousand passes, the link reopened after each, "
                                     "memory, descriptors and threads sampled")});
    parser.addOption({QStringLiteral("link"), QStringLiteral("--stream: tcp (default) or pty"),
                      QStringLiteral("L"), QStringLiteral("tcp")});
    parser.addOption({QStringLiteral("sample-every"),
                      QStringLiteral("--stream: passes between samples (default 20000)"),
                      QStringLiteral("N"), QStringLiteral("20000")});
    parser.addOption({QStringLiteral("rotate-mb"),
                      QStringLiteral("--stream: a new stream file every M megabytes (default: "
                                     "one file)"),
                      QStringLiteral("M"), QStringLiteral("0")});
    // process() handles --help and option errors itself, ending the program.
    parser.process(app);
    if (parser.isSet(QStringLiteral("stream"))) {
        soak::StreamOptions o;
        // The parser's default of 20000 always applies here, replacing the 1000000 in
        // StreamOptions.
        o.passes = parser.value(QStringLiteral("passes")).toLongLong();
        o.seed = parser.value(QStringLiteral("seed")).toUInt();
        o.out = parser.value(QStringLiteral("out"));
        o.link = parser.value(QStringLiteral("link"));
        // A value of zero or one that does not parse becomes 1.
        o.sampleEvery = std::max(1LL, parser.value(QStringLiteral("sample-every")).toLongLong());
        // Decimal megabytes, for example 1.5 giving 1500000 bytes. Negative values become 0,
        // meaning a single file.
        o.rotateBytes =
            qint64(std::max(0.0, parser.value(QStringLiteral("rotate-mb")).toDouble()) * 1e6);
        if (o.link != QLatin1String("tcp") && o.link != QLatin1String("pty")) {
            std::fprintf(stderr, "velmor-soak: --link: tcp or pty\n");
            return 2;
        }
        return soak::runStream(o);
    }
    // The seed and passes must parse. A value that does not parse becomes 0.
    Soak soak(parser.value(QStringLiteral("passes")).toLongLong(),
              parser.value(QStringLiteral("seed")).toUInt(), parser.value(QStringLiteral("out")));
    soak.setVerbose(parser.isSet(QStringLiteral("verbose")));
    return soak.run();
}

#!/usr/bin/env python3
"""Runs the benchmarks of docs/PERFORMANCE.md against velmor-sim on loopback and writes the table.

Called by scripts/bench after the Release build; see that script for the options.
"""
import argparse, json, os, re, select, signal, socket, statistics, subprocess, sys, tempfile, time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SIM_ADDRESS = "127.77.0.1"  # the program's TCP port is fixed at 8888; keep clear of other sims
SIM_ADDRESS_BARE = "127.77.0.2"  # a second simulator whose "get error" replies end without NUL
EXCHANGE_BOUND_MS = 71.0    # 1 ms pause + 70 ms of silence, per exchange, over TCP

rows = []  # (figure, value, target, verdict)


def row(figure, value, target, ok):
    verdict = "—" if ok is None else ("pass" if ok else "FAIL")
    rows.append((figure, value, target, verdict))
    print(f"  {figure}: {value}  [{target}]  {verdict}", flush=True)


def mmm(values, fmt="{:.2f}"):
    """min / median / max of several runs."""
    if not values:
        return "n/a"
    return " / ".join(fmt.format(v) for v in (min(values), statistics.median(values), max(values)))


def env_clean():
    e = dict(os.environ)
    e.update(QT_QPA_PLATFORM="offscreen", VELMOR_DISCOVERY_ADDRESS="127.0.0.1",
             VELMOR_SERIAL_PORTS="", LC_ALL="C.UTF-8")
    for k in ("VELMOR_FORM_COMPLETION", "VELMOR_AUTOCONNECT", "VELMOR_AUTOON", "VELMOR_TAB"):
        e.pop(k, None)
    return e


class Sim:
    def __init__(self, exe, address=SIM_ADDRESS, port=8888, extra=(), prefix=()):
        self.p = subprocess.Popen([*prefix, str(exe), "--address", address, "--port", str(port),
                                   "--no-udp", "--serial", "--speed", "0", *extra],
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, env=env_clean())
        line = self.p.stdout.readline()
        m = re.search(r"TCP ([0-9.]+):(\d+).*serial (\S+)", line)
        if not m:
            self.p.kill()
            raise RuntimeError(f"velmor-sim did not start: {line.strip()}")
        self.host, self.port, self.pty = m.group(1), int(m.group(2)), m.group(3)
        self.tcp = f"{self.host}:{self.port}"

    def send(self, command):
        """A setting command over its own TCP connection (no reply awaited)."""
        with socket.create_connection((self.host, self.port), timeout=2) as s:
            s.sendall(command.encode())
            time.sleep(0.02)

    def stop(self):
        self.p.send_signal(signal.SIGTERM)
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            self.p.kill()


def run_json(args, timeout=900):
    out = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=timeout,
                         env=env_clean())
    if out.returncode != 0:
        raise RuntimeError(f"{args[0]} failed: {out.stderr.strip()[-400:]}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def proc_stat(pid):
    """(user+system seconds, resident MiB) of a process, from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    page = os.sysconf("SC_PAGE_SIZE")
    return (int(fields[11]) + int(fields[12])) / tick, int(fields[21]) * page / 2**20


def machine():
    model = "unknown"
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    except OSError:
        pass
    mem = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem = int(line.split()[1]) / 2**20
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    return {"cpu": model, "cores": os.cpu_count(), "ram": f"{mem:.1f} GiB",
            "kernel": os.uname().release, "load": " ".join(f"{x:.2f}" for x in os.getloadavg()),
            "commit": commit, "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
            "build": os.environ.get("VELMOR_BENCH_BUILD_TYPE", "Release")}


# ---------------------------------------------------------------------------------------------

def bench_micro(build, reps):
    exe = build / "bench" / "bench_quorvian"
    if not exe.exists():
        row("(7) command library", "not built", "reported", None)
        return
    out = subprocess.run([str(exe), "--benchmark_format=json", f"--benchmark_repetitions={reps}"],
                         capture_output=True, text=True, env=env_clean())
    data = json.loads(out.stdout)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b["cpu_time"])
    names = {"renderSetVoltage": 'render "smu1 set voltage 1.5"',
             "renderSetLimit": 'render "smu1 set limiti 9.999999999999999e-06"',
             "renderMeasure": 'render "smu1 measure"',
             "autoDecodePair": '"auto" decode "[v,i]"',
             "autoDecodeVsense": '"auto" decode "[v]"',
             "autoDecodeNumber": '"auto" decode a number',
             "autoDecodeComplianceText": '"auto" decode "true\\0" (text)'}
    for key, label in names.items():
        if key in runs:
            row(f"(7) {label}, ns/op CPU (min / median / max of {reps})", mmm(runs[key], "{:.0f}"),
                "reported for regressions", None)


def sim_delay(sim, tcp=True):
    target = ["--tcp", sim.tcp] if tcp else ["--serial", sim.pty]
    r = run_json([BUILD / "bench" / "bench_link", "raw", *target, "--command", "smu1 measure",
                  "--count", "60"])
    return r["reply_ms_median"]


def bench_link(build, sim, seconds, rounds):
    exe = build / "bench" / "bench_link"
    if not exe.exists():
        row("(1)-(3) link benchmarks", "not built (submodules missing)", "", None)
        return
    delay = sim_delay(sim)
    row("simulator's own reply delay over TCP (minimal client, median)", f"{delay:.2f} ms",
        "0 for 'answering at once'", None)
    # (1) the loop against the protocol bound, the Part's reads (completion off).
    for chans in ("smu1", "smu1,vsense1", "smu1,smu2,vsense1,vsense2"):
        r = run_json([exe, "loop", "--tcp", sim.tcp, "--channels", chans, "--seconds", seconds,
                      "--rounds", rounds, "--completion", "off"])
        runs = [x for x in r["runs"] if not x["failed"]]
        rates = [x["passes_per_s"] for x in runs]
        n = runs[0]["exchanges_per_pass"] if runs else 1
        strict = 1000.0 / (n * EXCHANGE_BOUND_MS)
        with_sim = 1000.0 / (n * (EXCHANGE_BOUND_MS + delay))
        med = statistics.median(rates) if rates else 0.0
        row(f"(1) passes/s over TCP, {chans} ({n} exchanges), min / median / max",
            f"{mmm(rates)}; {med / strict:.3f} of {strict:.2f} (71 ms/exchange); "
            f"{med / with_sim:.3f} of {with_sim:.2f} (71 ms + simulator's {delay:.1f} ms)",
            ">= 0.97 of the bound", med / with_sim >= 0.97)
    # (1) pty: the same command alternately through a minimal client and a quorvian::Device.
    r = run_json([exe, "pair", "--serial", sim.pty, "--command", "vsense1 measure", "--count", "150"])
    row("(1) pty: added per exchange over the simulator's own reply (median of 150 pairs)",
        f"{r['added_ms_median']:.2f} ms (open {r['open_ms_median']:.2f} ms, simulator alone "
        f"{r['raw_ms_median']:.2f} ms)", "<= 2 ms", r["added_ms_median"] <= 2.0)
    # (2) completion at "]": side by side, rounds alternating on/off.
    r = run_json([exe, "loop", "--tcp", sim.tcp, "--channels", "smu1", "--seconds", seconds,
                  "--rounds", rounds, "--completion", "both"])
    on = [x["passes_per_s"] for x in r["runs"] if x["completion"] and not x["failed"]]
    off = [x["passes_per_s"] for x in r["runs"] if not x["completion"] and not x["failed"]]
    ratios = [a / b for a, b in zip(on, off) if b > 0]
    ratio = statistics.median(on) / statistics.median(off) if on and off else 0.0
    row("(2) SMU 1 over TCP, passes/s completion on vs off (min / median / max)",
        f"on {mmm(on)}; off {mmm(off)}; ratio {ratio:.2f} (per round {mmm(ratios)})",
        ">= 1.8x", ratio >= 1.8)
    r = run_json([exe, "iv", "--tcp", sim.tcp, "--points", "41", "--rounds", rounds,
                  "--completion", "both"])
    on = [x["point_ms_median"] for x in r["runs"] if x["completion"]]
    off = [x["point_ms_median"] for x in r["runs"] if not x["completion"]]
    ratio = statistics.median(off) / statistics.median(on) if on and off else 0.0
    row("(2) one-shot IV sweep over TCP, ms per point completion on vs off (min / median / max)",
        f"on {mmm(on)}; off {mmm(off)}; {ratio:.1f}x faster", ">= 10x", ratio >= 10)
    # (3) the loop alone for 30 s, SMU 1 over TCP, with completion off (the fixed-quiet pace the
    # 2 % was set for) and on. The loop has no pause between passes, so with completion on its
    # CPU per second follows the pass rate; per pass it must cost no more than at the quiet pace.
    per_pass = {}
    for mode in ("off", "on"):
        r = run_json([exe, "loop", "--tcp", sim.tcp, "--channels", "smu1", "--seconds", "30",
                      "--completion", mode])
        x = r["runs"][0]
        share = 100.0 * x["cpu_s"] / x["wall_s"]
        per_pass[mode] = 1000.0 * x["cpu_s"] / max(1, x["passes"])
        text = (f"{share:.2f} % of a core, {x['passes'] / x['wall_s']:.1f} passes/s, "
                f"{per_pass[mode]:.3f} ms CPU per pass")
        if mode == "off":
            row("(3) CPU, SMU 1 over TCP for 30 s, loop driver process (user+system / wall), "
                "completion off", text, "<= 2 %", share <= 2.0)
        else:
            row("(3) the same, completion on (no pause between passes: CPU follows the rate)",
                text, "CPU per pass <= completion off's", per_pass["on"] <= per_pass["off"])


# ---------------------------------------------------------------------------------------------
# The program itself, driven through its benchmark hooks (src/main/BenchHooks.h): the build
# velmor-front-panel-bench, beside velmor-front-panel in src/main.

class App:
    def __init__(self, exe, extra_env, stats=False):
        e = env_clean()
        e.update(extra_env)
        if stats:
            e["VELMOR_BENCH_STATS"] = "1"
        self.t0 = time.monotonic()
        self.p = subprocess.Popen([str(exe)], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  text=True, env=e, bufsize=1)
        self.stats = None

    def wait_for(self, word, timeout):
        """Seconds from start until a 'velmor-bench: <word>' line, or None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            ready, _, _ = select.select([self.p.stderr], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                break
            line = self.p.stderr.readline()
            if not line:
                return None
            m = re.match(r"velmor-bench: stats .*passes=(\d+) readings=(\d+) replots=(\d+) paints=(\d+)",
                         line)
            if m:
                self.stats = tuple(int(g) for g in m.groups())
            if line.startswith(f"velmor-bench: {word}"):
                return time.monotonic() - self.t0
        return None

    def latest_stats(self, seconds):
        """Reads stats lines for `seconds`; returns the newest counters."""
        self.wait_for("__never__", seconds)
        return self.stats

    def stop(self):
        self.p.kill()
        self.p.wait()


def pick_program(build):
    # The program built with the hooks; the installed program has none. Labelled as the program
    # it measures, so the rows stay those of earlier figures.
    real = build / "src" / "main" / "velmor-front-panel-bench"
    if real.exists():
        return real, "velmor-front-panel"
    return None, None


def bench_program_cpu(exe, label, sim):
    """(3) and the first (5): the program polling SMU 1 over TCP. `--only cpu` runs just this."""
    # (3) the program polling SMU 1 over TCP for 30 s, completion off and on as for the loop.
    per_pass = {}
    for mode in ("off", "on"):
        env = {"VELMOR_AUTOCONNECT": sim.host, "VELMOR_AUTOON": "smu1"}
        if mode == "off":
            env["VELMOR_FORM_COMPLETION"] = "0"
        a = App(exe, env, stats=True)
        if a.wait_for("polling", 60) is None:
            row(f"(3) CPU, program polling SMU 1 over TCP, completion {mode}", "could not connect",
                "<= 2 %", False)
            a.stop()
            continue
        s0 = a.latest_stats(3)
        c0, _ = proc_stat(a.p.pid)
        t0 = time.monotonic()
        s1 = a.latest_stats(30)
        c1, rss = proc_stat(a.p.pid)
        dt = time.monotonic() - t0
        a.stop()
        share = 100.0 * (c1 - c0) / dt
        passes = (s1[0] - s0[0]) if s0 and s1 else 0
        per_pass[mode] = 1000.0 * (c1 - c0) / max(1, passes)
        text = (f"{share:.2f} % of a core, {passes / dt:.1f} passes/s, "
                f"{per_pass[mode]:.3f} ms CPU per pass")
        if mode == "off":
            row(f"(3) CPU, program polling SMU 1 over TCP for 30 s, completion off [{label}]",
                text, "<= 2 %", share <= 2.0)
        else:
            row(f"(3) the same, completion on [{label}]", text, "CPU per pass <= completion off's",
                "off" in per_pass and per_pass["on"] <= per_pass["off"])
            row("(5) RSS connected and polling (SMU 1, TCP)", f"{rss:.1f} MiB", "< 80 MB",
                rss < 80)


def bench_program(build, sim, quick, runs):
    exe, label = pick_program(build)
    if exe is None:
        row("(4)-(6) program benchmarks", "program not built", "", None)
        return
    print(f"  program: {label}", flush=True)
    # (6) start to main window shown; discovery on loopback finds nothing.
    times = []
    for _ in range(runs):
        a = App(exe, {"VELMOR_REPORT_SHOWN": "1"})
        t = a.wait_for("shown", 20)
        a.stop()
        if t is not None:
            times.append(t * 1000)
    row(f"(6) start to main window shown, ms (min / median / max of {runs}) [{label}]",
        mmm(times, "{:.0f}"), "< 1000 ms median", bool(times) and statistics.median(times) < 1000)

    bench_program_cpu(exe, label, sim)

    # (4) and (5): four channels over the pty. The channels are switched on beforehand over TCP
    # (the simulator state is shared), so the program's loop starts at connection. A hidden tab
    # draws nothing, so the readouts are counted with the Front Panel shown and the plot redraws
    # with the Data Plots shown, in two runs.
    for c in ("smu1", "smu2", "vsense1", "vsense2"):
        sim.send(f"{c} set enabled 1")
    first_k, second_k = (300, 3000) if quick else (10000, 100000)
    window = 10.0
    counted = {}
    for tab, name in ((0, "Front Panel"), (1, "Data Plots")):
        a = App(exe, {"VELMOR_AUTOCONNECT": sim.pty, "VELMOR_TAB": str(tab)}, stats=True)
        if a.wait_for("polling", 60) is None:
            row("(4)/(5) four channels over a pty", "could not connect", "", False)
            a.stop()
            return
        s0 = a.latest_stats(3)
        c0, _ = proc_stat(a.p.pid)
        t0 = time.monotonic()
        s1 = a.latest_stats(window)
        c1, _ = proc_stat(a.p.pid)
        dt = time.monotonic() - t0
        if s0 and s1:
            counted[name] = [(b - a_) / dt for a_, b in zip(s0, s1)] + [100.0 * (c1 - c0) / dt]
        if tab == 0:
            a.stop()
    if len(counted) == 2:
        passes, readings, _, paints, cpu_panel = counted["Front Panel"]
        _, _, replots, _, cpu_plots = counted["Data Plots"]
        row(f"(4) four channels over a pty: passes/s, readings/s [{label}]",
            f"{passes:.1f} passes/s, {readings:.1f} readings/s", "every pass emitted", None)
        row("(4) readout repaints/s (SMU 1 voltage, Front Panel shown), plot redraws/s "
            "(voltage plot, Data Plots shown)",
            f"{paints:.1f} repaints/s, {replots:.1f} redraws/s", "<= ~30/s",
            0 < replots <= 33 and 0 < paints <= 33)
        row("(4) CPU of the program in that scenario, Front Panel / Data Plots shown",
            f"{cpu_panel:.1f} % / {cpu_plots:.1f} % of a core", "< 25 %",
            cpu_panel < 25 and cpu_plots < 25)
    # (5) RSS after first_k and second_k passes.
    rss = {}
    deadline = time.monotonic() + (7200 if not quick else 1800)
    while time.monotonic() < deadline and len(rss) < 2:
        s = a.latest_stats(1)
        if s is None:
            break
        for k in (first_k, second_k):
            if k not in rss and s[0] >= k:
                rss[k] = proc_stat(a.p.pid)[1]
    if len(rss) == 2:
        growth = rss[second_k] - rss[first_k]
        row(f"(5) RSS after {first_k:,} and {second_k:,} passes (four channels, pty)",
            f"{rss[first_k]:.1f} MiB, {rss[second_k]:.1f} MiB (+{growth:.2f})",
            "equal within 1 MB; < 80 MB", abs(growth) <= 1.0 and rss[second_k] < 80)
    else:
        s = a.stats
        row(f"(5) RSS after {first_k:,} and {second_k:,} passes", f"not reached (passes: {s[0] if s else 0})",
            "equal within 1 MB", False)
    a.stop()
    for c in ("smu1", "smu2", "vsense1", "vsense2"):
        sim.send(f"{c} set enabled 0")


# ---------------------------------------------------------------------------------------------
# The new sections: `--only nul,window,gap` runs just these.

def bench_nul(build, sim, seconds, rounds):
    """(8) "get error" ending at its NUL over TCP: completion on against off, rounds alternating,
    against an instrument that ends the reply with a NUL and one that does not; over the pty,
    four channels against the two instruments."""
    exe = build / "bench" / "bench_link"
    bare = Sim(build / "tools" / "velmor-sim" / "velmor-sim", address=SIM_ADDRESS_BARE,
               extra=("--error-without-nul",))
    try:
        for label, target in (("ending with NUL", sim), ("without NUL", bare)):
            r = run_json([exe, "loop", "--tcp", target.tcp, "--channels", "smu1", "--seconds",
                          seconds, "--rounds", rounds, "--completion", "both"])
            on = [x["passes_per_s"] for x in r["runs"] if x["completion"] and not x["failed"]]
            off = [x["passes_per_s"] for x in r["runs"] if not x["completion"] and not x["failed"]]
            ratio = statistics.median(on) / statistics.median(off) if on and off else 0.0
            bound = 1000.0 / (2 * EXCHANGE_BOUND_MS)  # two exchanges waiting out the silence
            if label == "ending with NUL":
                target_text, ok = f">= 10 x {bound:.2f}", bool(on) and statistics.median(on) >= 10 * bound
            else:
                # Today's reads: "get error" waits for the silence, "measure" ends at "]".
                target_text, ok = ">= 1.8x (as before: the NUL costs nothing when absent)", ratio >= 1.8
            row(f"(8) SMU 1 over TCP, \"get error\" {label}: passes/s completion on vs off "
                "(min / median / max)",
                f"on {mmm(on)}; off {mmm(off)}; ratio {ratio:.2f}; on = "
                f"{statistics.median(on) / bound if on else 0:.1f} x the {bound:.2f} bound",
                target_text, ok)
        # Over the pty the reply used to wait out the line's 2 ms grace after its NUL: the
        # same loop against the two instruments, rounds alternating.
        rates = {"NUL": [], "without": []}
        for _ in range(int(rounds)):
            for label, target in (("NUL", sim), ("without", bare)):
                r = run_json([exe, "loop", "--serial", target.pty, "--channels",
                              "smu1,smu2,vsense1,vsense2", "--seconds", seconds])
                rates[label] += [x["passes_per_s"] for x in r["runs"] if not x["failed"]]
        ratio = (statistics.median(rates["NUL"]) / statistics.median(rates["without"])
                 if rates["NUL"] and rates["without"] else 0.0)
        row("(8) four channels over the pty, \"get error\" ending with NUL vs without: passes/s "
            "(min / median / max)",
            f"NUL {mmm(rates['NUL'])}; without {mmm(rates['without'])}; ratio {ratio:.2f}",
            ">= 1.1x (the read ends at the NUL, not 2 ms after it)", ratio >= 1.1)
    finally:
        bare.stop()


NETNS_PROGRAM, NETNS_INSTRUMENT = "velmor-bench-prog", "velmor-bench-inst"
NETNS_PROGRAM_ADDRESS, NETNS_INSTRUMENT_ADDRESS = "10.77.0.1", "10.77.0.2"


def netns_setup():
    """Two network namespaces joined by a veth pair, neither reusing TIME_WAIT ports
    (net.ipv4.tcp_tw_reuse=0, as on any path but loopback). None when made, else why not."""
    ip = lambda *a: subprocess.run(["ip", *a], capture_output=True, text=True, timeout=30)
    steps = [("netns", "add", NETNS_PROGRAM), ("netns", "add", NETNS_INSTRUMENT),
             ("link", "add", "vbench-p", "netns", NETNS_PROGRAM, "type", "veth", "peer", "name",
              "vbench-i", "netns", NETNS_INSTRUMENT)]
    for ns, dev, addr in ((NETNS_PROGRAM, "vbench-p", NETNS_PROGRAM_ADDRESS),
                          (NETNS_INSTRUMENT, "vbench-i", NETNS_INSTRUMENT_ADDRESS)):
        steps += [("-n", ns, "link", "set", "lo", "up"),
                  ("-n", ns, "addr", "add", f"{addr}/24", "dev", dev),
                  ("-n", ns, "link", "set", dev, "up")]
    try:
        for step in steps:
            r = ip(*step)
            if r.returncode != 0:
                return f"'ip {' '.join(step)}' failed: {r.stderr.strip()}"
        for ns in (NETNS_PROGRAM, NETNS_INSTRUMENT):
            r = subprocess.run(["ip", "netns", "exec", ns, "sysctl", "-qw",
                                "net.ipv4.tcp_tw_reuse=0"], capture_output=True, text=True,
                               timeout=30)
            if r.returncode != 0:
                return f"sysctl tcp_tw_reuse=0 in {ns} failed: {r.stderr.strip()}"
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    return None


def netns_teardown():
    for ns in (NETNS_PROGRAM, NETNS_INSTRUMENT):  # the veth pair goes with them
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)


def bench_netns(build, sim, quick):
    """(11) TCP polling through a veth pair between two network namespaces with
    tcp_tw_reuse=0: the rate of the first ten seconds against the last, over two minutes, and
    the CPU per pass against loopback's; the usual close beside it for half a minute."""
    exe = build / "bench" / "bench_link"
    bound = 1000.0 / (2 * EXCHANGE_BOUND_MS)  # SMU 1: two exchanges waiting out the silence
    netns_teardown()  # what an interrupted run left
    why = netns_setup()
    if why is not None:
        netns_teardown()
        row("(11) SMU 1 over TCP between network namespaces (tcp_tw_reuse=0)",
            f"skipped: network namespaces cannot be made here ({why})", "", None)
        return
    inside = ("ip", "netns", "exec", NETNS_PROGRAM)
    remote = None
    try:
        remote = Sim(build / "tools" / "velmor-sim" / "velmor-sim",
                     address=NETNS_INSTRUMENT_ADDRESS,
                     prefix=("ip", "netns", "exec", NETNS_INSTRUMENT))
        long_s, short_s = ("60", "30") if quick else ("120", "40")
        runs = {}
        # The reset first: it leaves no TIME_WAIT to weigh on the usual close's run after it.
        for close, secs in (("reset", long_s), ("graceful", short_s)):
            r = run_json([*inside, exe, "loop", "--tcp", remote.tcp, "--channels", "smu1",
                          "--seconds", secs, "--close", close])
            runs[close] = r["runs"][0]
        r = run_json([exe, "loop", "--tcp", sim.tcp, "--channels", "smu1", "--seconds", short_s])
        runs["loopback"] = r["runs"][0]
    finally:
        if remote is not None:
            remote.stop()
        netns_teardown()

    def cpu_per_pass(x):
        return 1000.0 * x["cpu_s"] / max(1, x["passes"])

    loop_cpp = cpu_per_pass(runs["loopback"])
    for close, label in (("reset", "reset after a whole reply"),
                         ("graceful", "the usual close, as before")):
        x = runs[close]
        a, b = x["first10"], x["last10"]
        held = b["passes_per_s"] / a["passes_per_s"] if a["passes_per_s"] else 0.0
        text = (f"first 10 s {a['passes_per_s']:.0f}, last 10 s {b['passes_per_s']:.0f} passes/s "
                f"({held:.2f}); {b['passes_per_s'] / bound:.0f} x the {bound:.2f} bound; "
                f"{cpu_per_pass(x):.3f} ms CPU per pass (first / last 10 s "
                f"{a['cpu_ms_per_pass']:.3f} / {b['cpu_ms_per_pass']:.3f}) against loopback's "
                f"{loop_cpp:.3f} ({cpu_per_pass(x) / loop_cpp:.2f}x), "
                f"{100 * x['cpu_s'] / x['wall_s']:.1f} % of a core; "
                f"{x['time_wait_end']} in TIME_WAIT at the end"
                f"{'; the loop stopped on a link error' if x['failed'] else ''}")
        if close == "reset":
            ok = (not x["failed"] and held >= 0.9 and b["passes_per_s"] >= 10 * bound
                  and cpu_per_pass(x) <= 1.5 * loop_cpp)
            row(f"(11) SMU 1 over TCP between network namespaces (tcp_tw_reuse=0) for "
                f"{x['wall_s']:.0f} s, {label}", text,
                f"last 10 s >= 0.9 of the first; >= 10 x {bound:.2f}; CPU per pass <= 1.5 x "
                "loopback's", ok)
        else:
            row(f"(11) the same for {x['wall_s']:.0f} s, {label}", text, "reported (the fault)",
                None)
    x = runs["loopback"]
    row("(11) reference: SMU 1 over loopback (127.77.0.1), reset after a whole reply",
        f"{x['passes_per_s']:.0f} passes/s, {loop_cpp:.3f} ms CPU per pass, "
        f"{100 * x['cpu_s'] / x['wall_s']:.1f} % of a core", "—", None)


def thread_cpu(pid):
    """CPU seconds per thread name of a process."""
    out = {}
    tick = os.sysconf("SC_CLK_TCK")
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            raw = open(f"/proc/{pid}/task/{t}/stat").read()
        except OSError:
            continue
        name = raw[raw.index("(") + 1:raw.rindex(")")]
        f = raw.rsplit(")", 1)[1].split()
        out[name] = out.get(name, 0.0) + (int(f[11]) + int(f[12])) / tick
    return out


def bench_window(build, sim, seconds, rounds):
    """(9) the program with four channels over the pty: CPU time of the process and of its GUI
    thread, Front Panel and Data Plots shown, rounds alternating; and the loop alone
    (bench_link, no window) in the same rounds, as the reference the window adds to."""
    exe, label = pick_program(build)
    if exe is None:
        row("(9) window benchmarks", "program not built", "", None)
        return
    for c in ("smu1", "smu2", "vsense1", "vsense2"):
        sim.send(f"{c} set enabled 1")
    results = {"Front Panel": [], "Data Plots": [], "loop alone": []}
    try:
        for _ in range(int(rounds)):
            for tab, name in ((0, "Front Panel"), (1, "Data Plots")):
                a = App(exe, {"VELMOR_AUTOCONNECT": sim.pty, "VELMOR_TAB": str(tab)}, stats=True)
                if a.wait_for("polling", 60) is None:
                    a.stop()
                    row("(9) four channels over a pty", "could not connect", "", False)
                    return
                s0 = a.latest_stats(3)
                c0, g0, t0 = proc_stat(a.p.pid)[0], thread_cpu(a.p.pid), time.monotonic()
                s1 = a.latest_stats(float(seconds))
                c1, g1, dt = proc_stat(a.p.pid)[0], thread_cpu(a.p.pid), time.monotonic() - t0
                a.stop()
                gui = g1.get("velmor-front-pa", 0.0) - g0.get("velmor-front-pa", 0.0)
                passes = (s1[0] - s0[0]) / dt if s0 and s1 else 0.0
                results[name].append((100 * (c1 - c0) / dt, 100 * gui / dt, passes))
            r = run_json([build / "bench" / "bench_link", "loop", "--serial", sim.pty, "--channels",
                          "smu1,smu2,vsense1,vsense2", "--seconds", seconds])
            x = r["runs"][0]
            results["loop alone"].append((100 * x["cpu_s"] / x["wall_s"], 0.0, x["passes_per_s"]))
    finally:
        for c in ("smu1", "smu2", "vsense1", "vsense2"):
            sim.send(f"{c} set enabled 0")
    loop = statistics.median(v[0] for v in results["loop alone"])
    for name in ("Front Panel", "Data Plots"):
        v = results[name]
        cpu = statistics.median(x[0] for x in v)
        gui = statistics.median(x[1] for x in v)
        rate = statistics.median(x[2] for x in v)
        row(f"(9) four channels over a pty, {name} shown: CPU of the program, of its GUI thread, "
            f"passes/s (median of {len(v)}) [{label}]",
            f"{cpu:.1f} % ({mmm([x[0] for x in v], '{:.1f}')}), GUI thread {gui:.1f} %, "
            f"{rate:.0f} passes/s, {10 * cpu / rate if rate else 0:.3f} ms CPU per pass; "
            f"the loop alone (no window) {loop:.1f} %",
            "<= 5 % of a core", cpu <= 5.0)


def bench_gap(build, sim, rounds):
    """(10) the serial quiet gap after setting commands: 20 ms against none, rounds alternating,
    over the pty."""
    exe = build / "bench" / "bench_link"
    r = run_json([exe, "block", "--serial", sim.pty, "--rounds", rounds, "--gap", "both"])
    for key, what in (("on_ms", "switch both SMUs on"), ("off_ms", "switch both SMUs off")):
        gap = [x[key] for x in r["runs"] if x["gap_ms"] > 0]
        none = [x[key] for x in r["runs"] if x["gap_ms"] == 0]
        row(f"(10) pty, {what} (Q410::smuToggle twice), ms with the 20 ms gap vs none "
            "(min / median / max)",
            f"gap {mmm(gap, '{:.1f}')}; none {mmm(none, '{:.1f}')}; "
            f"{statistics.median(gap) - statistics.median(none):+.0f} ms", "reported", None)
    for settle, what in (("0", "one-shot"), ("0.01", "settled, 10 ms")):
        r = run_json([exe, "iv", "--serial", sim.pty, "--points", "21", "--rounds", rounds,
                      "--gap", "both", "--settle", settle])
        gap = [x["sweep_s"] for x in r["runs"] if x["gap_ms"] > 0]
        none = [x["sweep_s"] for x in r["runs"] if x["gap_ms"] == 0]
        row(f"(10) pty, IV sweep ({what}, 21 points), s per sweep with the 20 ms gap vs none "
            "(min / median / max)",
            f"gap {mmm(gap, '{:.2f}')}; none {mmm(none, '{:.2f}')}; "
            f"{1000 * (statistics.median(gap) - statistics.median(none)):+.0f} ms", "reported",
            None)
    r = run_json([exe, "loop", "--serial", sim.pty, "--channels", "smu1,smu2,vsense1,vsense2",
                  "--seconds", "5", "--rounds", rounds, "--gap", "both"])
    gap = [x["passes_per_s"] for x in r["runs"] if x["gap_ms"] > 0 and not x["failed"]]
    none = [x["passes_per_s"] for x in r["runs"] if x["gap_ms"] == 0 and not x["failed"]]
    ratio = statistics.median(gap) / statistics.median(none) if gap and none else 0.0
    row("(10) pty, polling four channels, passes/s with the 20 ms gap vs none (min / median / max)",
        f"gap {mmm(gap)}; none {mmm(none)}; ratio {ratio:.3f}", ">= 0.97 (queries pay no gap)",
        ratio >= 0.97)


def bench_pace(build, sim, seconds, rounds):
    """(12) "Readings per second": the program with four channels over the pty and the Data Plots
    shown, as fast as the instrument answers and at 20 passes a second, rounds alternating. The
    pace is the stored option, in a settings store of the run's own (the user's is left alone
    and cannot pace the full-rate runs)."""
    exe, label = pick_program(build)
    if exe is None:
        row("(12) paced polling", "program not built", "", None)
        return
    for c in ("smu1", "smu2", "vsense1", "vsense2"):
        sim.send(f"{c} set enabled 1")
    # /proc counts CPU in clock ticks (10 ms): 1 % of a core is 10 ticks in 10 s.
    window = max(10.0, float(seconds))
    results = {0: [], 20: []}
    try:
        with tempfile.TemporaryDirectory() as home:
            store = Path(home) / "Velmor" / "Front Panel.conf"
            store.parent.mkdir(parents=True)
            for _ in range(int(rounds)):
                for rate in (0, 20):
                    store.write_text(f"[loop]\nreadingsPerSecond={rate}\n")
                    a = App(exe, {"VELMOR_AUTOCONNECT": sim.pty, "VELMOR_TAB": "1",
                                  "XDG_CONFIG_HOME": home}, stats=True)
                    if a.wait_for("polling", 60) is None:
                        a.stop()
                        row("(12) four channels over a pty", "could not connect", "", False)
                        return
                    s0 = a.latest_stats(3)
                    c0, g0, t0 = proc_stat(a.p.pid)[0], thread_cpu(a.p.pid), time.monotonic()
                    s1 = a.latest_stats(window)
                    c1, g1, dt = proc_stat(a.p.pid)[0], thread_cpu(a.p.pid), time.monotonic() - t0
                    a.stop()
                    gui = g1.get("velmor-front-pa", 0.0) - g0.get("velmor-front-pa", 0.0)
                    passes = (s1[0] - s0[0]) / dt if s0 and s1 else 0.0
                    replots = (s1[2] - s0[2]) / dt if s0 and s1 else 0.0
                    results[rate].append((100 * (c1 - c0) / dt, 100 * gui / dt, passes, replots))
    finally:
        for c in ("smu1", "smu2", "vsense1", "vsense2"):
            sim.send(f"{c} set enabled 0")
    med = {rate: [statistics.median(x[k] for x in v) for k in range(4)]
           for rate, v in results.items()}
    full, paced = med[0], med[20]
    ratio = paced[0] / full[0] if full[0] else 0.0
    text = "; ".join(
        f"{what} {m[0]:.2f} % ({mmm([x[0] for x in results[rate]])}), GUI thread {m[1]:.2f} %, "
        f"{m[2]:.1f} passes/s, {m[3]:.1f} plot redraws/s"
        for what, rate, m in (("full rate", 0, full), ("20/s", 20, paced)))
    row(f"(12) four channels over a pty, Data Plots shown: CPU of the program as fast as the "
        f"instrument answers and at 20 passes/s (median of {len(results[20])}) [{label}]",
        f"{text}; 20/s takes {ratio:.2f} of full rate",
        "20/s: <= 1/5 of full rate, <= 1 % of a core",
        ratio <= 0.2 and paced[0] <= 1.0 and 19.0 <= paced[2] <= 20.5)


def bench_redraw(build, reps):
    exe = build / "bench" / "bench_redraw"
    if not exe.exists():
        row("(4) full redraw offscreen", "not built", "<= 1 ms median", None)
        return
    r = run_json([exe, "--rounds", reps])
    row("(4) full redraw offscreen (6 curves x 300 points + 4 readouts), ms min / median / max",
        mmm(r["redraw_ms"], "{:.3f}"), "<= 1 ms median", statistics.median(r["redraw_ms"]) <= 1.0)
    row("(4) paused plot: work per update, ms min / median / max", mmm(r["paused_ms"], "{:.4f}"),
        "nothing drawn", r["paused_replots"] == 0)


def figure_key(figure):
    """A figure's name without its commit mark and with its counts as '#': a row of a quick run
    (300 passes, 3 runs) and one of a full run are the same figure, and only the newer stays."""
    return re.sub(r"\d[\d,.]*", "#", re.sub(r" \(from \w+\)$", "", figure))


def write_doc(path, info, elapsed, only=()):
    template = (ROOT / "bench" / "PERFORMANCE.in.md").read_text()
    table = ["| figure | value | target | result |", "|---|---|---|---|"]
    fresh = {figure_key(f) for f, _, _, _ in rows}
    # Sections whose rows are all replaced when they run (their names vary with what was found).
    ran = {number for section, number in (("nul", "8"), ("window", "9"), ("gap", "10"),
                                          ("netns", "11"), ("pace", "12"))
           if section in only}
    if only and path.exists():
        # A partial run keeps the figures of the other sections from the page's last full run,
        # marked with the commit they came from.
        page = path.read_text()
        old = re.search(r"commit (\w+);", page)
        mark = f" (from {old.group(1)})" if old else ""
        # The results table only: from its header to the first line that is no table row.
        lines = page.splitlines()
        start = next((i for i, l in enumerate(lines) if l.startswith("| figure | value |")), None)
        results = []
        for line in lines[start + 2:] if start is not None else []:
            if not line.startswith("|"):
                break
            results.append(line)
        # Of two kept rows of one figure, the later is the newer (kept rows go first).
        last = {figure_key(l.split(" | ")[0][2:]): i for i, l in enumerate(results)}
        for i, line in enumerate(results):
            m = re.match(r"\| (.+) \| (.+?) \| (.+?) \| (.+?) \|$", line)
            if m and last.get(figure_key(m.group(1))) != i:
                continue  # superseded by a later row
            if not m or figure_key(m.group(1)) in fresh:
                continue  # measured again in this run
            number = re.match(r"\((\d+)\)", m.group(1))
            if number and number.group(1) in ran:
                continue  # a section of this run: its rows are new
            base = m.group(1) if m.group(1).endswith(")") and "(from " in m.group(1) else \
                m.group(1) + mark
            table.append(f"| {base} | {m.group(2)} | {m.group(3)} | {m.group(4)} |")
    for f, v, t, ok in rows:
        table.append(f"| {f} | {v} | {t} | {ok} |")
    mach = (f"{info['cpu']}, {info['cores']} cores, {info['ram']} RAM, Linux {info['kernel']}; "
            f"load average at start {info['load']}; commit {info['commit']}; {info['date']}; "
            f"{'sections ' + ', '.join(sorted(only)) if only else 'suite'} took "
            f"{elapsed / 60:.1f} min; build {info.get('build', 'Release')}")
    text = template.replace("@MACHINE@", mach).replace("@TABLE@", "\n".join(table))
    path.write_text(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--quick", action="store_true",
                    help="shorter runs; (5) compares 300 with 3,000 passes")
    ap.add_argument("--only", default="",
                    help="comma-separated sections to run: micro, link, redraw, program, nul, "
                         "window, gap, netns, cpu, pace (default: all; cpu is the part of program "
                         "that polls SMU 1 over TCP)")
    a = ap.parse_args()
    only = {x for x in a.only.split(",") if x}
    want = lambda section: not only or section in only
    global BUILD
    BUILD = Path(a.build).resolve()
    info = machine()
    print(f"machine: {info}", flush=True)
    start = time.monotonic()
    seconds, rounds, reps = ("5", "2", "3") if a.quick else ("10", "3", "5")
    if want("micro"):
        bench_micro(BUILD, int(reps))
    sim = Sim(BUILD / "tools" / "velmor-sim" / "velmor-sim")
    try:
        if want("link"):
            bench_link(BUILD, sim, seconds, rounds)
        if want("nul"):
            bench_nul(BUILD, sim, seconds, rounds)
        if want("gap"):
            bench_gap(BUILD, sim, rounds)
        if want("redraw"):
            bench_redraw(BUILD, reps)
        if want("program"):
            bench_program(BUILD, sim, a.quick, int(reps))
        elif want("cpu"):
            exe, label = pick_program(BUILD)
            if exe is not None:
                bench_program_cpu(exe, label, sim)
        if want("window"):
            bench_window(BUILD, sim, seconds, rounds)
        if want("netns"):
            bench_netns(BUILD, sim, a.quick)
        if want("pace"):
            bench_pace(BUILD, sim, seconds, rounds)
    finally:
        sim.stop()
    write_doc(Path(a.out), info, time.monotonic() - start, only)
    print(f"written {a.out}")
    return 0 if all(r[3] != "FAIL" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())

"""IV sweeps against the simulated instrument: blocks and set points of every spacing,
refusals, stops by the callback, by Ctrl+C and from another thread, failures, and the GIL.
Families of curves are in test_families.py."""

import math
import threading
import time
import warnings

import pytest

import velmor
from helpers import SWITCH_OFF_BLOCK, interrupt_soon, sweep_block_on

def test_sweep_wire_order_with_return_leg(sim):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    seen = []
    curve = inst.sweep(v_start=0, v_end=1, v_inc=-0.25, hysteresis=True, samples=2048,
                       irange=2, v_second=0.1, progress=seen.append)
    points = ["0.0", "0.25", "0.5", "0.75", "1.0", "1.0", "0.75", "0.5", "0.25", "0.0"]
    assert sim.since(20, settle=0.1) == (
        sweep_block_on("smu1", "smu2", 2, 5, "0.0", "0.1")
        + ["smu1 oneshot " + p for p in points] + SWITCH_OFF_BLOCK)
    assert len(curve) == 10 and not curve.stopped
    assert (curve.source, curve.secondary) == ("smu1", 0.1)
    assert [p.index for p in seen] == list(range(10))
    assert [p.voltage for p in seen] == list(curve.voltage)
    assert [p.current for p in seen] == list(curve.current)


def test_sweep_of_smu2_settled(sim):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    curve = inst.sweep(v_start=1, v_end=0, v_inc=0.5, source="smu2", settle_time=0.01)
    assert len(curve) == 3
    assert sim.since(16, settle=0.1) == (
        sweep_block_on("smu2", "smu1", 1, 6, "1.0", "0.0")
        + ["smu2 set voltage 1.0", "smu2 measure", "smu2 set voltage 0.5", "smu2 measure",
           "smu2 set voltage 0.0", "smu2 measure"]
        + ["smu2 set enabled False", "smu1 set enabled False", "smu2 set voltage 0",
           "smu1 set voltage 0"])


def points_spacing(start, end, n):
    """The engine's "Points": the weighted means (start (n-1-k) + end k) / (n - 1), one
    division last, the end itself last."""
    return [(start * (n - 1 - k) + end * k) / (n - 1) for k in range(n - 1)] + [end]


def sent(v):
    """A set point as it goes on the wire: the instrument's microvolt, shortest."""
    return repr(round(v, 6) + 0.0)


def log_spacing(start, end, per_decade):
    """The engine's "Log": whole intervals in log10 |v|, at least `per_decade` per decade (a
    whole number of decades within rounding lands on the decades), both ends exact."""
    decades = abs(math.log10(abs(end) / abs(start)))
    intervals = int(max(1.0, math.ceil(decades * per_decade - 1e-9)))
    sign = -1.0 if start < 0 else 1.0
    a, b = math.log10(abs(start)), math.log10(abs(end))
    return ([start] + [sign * 10.0 ** (a + k * (b - a) / intervals) for k in range(1, intervals)]
            + [end])


@pytest.mark.parametrize("settings, forward", [
    # v_inc 0 would be refused with "step"; these spacings do not read it.
    (dict(spacing="points", v_start=0.0, v_end=1.0, points=7, v_inc=0),
     points_spacing(0.0, 1.0, 7)),
    (dict(spacing="points", v_start=0.5, v_end=-0.7, points=5, hysteresis=True),
     points_spacing(0.5, -0.7, 5)),
    (dict(spacing="points", v_start=-0.3, v_end=0.3, points=2), [-0.3, 0.3]),
    # Hundredths that -1 + k * 2 / 100 would miss (-0.8200000000000001).
    (dict(spacing="points", v_start=-1.0, v_end=1.0, points=101),
     [round(-1 + k / 50, 2) for k in range(101)]),
    (dict(spacing="log", v_start=0.001, v_end=1.0, per_decade=3),
     log_spacing(0.001, 1.0, 3)),
    (dict(spacing="log", v_start=-0.02, v_end=-3.0, per_decade=4, hysteresis=True),
     log_spacing(-0.02, -3.0, 4)),
    (dict(spacing="log", v_start=2.0, v_end=0.05, per_decade=5), log_spacing(2.0, 0.05, 5)),
    # Less than a decade still has one interval: the two ends.
    (dict(spacing="log", v_start=0.5, v_end=0.6, per_decade=2), [0.5, 0.6]),
], ids=["points", "points-down-return", "points-two", "points-hundredths", "log-whole-decades",
        "log-negative-return", "log-down", "log-short"])
def test_spaced_sweeps_set_the_engines_points(sim, settings, forward):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    seen = []
    curve = inst.sweep(progress=seen.append, **settings)
    # The return leg retraces the forward one, the turning point measured twice.
    points = forward + forward[::-1] if settings.get("hysteresis") else forward
    assert sim.since(6 + len(points) + 4, settle=0.1) == (
        sweep_block_on("smu1", "smu2", 1, 6, sent(settings["v_start"]), "0.0")
        + ["smu1 oneshot " + sent(v) for v in points] + SWITCH_OFF_BLOCK)
    # A single sweep is "Plot 1", as the IV tab and velmor-cli name it; so are its points.
    assert len(curve) == len(points) and not curve.stopped and curve.name == "Plot 1"
    assert [(p.point, p.points, p.curves, p.name) for p in seen] == [
        (k + 1, len(points), 1, "Plot 1") for k in range(len(points))]


@pytest.mark.parametrize("settings, message", [
    (dict(v_start=0, v_end=1, v_inc=0), "Voltage increment cannot be zero."),
    (dict(v_start=0, v_end=0, v_inc=0), "Voltage increment cannot be zero."),
    (dict(v_start=0.5, v_end=0.5, v_inc=0.1), "Start and end voltage cannot be equal."),
    (dict(v_start=11), "v_start 11 V is outside"),
    (dict(settle_time=6), "settle_time 6 s is outside"),
    (dict(source="smu3"), "source 'smu3'"),
    (dict(spacing="linear"), "spacing 'linear'"),
    (dict(spacing="points", points=1), "Number of points must be at least 2."),
    (dict(spacing="points", v_start=0.2, v_end=0.2), "Start and end voltage cannot be equal."),
    (dict(spacing="log", v_start=0.1, v_end=0, v_inc=0),
     "Log spacing needs start and end voltages other than zero."),
    (dict(spacing="log", v_start=-0.1, v_end=1),
     "Log spacing needs start and end voltages of the same sign."),
    (dict(spacing="log", v_start=0.1, v_end=1, per_decade=0),
     "Points per decade must be at least 1."),
    (dict(spacing="points", points=100001), "A sweep cannot have more than 100000 points."),
    (dict(v_start=0, v_end=1, v_inc=1e-6), "A sweep cannot have more than 100000 points."),
    (dict(v_second=0.5, v_second_end=0.5, v_second_step=0.1),
     "Secondary voltage and secondary end cannot be equal."),
    (dict(v_second=-1, v_second_end=1, v_second_step=0.001),
     "A family cannot have more than 1000 curves."),
    (dict(irange=4, limiti=0.01), "limiti 0.01 A is outside 1e-09 to 0.000225 A on range 4"),
    (dict(limiti=0), "limiti 0 A is outside"),
], ids=["step-zero", "step-zero-wins", "equal-ends", "start-box", "settle-box", "source",
        "spacing", "too-few-points", "points-equal-ends", "log-zero-end", "log-sign-change",
        "log-per-decade", "too-many-points", "too-many-steps", "family-equal-ends",
        "family-too-many", "limit-of-range", "limit-zero"])
def test_rejected_sweep_settings_raise_the_engines_message(sim, settings, message):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    with pytest.raises(velmor.SettingsError) as caught:
        inst.sweep(**settings)
    assert str(caught.value).startswith(message)
    assert isinstance(caught.value, ValueError)
    assert sim.since(settle=0.2) == []


def test_progress_returning_false_stops_and_switches_off(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot=slow:40")
    inst = velmor.Instrument(sim.address)
    curve = inst.sweep(v_start=0, v_end=1, v_inc=0.05,
                       progress=lambda p: p.index < 2)
    assert curve.stopped and 3 <= len(curve) < 21
    assert sim.log(1)[-4:] == SWITCH_OFF_BLOCK


def test_exception_in_progress_stops_keeps_points_and_propagates(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot=slow:40")
    inst = velmor.Instrument(sim.address)

    def progress(point):
        if point.index == 2:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt) as caught:
        inst.sweep(v_start=0, v_end=1, v_inc=0.05, progress=progress)
    kept = caught.value.result
    assert kept.stopped and 3 <= len(kept) < 21
    assert sim.log(1)[-4:] == SWITCH_OFF_BLOCK


def test_ctrl_c_stops_a_sweep_with_the_switch_off_block(sim_factory):
    sim = sim_factory("--fault", "smu1 measure=slow:50")
    inst = velmor.Instrument(sim.address)
    timer = interrupt_soon(1.5)  # switching on takes most of a second
    with pytest.raises(KeyboardInterrupt) as caught:
        inst.sweep(v_start=0, v_end=5, v_inc=0.05, settle_time=0.01)
    timer.join()
    kept = caught.value.result
    assert kept.stopped and 0 < len(kept) < 101
    log = sim.log(1)
    assert log[-4:] == SWITCH_OFF_BLOCK
    assert log.count("smu1 measure") == len(kept)


def test_a_sweep_failing_part_way_keeps_its_points(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot 0.2=reply:garbage")
    inst = velmor.Instrument(sim.address)
    with pytest.raises(velmor.ReplyError, match="smu1 oneshot 0.2") as caught:
        inst.sweep(v_start=0, v_end=0.5, v_inc=0.1)
    assert len(caught.value.result) == 2
    assert sim.log(1)[-4:] == SWITCH_OFF_BLOCK


def test_another_python_thread_runs_during_a_sweep(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot=slow:30")
    inst = velmor.Instrument(sim.address)
    ticks = []
    running = threading.Event()
    running.set()

    def count():
        while running.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.002)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        # No progress callback: the sweep never runs Python code that would hand the GIL over.
        began = time.monotonic()
        inst.sweep(v_start=0, v_end=0.5, v_inc=0.05)
        ended = time.monotonic()
    finally:
        running.clear()
        counter.join()
    # The sweep takes more than a second. A thread kept off the GIL would not tick from its
    # start to its end; one that runs ticks all along.
    during = [t for t in ticks if began < t < ended]
    longest_gap = max(b - a for a, b in zip([began] + during, during + [ended]))
    assert longest_gap < (ended - began) / 2


def test_stop_from_another_thread(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot=slow:40")
    inst = velmor.Instrument(sim.address)
    timer = threading.Timer(1.5, inst.stop)  # switching on takes most of a second
    timer.start()
    curve = inst.sweep(v_start=0, v_end=5, v_inc=0.05)
    timer.join()
    assert curve.stopped and 0 < len(curve) < 101
    assert sim.log(1)[-4:] == SWITCH_OFF_BLOCK


@pytest.mark.parametrize("irange, limiti", [(1, 0.0005), (4, 0.0001)])
def test_the_current_limit_goes_after_the_range_and_is_read_back(sim, irange, limiti):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    curve = inst.sweep(v_start=0, v_end=0.2, v_inc=0.1, irange=irange, limiti=limiti)
    assert sim.since(15, settle=0.1) == (
        sweep_block_on("smu1", "smu2", irange, 6, "0.0", "0.0", limiti=repr(limiti))
        + ["smu1 oneshot 0.0", "smu1 oneshot 0.1", "smu1 oneshot 0.2"] + SWITCH_OFF_BLOCK)
    assert curve.current_limit == limiti


def test_without_a_limit_the_instruments_own_is_kept_and_recorded(sim):
    inst = velmor.Instrument(sim.address)
    inst.write("smu1 set limiti 0.0007")  # as an earlier run may have left it
    sim.mark()
    curves = inst.sweep(v_start=0, v_end=0.1, v_inc=0.1, v_second=0, v_second_end=0.5,
                        v_second_step=0.5)
    assert [c.current_limit for c in curves] == [0.0007, 0.0007]
    log = sim.since(20, settle=0.1)
    assert [c for c in log if "limiti" in c] == ["smu1 get limiti"]


def test_points_at_the_current_limit_warn(sim):
    inst = velmor.Instrument(sim.address)
    with pytest.warns(velmor.CurrentLimitWarning) as warned:
        curve = inst.sweep(v_start=0, v_end=1, v_inc=0.25, limiti=0.0005)
    at_limit = sum(abs(i) >= 0.99 * 0.0005 for i in curve.current)
    assert 1 <= at_limit < 5  # the diode reaches 0.5 mA near 0.66 V
    assert [str(w.message) for w in warned] == [
        "%d of 5 points at the current limit of smu1, 0.0005 A" % at_limit]
    assert warned[0].filename == __file__  # the script's line, not the module's
    with warnings.catch_warnings():
        warnings.simplefilter("error", velmor.CurrentLimitWarning)
        inst.sweep(v_start=0, v_end=1, v_inc=0.25, limiti=0.05)


def test_a_sweep_while_polling_is_a_busy_error(sim):
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    with inst.poll() as rows:
        next(rows)
        sim.mark()
        with pytest.raises(velmor.BusyError, match="end the polling") as caught:
            inst.sweep(v_start=0, v_end=0.2, v_inc=0.1)
        assert isinstance(caught.value, velmor.Error)
        assert isinstance(caught.value, RuntimeError)  # what it was before: still caught
    assert not any("set range" in c or "oneshot" in c for c in sim.since(settle=0.1))


def test_a_sweep_or_poll_during_a_sweep_is_a_busy_error(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot=slow:40")
    inst = velmor.Instrument(sim.address)
    measuring = threading.Event()
    refusals = []

    def second_caller():
        measuring.wait(10)
        for call in (lambda: inst.sweep(v_start=0, v_end=0.2, v_inc=0.1),
                     lambda: list(inst.poll(passes=1))):
            try:
                call()
            except Exception as e:  # what it was is what the test looks at
                refusals.append(e)
        inst.stop()

    other = threading.Thread(target=second_caller)
    other.start()
    inst.sweep(v_start=0, v_end=5, v_inc=0.05, progress=lambda p: measuring.set())
    other.join()
    assert [type(e) for e in refusals] == [velmor.BusyError, velmor.BusyError]
    assert all("a sweep is running" in str(e) for e in refusals)

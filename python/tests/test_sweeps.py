"""IV sweeps against the simulated instrument: blocks and set points, refusals, stops by the
callback, by Ctrl+C and from another thread, failures, families, and the GIL."""

import threading
import time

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


@pytest.mark.parametrize("settings, message", [
    (dict(v_start=0, v_end=1, v_inc=0), "Voltage increment cannot be zero."),
    (dict(v_start=0, v_end=0, v_inc=0), "Voltage increment cannot be zero."),
    (dict(v_start=0.5, v_end=0.5, v_inc=0.1), "Start and end voltage cannot be equal."),
    (dict(v_start=11), "v_start 11 V is outside"),
    (dict(settle_time=6), "settle_time 6 s is outside"),
    (dict(source="smu3"), "source 'smu3'"),
    (dict(spacing="linear"), "spacing 'linear'"),
], ids=["step-zero", "step-zero-wins", "equal-ends", "start-box", "settle-box", "source",
        "spacing"])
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


def test_a_family_sweeps_the_primary_once_per_secondary_value(sim):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    curves = inst.sweep(v_start=0, v_end=0.2, v_inc=0.1, v_second=0.0, v_second_end=0.6,
                        v_second_step=0.3)
    assert [c.secondary for c in curves] == [0.0, 0.3, 0.6]
    assert [len(c) for c in curves] == [3, 3, 3]
    assert not any(c.stopped for c in curves)
    log = sim.since(6 + 9 + 4, settle=0.1)
    # Every curve's set points come after the secondary was set to that curve's value.
    held, held_at_curve_start = None, []
    for line in log:
        if line.startswith("smu2 set voltage "):
            held = line.rsplit(" ", 1)[1]
        elif line == "smu1 oneshot 0.0":
            held_at_curve_start.append(held)
    assert held_at_curve_start == ["0.0", "0.3", "0.6"]
    assert [line for line in log if line.startswith("smu1 oneshot")] == [
        "smu1 oneshot 0.0", "smu1 oneshot 0.1", "smu1 oneshot 0.2"] * 3
    assert log[-4:] == SWITCH_OFF_BLOCK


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

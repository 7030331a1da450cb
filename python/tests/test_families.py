"""Families of IV curves against the simulated instrument: the engine's one switch-on block, a
block per further curve and one switch-off block on the wire, the curves with their secondary
values and names, and what a Ctrl+C or a failure part-way through leaves."""

import pytest

import velmor
from helpers import interrupt_soon, sweep_block_off, sweep_block_on


def family_on_the_wire(p, s, start, points, secondaries):
    """What the engine sends for a family: switch on with the first secondary value; each
    curve's set points, each further curve after the primary back at its start and the
    secondary at its value; switch off once."""
    wire = sweep_block_on(p, s, 1, 6, repr(start), repr(secondaries[0]))
    for c, second in enumerate(secondaries):
        if c > 0:
            wire += ["%s set voltage %r" % (p, start), "%s set voltage %r" % (s, second)]
        wire += ["%s oneshot %r" % (p, v) for v in points]
    return wire + sweep_block_off(p, s)


def check_points_follow_the_curves(seen, curves):
    """The progress points name the curve they belong to, in the engine's count."""
    total = sum(len(c) for c in curves)
    assert [(p.curve, p.index, p.secondary, p.name) for p in seen] == [
        (c, k, curve.secondary, curve.name)
        for c, curve in enumerate(curves) for k in range(len(curve))]
    assert [(p.point, p.points, p.curves) for p in seen] == [
        (n + 1, total, len(curves)) for n in range(total)]
    assert [(p.voltage, p.current) for p in seen] == [
        (float(v), float(i)) for curve in curves for v, i in curve]


def test_a_transistor_family_on_the_wire_and_its_curves(sim_factory):
    sim = sim_factory("--load", "transistor")  # SMU 1 the drain, SMU 2 the gate
    inst = velmor.Instrument(sim.address)
    sim.mark()
    seen = []
    curves = inst.sweep(v_start=0.25, v_end=1.0, v_inc=0.25, v_second=1.0, v_second_end=2.0,
                        v_second_step=0.5, progress=seen.append)
    drain = [0.25, 0.5, 0.75, 1.0]
    expected = family_on_the_wire("smu1", "smu2", 0.25, drain, [1.0, 1.5, 2.0])
    assert sim.since(len(expected), settle=0.1) == expected
    assert [(c.secondary, c.name, c.source, c.stopped) for c in curves] == [
        (1.0, "V2 = 1.00 V", "smu1", False), (1.5, "V2 = 1.50 V", "smu1", False),
        (2.0, "V2 = 2.00 V", "smu1", False)]
    assert all([float(v) for v in c.voltage] == pytest.approx(drain, abs=0.01) for c in curves)
    check_points_follow_the_curves(seen, curves)
    # Each curve is measured with its own gate voltage: above the threshold the drain current
    # grows with it at every drain voltage.
    for low, high in zip(curves, curves[1:]):
        assert all(i_high > 1.5 * i_low > 0 for i_low, i_high in zip(low.current, high.current))


def test_a_falling_family_of_smu2_with_return_legs(sim):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    seen = []
    # The secondary's step points at its end whatever its sign; steps that land on the end
    # divide the span exactly.
    curves = inst.sweep(v_start=0.0, v_end=0.4, source="smu2", spacing="points", points=3,
                        hysteresis=True, v_second=0.2, v_second_end=-0.2, v_second_step=0.2,
                        progress=seen.append)
    points = [0.0, 0.2, 0.4, 0.4, 0.2, 0.0]
    expected = family_on_the_wire("smu2", "smu1", 0.0, points, [0.2, 0.0, -0.2])
    assert sim.since(len(expected), settle=0.1) == expected
    assert [(c.secondary, c.name, len(c)) for c in curves] == [
        (0.2, "V1 = 0.20 V", 6), (0.0, "V1 = 0.00 V", 6), (-0.2, "V1 = -0.20 V", 6)]
    check_points_follow_the_curves(seen, curves)


def test_a_step_past_the_end_gives_a_family_of_one_curve(sim):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    curves = inst.sweep(v_start=0.0, v_end=0.2, v_inc=0.1, v_second=0.1, v_second_end=0.3,
                        v_second_step=0.5)
    expected = family_on_the_wire("smu1", "smu2", 0.0, [0.0, 0.1, 0.2], [0.1])
    assert sim.since(len(expected), settle=0.1) == expected
    # The engine names the curves of a family only: one curve is a single sweep to it, and
    # named as one.
    assert [(c.secondary, c.name, len(c)) for c in curves] == [(0.1, "Plot 1", 3)]


def test_ctrl_c_in_a_family_keeps_its_curves_and_switches_off(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot=slow:40")
    inst = velmor.Instrument(sim.address)
    sim.mark()
    timers = []

    def progress(point):
        # A real SIGINT a moment after the second curve's second point.
        if (point.curve, point.index) == (1, 1):
            timers.append(interrupt_soon(0.01))

    with pytest.raises(KeyboardInterrupt) as caught:
        inst.sweep(v_start=0.0, v_end=1.0, v_inc=0.0625, v_second=0.0, v_second_end=1.0,
                   v_second_step=0.5, progress=progress)
    for timer in timers:
        timer.join()
    curves = caught.value.result
    # The finished curve, then the one the stop cut short; the third never began.
    assert [(c.secondary, c.name, c.stopped) for c in curves] == [
        (0.0, "V2 = 0.00 V", False), (0.5, "V2 = 0.50 V", True)]
    # Slow points leave the stop most of the second curve to arrive in.
    assert len(curves[0]) == 17 and 2 <= len(curves[1]) < 17
    points = [k * 0.0625 for k in range(17)]
    expected = family_on_the_wire("smu1", "smu2", 0.0, points, [0.0, 0.5])
    # Every point sent was kept; then the switch-off block.
    expected = expected[:-4 - (17 - len(curves[1]))] + sweep_block_off("smu1", "smu2")
    assert sim.since(len(expected), settle=0.2) == expected


def test_a_failure_in_a_family_keeps_the_points_so_far(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot 0.2=reply:garbage")
    inst = velmor.Instrument(sim.address)
    sim.mark()
    with pytest.raises(velmor.ReplyError, match="smu1 oneshot 0.2") as caught:
        inst.sweep(v_start=0.0, v_end=0.3, v_inc=0.1, v_second=0.0, v_second_end=1.0,
                   v_second_step=0.5)
    curves = caught.value.result
    assert [(c.secondary, c.name, len(c)) for c in curves] == [(0.0, "V2 = 0.00 V", 2)]
    assert sim.since(6 + 3 + 4, settle=0.1) == (
        sweep_block_on("smu1", "smu2", 1, 6, "0.0", "0.0")
        + ["smu1 oneshot 0.0", "smu1 oneshot 0.1", "smu1 oneshot 0.2"]
        + sweep_block_off("smu1", "smu2"))

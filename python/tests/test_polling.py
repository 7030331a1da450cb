"""Live polling against the simulated instrument: rows, wire order, hand-overs, and the
switch-off at the end of the with block however it ends."""

import re
import time

import pytest

import velmor
from helpers import interrupt_soon

def test_polling_rows_and_wire_order_then_switch_off(sim):
    inst = velmor.Instrument(sim.address)
    inst.smu1.on(voltage=0.6)
    inst.vsense1.on()
    sim.mark()
    with inst.poll(passes=3) as rows:
        got = list(rows)
    assert len(got) == 3
    for row in got:
        assert len(row) == 7 and row.compliance == ()
        t, v1, i1, v2, i2, vs1, vs2 = row
        assert abs(v1 - 0.6) < 0.01 and i1 > 0
        assert (v2, i2, vs2) == (0.0, 0.0, 0.0) and vs1 != 0.0
        assert len(t) == 8 and t[2] == ":"
    assert sim.since(11, settle=0.1) == (
        ["smu1 get error", "smu1 measure", "vsense1 measure"] * 3
        + ["smu1 set enabled False", "vsense1 set enabled False"])
    assert not inst.smu1.is_on


def test_polling_notes_compliance_in_the_row(sim_factory):
    sim = sim_factory("--fault", "smu1 get error=1*reply:true\\0")
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    with inst.poll(passes=2) as rows:
        got = list(rows)
    assert [row.compliance for row in got] == [("smu1",), ()]
    # Each SMU's own: None for one that is off.
    assert [(row.smu1_compliance, row.smu2_compliance) for row in got] == [
        (True, None), (False, None)]


def test_rows_give_every_field_as_a_dict(sim_factory):
    sim = sim_factory("--fault", "smu2 get error=reply:true\\0")
    inst = velmor.Instrument(sim.address)
    inst.smu2.on(voltage=0.3)
    inst.vsense1.on()
    with inst.poll(passes=2) as rows:
        got = list(rows)
    dicts = [row.to_dict() for row in got]
    # One set of keys for every row, so pandas.DataFrame(dicts) has one column per field.
    assert all(list(d) == ["time", "smu1_v", "smu1_i", "smu2_v", "smu2_i", "vsense1_v",
                           "vsense2_v", "timestamp", "smu1_compliance", "smu2_compliance"]
               for d in dicts)
    for row, d in zip(got, dicts):
        # A channel that was off has no value: a 0.0 would pass for a reading.
        assert (d["smu1_v"], d["smu1_i"], d["vsense2_v"]) == (None, None, None)
        assert (d["smu2_v"], d["smu2_i"], d["vsense1_v"]) == (row.smu2_v, row.smu2_i,
                                                              row.vsense1_v)
        assert abs(d["smu2_v"] - 0.3) < 0.01
        assert d["time"] == row.time and d["timestamp"] == row.timestamp > 0
        assert (d["smu1_compliance"], d["smu2_compliance"]) == (None, True)
    # The tuple itself keeps its 0.0 for a channel that is off.
    assert got[0].smu1_v == 0.0 and len(got[0]) == 7


def test_polling_with_no_channel_on_is_refused(sim):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    with pytest.raises(velmor.Error, match="no channel is on"):
        inst.poll(passes=1)
    # Also when the last channel went off between poll() and the loop's start.
    inst.smu1.on()
    rows = inst.poll(passes=1)
    inst.smu1.off()
    sim.mark()
    with pytest.raises(velmor.Error, match="no channel is on"):
        with rows:
            pass
    with pytest.raises(velmor.Error, match="no channel is on"):
        list(rows)
    assert sim.since(settle=0.2) == []


def test_a_change_while_polling_goes_between_passes(sim):
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    sim.mark()
    with inst.poll(passes=3) as rows:
        for n, row in enumerate(rows):
            if n == 0:
                inst.smu1.set(voltage=0.7)
    log = sim.since(8, settle=0.1)
    change = log.index("smu1 set voltage 0.7")
    assert change % 2 == 0  # never between a pass's "get error" and its "measure"
    assert log[:change] + log[change + 1:] == (["smu1 get error", "smu1 measure"] * 3
                                               + ["smu1 set enabled False"])


def test_an_exception_in_the_with_block_switches_off_and_propagates(sim):
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    with pytest.raises(ZeroDivisionError):
        with inst.poll() as rows:
            for _ in rows:
                1 / 0
    assert sim.log(1)[-1] == "smu1 set enabled False"
    assert not inst.smu1.is_on


def test_a_failed_pass_is_a_link_error_and_the_exit_still_switches_off(sim_factory):
    sim = sim_factory("--fault", "smu1 measure=1*reply:garbage")
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    with pytest.raises(velmor.LinkError, match="Error communicating with the SMU."):
        with inst.poll(passes=5) as rows:
            list(rows)
    assert sim.log(1)[-1] == "smu1 set enabled False"



def test_ctrl_c_while_polling_switches_off(sim):
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    rows = []
    timer = interrupt_soon(0.3)
    with pytest.raises(KeyboardInterrupt):
        with inst.poll() as live:
            for row in live:
                rows.append(row)
    timer.join()
    assert rows
    assert sim.log(1)[-1] == "smu1 set enabled False"
    assert not inst.smu1.is_on


@pytest.mark.parametrize("fault, reconnect, outcome", [
    ("smu1 measure=1*away:1200", 60, "resumes"),
    ("smu1 measure=1*close", 60, "resumes"),
    ("smu1 measure=1*powercycle:700", 60, "came back changed (SMU 1 is off)"),
    ("smu1 measure=1*away:60000", 1.5, "no answer after reconnecting for 1.5 s"),
    ("smu1 measure=1*away:1200", None, "Error communicating with the SMU."),
], ids=["away for a while", "connection closed once", "power-cycled", "away beyond the bound",
        "reconnecting off"])
def test_a_lost_link_with_reconnect(sim_factory, fault, reconnect, outcome):
    # A blip: the rows go on, `passes` of them, and the poll lists the gap. An instrument that
    # comes back changed, or not in time: LinkError with the reason, nothing switched on again.
    sim = sim_factory("--fault", fault)
    inst = velmor.Instrument(sim.address)
    inst.smu1.on(voltage=0.5)
    sim.mark()
    with inst.poll(passes=5, reconnect=reconnect) as live:
        if outcome == "resumes":
            rows = list(live)
            assert len(rows) == 5
            assert all(abs(row.smu1_v - 0.5) < 0.01 for row in rows)
            assert len(live.gaps) == 1
            gap = live.gaps[0]
            assert gap["from"] <= gap["to"] and gap["reason"]
            assert live.status.startswith("Reconnected at ")
        else:
            with pytest.raises(velmor.LinkError, match=re.escape(outcome)):
                list(live)
            assert live.gaps == []
            if reconnect:
                assert re.match(r"Link lost at \d\d:\d\d:\d\d; ", live.status)
    after = "|".join(sim.since())
    assert "set enabled True" not in after and "set voltage" not in after


def test_reconnect_must_be_a_time_above_zero(sim):
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    with pytest.raises(velmor.SettingsError, match="reconnect: give a time above 0 seconds"):
        inst.poll(passes=1, reconnect=0)
def test_poll_rate_paces_the_passes_and_every_pass_is_a_row(sim):
    inst = velmor.Instrument(sim.address)
    inst.vsense1.on()
    sim.mark()
    with inst.poll(passes=5, rate=10) as rows:
        got = list(rows)
    assert len(got) == 5
    # Each row stamped at the end of its pass: never closer than the pace allows (with a margin
    # for a pass that ended early against one that ended late).
    gaps = [b.timestamp - a.timestamp for a, b in zip(got, got[1:])]
    assert min(gaps) >= 0.07, gaps
    assert sim.since(6, settle=0.1) == ["vsense1 measure"] * 5 + ["vsense1 set enabled False"]


def test_a_long_wait_between_passes_gives_way_at_once(sim):
    """A change and the end of the block while the loop waits 50 s for its next pass: both run
    long before that pass would come (the bound only catches a hang)."""
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    sim.mark()
    begun = time.monotonic()
    with inst.poll(rate=0.02) as rows:
        for _ in rows:
            inst.smu1.set(voltage=0.4)
            break
    assert time.monotonic() - begun < 20
    assert sim.since(4, settle=0.1) == ["smu1 get error", "smu1 measure", "smu1 set voltage 0.4",
                                        "smu1 set enabled False"]


@pytest.mark.parametrize("rate", [0, -1, float("nan"), float("inf")])
def test_poll_rate_must_be_above_zero(sim, rate):
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    sim.mark()
    with pytest.raises(velmor.SettingsError, match="rate"):
        inst.poll(passes=1, rate=rate)
    with pytest.raises(TypeError):
        inst.poll(passes=1, rate="fast")
    assert sim.since(settle=0.1) == []

"""The Python module against the simulated instrument: what goes on the wire, in which order,
what comes back, and how failures and Ctrl+C end things."""

import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import velmor

SWITCH_OFF_BLOCK = ["smu1 set enabled False", "smu2 set enabled False",
                    "smu1 set voltage 0", "smu2 set voltage 0"]


def sweep_block_on(p, s, irange, osr, start, second):
    return ["%s set range %d" % (p, irange), "%s set osr %d" % (p, osr),
            "%s set voltage %s" % (p, start), "%s set voltage %s" % (s, second),
            "%s set enabled 1" % p, "%s set enabled 1" % s]


# --- connection -----------------------------------------------------------------------------

@pytest.mark.parametrize("board, expected", [("65", "full"), ("66", "half")])
def test_connecting_reads_identity_and_state(sim_factory, board, expected):
    sim = sim_factory("--type", board, "--mac", "02:00:00:00:00:07")
    with velmor.Instrument(sim.address) as first:
        first.smu1.on(voltage=0.5, irange=2, samples=1024, limiti=0.01)
        second = velmor.Instrument(sim.address)
        snap = second.snapshot
        assert second.board_type == expected
        assert second.version == "1.3,2.4.1"
        assert (second.hardware, second.firmware) == ("1.3", "2.4.1")
        assert second.mac == "02:00:00:00:00:07"
        assert snap["status"] == {"smu1": True, "smu2": False, "vsense1": False,
                                  "vsense2": False}
        assert snap["smu1"]["status"] is True
        assert snap["smu1"]["voltage"] == 0.5
        assert snap["smu1"]["irange"] == 2
        assert snap["smu1"]["osr"] == 4
        assert snap["smu1"]["limiti"] == 0.01
        assert set(snap["system"]) == {"precision", "fan", "darkmode", "shutter"}


def test_half_board_refuses_channel_two_before_sending(sim_factory):
    sim = sim_factory("--type", "66")
    inst = velmor.Instrument(sim.address)
    sim.mark()
    for call in (lambda: inst.smu2.on(), lambda: inst.vsense2.on(),
                 lambda: inst.sweep(v_start=0, v_end=0.2, v_inc=0.1, source="smu2"),
                 lambda: inst.sweep(v_start=0, v_end=0.2, v_inc=0.1, v_second=0.3)):
        with pytest.raises(velmor.SettingsError, match="half board"):
            call()
    assert sim.since(settle=0.2) == []


def test_silent_address_is_a_link_error():
    with pytest.raises(velmor.LinkError) as caught:
        velmor.Instrument("127.0.1.1")  # nothing listens there
    assert isinstance(caught.value, ConnectionError)
    assert isinstance(caught.value, velmor.Error)


def test_serial_address_takes_the_serial_link(sim_factory):
    sim = sim_factory("--serial")
    assert sim.serial and sim.serial.startswith("/")
    inst = velmor.Instrument(sim.serial)
    v, i = inst.smu1.measure()
    assert isinstance(v, float) and isinstance(i, float)
    assert sim.log()[-1] == "smu1 measure"


def test_discovery_answers_with_address_and_label(sim_factory, monkeypatch):
    sim = sim_factory("--board", "77")
    monkeypatch.setenv("VELMOR_SERIAL_PORTS", "")
    monkeypatch.setenv("VELMOR_DISCOVERY_ADDRESS", sim.address)
    monkeypatch.setenv("VELMOR_DISCOVERY_PORT", str(sim.udp_port))
    assert velmor.discover() == [(sim.address, "Q77")]


# --- channels -------------------------------------------------------------------------------

def test_switching_on_and_off_sends_the_models_blocks(sim):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    inst.smu1.on(voltage=0.5, irange=3, samples=1024, limitv=5, limiti=0.001)
    inst.vsense1.on(samples=32768)
    assert inst.smu1.is_on and inst.vsense1.is_on and not inst.smu2.is_on
    inst.smu1.set(voltage=0.7, limiti=0.0005)
    inst.smu1.off()
    inst.vsense1.off()
    assert sim.since(17, settle=0.1) == [
        "smu1 set enabled True", "smu1 set voltage 0.5", "smu1 set osr 4",
        "smu1 set limitv 5.0", "smu1 set limiti 0.001", "smu1 set autorange False",
        "smu1 set range 3", "smu1 set limiti 0.105", "smu1 set limiti 0.001",
        "vsense1 set enabled True", "vsense1 set osr 9",
        "smu1 set voltage 0.7", "smu1 set limiti 0.0005",
        "smu1 set enabled False", "vsense1 set enabled False"]
    assert not inst.smu1.is_on


@pytest.mark.parametrize("call", [
    lambda i: i.smu1.on(voltage=10.5),
    lambda i: i.smu1.on(irange=6),
    lambda i: i.smu1.on(samples=1000),
    lambda i: i.smu1.on(samples=1024, osr=4),
    lambda i: i.smu1.on(irange=4, limiti=0.01),
    lambda i: i.smu1.on(limitv=11),
    lambda i: i.vsense1.on(voltage=1),
    lambda i: i.smu1.set(voltage=0.5, colour=3),
    lambda i: i.smu1.set(voltage=0.5, irange=0),
    lambda i: i.vsense1.set(voltage=1),
    lambda i: i.channel("smu3"),
], ids=["voltage", "range", "samples", "samples-and-osr", "limit-of-range", "limitv",
        "vsense-voltage", "unknown-setting", "second-setting-bad", "vsense-set", "channel"])
def test_settings_outside_the_boxes_are_refused_before_anything_is_sent(sim, call):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    with pytest.raises(velmor.SettingsError):
        call(inst)
    assert sim.since(settle=0.2) == []


@pytest.mark.parametrize("numpy", [False, True])
def test_query_decodes_with_the_librarys_decoders(sim, numpy):
    if numpy:
        pytest.importorskip("numpy")
    velmor.use_numpy(numpy)
    try:
        inst = velmor.Instrument(sim.address)
        inst.write("smu1 set voltage 0.25")
        inst.write(["smu1", "set", "enabled", True])
        assert inst.query("smu1 get voltage") == 0.25
        assert inst.query(["smu1", "get", "voltage"]) == 0.25
        assert inst.query("smu1 get voltage", format=None) == "0.25"
        assert inst.query("version") == "1.3,2.4.1"
        measured = inst.query(["smu1", "oneshot", 0.1])
        rows = measured.tolist() if numpy else measured
        assert isinstance(rows, list) and len(rows) == 1 and len(rows[0]) == 2
        assert abs(rows[0][0] - 0.1) < 0.01
        assert sim.log(1)[-1] == "smu1 oneshot 0.1"
    finally:
        velmor.use_numpy(None)


# --- polling --------------------------------------------------------------------------------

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
    sim = sim_factory("--fault", "smu1 get error=reply:true\\0")
    inst = velmor.Instrument(sim.address)
    inst.smu1.on()
    with inst.poll(passes=2) as rows:
        assert [row.compliance for row in rows] == [("smu1",), ("smu1",)]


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


def interrupt_soon(delay):
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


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


# --- sweeps ---------------------------------------------------------------------------------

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


def test_a_family_is_one_engine_sweep_per_secondary_value(sim):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    curves = inst.sweep(v_start=0, v_end=0.2, v_inc=0.1, v_second=0.0, v_second_end=0.6,
                        v_second_step=0.3)
    assert [c.secondary for c in curves] == [0.0, 0.3, 0.6]
    assert [len(c) for c in curves] == [3, 3, 3]
    log = sim.since(3 * 13, settle=0.1)
    assert [line for line in log if line.startswith("smu2 set voltage")] == [
        "smu2 set voltage 0.0", "smu2 set voltage 0", "smu2 set voltage 0.3",
        "smu2 set voltage 0", "smu2 set voltage 0.6", "smu2 set voltage 0"]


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
    at_points = []
    try:
        inst.sweep(v_start=0, v_end=0.5, v_inc=0.05, progress=lambda p: at_points.append(len(ticks)))
    finally:
        running.clear()
        counter.join()
    # Between the first and the last point the other thread kept counting.
    assert at_points[-1] - at_points[0] >= 10


def test_stop_from_another_thread(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot=slow:40")
    inst = velmor.Instrument(sim.address)
    timer = threading.Timer(1.5, inst.stop)  # switching on takes most of a second
    timer.start()
    curve = inst.sweep(v_start=0, v_end=5, v_inc=0.05)
    timer.join()
    assert curve.stopped and 0 < len(curve) < 101
    assert sim.log(1)[-4:] == SWITCH_OFF_BLOCK


# --- the guide's examples -------------------------------------------------------------------

EXAMPLES = os.environ.get("VELMOR_EXAMPLES")


@pytest.mark.skipif(not EXAMPLES, reason="VELMOR_EXAMPLES not set")
def test_the_diode_example_writes_its_csv(sim, tmp_path):
    out = tmp_path / "diode.csv"
    done = subprocess.run(
        [sys.executable, os.path.join(EXAMPLES, "diode_iv.py"), sim.address, str(out),
         "--no-plot"],
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = out.read_text().splitlines()
    assert lines[0] == "Voltage (V),Current (A)"
    assert len(lines) > 60 and "%d points saved" % (len(lines) - 1) in done.stdout
    # The sweep's switch-off block, then the instrument's close.
    assert sim.log(1)[-9:] == SWITCH_OFF_BLOCK + [
        "set shutter False", "smu1 set enabled False", "smu2 set enabled False",
        "vsense1 set enabled False", "vsense2 set enabled False"]


@pytest.mark.skipif(not EXAMPLES, reason="VELMOR_EXAMPLES not set")
def test_the_logging_example_notes_compliance(sim_factory, tmp_path):
    sim = sim_factory("--fault", "smu1 get error=2*reply:true\\0")
    out = tmp_path / "smu1.csv"
    done = subprocess.run(
        [sys.executable, os.path.join(EXAMPLES, "log_smu1.py"), sim.address, str(out),
         "--seconds", "1", "--voltage", "0.3"],
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = out.read_text().splitlines()
    assert lines[0] == "Time,Seconds,SMU 1 V (V),SMU 1 I (A),Compliance"
    assert [line.rsplit(",", 1)[1] for line in lines[1:3]] == ["yes", "yes"]
    assert all(line.endswith(",no") for line in lines[3:])
    assert sim.log(1)[-1] == "smu1 set enabled False"

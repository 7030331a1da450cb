"""Connecting, discovery, channels and raw commands against the simulated instrument: what
goes on the wire, in which order, and what comes back."""

import threading

import pytest

import velmor
from helpers import SWITCH_OFF_BLOCK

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
        # Ranges, codes and the precision are whole numbers, and come as int.
        for value in (snap["smu1"]["irange"], snap["smu2"]["irange"], snap["smu1"]["osr"],
                      snap["vsense1"]["osr"], snap["system"]["precision"], second.precision):
            assert type(value) is int, value
        assert type(snap["smu1"]["voltage"]) is float


def test_half_board_refuses_channel_two_before_sending(sim_factory):
    sim = sim_factory("--type", "66")
    inst = velmor.Instrument(sim.address)
    sim.mark()
    for call in (lambda: inst.smu2.on(), lambda: inst.vsense2.on(),
                 # Whatever would talk to the missing channel, as on() does.
                 lambda: inst.smu2.measure(), lambda: inst.vsense2.measure(),
                 lambda: inst.channel("smu2").measure(), lambda: inst.smu2.in_compliance(),
                 lambda: inst.smu2.set(voltage=0.5),
                 lambda: inst.sweep(v_start=0, v_end=0.2, v_inc=0.1, source="smu2"),
                 lambda: inst.sweep(v_start=0, v_end=0.2, v_inc=0.1, v_second=0.3),
                 # A family's first curve holds SMU 2 at 0 V, its second does not.
                 lambda: inst.sweep(v_start=0, v_end=0.2, v_inc=0.1, v_second=0,
                                    v_second_end=0.3, v_second_step=0.3)):
        with pytest.raises(velmor.SettingsError, match="half board"):
            call()
    assert sim.since(settle=0.2) == []


def test_setting_a_channel_that_is_off_is_refused_before_sending(sim):
    # As on the front panel: the settings of a channel that is off go with its switch-on.
    inst = velmor.Instrument(sim.address)
    sim.mark()
    for call in (lambda: inst.smu1.set(voltage=0.5), lambda: inst.vsense1.set(samples=1024)):
        with pytest.raises(velmor.SettingsError, match="is off"):
            call()
    assert sim.since(settle=0.2) == []
    inst.smu1.on()
    inst.smu1.off()
    sim.mark()
    with pytest.raises(velmor.SettingsError, match="smu1 is off"):
        inst.smu1.set(voltage=0.5)
    assert sim.since(settle=0.2) == []


def test_channels_are_of_their_kind(sim):
    inst = velmor.Instrument(sim.address)
    assert isinstance(inst.smu2, velmor.SMUChannel) and isinstance(inst.smu2, velmor.Channel)
    assert isinstance(inst.channel("VSENSE1"), velmor.VsenseChannel)
    assert inst.channel("smu1").name == "smu1"
    inst.smu1.on(voltage=0.4)
    inst.vsense2.on()
    v, i = inst.channel("smu1").measure()
    assert abs(v - 0.4) < 0.01 and isinstance(i, float)
    assert isinstance(inst.vsense2.measure(), float)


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


@pytest.mark.parametrize("link", ["tcp", "serial"])
@pytest.mark.parametrize("reply, compliance", [
    ("true\\0", True), ("true\\0junk", True), ("true\\0\\0", True),
    ("true", False), ("false\\0", False), ("tru\\0", False)])
def test_compliance_is_the_reply_up_to_its_first_nul(sim_factory, link, reply, compliance):
    # Bytes after the NUL do not count on either link, whether or not the read took them.
    sim = sim_factory("--serial", "--fault", "smu1 get error=reply:" + reply)
    inst = velmor.Instrument(sim.serial if link == "serial" else sim.address)
    assert inst.smu1.in_compliance() is compliance


def test_discovery_answers_with_address_and_label(sim_factory, monkeypatch):
    sim = sim_factory("--board", "77")
    monkeypatch.setenv("VELMOR_SERIAL_PORTS", "")
    monkeypatch.setenv("VELMOR_DISCOVERY_ADDRESS", sim.address)
    monkeypatch.setenv("VELMOR_DISCOVERY_PORT", str(sim.udp_port))
    assert velmor.discover() == [(sim.address, "Q77")]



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
    before = velmor.use_numpy()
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
        velmor.use_numpy(before)


# Every call that would talk to the instrument, as a script makes it.
TALKING_CALLS = {
    "smu1.on": lambda i: i.smu1.on(voltage=2.0),
    "smu1.off": lambda i: i.smu1.off(),
    "smu1.set": lambda i: i.smu1.set(voltage=0.5),
    "smu1.measure": lambda i: i.smu1.measure(),
    "smu1.in_compliance": lambda i: i.smu1.in_compliance(),
    "vsense1.on": lambda i: i.vsense1.on(),
    "channel-smu2.on": lambda i: i.channel("smu2").on(),
    "query": lambda i: i.query("version"),
    "write": lambda i: i.write("smu1 set enabled True"),
    "mac": lambda i: i.mac,
    "poll": lambda i: i.poll(passes=1),
    "sweep": lambda i: i.sweep(v_start=0, v_end=0.2, v_inc=0.1),
    "with": lambda i: i.__enter__(),
}


@pytest.mark.parametrize("ending", ["close", "with"])
@pytest.mark.parametrize("call", TALKING_CALLS.values(), ids=TALKING_CALLS.keys())
def test_a_closed_instrument_refuses_every_call_that_would_talk(sim, ending, call):
    inst = velmor.Instrument(sim.address)
    if ending == "close":
        inst.close()
    else:
        with inst:
            pass
    assert inst.closed
    sim.mark()
    with pytest.raises(velmor.ClosedError, match="closed instrument") as caught:
        call(inst)
    assert isinstance(caught.value, velmor.Error)
    assert sim.since(settle=0.2) == []
    assert not inst.smu1.is_on


def test_closing_again_sends_nothing_and_keeps_what_was_read(sim):
    inst = velmor.Instrument(sim.address)
    inst.smu1.on(voltage=2.0)
    sim.mark()
    inst.close()
    assert sim.since(5, settle=0.1) == [
        "set shutter False", "smu1 set enabled False", "smu2 set enabled False",
        "vsense1 set enabled False", "vsense2 set enabled False"]
    sim.mark()
    inst.close()
    assert sim.since(settle=0.2) == []
    # What start-up read stays: the snapshot is of the connection, not of now.
    assert inst.version == "1.3,2.4.1" and inst.snapshot["smu1"]["status"] is False
    assert inst.closed and not inst.smu1.is_on


def test_close_from_another_thread_ends_a_sweep_first(sim_factory):
    sim = sim_factory("--fault", "smu1 oneshot=slow:40")
    inst = velmor.Instrument(sim.address)
    timer = threading.Timer(1.5, inst.close)  # switching on takes most of a second
    timer.start()
    curve = inst.sweep(v_start=0, v_end=5, v_inc=0.05)
    timer.join()
    assert curve.stopped and 0 < len(curve) < 101
    log = sim.log(1)
    # The sweep's own switch-off block, then the close's.
    assert log[-9:] == SWITCH_OFF_BLOCK + [
        "set shutter False", "smu1 set enabled False", "smu2 set enabled False",
        "vsense1 set enabled False", "vsense2 set enabled False"]
    with pytest.raises(velmor.ClosedError):
        inst.smu1.on()


@pytest.mark.parametrize("call, named", [
    (lambda i: i.smu1.on(voltage="0.5"), "voltage"),
    (lambda i: i.smu1.on(irange=2.0), "irange"),
    (lambda i: i.smu1.on(limiti="0.001"), "limiti"),
    (lambda i: i.smu1.on(samples="4096"), "samples"),
    (lambda i: i.vsense1.on(osr="6"), "osr"),
    (lambda i: i.smu1.set(voltage="0.7"), "voltage"),
    (lambda i: i.smu1.set(irange="2"), "irange"),
    (lambda i: i.poll(passes="3"), "passes"),
    (lambda i: i.poll(seconds=[1]), "seconds"),
    (lambda i: i.sweep(v_start="0"), ""),
    (lambda i: i.sweep(limiti="0.001"), "limiti"),
    (lambda i: i.sweep(v_second_end="1", v_second_step=0.5), "v_second_end"),
    (lambda i: i.query("version", format=3), ""),
], ids=["on-voltage", "on-irange", "on-limiti", "on-samples", "vsense-osr", "set-voltage",
        "set-irange", "poll-passes", "poll-seconds", "sweep-start", "sweep-limiti",
        "sweep-second-end", "query-format"])
def test_arguments_of_the_wrong_type_raise_type_error(sim, call, named):
    inst = velmor.Instrument(sim.address)
    sim.mark()
    with pytest.raises(TypeError, match=named):
        call(inst)
    assert sim.since(settle=0.2) == []

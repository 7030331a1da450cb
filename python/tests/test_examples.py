"""The guide's example scripts, run against the simulated instrument."""

import csv
import os
import subprocess
import sys

import pytest

from helpers import SWITCH_OFF_BLOCK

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
    assert len(lines) > 60 and "Plot 1: %d points saved" % (len(lines) - 1) in done.stdout
    # It says what it sweeps before it does.
    assert done.stdout.splitlines()[0] == (
        "Diode IV curve: SMU 1 steps the diode's voltage from -0.5 V to 0.8 V by 20 mV "
        "(range 1, 200 mA; 1024 samples per point); SMU 2 holds 0 V")
    assert [float(row.split(",")[0]) for row in (lines[1], lines[-1])] == pytest.approx(
        [-0.5, 0.8], abs=0.02)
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


@pytest.mark.skipif(not EXAMPLES, reason="VELMOR_EXAMPLES not set")
def test_the_transistor_example_saves_its_family(sim_factory, tmp_path):
    sim = sim_factory("--load", "transistor")
    out = tmp_path / "family.csv"
    done = subprocess.run(
        [sys.executable, os.path.join(EXAMPLES, "transistor_family.py"), sim.address, str(out),
         "--no-plot"],
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    rows = list(csv.reader(out.read_text().splitlines()))
    assert rows[0] == ["Curve", "Gate (V)", "Drain (V)", "Drain current (A)"]
    names = ["V2 = %.2f V" % g for g in (1.0, 1.25, 1.5, 1.75, 2.0)]
    assert [r[0] for r in rows[1:]] == [n for n in names for _ in range(41)]
    assert "5 curves, 205 points saved" in done.stdout
    # At the full drain voltage the current grows with the gate.
    ends = [float(r[3]) for r in rows[1:] if float(r[2]) > 1.99]
    assert len(ends) == 5 and ends == sorted(ends) and ends[0] > 0
    assert sim.log(1)[-9:] == SWITCH_OFF_BLOCK + [
        "set shutter False", "smu1 set enabled False", "smu2 set enabled False",
        "vsense1 set enabled False", "vsense2 set enabled False"]

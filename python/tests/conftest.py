"""A simulated Q410 of the test's own: the velmor-sim program from the build tree, serving
TCP port 8888 on a loopback address no other test holds, with its command log in a file."""

import os
import random
import re
import subprocess
import time

import pytest

SIM = os.environ.get("VELMOR_SIM")


class Sim:
    def __init__(self, process, address, udp_port, serial, log_path):
        self.process = process
        self.address = address
        self.udp_port = udp_port
        self.serial = serial
        self.log_path = log_path
        self._mark = 0

    def log(self, at_least=0, timeout=10.0):
        """Every command received, once at least `at_least` have arrived (a setting command
        returns before the simulator has logged it)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(self.log_path, encoding="utf-8", errors="replace") as f:
                    lines = f.read().splitlines()
            except FileNotFoundError:
                lines = []
            if len(lines) >= at_least or time.monotonic() > deadline:
                return lines
            time.sleep(0.01)

    def mark(self):
        """From here on, since() counts."""
        self._mark = len(self.log())

    def since(self, at_least=0, settle=0.0):
        """The commands received after mark(), once at least `at_least` have arrived, and
        after `settle` more seconds (so that a command too many would show)."""
        lines = self.log(self._mark + at_least)
        if settle:
            time.sleep(settle)
            lines = self.log()
        return lines[self._mark:]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_sim(tmp_path, *options):
    """A started simulator, or a failed test. The C++ suites take 127.0.0.50 to .250; these
    take 127.0.1.x, and another one when the first is held."""
    if not SIM:
        pytest.fail("VELMOR_SIM (the velmor-sim program) is not set")
    last = ""
    for attempt in range(30):
        address = "127.0.1.%d" % random.randint(2, 254)
        log_path = tmp_path / ("commands-%d.log" % attempt)
        process = subprocess.Popen(
            [SIM, "--address", address, "--port", "8888", "--udp-port", "0",
             "--speed", "0", "--log", str(log_path), *options],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        last = process.stdout.readline()
        match = re.match(r"velmor-sim: TCP (\S+):8888, UDP \S+:(\d+)(?:, serial (\S+))?", last)
        if match:
            return Sim(process, address, int(match.group(2)), match.group(3), log_path)
        process.wait()
    pytest.fail("the simulator did not start: " + last)


@pytest.fixture
def sim_factory(tmp_path):
    started = []

    def factory(*options):
        sim = start_sim(tmp_path, *options)
        started.append(sim)
        return sim

    yield factory
    for sim in started:
        sim.stop()


@pytest.fixture
def sim(sim_factory):
    return sim_factory()

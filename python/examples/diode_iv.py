#!/usr/bin/env python3
"""A diode's IV curve: SMU 1 steps from -0.5 V to 0.8 V by 20 mV, saved to CSV and plotted.

    python3 diode_iv.py [ADDRESS] [OUT.csv] [--no-plot]

SMU 1 sources the voltage across the diode (anode on SMU 1's output, cathode to ground) and
measures the current through it at every step: from -0.5 V (reverse bias, a leakage current
near zero) to 0.8 V (forward bias, well past the knee), 20 mV at a time, on the 200 mA range
with 1024 samples per point. SMU 2 is not connected; the sweep holds it at 0 V.

ADDRESS is the instrument's IPv4 address (TCP port 8888) or its serial port ("/dev/ttyACM0",
"COM3"); without it the first instrument that discovery finds is used. Ctrl+C stops the
sweep: the SMUs are switched off and the points measured so far are saved. The plot
(OUT.png) needs matplotlib; without it the script says so and keeps the CSV file.
"""
import argparse
import csv
import os
import sys

import velmor

# The sweep: SMU 1 from START to END by STEP volts, on current range RANGE (1: 200 mA).
START, END, STEP = -0.5, 0.8, 0.02
RANGE, RANGE_NAME, SAMPLES = 1, "200 mA", 1024


def pick_address(address):
    if address:
        return address
    found = velmor.discover()
    if not found:
        sys.exit("no instrument found (give its address)")
    address, label = found[0]
    print("using %s at %s" % (label, address))
    return address


def show_progress(point):
    print("\r%3d: %+.4f V  %+.4e A" % (point.index + 1, point.voltage, point.current),
          end="", file=sys.stderr, flush=True)


def save_csv(curve, path):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["Voltage (V)", "Current (A)"])
        # repr: the shortest text that reads back to the same number.
        writer.writerows((repr(float(v)), repr(float(i))) for v, i in curve)


def plot(curve, path):
    try:
        import matplotlib
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no plot (the data are in the CSV file)")
        return
    figure, (linear, logarithmic) = plt.subplots(1, 2, figsize=(10, 4))
    voltage = [float(v) for v in curve.voltage]
    current = [float(i) for i in curve.current]
    linear.plot(voltage, [i * 1e3 for i in current], ".-")
    linear.set_xlabel("Voltage (V)")
    linear.set_ylabel("Current (mA)")
    logarithmic.semilogy(voltage, [abs(i) for i in current], ".-")
    logarithmic.set_xlabel("Voltage (V)")
    logarithmic.set_ylabel("|Current| (A)")
    for axes in (linear, logarithmic):
        axes.grid(True)
    figure.suptitle("Diode IV curve: SMU 1, %g V to %g V by %g mV"
                    % (START, END, STEP * 1e3))
    figure.tight_layout()
    figure.savefig(path, dpi=120)
    print("plot saved to %s" % path)
    if matplotlib.get_backend().lower() != "agg":  # a window only where there is a screen
        plt.show()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("address", nargs="?", help="IPv4 address or serial port")
    parser.add_argument("out", nargs="?", default="diode_iv.csv", help="CSV file to write")
    parser.add_argument("--no-plot", action="store_true", help="save the CSV file only")
    args = parser.parse_args()

    with velmor.Instrument(pick_address(args.address)) as inst:
        print("Diode IV curve: SMU 1 steps the diode's voltage from %g V to %g V by %g mV "
              "(range %d, %s; %d samples per point); SMU 2 holds 0 V"
              % (START, END, STEP * 1e3, RANGE, RANGE_NAME, SAMPLES))
        try:
            curve = inst.sweep(v_start=START, v_end=END, v_inc=STEP, irange=RANGE,
                               samples=SAMPLES, progress=show_progress)
        except KeyboardInterrupt as stopped:
            curve = stopped.result
            print("\nstopped: keeping the %d points measured so far" % len(curve),
                  file=sys.stderr)
    print(file=sys.stderr)
    save_csv(curve, args.out)
    print("%s: %d points saved to %s" % (curve.name, len(curve), args.out))
    if not args.no_plot and len(curve):
        plot(curve, os.path.splitext(args.out)[0] + ".png")


if __name__ == "__main__":
    main()

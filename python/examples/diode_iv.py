#!/usr/bin/env python3
"""A diode's IV curve with SMU 1: swept, saved to CSV and plotted.

    python3 diode_iv.py [ADDRESS] [OUT.csv] [--no-plot]

ADDRESS is the instrument's IPv4 address (TCP port 8888) or its serial port ("/dev/ttyACM0",
"COM3"); without it the first instrument that discovery finds is used. The diode goes between
SMU 1's output and ground. Ctrl+C stops the sweep: the SMUs are switched off and the points
measured so far are saved. The plot (OUT.png) needs matplotlib; without it the script says so
and keeps the CSV file.
"""
import argparse
import csv
import os
import sys

import velmor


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
    figure.suptitle("Diode IV curve, SMU 1")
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
        try:
            # Range 1 (200 mA), 1024 samples per point, -0.5 V to 0.8 V by 20 mV.
            curve = inst.sweep(v_start=-0.5, v_end=0.8, v_inc=0.02, irange=1, samples=1024,
                               progress=show_progress)
        except KeyboardInterrupt as stopped:
            curve = stopped.result
            print("\nstopped: keeping the %d points measured so far" % len(curve),
                  file=sys.stderr)
    print(file=sys.stderr)
    save_csv(curve, args.out)
    print("%d points saved to %s" % (len(curve), args.out))
    if not args.no_plot and len(curve):
        plot(curve, os.path.splitext(args.out)[0] + ".png")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A transistor's output characteristics: a family of IV curves, saved to CSV and plotted.

    python3 transistor_family.py [ADDRESS] [OUT.csv] [--no-plot]
                                 [--gate-start 1.0] [--gate-end 2.0] [--gate-step 0.25]

ADDRESS is the instrument's IPv4 address (TCP port 8888) or its serial port; without it the
first instrument that discovery finds is used. SMU 1 drives the drain (0 V to 2 V), SMU 2 the
gate, one curve per gate voltage, all in one switch-on and one switch-off of the SMUs. The CSV
file has one row per point: Curve, Gate (V), Drain (V), Drain current (A). Ctrl+C stops the
sweep: the SMUs are switched off and the curves measured so far are saved. The plot (OUT.png)
needs matplotlib; without it the script says so and keeps the CSV file.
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
    print("\r%s: point %d of %d, about %.0f s left " % (
        point.name, point.point, point.points, point.remaining),
        end="", file=sys.stderr, flush=True)


def save_csv(curves, path):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["Curve", "Gate (V)", "Drain (V)", "Drain current (A)"])
        for curve in curves:
            # repr: the shortest text that reads back to the same number.
            writer.writerows((curve.name, repr(curve.secondary), repr(float(v)), repr(float(i)))
                             for v, i in curve)


def plot(curves, path):
    try:
        import matplotlib
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no plot (the data are in the CSV file)")
        return
    figure, axes = plt.subplots(figsize=(7.5, 4.5))
    for curve in curves:
        axes.plot([float(v) for v in curve.voltage], [float(i) * 1e3 for i in curve.current],
                  ".-", label=curve.name)
    axes.set_xlabel("Drain voltage (V)")
    axes.set_ylabel("Drain current (mA)")
    axes.grid(True)
    axes.legend(loc="upper left", bbox_to_anchor=(1.02, 1))  # beside the curves
    figure.suptitle("Transistor output characteristics")
    figure.tight_layout()
    figure.savefig(path, dpi=120)
    print("plot saved to %s" % path)
    if matplotlib.get_backend().lower() != "agg":  # a window only where there is a screen
        plt.show()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("address", nargs="?", help="IPv4 address or serial port")
    parser.add_argument("out", nargs="?", default="transistor_family.csv",
                        help="CSV file to write")
    parser.add_argument("--no-plot", action="store_true", help="save the CSV file only")
    parser.add_argument("--gate-start", type=float, default=1.0, help="first gate voltage (V)")
    parser.add_argument("--gate-end", type=float, default=2.0, help="last gate voltage (V)")
    parser.add_argument("--gate-step", type=float, default=0.25, help="gate step (V)")
    args = parser.parse_args()

    with velmor.Instrument(pick_address(args.address)) as inst:
        try:
            # The drain in 41 evenly spaced points, both ends included.
            curves = inst.sweep(v_start=0.0, v_end=2.0, spacing="points", points=41,
                                irange=1, samples=1024, v_second=args.gate_start,
                                v_second_end=args.gate_end, v_second_step=args.gate_step,
                                progress=show_progress)
        except KeyboardInterrupt as stopped:
            curves = stopped.result
            print("\nstopped: keeping the %d curves measured so far" % len(curves),
                  file=sys.stderr)
        except velmor.SettingsError as refused:
            sys.exit(str(refused))
    print(file=sys.stderr)
    save_csv(curves, args.out)
    print("%d curves, %d points saved to %s" % (
        len(curves), sum(len(c) for c in curves), args.out))
    if not args.no_plot and any(len(c) for c in curves):
        plot(curves, os.path.splitext(args.out)[0] + ".png")


if __name__ == "__main__":
    main()

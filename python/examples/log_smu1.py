#!/usr/bin/env python3
"""A timed log of SMU 1: one row per polling pass, with compliance noted.

    python3 log_smu1.py [ADDRESS] [OUT.csv] [--seconds 60] [--voltage 0.8] [--limiti 0.001]

ADDRESS is the instrument's IPv4 address (TCP port 8888) or its serial port; without it the
first instrument that discovery finds is used. SMU 1 is switched on at --voltage with the
current limit --limiti (amperes, range 1) and polled for --seconds; each row is written at
once. The Compliance column says "yes" for a pass in which SMU 1 reported compliance (its
current held at the limit), and the start and end of each compliance stretch are printed.
SMU 1 is switched off at the end, on an error and on Ctrl+C.
"""
import argparse
import csv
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("address", nargs="?", help="IPv4 address or serial port")
    parser.add_argument("out", nargs="?", default="smu1_log.csv", help="CSV file to write")
    parser.add_argument("--seconds", type=float, default=60.0, help="how long to log")
    parser.add_argument("--voltage", type=float, default=0.8, help="source voltage (V)")
    parser.add_argument("--limiti", type=float, default=0.001, help="current limit (A)")
    args = parser.parse_args()

    inst = velmor.Instrument(pick_address(args.address))
    inst.smu1.on(voltage=args.voltage, irange=1, limiti=args.limiti)
    rows = 0
    in_compliance = False
    try:
        with open(args.out, "w", newline="") as f, inst.poll(seconds=args.seconds) as live:
            writer = csv.writer(f)
            writer.writerow(["Time", "Seconds", "SMU 1 V (V)", "SMU 1 I (A)", "Compliance"])
            start = None
            for row in live:
                start = row.timestamp if start is None else start
                compliance = "smu1" in row.compliance
                if compliance != in_compliance:
                    print("%s SMU 1 %s compliance (%.4g A)" % (
                        row.time, "in" if compliance else "out of", row.smu1_i))
                    in_compliance = compliance
                writer.writerow([row.time, "%.3f" % (row.timestamp - start), repr(row.smu1_v),
                                 repr(row.smu1_i), "yes" if compliance else "no"])
                f.flush()
                rows += 1
    except KeyboardInterrupt:
        print("stopped; SMU 1 is off")
    print("%d rows saved to %s" % (rows, args.out))


if __name__ == "__main__":
    main()

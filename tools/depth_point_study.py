#!/usr/bin/env python3
"""How the widths of a model read from a file depend on where its depth points lie.

For each model file, the file's own layers on the program's 5000 A scale are exported
(`tavek models show --model-file F --format tavek --layers`), depth points are placed on them
by several rules, each written as a table of the program's kind with exactly as many rows as the
modern physics' depth points of a model file in a build (which it reads as its depth points), and
the widths of a line set are computed (modern physics) with builds of 20, 38 (every interval
halved; the program's own) and 146 (every interval divided by eight: the reference) depth points. The line set: every line of the shared library in the window that the reference gives
at least 5 mA. Printed per model and rule: the relative differences |W - W_ref| / W_ref over the
lines with W_ref >= 10 mA (maximum, 99th percentile, RMS) and the mean difference.

Builds with another number of depth points: cmake -S . -B build-nd20 -DTAVEK_TESTS=OFF
-DTAVEK_BENCH=OFF -DCMAKE_CXX_FLAGS=-DTAVEK_MODERN_FILE_DEPTHS=20 && cmake --build build-nd20
--target tavek (the same with 146).

Usage: depth_point_study.py [--builds build-nd20,build,build-nd146] [--range 4000:9000]
                            [--vturb 2] MODEL_FILE...
"""

import argparse
import csv
import io
import math
import pathlib
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parent.parent
LIBRARY = REPO.parent / "shared" / "data" / "GF"
SURFACE_LOG_TAU = -20.0


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def read_table(text):
    """(name, teff, log_g, [(log_tau, T, log_ne)]) of a table of the program's kind."""
    name, teff, log_g, rows, in_rows = "", "", "", [], False
    for line in text.splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if in_rows:
            rows.append(tuple(float(w) for w in words[1:4]))
        elif words[0] == "name":
            name = words[1]
        elif words[0] == "teff":
            teff = words[1]
        elif words[0] == "log_g":
            log_g = words[1]
        elif words[0] == "depth":
            in_rows = True
    return name, teff, log_g, rows


def interpolate(xs, ys, x):
    j = 1
    while j + 1 < len(xs) and xs[j] < x:
        j += 1
    w = (x - xs[j - 1]) / (xs[j] - xs[j - 1])
    return ys[j - 1] + w * (ys[j] - ys[j - 1])


def place(layers, n, top_limit, knee):
    """n depth points: the surface point, then depth 2 at max(model top, top_limit), 13/18 of the
    intervals evenly down to `knee` (None: all evenly to the bottom), the rest evenly to the bottom."""
    lt = [r[0] for r in layers]
    top = lt[0] if top_limit is None else max(lt[0], top_limit)
    bottom = lt[-1]
    upper = 13 * (n - 2) // 18
    points = [SURFACE_LOG_TAU]
    for d in range(1, n):
        if knee is None or not (top < knee < bottom):
            at = top + (bottom - top) * (d - 1) / (n - 2)
        elif d <= 1 + upper:
            at = top + (knee - top) * (d - 1) / upper
        else:
            at = knee + (bottom - knee) * (d - 1 - upper) / (n - 2 - upper)
        points.append(at)
    rows = [(SURFACE_LOG_TAU, layers[0][1], layers[0][2])]
    for at in points[1:]:
        rows.append((at, interpolate(lt, [r[1] for r in layers], at), interpolate(lt, [r[2] for r in layers], at)))
    return rows


def write_table(path, name, teff, log_g, rows):
    with open(path, "w") as f:
        f.write(f"name {name}\nteff {teff}\nlog_g {log_g}\ndepth log_tau5000 T log_Ne\n")
        for d, (t, temp, ne) in enumerate(rows, start=1):
            f.write(f"{d} {t!r} {temp!r} {ne!r}\n")


def widths(exe, model, lines, vturb, window, min_ew):
    out = run([exe, "ew", "--model-file", str(model), "--vturb", vturb, "--range", window, "--lines", str(lines),
               "--min-ew", min_ew, "--format", "csv", "--threads", "2"])
    result = {}
    for row in csv.DictReader(io.StringIO(out)):
        key = (row["element"], row["ion"], row["wavelength"], row["log_gf"], row["ep"])
        result[key] = float(row["ew"])
    return result


def compare(w, ref):
    rel = sorted(abs(w[k] - ref[k]) / ref[k] for k in ref if ref[k] >= 10.0 and k in w)
    if not rel:
        return "no lines"
    mean = sum((w[k] - ref[k]) / ref[k] for k in ref if ref[k] >= 10.0 and k in w) / len(rel)
    p99 = rel[min(len(rel) - 1, int(0.99 * len(rel)))]
    rms = math.sqrt(sum(r * r for r in rel) / len(rel))
    return f"n {len(rel):5d}  max {100 * rel[-1]:6.2f} %  p99 {100 * p99:6.2f} %  rms {100 * rms:6.3f} %  mean {100 * mean:+7.3f} %"


RULES = [  # name, lowest log tau of depth 2 (None: the model's top), knee (None: evenly spaced)
    ("top -5, knee 0.3", -5.0, 0.3),
    ("top -4, knee 0.3", -4.0, 0.3),
    ("top -6, knee 0.3", -6.0, 0.3),
    ("model top, knee 0.3", None, 0.3),
    ("top -5, knee 0.0", -5.0, 0.0),
    ("top -5, knee -0.3", -5.0, -0.3),
    ("top -5.5, knee 0.0", -5.5, 0.0),
    ("top -4.5, knee 0.0", -4.5, 0.0),
    ("top -5, knee 0.6", -5.0, 0.6),
    ("top -5, evenly", -5.0, None),
    ("model top, evenly", None, None),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--builds", default="build-nd20,build,build-nd146")
    parser.add_argument("--range", default="4000:9000")
    parser.add_argument("--vturb", default="2")
    parser.add_argument("models", nargs="+", type=pathlib.Path)
    args = parser.parse_args()
    exe20, exe38, exe146 = (str(REPO / b / "tavek") for b in args.builds.split(","))
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for model in args.models:
            name, teff, log_g, layers = read_table(
                run([exe20, "models", "show", "--model-file", str(model), "--format", "tavek", "--layers"]))
            print(f"\n{model.name}: Teff {teff}, log g {log_g}, {len(layers)} layers, "
                  f"log tau5000 {layers[0][0]:.2f} ... {layers[-1][0]:.2f}")
            ref_table = tmp / "ref.txt"
            write_table(ref_table, name, teff, log_g, place(layers, 146, None, 0.3))
            found = widths(exe146, ref_table, LIBRARY, args.vturb, args.range, "5")
            line_list = tmp / "lines.csv"
            with open(line_list, "w") as f:
                f.write("wavelength,element,ion,ep,loggf\n")
                for (el, ion, wl, gf, ep) in found:
                    f.write(f"{wl},{el},{ion},{ep},{gf}\n")
            ref = widths(exe146, ref_table, line_list, args.vturb, args.range, "0")
            for rule, top, knee in RULES:
                for n, exe in ((20, exe20), (38, exe38)):
                    table = tmp / f"n{n}.txt"
                    write_table(table, name, teff, log_g, place(layers, n, top, knee))
                    print(f"  {rule:22s} {n:3d} points: {compare(widths(exe, table, line_list, args.vturb, args.range, '0'), ref)}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()

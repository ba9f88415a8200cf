#!/usr/bin/env python3
"""Equivalent widths on a built-in model, abundances back from noisy synthetic widths, and four
figures: curves of growth, the abundance diagnostics, the reduced curve of growth and line profiles
(PNG files).

    PYTHONPATH=build/python python3 examples/python/abundance_figures.py [OUTPUT_DIR]
"""
import pathlib
import sys

import numpy as np

import tavek
import tavek.plot

HERE = pathlib.Path(__file__).resolve().parent
LINES = HERE.parent / "GF"  # thirty well-known lines
out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
out.mkdir(parents=True, exist_ok=True)

# 1. Widths of the lines on the 6000 K dwarf, iron 0.2 dex below solar, 1.5 km/s.
widths = tavek.equivalent_widths("dwarf-6000", 1.5, LINES, {"Fe": -0.2}, min_ew=0)
print(widths[["element", "ion", "wavelength", "ep", "log_gf", "ew"]][:5])

# 2. "Measured" widths: those with 3 % noise; solve for log eps and fit the microturbulence.
rng = np.random.default_rng(1)
usable = widths[(widths.ew > 5) & (widths.ew < 140)]
measured = {"atomic_number": usable.atomic_number, "ion": usable.ion, "wavelength": usable.wavelength,
            "ep": usable.ep, "log_gf": usable.log_gf,
            "measured_ew": usable.ew * (1 + 0.03 * rng.standard_normal(len(usable)))}
result = tavek.abundances("dwarf-6000", None, measured, {"Fe": -0.2}, fit_vturb=True)
print(f"vturb fitted: {result.vturb:.2f} km/s; log eps(Fe I) - log eps(Fe II) = {result.fe1_minus_fe2:+.3f}")
for s in result.species:
    print(f"{s.element} {'I' * s.ion:2s} N={s.n:2d} log eps = {s.log_eps:.3f} +- {s.error_of_mean:.3f}")

# 3. The figures.
curves = [tavek.curve_of_growth("dwarf-6000", result.vturb, line, start=-3, stop=2, step=0.05)
          for line in ("Fe 1 5250.21 0.12 -4.94", "Fe 2 5197.58 3.23 -2.22", "Mg 1 5183.60 2.72 -0.17")]
profiles = [tavek.line_profile("dwarf-6000", result.vturb, line)
            for line in ("Mg 1 5183.60 2.72 -0.17", "Fe 1 5250.21 0.12 -4.94", "Fe 2 5197.58 3.23 -2.22")]
figures = {
    "curve_of_growth.png": tavek.plot.curve_of_growth(curves),
    "abundance_diagnostics.png": tavek.plot.abundance_diagnostics(result),
    "reduced_curve_of_growth.png": tavek.plot.reduced_curve_of_growth(result, curves),
    "line_profiles.png": tavek.plot.line_profile(profiles),
}
for name, fig in figures.items():
    fig.savefig(out / name, dpi=110)
    print("wrote", out / name)

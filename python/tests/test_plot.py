"""Each figure has the axes, labels with units, and the number of points its data give."""
import dataclasses

import numpy as np
import numpy.lib.recfunctions as rfn
import pytest
from matplotlib.collections import LineCollection

pytest.importorskip("matplotlib")
import tavek  # noqa: E402
import tavek.plot  # noqa: E402
from conftest import EXAMPLE_LINES  # noqa: E402


def points_of(ax):
    """Data points of the marker-only artists of an axes (one per species or data set)."""
    return [len(line.get_xdata()) for line in ax.get_lines() if line.get_linestyle() in ("None", "")]


@pytest.fixture(scope="module")
def abundance_result():
    """Abundances from the computed widths with 3 % noise (so that each species scatters)."""
    widths = tavek.equivalent_widths("dwarf-6000", 1.5, EXAMPLE_LINES, min_ew=0)
    keep = widths[(widths.ew > 3) & (widths.ew < 140)]
    noise = 1 + 0.03 * np.random.default_rng(1).standard_normal(len(keep))
    measured = {"atomic_number": keep.atomic_number, "ion": keep.ion, "wavelength": keep.wavelength, "ep": keep.ep,
                "log_gf": keep.log_gf, "measured_ew": keep.ew * noise}
    return tavek.abundances("dwarf-6000", 1.5, measured)


def test_curve_of_growth():
    curves = [tavek.curve_of_growth("dwarf-6000", 1.5, text, start=-2, stop=2, step=0.1)
              for text in ("Fe 1 5250.21 0.12 -4.94", "Fe 2 5197.58 3.23 -2.22")]
    fig = tavek.plot.curve_of_growth(curves)
    (ax,) = fig.axes
    assert [len(line.get_xdata()) for line in ax.get_lines() if line.get_linestyle() == "-"] == [41, 41]
    assert "log ε" in ax.get_xlabel() and "dex" in ax.get_xlabel() and ax.get_ylabel() == "log(W/λ)"
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["Fe I 5250.21 Å", "Fe II 5197.58 Å",
                                                                   "computed on a widened profile grid"]


WIDENED = "computed on a widened profile grid"
LOWER_LIMIT = "lower limit: widest profile grid reached"


@pytest.mark.parametrize("line, start, stop, marks", [
    ("Fe 1 5250.21 0.12 -4.94", -3, -1, []),  # weak: the first grid holds every point
    ("Fe 2 5197.58 3.23 -2.22", -2, 2, [WIDENED]),
    ("Mg 1 5183.60 2.72 -0.17", 0, 10, [WIDENED, LOWER_LIMIT]),  # saturated far beyond the widest grid
])
def test_curve_of_growth_legend_explains_marks(line, start, stop, marks):
    """Rings and triangles are explained once each, in black, when some are drawn."""
    cog = tavek.curve_of_growth("dwarf-6000", 1.5, line, start=start, stop=stop, step=0.5)
    fig = tavek.plot.curve_of_growth([cog, cog])
    (ax,) = fig.axes
    legend = ax.get_legend()
    element, ion, wavelength = line.split()[:3]
    label = f"{element} {'I' * int(ion)} {wavelength} Å"
    assert [t.get_text() for t in legend.get_texts()] == [label, label] + marks
    drawn = {artist.get_marker() for artist in ax.get_lines() if artist.get_linestyle() == "None"}
    assert drawn == {{WIDENED: "o", LOWER_LIMIT: "^"}[mark] for mark in marks}
    for handle in legend.get_lines()[2:]:
        assert handle.get_color() == "k" and handle.get_linestyle() == "None"


def test_abundance_diagnostics(abundance_result):
    fig = tavek.plot.abundance_diagnostics(abundance_result)
    assert len(fig.axes) == 6  # Fe I, Fe II, other species; against EP and against log(W/lambda)
    top_titles = [ax.get_title() for ax in fig.axes[:3]]
    assert top_titles == ["Fe I", "Fe II", "other species"]
    species = abundance_result.species
    n_fe1 = int(species.n[(species.atomic_number == 26) & (species.ion == 1)][0])
    fe1_ep, fe1_rw = fig.axes[0], fig.axes[3]
    assert points_of(fe1_ep) == [n_fe1] and points_of(fe1_rw) == [n_fe1]
    assert fe1_ep.get_xlabel() == "excitation potential (eV)" and fe1_rw.get_xlabel() == "log(W/λ)"
    assert "log ε (dex)" == fe1_ep.get_ylabel()
    legend = [t.get_text() for t in fe1_ep.get_legend().get_texts()]
    assert legend[0].startswith("Fe I: ") and "±" in legend[0] and legend[0].endswith("dex/eV")
    others = fig.axes[2]
    assert sum(points_of(others)) == int(species.n[species.atomic_number != 26].sum())


def marker_points(ax):
    """(label, x, y) of the marker-only artists of an axes."""
    return [(line.get_label(), np.asarray(line.get_xdata(), float), np.asarray(line.get_ydata(), float))
            for line in ax.get_lines() if line.get_linestyle() in ("None", "")]


def test_abundance_diagnostics_scales_each_column(abundance_result):
    """Fe I keeps log ε on its own y range; the other species (Y to Ca, dex apart) are drawn as
    Δ log ε about their own means, so that the scatter of each is readable."""
    fig = tavek.plot.abundance_diagnostics(abundance_result)
    matched = abundance_result.lines[abundance_result.lines.status == "matched"]
    all_span = float(np.ptp(matched.log_eps))
    fe1_ep, others_ep, fe1_rw, others_rw = fig.axes[0], fig.axes[2], fig.axes[3], fig.axes[5]
    fe1_span = np.diff(fe1_ep.get_ylim())[0]
    assert 0 < fe1_span < 0.2 * all_span
    assert fe1_rw.get_ylim() == fe1_ep.get_ylim()
    assert others_ep.get_ylabel().startswith("Δ log ε") and fe1_ep.get_ylabel() == "log ε (dex)"
    for ax in (others_ep, others_rw):
        drawn = marker_points(ax)
        assert len(drawn) == int((abundance_result.species.atomic_number != 26).sum())
        for _, _, y in drawn:
            assert abs(y.mean()) < 1e-4
        assert np.diff(ax.get_ylim())[0] < 0.5 * all_span
        assert "species mean (Δ = 0)" in [t.get_text() for t in ax.get_legend().get_texts()]


def with_log_eps_errors(result, errors):
    """The result with these log_eps_error values (dex) in its line table (the column added to a
    table made without one)."""
    if "log_eps_error" not in result.lines.dtype.names:
        lines = rfn.append_fields(result.lines, "log_eps_error", np.asarray(errors, dtype="f4"), usemask=False,
                                  asrecarray=True)
    else:
        lines = result.lines.copy()
        lines.log_eps_error = np.asarray(errors, dtype="f4")
    return dataclasses.replace(result, lines=lines)


@pytest.mark.parametrize("errors", ["absent", "all NaN", "every other line"])
def test_abundance_diagnostics_error_bars(abundance_result, errors):
    """A vertical bar of ± log_eps_error on each line where it is finite, nothing elsewhere; the
    legend explains the bars exactly when there are some."""
    n = len(abundance_result.lines)
    given = {"absent": None, "all NaN": np.full(n, np.nan),
             "every other line": np.where(np.arange(n) % 2 == 0, 0.01 + 0.005 * np.arange(n), np.nan)}[errors]
    result = abundance_result if given is None else with_log_eps_errors(abundance_result, given)
    fig = tavek.plot.abundance_diagnostics(result)
    expected = [] if given is None else sorted(given[np.isfinite(given) & (result.lines.status == "matched")])
    half_heights = []
    for ax in fig.axes:
        points = np.array([(x, y) for _, xs, ys in marker_points(ax) for x, y in zip(xs, ys)])
        for collection in ax.collections:
            if isinstance(collection, LineCollection):
                for (x0, y0), (x1, y1) in collection.get_segments():
                    assert x0 == x1  # vertical, about a point
                    assert np.isclose(points, [x0, (y0 + y1) / 2], rtol=0, atol=1e-9).all(axis=1).any()
                    half_heights.append(abs(y1 - y0) / 2)
        explained = any(t.get_text().startswith("error bar") for t in ax.get_legend().get_texts())
        assert explained == bool(expected)
    # each line is drawn twice: against EP and against log(W/lambda)
    np.testing.assert_allclose(sorted(half_heights), np.repeat(expected, 2), rtol=1e-6)


def test_reduced_curve_of_growth(abundance_result):
    """x = log gf + log10(λ/Å) + log ε − θχ: the species' mean log ε for the measured lines, each
    point's own for a curve; θ = 5040/Teff of the model unless given."""
    text = "Fe 1 5227.50 5.03 -0.94"  # in the example list: a measured line of the result
    cog = tavek.curve_of_growth("dwarf-6000", 1.5, text, start=-1, stop=1, step=0.5)
    lines, species = abundance_result.lines, abundance_result.species
    line = lines[(lines.atomic_number == 26) & (lines.ion == 1) & np.isclose(lines.wavelength, 5227.50)][0]
    fe1_mean = float(species.log_eps[(species.atomic_number == 26) & (species.ion == 1)][0])
    both = tavek.plot.reduced_curve_of_growth(abundance_result, [cog])
    for theta, fig in ((5040 / 6000, both), (1.0, tavek.plot.reduced_curve_of_growth(curves=cog, theta=1.0))):
        (ax,) = fig.axes
        (curve,) = [artist for artist in ax.get_lines() if artist.get_linestyle() == "-"]
        expected = -0.94 + np.log10(5227.50) + cog.points.log_eps.astype(float) - theta * 5.03
        np.testing.assert_allclose(curve.get_xdata(), expected, rtol=0, atol=1e-5)
        np.testing.assert_array_equal(curve.get_ydata(), cog.points.log_ew_over_wavelength)
        assert f"θ = {theta:.3f}" in ax.get_xlabel() and ax.get_ylabel() == "log(W/λ)"
    (ax,) = both.axes
    drawn = {label: (x, y) for label, x, y in marker_points(ax)}
    assert sum(map(len, (x for x, _ in drawn.values()))) == int((lines.status == "matched").sum())
    x, y = drawn["Fe I: 6 lines"]
    at = np.flatnonzero(y == np.float32(line.log_ew_over_wavelength))
    expected = float(line.log_gf) + np.log10(float(line.wavelength)) + fe1_mean - 5040 / 6000 * float(line.ep)
    assert len(at) == 1 and abs(x[at[0]] - expected) < 1e-9
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert legend[0] == "Fe I 5227.50 Å" and sorted(legend[1:]) == sorted(drawn)


def test_line_profile():
    profile = tavek.line_profile("dwarf-6000", 2.0, "Mg 1 5183.60 2.72 -0.17")
    fig = tavek.plot.line_profile(profile)
    (ax,) = fig.axes
    (line,) = ax.get_lines()
    n = len(profile.offset)
    assert len(line.get_xdata()) == 2 * n - 1
    np.testing.assert_allclose(line.get_xdata()[n - 1:], profile.offset)
    assert ax.get_xlabel() == "Δλ from the line centre (Å)" and "F" in ax.get_ylabel()
    assert "mÅ" in ax.get_legend().get_texts()[0].get_text()


def test_ew_comparison():
    a = tavek.equivalent_widths("dwarf-6000", 1.0, EXAMPLE_LINES)
    b = tavek.equivalent_widths("dwarf-6000", 3.0, EXAMPLE_LINES)
    fig = tavek.plot.ew_comparison(a, b, labels=("1 km/s", "3 km/s"))
    left, right = fig.axes
    common = len(set(zip(a.atomic_number, a.wavelength)) & set(zip(b.atomic_number, b.wavelength)))
    assert points_of(left) == [common] and points_of(right) == [common]
    assert left.get_xlabel() == "W 1 km/s (mÅ)" and right.get_ylabel() == "W 3 km/s / W 1 km/s"
    assert right.get_legend().get_texts()[0].get_text().startswith("median 1.")


def test_figures_save_as_png(tmp_path, abundance_result):
    fig = tavek.plot.abundance_diagnostics(abundance_result)
    fig.savefig(tmp_path / "a.png", dpi=60)
    assert (tmp_path / "a.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

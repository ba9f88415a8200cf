#pragma once
// Screens of weak lines: cheap upper bounds on the equivalent width W (mA) of a line
// on its first profile grid, by which a line that provably stays at or below the
// width limit (skip_width_limit: the reporting threshold, never more than
// WIDENING_THRESHOLD) is left out of the full computation (compute_line.cpp). A line
// is left out only when the bound proves that it would not be reported, so the
// screens change no reported row, width or flag: they only save time. Tested by
// comparing runs with and without them (ComputeLine.SkippingUnreportableLinesLosesNone
// on lines swept in gf across the threshold on every model; UnreportableLines on the
// whole 3400-10000 A library, all sixteen models, 0, 2 and 5 km/s).
//
// Both screens bound W by a step sum over one wing, W <= 2000 sum_i (x_{i+1} - x_i) D_i
// (x: offsets from the line centre in A, the last interval ending at the grid's
// outermost offset; D_i: relative flux depths 1 - F/F_continuum, dimensionless), from
// the depths at the line centre and at profile points 6 and 12, and require the line
// to stay on its first grid (the depth of the last point at most half the strong-line
// rule's OUTER_DEPTH_LIMIT):
//   - provably_unreportable: the depths from the line's own continuum and Planck
//     function, computing the flux of those few points alone;
//   - WeakLineBins::assess: before the line's continuum is computed, depths bounded
//     from per-run values at the ends of 10 A wavelength bins and the line's share
//     of the optical depth.
//
// The bounds rest on these assumptions, each guaranteed where named:
//   1. The Planck function rises inwards, so that more optical depth means less flux.
//      temperature_rises_inwards() checks each model when its tables are built
//      (precompute_line_context); a model whose temperature falls anywhere inwards has
//      every line computed in full.
//   2. At every depth the line opacity is largest at the line centre, at most the
//      centre factor kappa0 there, and falls with the distance from the centre: the
//      Voigt function H(a, v) is non-increasing in v >= 0 and H(a, 0) <= 1 for the
//      damping parameters the program uses: exactly for the expansion, and to 1e-4 of H
//      where the regions of Humlicek's approximation join (strong collisional damping;
//      line/voigt.hpp; tests/line/test_voigt.cpp).
//   3. The continuum changes little within each 10 A bin: each continuous source by
//      less than CONTINUUM_SOURCE_CHANGE_PER_10A (6 %) on either side of its one step
//      at most, so that at every depth the continuum stays within 1.06 of its value at
//      the bin's end on the same side; in the hottest layers, where a free-free fit
//      turns negative, the sum of the sources still stays within 1.06 of its end values
//      (continuum/continuous_opacity.hpp; tests/continuum/test_continuum_smoothness.cpp).
//      Only the bins of WeakLineBins rely on it, taking WEAK_BIN_SPREAD (1.25) for it.
//   4. The blended parabolas of the optical depth and the flux quadrature keep the
//      inequalities of 1 and 2 up to rounding and the small overshoot of a parabola
//      between depth points: measured, not proven, and covered by safety factors (1.5
//      on the bound of provably_unreportable, 2 on the bins' depths; weak_line_screen.cpp).
//   5. The continuum's own optical-depth scale is positive at every depth: checked for
//      each line and each bin end; where it is not, the line is computed in full.
#include <array>
#include <span>
#include <vector>

#include "data/line_record.hpp"
#include "line/line_opacity.hpp"
#include "line/line_workspace.hpp"
#include "model/model_atmosphere.hpp"
#include "run_sizes.hpp"

namespace tavek {

struct LineContext;
struct PointScale;

// Whether the temperature of `model` never falls from one depth to the next inwards
// (assumption 1): lines may be left out only then.
bool temperature_rises_inwards(const ModelAtmosphere& model);

// The largest width (mA) a left-out line may have on the first grid: the reporting
// threshold, and never more than WIDENING_THRESHOLD (a line widened could still grow
// past the reporting threshold).
float skip_width_limit(const LineContext& context);

// Whether the line of `factors` provably stays at or below skip_width_limit on the
// first profile grid of `ws`, and on that grid, from the continuum and Planck function
// at its wavelength set in ws and the continuum's own scale and flux `continuum`.
bool provably_unreportable(const LineContext& context, const LineFactors& factors, const LineWorkspace& ws,
                           const PointScale& continuum);

// Continuum bounds of the wavelength bins a run's lines fall in, built once per run
// (build_weak_line_bins), by which the weakest lines are left out before their own
// continuum is computed (see weak_line_screen.cpp for the argument).
enum class WeakLineVerdict { Unreportable, Undecided, Strong };
inline constexpr int WEAK_LADDER_STEPS = 14;  // fractions of the continuum with a depth bound
struct WeakLineBin {
  bool usable = false;                                // false: no line of the bin is skipped
  std::array<float, WEAK_LADDER_STEPS> ladder{};      // eps, the line's largest share in the optical
                                                      // depths read (0: no bound)
  std::array<float, WEAK_LADDER_STEPS> depth_bound{}; // bound on the relative depth at each eps
  std::array<int, WEAK_LADDER_STEPS> first_read_depth{};  // the first depth the flux quadrature
                                                          // can read, at each eps
  DepthArray continuum_sums{};    // trapezoid sums of the continuum floor / kappa5000 over tau5000
  DepthArray tau_ceiling{};       // at least the continuum's optical depth anywhere in the bin
};
struct WeakLineBins {
  int first_bin = 0;
  std::vector<WeakLineBin> bins;
  int depths = 0;                  // of the model: the arrays' depths 0 .. depths-1
  DepthArray tau5000{};            // of the model
  DepthArray reference_opacity{};  // kappa5000, cm^2 g^-1
  float first_node_tau = 0.0f;     // the flux quadrature's shallowest node, 10^node[0]
  // Whether a line at `wavelength` (A) with these factors provably stays at or below
  // `width_limit` (mA) on the first profile grid of `ws`, and on that grid
  // (Unreportable); or is so strong that no bound will show it (Strong).
  WeakLineVerdict assess(float wavelength, const LineFactors& factors, const LineWorkspace& ws,
                         float width_limit) const;
};

// The bins of the records' wavelengths on the context's model; they serve any width
// limit (the context's own weak_line_bins is not read).
WeakLineBins build_weak_line_bins(std::span<const LineRecord> records, const LineContext& context);

}  // namespace tavek

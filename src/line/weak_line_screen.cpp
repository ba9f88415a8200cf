// The screens of weak lines (weak_line_screen.hpp): the step bound on a line's
// width from a few profile points, on the line's own continuum and on the
// continuum bounds of its wavelength bin, each with the argument it rests on.
#include "line/weak_line_screen.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "continuum/continuous_opacity.hpp"
#include "line/compute_line.hpp"
#include "line/equivalent_width.hpp"
#include "line/point_flux.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek {

bool temperature_rises_inwards(const ModelAtmosphere& model) {
  for (int d = 1; d < model.depths; ++d)
    if (!(model.temperature[d] >= model.temperature[d - 1])) return false;
  return true;
}

float skip_width_limit(const LineContext& context) {
  return std::min(context.reporting_threshold, context.physics == Physics::Modern ? BLEND_FROM : WIDENING_THRESHOLD);
}

namespace {

// Lines that cannot be reported. The line opacity is largest at the line centre
// and falls with the distance from it at every depth (assumption 2: H(a, v) is
// non-increasing in v), so every profile point's opacity ratio, and its optical
// depth at every depth, lies between the line centre's and the continuum's.
// The Planck function rises inwards (assumption 1: the temperature rises with
// depth), so more optical depth means less flux: F(centre) <= F(k) <= F(cont)
// for every profile point k, and likewise F(j) <= F(k) for j < k. Every relative
// depth d(k) = 1 - F(k) / F(outermost) is then at most D(j) = 1 - F(j) / F(cont)
// for any j <= k. With D(0) at the centre and D(j) at a few points j of the grid,
// the trapezoid sum over one wing (both wings: factor 2, mA: factor 1000) gives
//   W <= 2000 [ sum over the computed points j_i of (offset(j_{i+1}) - offset(j_i)) D(j_i) ],
// the last interval ending at the outermost offset H. The points are taken one at
// a time (the centre, then BOUND_POINTS), each only while the bound so far does
// not decide.
//
// Such a line's final width is its width on the first grid (H = 476.128 mA): a
// bound below the threshold lies far below the 150 mA widening, and the
// strong-line rule does not take it on when its outermost point lies within
// OUTER_DEPTH_LIMIT of the continuum. That holds when the depth of the last
// point computed is at most half that limit (the outermost point lies no deeper;
// the half leaves room for rounding); otherwise the outermost point itself is
// computed and put to the rule's own comparison.
//
// The blended parabolas and the flux quadrature hold these inequalities only up
// to rounding and to the small overshoot of a parabola between depth points, so
// the bound is taken with a safety factor of 1.5: a line is skipped only when 1.5
// times the bound is at most the reporting threshold. (With no safety factor at
// all, over the whole 3400-10000 A library on six models from 6000 to 20000 K and
// thresholds from 0.5 to 40 mA, no skipped line's full width exceeded 0.6 of the
// threshold: the step bound itself overestimates by at least 1.7, so 2.5 in all.)
// And only where the continuum's own optical-depth scale is positive at every
// depth (the hottest models' deepest layers can make it non-positive; such lines
// are computed in full so that the count of lines without a usable scale is kept).
//
// The modern physics measures the depths against the continuum and adds the damping wing beyond
// the grid, D(outermost) x H, to the sum (equivalent_width.cpp): at most last depth x H more, which
// the bound adds. Its flux is the exact integral over the depth points with the source function
// linear in ln tau between them (flux_formal_solution.hpp); more optical depth at every depth
// point still means less flux: with the source rising inwards, ln tau of each depth point moved
// deeper moves the interpolated source, read as a function of ln tau, down or leaves it (the
// inverse of each interpolant is the linear interpolant of ln tau over the same source values,
// the moved one above the other), so every layer emits less into the flux integral. The screen
// computes its points by that same flux, and with the same safety factor. (The bins below rest
// on the classic quadrature's nodes and serve the classic physics alone.)
constexpr float SKIP_SAFETY_FACTOR = 1.5f;
constexpr std::array<int, 2> BOUND_POINTS = {6, 12};  // profile points after the centre

}  // namespace

bool provably_unreportable(const LineContext& context, const LineFactors& factors, const LineWorkspace& ws,
                           const PointScale& continuum) {
  if (!scale_positive(continuum)) return false;
  const float limit = skip_width_limit(context) / SKIP_SAFETY_FACTOR / MA_PER_WING_ANGSTROM;  // on the sum, A
  const float outermost = ws.profile_offset[NPROF - 1];
  const bool modern = context.physics == Physics::Modern;
  const FluxSolution solution = flux_solution_of(context.physics);
  const auto depth_at = [&](float offset) {
    return 1.0f - single_point(context.model, ws, &factors, offset, solution).flux / continuum.flux;
  };
  const auto stays_on_first_grid = [&](float last_depth) {
    if (last_depth <= OUTER_DEPTH_LIMIT / 2.0f) return true;
    return !outer_flux_in_line(single_point(context.model, ws, &factors, outermost, solution).flux, continuum.flux);
  };
  // The wing beyond the grid (the modern physics'): at most the last depth computed times H.
  const auto beyond = [&](float last_depth) { return modern ? last_depth * outermost : 0.0f; };
  // The sum up to the last computed point, and the bound with that point's depth to the end.
  float settled = 0.0f;
  float last_offset = 0.0f, last_depth = depth_at(0.0f);
  if (last_depth * outermost + beyond(last_depth) <= limit) return stays_on_first_grid(last_depth);
  for (int p : BOUND_POINTS) {
    const float offset = ws.profile_offset[p];
    const float depth = depth_at(offset);
    settled = settled + (offset - last_offset) * last_depth;
    last_offset = offset;
    last_depth = std::max(depth, 0.0f);
    if (settled + (outermost - last_offset) * last_depth + beyond(last_depth) <= limit)
      return stays_on_first_grid(last_depth);
    if (settled > limit) return false;
  }
  return false;
}

namespace {

// Very weak lines, told apart before their own continuum is computed. The line's
// optical depth at its centre is the continuum's plus the line's own, and the
// line's share eps(d) = tau_line(d) / tau_c(d) is an average of the ratio
// kappa_line / kappa_c over the layers above d, weighted by the continuum's
// optical depth in each. Suppose eps(d) <= eps at every depth that the flux
// quadrature reads (the depths from the one just above the first node down).
// Then the centre's optical depths there are at most (1 + eps) tau_c, and since
// the flux falls as any optical depth grows (the Planck function rises inwards and
// is read linearly in log tau), the centre's flux is at least that of the
// continuum on the scale (1 + eps) tau_c: the continuum with eps of itself added
// at every depth, whose depth D_eps follows from the same integration and
// quadrature (the blended parabolas take a uniform scale as it is). By the bound
// above, with the centre alone, W <= 2000 H D_eps on the first grid.
//
// The continuum, its optical depths and D_eps are computed at the ends of
// wavelength bins WEAK_BIN_WIDTH wide, once per run. Within a bin each source of
// the continuum changes by less than CONTINUUM_SOURCE_CHANGE_PER_10A (6 %) on
// either side of an absorption edge or a change of a fit's form, and no bin holds
// two such steps (assumption 3, continuous_opacity.hpp): every wavelength of the
// bin lies on the same side of the step as one of the bin's ends, and the
// continuum there stays within 1.06 of that end's value at every depth. (Where
// the free-free fits turn negative, above about 50000 K, a source may not keep to
// that bound; the continuum as a whole still does on the built-in models, as its
// test shows.) A bin is used only where the continuum at its two ends agrees
// within WEAK_BIN_AGREEMENT at every depth, so within a used bin it stays within
// 1.1 x 1.06 = 1.17 of either end value, and so do its optical depths and D_eps,
// which follow from it and from the Planck function (smooth over 10 A). They are
// taken within WEAK_BIN_SPREAD: the continuum as at least the smaller end value
// over it, its optical depths and D_eps as at most the larger end value times it.
// Twice more on D_eps covers the blended parabolas against the trapezoid sums by
// which eps(d) is bounded (the line's centre factor kappa0 bounds its centre
// opacity: H(a, 0) <= 1).
//
// The same holds at every profile point with its own opacity. So D_eps is kept at
// each end for a ladder of eps (WEAK_LADDER_STEPS factors of 2 from
// WEAK_LADDER_BASE), and a line's centre and BOUND_POINTS each take the depth of
// the smallest eps of the ladder above their own largest share; these depths go
// into the step bound above as D(0), D(6), D(12). A line is skipped when the bound
// is at most the width limit, the last point's depth at most half the strong-line
// rule's limit (the line stays on its first grid), and the depths above the ones
// the quadrature can read stay above the first node.
constexpr float WEAK_BIN_WIDTH = 10.0f;        // A
constexpr float WEAK_BIN_AGREEMENT = 1.1f;     // largest ratio of the continuum at a bin's ends
constexpr float WEAK_BIN_SPREAD = 1.25f;       // largest change of the continuum, its optical depths
                                               // and D_eps within a used bin
constexpr float WEAK_BIN_SAFETY = 2.0f * WEAK_BIN_SPREAD;  // on D_eps: the bin, and 2 for the integration
static_assert(WEAK_BIN_SPREAD >= WEAK_BIN_AGREEMENT * (1.0f + CONTINUUM_SOURCE_CHANGE_PER_10A),
              "a used bin's continuum may change by more than its spread");
// A line whose centre takes more than this share of the optical depth is left to the full
// computation at once: the bound from its own continuum would not hold either (lines of
// about 3 mA, the widest that bound skips, have shares up to about 1). Only the cost
// depends on this.
constexpr float WEAK_STRONG_SHARE = 3.0f;
constexpr float WEAK_LADDER_BASE = 1.0e-4f;   // the smallest eps of the ladder, each next one twice it

// Cumulative trapezoid sums of f over the linear tau5000 scale x of n depths, the first layer
// taken as f(0) x(0).
DepthArray trapezoid_sums(const DepthArray& x, const DepthArray& f, int n) {
  DepthArray sum;
  sum[0] = f[0] * x[0];
  for (int d = 1; d < n; ++d) sum[d] = sum[d - 1] + (f[d - 1] + f[d]) / 2.0f * (x[d] - x[d - 1]);
  return sum;
}

// The depth D_eps of the continuum (set in ws) with eps of itself added.
float scaled_continuum_depth(const ModelAtmosphere& model, const LineWorkspace& ws, const PointScale& continuum,
                             float epsilon) {
  DepthArray extra;
  for (int d = 0; d < model.depths; ++d) extra[d] = epsilon * ws.continuous_opacity[d];
  return 1.0f - point_with_line_opacity(model, ws, extra).flux / continuum.flux;
}

}  // namespace

WeakLineBins build_weak_line_bins(std::span<const LineRecord> records, const LineContext& context) {
  WeakLineBins bins;
  int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
  std::vector<int> used;
  used.reserve(records.size());
  for (const LineRecord& r : records) {
    const float lambda = r.wavelength_nm * 10.0f;
    if (!(lambda > 0.0f && lambda < 1.0e7f)) continue;
    const int k = static_cast<int>(lambda / WEAK_BIN_WIDTH);
    used.push_back(k);
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }
  if (used.empty()) return bins;
  bins.first_bin = lo;
  const int n = context.model.depths;
  bins.depths = n;
  bins.bins.resize(static_cast<std::size_t>(hi - lo + 1));
  bins.tau5000 = context.model.tau5000;
  bins.reference_opacity = context.tables.continuum_5000.kappa;
  bins.first_node_tau = elementary::exp10(FluxQuadrature::node[0]);
  std::vector<char> wanted(bins.bins.size(), 0);
  for (int k : used) wanted[static_cast<std::size_t>(k - lo)] = 1;

  LineWorkspace ws;
  ContinuumCaches caches;
  const float first_node_tau = bins.first_node_tau;
  std::array<float, WEAK_LADDER_STEPS> ladder;
  ladder[0] = WEAK_LADDER_BASE;
  for (int k = 1; k < WEAK_LADDER_STEPS; ++k) ladder[k] = 2.0f * ladder[k - 1];

  // The ends of the bins, each computed once: the continuum, its optical depths and
  // D_eps along the ladder.
  struct End {
    bool usable = false;
    DepthArray continuum{};
    DepthArray tau{};
    std::array<float, WEAK_LADDER_STEPS> depth{};
  };
  std::vector<std::optional<End>> ends(bins.bins.size() + 1);
  const auto end_at = [&](std::size_t e) -> const End& {
    if (!ends[e]) {
      End end;
      set_continuum_and_source(context, static_cast<float>(lo + static_cast<int>(e)) * WEAK_BIN_WIDTH, ws, caches);
      end.continuum = ws.continuous_opacity;
      const PointScale continuum = single_point(context.model, ws, nullptr, 0.0f);
      end.tau = continuum.tau;
      end.usable = scale_positive(continuum) && continuum.flux > 0.0f;
      for (int d = 0; d < n; ++d) end.usable = end.usable && end.continuum[d] > 0.0f;
      if (end.usable)
        for (int k = 0; k < WEAK_LADDER_STEPS; ++k)
          end.depth[k] = scaled_continuum_depth(context.model, ws, continuum, ladder[k]);
      ends[e] = end;
    }
    return *ends[e];
  };

  for (std::size_t b = 0; b < bins.bins.size(); ++b) {
    if (!wanted[b]) continue;
    const End& left = end_at(b);
    const End& right = end_at(b + 1);
    if (!left.usable || !right.usable) continue;
    WeakLineBin& bin = bins.bins[b];
    bool agree = true;
    DepthArray floor_ratio{};  // continuum floor / kappa5000
    for (int d = 0; d < n; ++d) {
      const float a = left.continuum[d], c = right.continuum[d];
      agree = agree && std::max(a, c) <= WEAK_BIN_AGREEMENT * std::min(a, c);
      floor_ratio[d] = std::min(a, c) / WEAK_BIN_SPREAD / bins.reference_opacity[d];
      bin.tau_ceiling[d] = WEAK_BIN_SPREAD * std::max(left.tau[d], right.tau[d]);
    }
    if (!agree) continue;
    bin.continuum_sums = trapezoid_sums(bins.tau5000, floor_ratio, n);
    for (int k = 0; k < WEAK_LADDER_STEPS; ++k) {
      bin.ladder[k] = ladder[k];
      const float depth = WEAK_BIN_SAFETY * std::max(left.depth[k], right.depth[k]);
      bin.depth_bound[k] = depth >= 0.0f ? depth : 0.0f;
      if (!(depth < 1.0f)) bin.ladder[k] = 0.0f;  // no bound at this eps
    }
    // For each eps, the first depth whose optical depth can reach the first node on
    // the scale (1 + eps) tau, and the one above it, which the quadrature may read too.
    for (int k = 0; k < WEAK_LADDER_STEPS; ++k) {
      int first = 0;
      while (first < n - 1 && (1.0f + ladder[k]) * bin.tau_ceiling[first] < first_node_tau / 2.0f) ++first;
      bin.first_read_depth[k] = std::max(first - 1, 0);
    }
    bin.usable = true;
  }
  return bins;
}

WeakLineVerdict WeakLineBins::assess(float wavelength, const LineFactors& factors, const LineWorkspace& ws,
                                     float width_limit) const {
  if (!(wavelength > 0.0f && wavelength < 1.0e7f)) return WeakLineVerdict::Undecided;
  const int k = static_cast<int>(wavelength / WEAK_BIN_WIDTH) - first_bin;
  if (k < 0 || k >= static_cast<int>(bins.size())) return WeakLineVerdict::Undecided;
  const WeakLineBin& bin = bins[static_cast<std::size_t>(k)];
  if (!bin.usable) return WeakLineVerdict::Undecided;
  float centre_share = 0.0f;  // the centre's largest share at the depths read
  // The bounded depth of the profile point at `offset` (the centre: its factor kappa0), or
  // nothing when the ladder has no eps above its share.
  const auto depth_at = [&](float offset, bool centre) -> std::optional<float> {
    const int n = depths;
    DepthArray line_ratio;
    for (int d = 0; d < n; ++d)
      line_ratio[d] = (centre ? factors[d].kappa0 : line_opacity_at(factors, d, offset)) / reference_opacity[d];
    const DepthArray line_sums = trapezoid_sums(tau5000, line_ratio, n);
    // share[d] bounds eps(d); from_here[d] is the largest share from d down, and
    // above[d] whether every depth above d stays above the first node.
    DepthArray share{}, from_here{};
    std::array<bool, MAX_DEPTHS + 1> above{};
    above[0] = true;
    for (int d = 0; d < n; ++d) {
      share[d] = line_sums[d] / bin.continuum_sums[d];
      above[d + 1] = above[d] && (1.0f + share[d]) * bin.tau_ceiling[d] < first_node_tau / 2.0f;
    }
    from_here[n - 1] = share[n - 1];
    for (int d = n - 2; d >= 0; --d) from_here[d] = std::max(share[d], from_here[d + 1]);
    if (centre) centre_share = from_here[bin.first_read_depth[WEAK_LADDER_STEPS - 1]];
    for (int s = 0; s < WEAK_LADDER_STEPS; ++s) {
      const int first = bin.first_read_depth[s];
      if (bin.ladder[s] > 0.0f && above[first] && from_here[first] <= bin.ladder[s]) return bin.depth_bound[s];
    }
    return std::nullopt;
  };
  const float limit = width_limit / MA_PER_WING_ANGSTROM;  // on the sum, A
  const float outermost = ws.profile_offset[NPROF - 1];
  // Decided once the bound holds and the last point lies close enough to the continuum.
  const auto decided = [&](float settled, float last_offset, float last_depth) {
    return settled + (outermost - last_offset) * last_depth <= limit && last_depth <= OUTER_DEPTH_LIMIT / 2.0f;
  };
  std::optional<float> depth = depth_at(0.0f, true);
  const WeakLineVerdict open = centre_share > WEAK_STRONG_SHARE ? WeakLineVerdict::Strong : WeakLineVerdict::Undecided;
  if (!depth) return open;
  float settled = 0.0f, last_offset = 0.0f, last_depth = *depth;
  if (decided(settled, last_offset, last_depth)) return WeakLineVerdict::Unreportable;
  for (int p : BOUND_POINTS) {
    const float offset = ws.profile_offset[p];
    depth = depth_at(offset, false);
    if (!depth) return open;
    settled = settled + (offset - last_offset) * last_depth;
    last_offset = offset;
    last_depth = *depth;
    if (decided(settled, last_offset, last_depth)) return WeakLineVerdict::Unreportable;
    if (settled > limit) return open;
  }
  return open;
}

}  // namespace tavek

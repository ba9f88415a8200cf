// Emergent flux of each profile point by an 18-node quadrature over log10 of the
// monochromatic optical depth (nodes tau = 0.020 ... 11.17, weights summing to
// 1/2 = the integral of the second exponential integral E2, so the quadrature
// approximates the Eddington flux H = 1/2 integral S E2 dtau; Kourganoff 1952,
// Basic Methods in Transfer Problems), the Planck function as
// the LTE source read linearly in log10 tau; then the relative line depths
// against the outermost profile point and the equivalent width (mA) by the
// trapezoid rule over both wings. The node set itself is the program's own.
#include "line/equivalent_width.hpp"

#include <bitset>
#include <cmath>
#include <cstdint>

#include "numeric/elementary_functions.hpp"

namespace tavek {

namespace {

constexpr float DEEPEST_NODE = FluxQuadrature::node[NQUAD - 1];

// The usable depth scale of one profile point: from the surface down to the last
// depth before the first optical depth that is not positive (all of them in the
// normal case).
int usable_depths(const DepthArray& tau) {
  int ntb = 0;
  while (ntb < NDEPTH && tau[ntb] > 0.0f) ++ntb;
  return ntb;
}

// Not even the surface point has a usable optical depth: the surface source everywhere.
float surface_flux(const DepthArray& planck) {
  float s = 0.0f;
  for (int j = 0; j < NQUAD; ++j) s = s + planck[0] * FluxQuadrature::weight[j];
  return s;
}

// Relative line depths against the outermost profile point, and their trapezoid
// sum over the unequally spaced offsets; 2 wings, 1000 mA per A.
float width_from_fluxes(LineWorkspace& ws) {
  for (int p = 0; p < NPROF; ++p) {
    const float q = ws.flux[p] / ws.flux[NPROF - 1] * 100.0f;
    ws.relative_depth[p] = 1.0f - q / 100.0f;
  }
  float w = 0.0f;
  for (int p = 0; p < NPROF - 1; ++p) {
    w = w + (ws.profile_offset[p + 1] - ws.profile_offset[p]) *
                (ws.relative_depth[p + 1] + ws.relative_depth[p]) / 2.0f;
  }
  return w * 2000.0f;
}

using NodeBounds = std::array<float, NQUAD>;

NodeBounds node_bounds(double factor) {
  NodeBounds b{};
  for (int j = 0; j < NQUAD; ++j)
    b[j] = static_cast<float>(static_cast<double>(elementary::exp10(FluxQuadrature::node[j])) * factor);
  return b;
}

// 10^node just below and just above each node.
const NodeBounds BELOW_NODE = node_bounds(1.0 - 1e-4);
const NodeBounds ABOVE_NODE = node_bounds(1.0 + 1e-4);

// log10 of the optical depths of one profile point, each taken only when a
// comparison needs it. Whether log10(tau) lies below or above a node can often be
// told from tau itself: 10^node widened by 1e-4 on either side leaves a margin
// hundreds of times the rounding error of log10, so those answers are exact.
class LazyLogTau {
 public:
  explicit LazyLogTau(const DepthArray& tau) : tau_(tau) {}
  float at(int d) {
    if (!known_[d]) {
      value_[d] = elementary::log10(tau_[d]);
      known_.set(d);
    }
    return value_[d];
  }
  // x_j - log10(tau_d) > 0, exactly as the float comparison would answer.
  bool node_above(int j, int d) {
    if (tau_[d] < below_node()[j]) return true;
    if (tau_[d] > above_node()[j]) return false;
    return FluxQuadrature::node[j] - at(d) > 0.0f;
  }
  // x_j < log10(tau_d).
  bool node_below(int j, int d) {
    if (tau_[d] > above_node()[j]) return true;
    if (tau_[d] < below_node()[j]) return false;
    return FluxQuadrature::node[j] < at(d);
  }

 private:
  static const NodeBounds& below_node() { return BELOW_NODE; }
  static const NodeBounds& above_node() { return ABOVE_NODE; }
  const DepthArray& tau_;
  std::bitset<NDEPTH> known_;
  DepthArray value_;
};

// Flux of one profile point, and log10 of its deepest usable optical depth when
// the scale was cut short (not needed otherwise).
struct PointFlux {
  float flux;
  float last_log_tau;
};

// The equivalent width from the fluxes of the profile points, `point_flux(tau,
// ntb)` giving the flux of a profile point whose first ntb >= 1 depths are usable.
template <class FluxOfPoint>
EquivalentWidthResult integrate_profile(LineWorkspace& ws, const FluxOfPoint& point_flux) {
  bool meaningful = true;
  for (int p = 0; p < NPROF; ++p) {
    const DepthArray& tau = ws.optical_depth[p];
    const int ntb = usable_depths(tau);
    if (ntb == 0) {
      ws.flux[p] = surface_flux(ws.planck_function);
      meaningful = false;
      continue;
    }
    const PointFlux f = point_flux(tau, ntb);
    if (ntb < NDEPTH && f.last_log_tau < DEEPEST_NODE) meaningful = false;
    ws.flux[p] = f.flux;
  }
  return {width_from_fluxes(ws), meaningful};
}

}  // namespace

namespace {

// The flux of a scale whose first ntb >= 1 depths are usable, log10 tau taken lazily.
PointFlux point_flux(const DepthArray& tau, int ntb, const DepthArray& planck) {
  const int last = ntb - 1;
  LazyLogTau log_tau(tau);
  float s = 0.0f;
  int i = 0;  // the nodes increase: every depth before i lies above the node (smaller log tau)
  for (int j = 0; j < NQUAD; ++j) {
    float b;
    if (log_tau.node_below(j, 0)) {
      b = planck[0];
    } else if (log_tau.node_above(j, last)) {
      b = planck[last];
    } else if (ntb < 2) {
      b = planck[0];  // a one-point scale, hit exactly
    } else {
      // The first depth not above the node, then the two-point form of interpolate_table.
      while (log_tau.node_above(j, i)) ++i;
      const float x = FluxQuadrature::node[j];
      if (x - log_tau.at(i) == 0.0f) {
        b = planck[i];
      } else {
        const float lo_x = log_tau.at(i - 1), hi_x = log_tau.at(i);
        const float w_lo = (x - lo_x) * (lo_x - hi_x);
        const float w_hi = (x - hi_x) * (hi_x - lo_x);
        float q = 1.0f * (x - lo_x);
        q = q * (x - hi_x);
        float sum = 0.0f + planck[i - 1] / w_lo;
        sum = sum + planck[i] / w_hi;
        b = sum * q;
      }
    }
    s = s + b * FluxQuadrature::weight[j];
  }
  return PointFlux{s, ntb < NDEPTH ? log_tau.at(last) : 0.0f};
}

}  // namespace

EquivalentWidthResult integrate_equivalent_width(LineWorkspace& ws) {
  return integrate_profile(ws, [&](const DepthArray& tau, int ntb) {
    return point_flux(tau, ntb, ws.planck_function);
  });
}

float emergent_flux(const DepthArray& tau, const DepthArray& planck) {
  const int ntb = usable_depths(tau);
  return ntb == 0 ? surface_flux(planck) : point_flux(tau, ntb, planck).flux;
}

}  // namespace tavek

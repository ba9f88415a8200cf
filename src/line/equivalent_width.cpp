#include "line/equivalent_width.hpp"

#include <cmath>

#include "io/layout.hpp"
#include "io/records.hpp"

namespace tavek {

float interpolate_table(int ntb, const float* xt, const float* yt, int n, float x,
                        std::ostream* diagnostics) {
  if (n > ntb) {
    const float f = 1e38f;
    if (diagnostics != nullptr) {
      io::write_file(*diagnostics, io::Layout("' *ERROR* N .GT. NTB, F=',1P,E12.1"), {f});
    }
    return f;
  }

  if (ntb >= 1) {
    const bool first_below = x - xt[0] < 0.0f;
    for (int i = 0; i < ntb; ++i) {
      const float delta = x - xt[i];
      if (delta == 0.0f) return yt[i];
      if ((delta < 0.0f) == first_below) continue;

      // x lies between xt[i-1] and xt[i]: the n entries around them, kept inside the table.
      int lo = i - n / 2;
      if (lo < 0) lo = 0;
      if (lo + n > ntb) lo = ntb - n;
      const int hi = lo + n - 1;

      float p = 0.0f;
      float q = 1.0f;
      for (int k = lo; k <= hi; ++k) {
        float w = x - xt[k];
        for (int j = lo; j <= hi; ++j) {
          if (j != k) w = w * (xt[k] - xt[j]);
        }
        q = q * (x - xt[k]);
        p = p + yt[k] / w;
      }
      return p * q;
    }
  }

  const float f = 1e-38f;
  if (diagnostics != nullptr) {
    io::write_file(*diagnostics, io::Layout("' *ERROR* RANGE OUT OF X, F=',1P,E12.1"), {f});
  }
  return f;
}

float interpolate_linear_forward(const float* xt, const float* yt, int& start, float x) {
  int i = start;
  while (x - xt[i] > 0.0f) ++i;
  start = i;
  if (x - xt[i] == 0.0f) return yt[i];
  // The two-point Lagrange form of interpolate_table, term by term.
  const int lo = i - 1;
  const float w_lo = (x - xt[lo]) * (xt[lo] - xt[i]);
  const float w_hi = (x - xt[i]) * (xt[i] - xt[lo]);
  float q = 1.0f * (x - xt[lo]);
  q = q * (x - xt[i]);
  float p = 0.0f + yt[lo] / w_lo;
  p = p + yt[i] / w_hi;
  return p * q;
}

EquivalentWidthResult integrate_equivalent_width(LineWorkspace& ws) {
  constexpr float deepest_node = FluxQuadrature::node[NQUAD - 1];
  const DepthArray& planck = ws.planck_function;
  bool meaningful = true;

  for (int p = 0; p < NPROF; ++p) {
    const DepthArray& tau = ws.optical_depth[p];

    // The usable depth scale: from the surface down to the last depth before the
    // first optical depth that is not positive (all of them in the normal case).
    int ntb = 0;
    while (ntb < NDEPTH && tau[ntb] > 0.0f) ++ntb;

    DepthArray log_tau{};
    for (int d = 0; d < ntb; ++d) log_tau[d] = std::log10(tau[d]);

    float s = 0.0f;
    if (ntb == 0) {
      // Not even the surface point has a usable optical depth.
      for (int j = 0; j < NQUAD; ++j) s = s + planck[0] * FluxQuadrature::weight[j];
      meaningful = false;
    } else {
      const int last = ntb - 1;
      int search_from = 0;  // the nodes increase: every table entry before this one lies below the node
      for (int j = 0; j < NQUAD; ++j) {
        const float x = FluxQuadrature::node[j];
        float b;
        if (x < log_tau[0]) {
          b = planck[0];
        } else if (x > log_tau[last]) {
          b = planck[last];
        } else if (ntb < 2) {
          b = planck[0];  // a one-point scale, hit exactly
        } else {
          b = interpolate_linear_forward(log_tau.data(), planck.data(), search_from, x);
        }
        s = s + b * FluxQuadrature::weight[j];
      }
      if (ntb < NDEPTH && log_tau[last] < deepest_node) meaningful = false;
    }
    ws.flux[p] = s;
  }

  // Relative line depths against the outermost profile point.
  for (int p = 0; p < NPROF; ++p) {
    const float q = ws.flux[p] / ws.flux[NPROF - 1] * 100.0f;
    ws.relative_depth[p] = 1.0f - q / 100.0f;
  }

  // Trapezoid rule over the unequally spaced offsets; 2 wings, 1000 mA per A.
  float w = 0.0f;
  for (int p = 0; p < NPROF - 1; ++p) {
    w = w + (ws.profile_offset[p + 1] - ws.profile_offset[p]) *
                (ws.relative_depth[p + 1] + ws.relative_depth[p]) / 2.0f;
  }
  w = w * 2000.0f;
  return {w, meaningful};
}

}  // namespace tavek

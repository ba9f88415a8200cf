// The optical-depth scale and flux of a single profile point of a line, or of the
// continuum alone, at the line's wavelength: the strong-line rule of compute_line.cpp
// and the screens of weak_line_screen.cpp read them.
#include "line/point_flux.hpp"
#include "constants.hpp"

#include <algorithm>

#include "line/compute_line.hpp"
#include "line/equivalent_width.hpp"
#include "line/optical_depth.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek {

void set_continuum_and_source(const LineContext& context, float lambda, LineWorkspace& ws, ContinuumCaches& caches) {
  const float lambda2 = lambda * lambda;
  const float lambda5 = lambda2 * lambda2 * lambda;
  const float b0 = constants::TWO_HC2 / lambda5;  // per A
  with_depth_count(context.model.depths, [&](auto n) {
    for (int d = 0; d < n; ++d) {
      ws.continuous_opacity[d] = continuous_opacity_at(context.tables.continuum, d, lambda, caches);
      ws.planck_function[d] = b0 / (elementary::exp(constants::HC_OVER_K_PLANCK / (lambda * context.model.temperature[d])) - 1.0f);
    }
    std::copy_n(context.tables.continuum_5000.kappa.begin(), n, ws.reference_opacity.begin());
  });
}

PointScale point_with_line_opacity(const ModelAtmosphere& model, const LineWorkspace& ws,
                                   const DepthArray& line_opacity, FluxSolution solution) {
  return with_depth_count(model.depths, [&](auto n) {
    DepthLanes<1> ratio{}, tau;  // ratio: every depth set for any count
    for (int d = 0; d < n; ++d) ratio[d][0] = (line_opacity[d] + ws.continuous_opacity[d]) / ws.reference_opacity[d];
    integrate_optical_depth<1>(model.tau5000.data(), ratio, tau, n);
    PointScale point;
    point.depths = n;
    for (int d = 0; d < n; ++d) point.tau[d] = tau[d][0];
    point.flux = emergent_flux(point.tau, ws.planck_function, n, solution);
    return point;
  });
}

PointScale single_point(const ModelAtmosphere& model, const LineWorkspace& ws, const LineFactors* factors,
                        float offset, FluxSolution solution) {
  DepthArray line_opacity;
  const int n = model.depths;
  for (int d = 0; d < n; ++d) line_opacity[d] = factors != nullptr ? line_opacity_at(*factors, d, offset) : 0.0f;
  return point_with_line_opacity(model, ws, line_opacity, solution);
}

bool scale_positive(const PointScale& point) {
  for (int d = 0; d < point.depths; ++d)
    if (!(point.tau[d] > 0.0f)) return false;
  return true;
}

}  // namespace tavek

#pragma once
#include "continuum/continuous_opacity.hpp"
#include "line/equivalent_width.hpp"
#include "line/line_opacity.hpp"
#include "line/line_workspace.hpp"
#include "model/model_atmosphere.hpp"

namespace tavek {

struct LineContext;

// The continuum and the Planck function at `lambda` (A) at every depth, into ws
// (continuous_opacity, planck_function, reference_opacity).
void set_continuum_and_source(const LineContext& context, float lambda, LineWorkspace& ws, ContinuumCaches& caches);

// The optical-depth scale and emergent flux of one profile point, or of the
// continuum alone (no line opacity), through the same integration and quadrature
// as the profile points of the grid (each lane of those gives the same bits as
// this single lane). Reads the continuum and Planck function set in ws. The flux by `solution`
// (equivalent_width.hpp): the profile points' own.
struct PointScale {
  DepthArray tau;
  float flux;
  int depths;  // the model's: tau[0 .. depths-1]
};

// With the line opacity `line_opacity` (cm^2 g^-1) at every depth.
PointScale point_with_line_opacity(const ModelAtmosphere& model, const LineWorkspace& ws,
                                   const DepthArray& line_opacity,
                                   FluxSolution solution = FluxSolution::NodeQuadrature);

// At `offset` (A) from the centre of the line of `factors`; the continuum alone when
// `factors` is null.
PointScale single_point(const ModelAtmosphere& model, const LineWorkspace& ws, const LineFactors* factors,
                        float offset, FluxSolution solution = FluxSolution::NodeQuadrature);

// Whether the optical depth is positive at every depth.
bool scale_positive(const PointScale& point);

}  // namespace tavek

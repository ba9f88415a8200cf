#pragma once
// The line computation written out straight, step by step, with nothing
// computed ahead: the continuum at the line and at 5000 A from the model at
// every depth of every line, the partition functions, Saha balance and Doppler
// width at every profile point, one profile point at a time, every log10 tau
// taken and the Planck function read through the general Lagrange routine. It is
// the oracle that proves the production computation bit for bit, and the
// baseline of the line benchmarks. Production code never calls it.
#include <ostream>

#include "continuum_oracle.hpp"
#include "line/compute_line.hpp"
#include "line/equivalent_width.hpp"

namespace tavek::oracle {

// Coefficients of the blended parabolas through f(x), n >= 2 points with
// strictly increasing abscissae; values first, abscissae second.
void fit_blended_parabolas(const float* f, const float* x, int n, float* A, float* B, float* C);
// Integral of f from abscissa 0 to each x[k] over the blended parabolas, 2 <= n <= MAX_DEPTHS.
void integrate_optical_depth(const float* x, const float* f, int n, float* z);

// N-point Lagrange interpolation in xt[0..ntb-1], yt[0..ntb-1] at x, through the
// n entries around the first entry on the other side of x from xt[0]. Failures
// return a flag value and, when `diagnostics` is given, write one record:
//   n > ntb             -> 1e38,  " *ERROR* N .GT. NTB, F=     1.0E+38"
//   x outside the table -> 1e-38, " *ERROR* RANGE OUT OF X, F=     1.0E-38"
float interpolate_table(int ntb, const float* xt, const float* yt, int n, float x, std::ostream* diagnostics);

// Flux of one optical-depth scale of `depths` points and the equivalent width of the workspace's
// profile, as the production integration defines them.
float emergent_flux(const DepthArray& tau, const DepthArray& planck, int depths, std::ostream* diagnostics = nullptr);
EquivalentWidthResult integrate_equivalent_width(LineWorkspace& ws, int depths, std::ostream* diagnostics = nullptr);

float lower_level_density(const CurrentLine& line, const ElementTable& elements, const ModelAtmosphere& model,
                          const GasState& gas, int d);
float line_opacity(const CurrentLine& line, const ElementTable& elements, const ModelAtmosphere& model,
                   const GasState& gas, float microturbulence, int d, float offset_angstrom);

LineResult compute_line(const LineRecord& record, const ModelAtmosphere& model, const GasState& gas,
                        const ElementTable& elements, float microturbulence, CurrentLine& line, LineWorkspace& ws,
                        ContinuumCaches& caches);

}  // namespace tavek::oracle

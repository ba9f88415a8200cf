#pragma once
#include <array>

#include "run_sizes.hpp"

namespace tavek {

// Coefficients of the blended parabolas through a tabulated function f(x) with
// strictly increasing abscissae x[0..n-1], n >= 2. Set j is the quadratic
// A[j] + B[j]*x + C[j]*x*x in the absolute abscissa x:
//   set 0 and set n-1 are the straight lines through the first two and the last
//   two points; set j = 1..n-2 is the parabola through points j-1, j, j+1, and
//   sets 1..n-3 are then blended with their unblended successor by a weight that
//   favours the less curved of the two. Set j describes the interval x[j]..x[j+1].
// Values come first, abscissae second. A, B, C hold n entries each.
void fit_blended_parabolas(const float* f, const float* x, int n, float* A, float* B, float* C);

// Integral of f from abscissa 0 to each x[k], k = 0..n-1, over the blended
// parabolas: the straight line through the first two points from 0 to x[1], the
// blended parabolas up to x[n-2], the last unblended parabola to x[n-1].
// Used with x = tau5000 of the model and f = (line + continuum) / continuum at
// 5000 A to give the monochromatic optical depth. 2 <= n <= NDEPTH.
void integrate_optical_depth(const float* x, const float* f, int n, float* z);

}  // namespace tavek

namespace tavek {

// NPROF functions on the same abscissae, one per profile point: value[d][p].
using ProfileLanes = std::array<std::array<float, NPROF>, NDEPTH>;

// integrate_optical_depth for all profile points of a line at once over the NDEPTH
// depth points, x = tau5000: the same operations in the same order for every
// profile point (the result is the same bit for bit), arranged so that the
// profile points run in the innermost loops.
void integrate_optical_depth_lanes(const float* x, const ProfileLanes& f, ProfileLanes& z);

}  // namespace tavek

#pragma once
#include <array>

#include "run_sizes.hpp"

namespace tavek {

// L functions tabulated on the same depth points (at most MAX_DEPTHS), one per lane: value[d][lane].
template <int L>
using DepthLanes = std::array<std::array<float, L>, MAX_DEPTHS>;

// Monochromatic optical depth by blended parabolas: the integral of f from
// abscissa 0 to each x[d], d = 0..n-1 (x strictly increasing, 3 <= n <= MAX_DEPTHS), for L
// functions at once. x is the model's tau5000 and f the ratio (line + continuum)
// / continuum at 5000 A of one profile point per lane.
//
// Set j is the quadratic A[j] + B[j] x + C[j] x^2 in the absolute abscissa x: set
// 0 is the straight line through the first two points, set j = 1..n-2 the
// parabola through points j-1, j, j+1, and sets 1..n-3 are then blended with
// their unblended successor by the weight |C[j+1]| / (|C[j]| + |C[j+1]|), which
// favours the less curved of the two (a set of zero curvature keeps its shape).
// Set j describes the interval x[j]..x[j+1]; the straight line runs from 0 to
// x[1], the last interval takes the unblended parabola through the last three
// points, and each piece is integrated exactly. The lanes share every operation
// on the abscissae and run in the innermost loops, so the compiler vectorises
// them; each lane's result is the same bit for bit as for that function alone.
//
// The scheme of piecewise parabolas blended by their curvatures is the
// interpolation of Kurucz's ATLAS codes (Kurucz 1970, SAO Special Report 309,
// routine PARCOE/INTEG).
// The loops run on a constant count for the program's two counts (run_sizes.hpp).
template <int L>
void integrate_optical_depth(const float* x, const DepthLanes<L>& f, DepthLanes<L>& z, int n);

extern template void integrate_optical_depth<NPROF>(const float*, const DepthLanes<NPROF>&, DepthLanes<NPROF>&, int);
extern template void integrate_optical_depth<1>(const float*, const DepthLanes<1>&, DepthLanes<1>&, int);

}  // namespace tavek

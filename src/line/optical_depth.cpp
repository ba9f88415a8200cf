// Monochromatic optical depths by blended parabolas over the model's tau5000
// scale (see optical_depth.hpp for the scheme and its source).
#include "line/optical_depth.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace tavek {

namespace {
// mask all ones: if_set; mask zero: otherwise.
inline float select_bits(std::uint32_t mask, float if_set, float otherwise) {
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(if_set) & mask) |
                              (std::bit_cast<std::uint32_t>(otherwise) & ~mask));
}

// The scheme on `count` depths: a DepthCount (constant loop bounds) or an int.
template <int L, class Count>
void integrate(const float* x, const DepthLanes<L>& f, DepthLanes<L>& z, Count count) {
  const int n = count;
  DepthLanes<L> A, B, C;  // set j of every lane; set n-1 is not needed

  const float dx0 = x[1] - x[0];
  for (int p = 0; p < L; ++p) {
    C[0][p] = 0.0f;
    B[0][p] = (f[1][p] - f[0][p]) / dx0;
    A[0][p] = f[0][p] - x[0] * B[0][p];
  }
  for (int j = 1; j <= n - 2; ++j) {
    const float below = x[j] - x[j - 1];
    const float c1 = (x[j + 1] - x[j]) * (x[j + 1] - x[j - 1]);
    const float c2 = (x[j] - x[j - 1]) * (x[j + 1] - x[j]);
    const float c3 = (x[j] - x[j - 1]) * (x[j + 1] - x[j - 1]);
    const float sum = x[j] + x[j - 1];
    const float product = x[j] * x[j - 1];
    for (int p = 0; p < L; ++p) {
      const float d = (f[j][p] - f[j - 1][p]) / below;
      const float c = f[j + 1][p] / c1 - f[j][p] / c2 + f[j - 1][p] / c3;
      C[j][p] = c;
      B[j][p] = d - sum * c;
      A[j][p] = f[j - 1][p] - x[j - 1] * d + product * c;
    }
  }
  for (int j = 1; j <= n - 3; ++j) {
    for (int p = 0; p < L; ++p) {
      const float c = C[j][p], c_next = C[j + 1][p];
      const float wt = std::fabs(c_next) / (std::fabs(c) + std::fabs(c_next));
      const float a = A[j + 1][p] + wt * (A[j][p] - A[j + 1][p]);
      const float b = B[j + 1][p] + wt * (B[j][p] - B[j + 1][p]);
      const float cc = C[j + 1][p] + wt * (c - C[j + 1][p]);
      // A set of zero curvature keeps its shape (a bitwise select, so that the
      // loop runs on all profile points at once).
      const std::uint32_t keep = 0u - static_cast<std::uint32_t>(c == 0.0f);
      A[j][p] = select_bits(keep, A[j][p], a);
      B[j][p] = select_bits(keep, B[j][p], b);
      C[j][p] = select_bits(keep, c, cc);
    }
  }

  for (int p = 0; p < L; ++p) {
    z[0][p] = ((C[0][p] / 3.0f * x[0] + B[0][p] / 2.0f) * x[0] + A[0][p]) * x[0];
    z[1][p] = ((C[0][p] / 3.0f * x[1] + B[0][p] / 2.0f) * x[1] + A[0][p]) * x[1];
  }
  for (int k = 1; k <= n - 2; ++k) {
    const float dx = x[k + 1] - x[k];
    const float sx = x[k + 1] + x[k];
    const float q = x[k] * x[k] + sx * x[k + 1];
    for (int p = 0; p < L; ++p)
      z[k + 1][p] = z[k][p] + dx * (A[k][p] + B[k][p] / 2.0f * sx + C[k][p] / 3.0f * q);
  }
}

}  // namespace

template <int L>
void integrate_optical_depth(const float* x, const DepthLanes<L>& f, DepthLanes<L>& z, int n) {
  with_depth_count(n, [&](auto count) { integrate<L>(x, f, z, count); });
}

template void integrate_optical_depth<NPROF>(const float*, const DepthLanes<NPROF>&, DepthLanes<NPROF>&, int);
template void integrate_optical_depth<1>(const float*, const DepthLanes<1>&, DepthLanes<1>&, int);

}  // namespace tavek

#include "line/optical_depth.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cassert>
#include <cmath>

#include "run_sizes.hpp"

namespace tavek {

void fit_blended_parabolas(const float* f, const float* x, int n, float* A, float* B, float* C) {
  // End sets: straight lines through the two outermost points at each end.
  C[0] = 0.0f;
  B[0] = (f[1] - f[0]) / (x[1] - x[0]);
  A[0] = f[0] - x[0] * B[0];
  C[n - 1] = 0.0f;
  B[n - 1] = (f[n - 1] - f[n - 2]) / (x[n - 1] - x[n - 2]);
  A[n - 1] = f[n - 1] - x[n - 1] * B[n - 1];
  if (n == 2) return;

  // Parabola through points j-1, j, j+1.
  for (int j = 1; j <= n - 2; ++j) {
    const float d = (f[j] - f[j - 1]) / (x[j] - x[j - 1]);
    C[j] = f[j + 1] / ((x[j + 1] - x[j]) * (x[j + 1] - x[j - 1])) -
           f[j] / ((x[j] - x[j - 1]) * (x[j + 1] - x[j])) +
           f[j - 1] / ((x[j] - x[j - 1]) * (x[j + 1] - x[j - 1]));
    B[j] = d - (x[j] + x[j - 1]) * C[j];
    A[j] = f[j - 1] - x[j - 1] * d + x[j] * x[j - 1] * C[j];
  }

  // Blend set j with the still unblended set j+1 over the interval x[j]..x[j+1];
  // the last parabola (set n-2) keeps its own shape.
  for (int j = 1; j <= n - 3; ++j) {
    if (C[j] == 0.0f) continue;
    const float wt = std::fabs(C[j + 1]) / (std::fabs(C[j]) + std::fabs(C[j + 1]));
    A[j] = A[j + 1] + wt * (A[j] - A[j + 1]);
    B[j] = B[j + 1] + wt * (B[j] - B[j + 1]);
    C[j] = C[j + 1] + wt * (C[j] - C[j + 1]);
  }
}

void integrate_optical_depth(const float* x, const float* f, int n, float* z) {
  assert(n >= 2 && n <= NDEPTH);
  std::array<float, NDEPTH> A, B, C;
  fit_blended_parabolas(f, x, n, A.data(), B.data(), C.data());

  // From 0 to the first two points along the straight line through them.
  z[0] = ((C[0] / 3.0f * x[0] + B[0] / 2.0f) * x[0] + A[0]) * x[0];
  z[1] = ((C[0] / 3.0f * x[1] + B[0] / 2.0f) * x[1] + A[0]) * x[1];
  if (n == 2) return;

  // Exact integral of set k over x[k]..x[k+1].
  for (int k = 1; k <= n - 2; ++k) {
    z[k + 1] = z[k] + (x[k + 1] - x[k]) *
                          (A[k] + B[k] / 2.0f * (x[k + 1] + x[k]) +
                           C[k] / 3.0f * (x[k] * x[k] + (x[k + 1] + x[k]) * x[k + 1]));
  }
}

}  // namespace tavek

namespace tavek {

namespace {
// mask all ones: if_set; mask zero: otherwise.
inline float select_bits(std::uint32_t mask, float if_set, float otherwise) {
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(if_set) & mask) |
                              (std::bit_cast<std::uint32_t>(otherwise) & ~mask));
}
}  // namespace

void integrate_optical_depth_lanes(const float* x, const ProfileLanes& f, ProfileLanes& z) {
  constexpr int n = NDEPTH;
  ProfileLanes A, B, C;  // set j of every profile point; set n-1 is not needed

  const float dx0 = x[1] - x[0];
  for (int p = 0; p < NPROF; ++p) {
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
    for (int p = 0; p < NPROF; ++p) {
      const float d = (f[j][p] - f[j - 1][p]) / below;
      const float c = f[j + 1][p] / c1 - f[j][p] / c2 + f[j - 1][p] / c3;
      C[j][p] = c;
      B[j][p] = d - sum * c;
      A[j][p] = f[j - 1][p] - x[j - 1] * d + product * c;
    }
  }
  for (int j = 1; j <= n - 3; ++j) {
    for (int p = 0; p < NPROF; ++p) {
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

  for (int p = 0; p < NPROF; ++p) {
    z[0][p] = ((C[0][p] / 3.0f * x[0] + B[0][p] / 2.0f) * x[0] + A[0][p]) * x[0];
    z[1][p] = ((C[0][p] / 3.0f * x[1] + B[0][p] / 2.0f) * x[1] + A[0][p]) * x[1];
  }
  for (int k = 1; k <= n - 2; ++k) {
    const float dx = x[k + 1] - x[k];
    const float sx = x[k + 1] + x[k];
    const float q = x[k] * x[k] + sx * x[k + 1];
    for (int p = 0; p < NPROF; ++p)
      z[k + 1][p] = z[k][p] + dx * (A[k][p] + B[k][p] / 2.0f * sx + C[k][p] / 3.0f * q);
  }
}

}  // namespace tavek

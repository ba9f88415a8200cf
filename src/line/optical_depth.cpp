#include "line/optical_depth.hpp"

#include <array>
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

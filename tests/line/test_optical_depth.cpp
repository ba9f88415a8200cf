#include "line/optical_depth.hpp"

#include <gtest/gtest.h>

#include "line_oracle.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <cmath>
#include <vector>

#include "run_sizes.hpp"

namespace tavek {
namespace {

struct Sets {
  std::vector<float> A, B, C;
  explicit Sets(int n) : A(n), B(n), C(n) {}
};

Sets fit(const std::vector<float>& f, const std::vector<float>& x) {
  const int n = static_cast<int>(x.size());
  Sets s(n);
  oracle::fit_blended_parabolas(f.data(), x.data(), n, s.A.data(), s.B.data(), s.C.data());
  return s;
}

std::vector<float> integrate(const std::vector<float>& x, const std::vector<float>& f) {
  std::vector<float> z(x.size());
  oracle::integrate_optical_depth(x.data(), f.data(), static_cast<int>(x.size()), z.data());
  return z;
}

// A depth grid shaped like the models': the surface at 1e-20, then logarithmic
// steps from 1e-4 down to tau = 100.
std::vector<float> model_like_depths() {
  std::vector<float> x{1e-20f};
  for (int d = 1; d < BUILTIN_DEPTHS; ++d) x.push_back(std::pow(10.0f, -4.0f + 6.0f * (d - 1) / (BUILTIN_DEPTHS - 2)));
  return x;
}

TEST(IntegrateOpticalDepth, LinearFunctionIsIntegratedExactly) {
  // On an integer grid everything is exact in binary: no curvature and the exact integral.
  const std::vector<float> x{0, 1, 2, 3, 4, 5, 6};
  std::vector<float> f;
  for (float xi : x) f.push_back(1.0f + 2.0f * xi);
  const Sets s = fit(f, x);
  for (float c : s.C) EXPECT_EQ(c, 0.0f);
  const std::vector<float> z = integrate(x, f);
  for (std::size_t k = 0; k < x.size(); ++k) EXPECT_EQ(z[k], x[k] + x[k] * x[k]) << k;

  // On the model-like grid: curvature only from rounding, the integral to float accuracy.
  const std::vector<float> xm = model_like_depths();
  std::vector<float> fm;
  for (float xi : xm) fm.push_back(0.7f + 3.0f * xi);
  const std::vector<float> zm = integrate(xm, fm);
  for (std::size_t k = 0; k < xm.size(); ++k) {
    const double exact = 0.7 * xm[k] + 1.5 * double(xm[k]) * xm[k];
    EXPECT_NEAR(zm[k], exact, 2e-6 * exact) << k;
  }
}

TEST(IntegrateOpticalDepth, ConstantFunctionGivesItsValueTimesDepth) {
  const std::vector<float> x = model_like_depths();
  const std::vector<float> f(x.size(), 2.5f);
  const std::vector<float> z = integrate(x, f);
  for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(z[k], 2.5 * x[k], 2e-6 * 2.5 * x[k]) << k;
}

TEST(IntegrateOpticalDepth, TwoPointsUseTheStraightLineFromZero) {
  // The line through (1, 3) and (3, 7) is 1 + 2x: integrals 2 and 12 from 0.
  const std::vector<float> z = integrate({1.0f, 3.0f}, {3.0f, 7.0f});
  EXPECT_EQ(z[0], 2.0f);
  EXPECT_EQ(z[1], 12.0f);
}

TEST(IntegrateOpticalDepth, QuadraticIsExactBeyondTheFirstInterval) {
  // f = x^2: every parabola is x^2 itself, so every piece beyond x[1] is exact;
  // the first interval 0..1 follows the straight line through (0,0) and (1,1).
  const std::vector<float> x{0, 1, 2, 3, 4, 5};
  std::vector<float> f;
  for (float xi : x) f.push_back(xi * xi);
  const std::vector<float> z = integrate(x, f);
  EXPECT_EQ(z[0], 0.0f);
  EXPECT_EQ(z[1], 0.5f);
  for (std::size_t k = 2; k < x.size(); ++k) {
    EXPECT_FLOAT_EQ(z[k], 0.5f + (x[k] * x[k] * x[k] - 1.0f) / 3.0f) << k;
  }
}

TEST(FitBlendedParabolas, EndSetsAreTheStraightLinesThroughTheOuterPairs) {
  const std::vector<float> x{0, 1, 2, 3, 4};
  const Sets s = fit({0, 1, 4, 7, 13}, x);
  EXPECT_EQ(s.A[0], 0.0f); EXPECT_EQ(s.B[0], 1.0f); EXPECT_EQ(s.C[0], 0.0f);
  EXPECT_EQ(s.A[4], -11.0f); EXPECT_EQ(s.B[4], 6.0f); EXPECT_EQ(s.C[4], 0.0f);
}

TEST(FitBlendedParabolas, StraightNeighbourTakesOverACurvedSet) {
  // Points 0..2 lie on x^2 (curved), points 1..3 and 2..4 on a straight line:
  // the weight on the curved parabola is 0 and set 1 becomes set 2 exactly.
  const Sets s = fit({0, 1, 4, 7, 10}, {0, 1, 2, 3, 4});
  EXPECT_EQ(s.C[2], 0.0f);
  EXPECT_EQ(s.A[1], s.A[2]);
  EXPECT_EQ(s.B[1], s.B[2]);
  EXPECT_EQ(s.C[1], s.C[2]);
}

TEST(FitBlendedParabolas, StraightSetIsNotBlended) {
  // Points 0..2 on a straight line, points 1..3 curved: set 1 keeps its own line,
  // i.e. it equals the middle set of a fit over points 0..2 alone.
  const std::vector<float> x{0, 1, 2, 3, 4};
  const std::vector<float> f{0, 1, 2, 4, 9};
  const Sets s = fit(f, x);
  const Sets alone = fit({f[0], f[1], f[2]}, {x[0], x[1], x[2]});
  EXPECT_EQ(alone.C[1], 0.0f);
  EXPECT_EQ(s.A[1], alone.A[1]);
  EXPECT_EQ(s.B[1], alone.B[1]);
  EXPECT_EQ(s.C[1], alone.C[1]);
}

TEST(FitBlendedParabolas, BlendFavoursTheFlatterParabolaAndKeepsTheEndPoints) {
  // Parabola 1 through points 0..2 has C = 1, parabola 2 through points 1..3 has C = 3:
  // the weight on parabola 1 is 3/4. The last parabola (set 3) stays unblended.
  const std::vector<float> x{0, 1, 2, 3, 4, 5};
  const std::vector<float> f{0, 1, 4, 13, 28, 40};
  const Sets s = fit(f, x);
  const Sets p1 = fit({f[0], f[1], f[2]}, {x[0], x[1], x[2]});
  const Sets p2 = fit({f[1], f[2], f[3]}, {x[1], x[2], x[3]});
  const Sets last = fit({f[3], f[4], f[5]}, {x[3], x[4], x[5]});
  ASSERT_EQ(p1.C[1], 1.0f);
  ASSERT_EQ(p2.C[1], 3.0f);
  EXPECT_FLOAT_EQ(s.C[1], 0.75f * p1.C[1] + 0.25f * p2.C[1]);
  EXPECT_FLOAT_EQ(s.B[1], 0.75f * p1.B[1] + 0.25f * p2.B[1]);
  EXPECT_FLOAT_EQ(s.A[1], 0.75f * p1.A[1] + 0.25f * p2.A[1]);
  EXPECT_EQ(s.A[4], last.A[1]);
  EXPECT_EQ(s.B[4], last.B[1]);
  EXPECT_EQ(s.C[4], last.C[1]);
  // Every interior set passes through both ends of its interval.
  for (int j = 1; j <= 4; ++j) {
    for (int e : {j, j + 1}) {
      EXPECT_FLOAT_EQ(s.A[j] + s.B[j] * x[e] + s.C[j] * x[e] * x[e], f[e]) << j << " " << e;
    }
  }
}

TEST(IntegrateOpticalDepth, NegativeValuesAreIntegratedWithoutCorrection) {
  // A ratio turning negative at depth makes the integral fall; nothing is clipped.
  const std::vector<float> x{0, 1, 2, 3, 4};
  const std::vector<float> z = integrate(x, {1, 1, -3, -3, -3});
  EXPECT_EQ(z[1], 1.0f);
  EXPECT_LT(z[4], z[2]);
  EXPECT_LT(z[4], 0.0f);
}


// All profile points at once give each profile point's own integration bit for
// bit: smooth, violent, linear (zero curvature, no blending) and negative lanes; on the two
// counts of depth points the program runs on (constant loop bounds) and on another (the
// count as given).
TEST(OpticalDepthLanes, SameAsOneProfilePointAtATime) {
  for (const int n : {BUILTIN_DEPTHS, MODERN_FILE_DEPTHS, 7}) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::array<float, MAX_DEPTHS> x{};
    x[0] = 1e-20f;
    for (int d = 1; d < n; ++d) x[d] = std::pow(10.0f, -4.0f + 5.7f * static_cast<float>(d) / static_cast<float>(n));
    for (int trial = 0; trial < 50; ++trial) {
      DepthLanes<NPROF> f{}, z{};
      for (int p = 0; p < NPROF; ++p) {
        for (int d = 0; d < n; ++d) {
          switch (p % 4) {
            case 0: f[d][p] = 1.0f + 0.1f * u(rng); break;
            case 1: f[d][p] = std::pow(10.0f, 3.0f * u(rng)); break;
            case 2: f[d][p] = 2.0f + 3.0f * static_cast<float>(d); break;
            default: f[d][p] = 50.0f * u(rng); break;
          }
        }
      }
      integrate_optical_depth<NPROF>(x.data(), f, z, n);
      for (int p = 0; p < NPROF; ++p) {
        float column[MAX_DEPTHS], expected[MAX_DEPTHS];
        for (int d = 0; d < n; ++d) column[d] = f[d][p];
        oracle::integrate_optical_depth(x.data(), column, n, expected);
        for (int d = 0; d < n; ++d)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(z[d][p]), std::bit_cast<std::uint32_t>(expected[d]))
              << n << " depths, " << trial << " " << p << " " << d;
      }
    }
  }
}

}  // namespace
}  // namespace tavek

#include "line/equivalent_width.hpp"

#include <gtest/gtest.h>

#include "line_oracle.hpp"

#include <algorithm>
#include <random>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "line/profile_grid.hpp"

namespace tavek {
namespace {

using Q = FluxQuadrature;

// ---------------------------------------------------------------- interpolate_table

// y = 1 + 2x - 0.5x^2 on the entries lo..hi of the table, wildly different values
// elsewhere: only an interpolation through exactly those entries reproduces it.
std::vector<float> quadratic_on(const std::vector<float>& xt, int lo, int hi) {
  std::vector<float> yt;
  for (int k = 0; k < static_cast<int>(xt.size()); ++k) {
    const float x = xt[k];
    yt.push_back(k >= lo && k <= hi ? 1.0f + 2.0f * x - 0.5f * x * x : 1000.0f + 37.0f * k * k * k);
  }
  return yt;
}

TEST(InterpolateTable, ThreePointsUseTheEntriesAroundXInsideTheTable) {
  const std::vector<float> up{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<float> down{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  struct Case {
    const std::vector<float>* xt;
    float x;
    int lo, hi;  // 0-based entries expected to be used
  };
  const Case cases[] = {
      {&up, 0.5f, 0, 2},    // near the start: the first three entries
      {&up, 1.5f, 1, 3},
      {&up, 4.5f, 4, 6},
      {&up, 8.5f, 7, 9},    // near the end: the last three entries
      {&down, 8.5f, 0, 2},  // decreasing table, same rule
      {&down, 2.5f, 6, 8},
      {&down, 0.5f, 7, 9},
  };
  for (const Case& c : cases) {
    const std::vector<float> yt = quadratic_on(*c.xt, c.lo, c.hi);
    const float expected = 1.0f + 2.0f * c.x - 0.5f * c.x * c.x;
    std::ostringstream diag;
    EXPECT_FLOAT_EQ(oracle::interpolate_table(10, c.xt->data(), yt.data(), 3, c.x, &diag), expected)
        << "x=" << c.x << " entries " << c.lo << ".." << c.hi;
    EXPECT_TRUE(diag.str().empty());
  }
}

TEST(InterpolateTable, TwoPointsInterpolateLinearlyInEitherDirection) {
  const float up_x[] = {-2.0f, -1.0f, 0.5f, 3.0f};
  const float up_y[] = {10.0f, 20.0f, 50.0f, 0.0f};
  EXPECT_FLOAT_EQ(oracle::interpolate_table(4, up_x, up_y, 2, -0.25f, nullptr), 35.0f);
  EXPECT_FLOAT_EQ(oracle::interpolate_table(4, up_x, up_y, 2, 1.75f, nullptr), 25.0f);
  const float down_x[] = {3.0f, 0.5f, -1.0f, -2.0f};
  const float down_y[] = {0.0f, 50.0f, 20.0f, 10.0f};
  EXPECT_FLOAT_EQ(oracle::interpolate_table(4, down_x, down_y, 2, -0.25f, nullptr), 35.0f);
  EXPECT_FLOAT_EQ(oracle::interpolate_table(4, down_x, down_y, 2, -1.5f, nullptr), 15.0f);
}

TEST(InterpolateTable, ExactHitReturnsTheTableValue) {
  // Values that no polynomial arithmetic would reproduce bit for bit.
  const float xt[] = {-1.3f, -0.7f, 0.1f, 0.9f, 1.7f};
  const float yt[] = {3.1e-5f, 7.7e-3f, 0.123456f, 9.87654f, 1.1e4f};
  for (int n : {2, 3, 5}) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(oracle::interpolate_table(5, xt, yt, n, xt[i], nullptr), yt[i]);
  }
}

TEST(InterpolateTable, DiagnosticRecordsAreWrittenByteForByte) {
  const float xt[] = {1.0f, 2.0f, 3.0f};
  const float yt[] = {4.0f, 5.0f, 6.0f};
  struct Case {
    int ntb, n;
    float x;
    float result;
    const char* record;
  };
  const Case cases[] = {
      {3, 4, 2.5f, 1e38f, " *ERROR* N .GT. NTB, F=     1.0E+38\r\n"},
      {3, 2, 3.5f, 1e-38f, " *ERROR* RANGE OUT OF X, F=     1.0E-38\r\n"},  // beyond the end
      {3, 2, 0.5f, 1e-38f, " *ERROR* RANGE OUT OF X, F=     1.0E-38\r\n"},  // before the start
      {0, 0, 0.5f, 1e-38f, " *ERROR* RANGE OUT OF X, F=     1.0E-38\r\n"},  // empty table
  };
  for (const Case& c : cases) {
    std::ostringstream diag;
    EXPECT_EQ(oracle::interpolate_table(c.ntb, xt, yt, c.n, c.x, &diag), c.result);
    EXPECT_EQ(diag.str(), c.record);
    // Without an output file the result is the same and nothing is written.
    EXPECT_EQ(oracle::interpolate_table(c.ntb, xt, yt, c.n, c.x, nullptr), c.result);
  }
}

// ---------------------------------------------------------------- the flux quadrature

TEST(FluxQuadrature, WeightsSumToOneHalfAndNodesSpanTheLineFormingLayers) {
  double sum = 0.0;
  for (float w : Q::weight) sum += w;
  EXPECT_NEAR(sum, 0.5, 1e-7);
  EXPECT_NEAR(std::pow(10.0, Q::node.front()), 0.020, 0.0005);
  EXPECT_NEAR(std::pow(10.0, Q::node.back()), 11.17, 0.005);
  for (int j = 1; j < NQUAD; ++j) EXPECT_LT(Q::node[j - 1], Q::node[j]);
}

// ---------------------------------------------------------------- integrate_equivalent_width

// Depth scale of the shape of the models: the surface at 1e-20, then 1e-4 ... 100
// in equal steps of log tau (1/3 dex).
DepthArray reference_depths() {
  DepthArray t{};
  t[0] = 1e-20f;
  for (int d = 1; d < BUILTIN_DEPTHS; ++d) t[d] = std::pow(10.0f, -4.0f + (d - 1) / 3.0f);
  return t;
}

// Independent flux of one profile point: the source read linearly in log10 tau
// (double precision) over the first ntb depths, held at the end values outside.
double expected_flux(const DepthArray& tau, const DepthArray& planck, int ntb) {
  double s = 0.0;
  for (int j = 0; j < NQUAD; ++j) {
    const double x = Q::node[j];
    double b;
    if (x <= std::log10(double(tau[0]))) {
      b = planck[0];
    } else if (x >= std::log10(double(tau[ntb - 1]))) {
      b = planck[ntb - 1];
    } else {
      int i = 1;
      while (std::log10(double(tau[i])) < x) ++i;
      const double l0 = std::log10(double(tau[i - 1])), l1 = std::log10(double(tau[i]));
      b = planck[i - 1] + (planck[i] - planck[i - 1]) * (x - l0) / (l1 - l0);
    }
    s += b * Q::weight[j];
  }
  return s;
}

void expect_all_finite(const LineWorkspace& ws, const EquivalentWidthResult& r) {
  EXPECT_TRUE(std::isfinite(r.width));
  for (int p = 0; p < NPROF; ++p) {
    EXPECT_TRUE(std::isfinite(ws.flux[p])) << p;
    EXPECT_TRUE(std::isfinite(ws.relative_depth[p])) << p;
  }
}

TEST(IntegrateEquivalentWidth, SourceLinearInLogTauGivesTheAnalyticWidth) {
  // B = 3 + log10 tau_c and a line that multiplies the optical depth by c_p, with
  // log10 c_p = 0.8 exp(-(offset/0.1 A)^2): the scale shifts by log10 c_p, so every
  // node reads b = 3 + x - log10 c_p and F_p = 1.5 + sum w x - 0.5 log10 c_p.
  LineWorkspace ws;
  build_profile_grid(100.0f, ws);
  const DepthArray tau = reference_depths();
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) ws.planck_function[d] = 3.0f + std::log10(tau[d]);
  std::vector<double> lc(NPROF);
  for (int p = 0; p < NPROF; ++p) {
    const double u = ws.profile_offset[p] / 0.1;
    lc[p] = 0.8 * std::exp(-u * u);
    const float c = static_cast<float>(std::pow(10.0, lc[p]));
    for (int d = 0; d < BUILTIN_DEPTHS; ++d) ws.optical_depth[p][d] = c * tau[d];
  }
  const EquivalentWidthResult r = integrate_equivalent_width(ws, BUILTIN_DEPTHS);

  double sum_wx = 0.0, sum_w = 0.0;
  for (int j = 0; j < NQUAD; ++j) {
    sum_wx += double(Q::weight[j]) * Q::node[j];
    sum_w += Q::weight[j];
  }
  std::vector<double> flux(NPROF), depth(NPROF);
  for (int p = 0; p < NPROF; ++p) flux[p] = 3.0 * sum_w + sum_wx - sum_w * lc[p];
  for (int p = 0; p < NPROF; ++p) depth[p] = 1.0 - flux[p] / flux[NPROF - 1];
  double w = 0.0;
  for (int p = 0; p + 1 < NPROF; ++p) {
    w += (double(ws.profile_offset[p + 1]) - ws.profile_offset[p]) * (depth[p] + depth[p + 1]) / 2.0;
  }
  w *= 2000.0;

  for (int p = 0; p < NPROF; ++p) {
    EXPECT_NEAR(ws.flux[p], flux[p], 1e-6 * flux[p]) << p;
    EXPECT_NEAR(ws.relative_depth[p], depth[p], 2e-6) << p;
  }
  EXPECT_EQ(ws.relative_depth[NPROF - 1], 0.0f);
  EXPECT_GT(w, 20.0);  // a real line, not a rounding residue
  EXPECT_NEAR(r.width, w, 1e-4 * w);
  EXPECT_TRUE(r.meaningful);
}

TEST(IntegrateEquivalentWidth, DepthIndependentSourceGivesHalfItAndNoLine) {
  LineWorkspace ws;
  build_profile_grid(100.0f, ws);
  const DepthArray tau = reference_depths();
  ws.planck_function.fill(2.0f);
  // Same optical-depth scale at every profile point: identical fluxes, depths exactly 0.
  for (int p = 0; p < NPROF; ++p) ws.optical_depth[p] = tau;
  EquivalentWidthResult r = integrate_equivalent_width(ws, BUILTIN_DEPTHS);
  for (int p = 0; p < NPROF; ++p) {
    EXPECT_NEAR(ws.flux[p], 1.0f, 1e-6f) << p;
    EXPECT_EQ(ws.relative_depth[p], 0.0f) << p;
  }
  EXPECT_EQ(r.width, 0.0f);
  // A line that changes the scale at every profile point: still no line, up to rounding.
  for (int p = 0; p < NPROF; ++p) {
    for (int d = 0; d < BUILTIN_DEPTHS; ++d) ws.optical_depth[p][d] = tau[d] * (1.0f + 3.0f / (1.0f + p));
  }
  r = integrate_equivalent_width(ws, BUILTIN_DEPTHS);
  for (int p = 0; p < NPROF; ++p) {
    EXPECT_NEAR(ws.flux[p], 1.0f, 1e-6f) << p;
    EXPECT_NEAR(ws.relative_depth[p], 0.0f, 1e-6f) << p;
  }
  EXPECT_NEAR(r.width, 0.0f, 1e-3f);
  EXPECT_TRUE(r.meaningful);
}

TEST(IntegrateEquivalentWidth, NodesOutsideTheScaleTakeTheEndValues) {
  // A scale from log tau = -0.5 to 0.3 leaves five nodes above it and seven below it.
  LineWorkspace ws;
  build_profile_grid(100.0f, ws);
  DepthArray tau{};
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
    tau[d] = std::pow(10.0f, -0.5f + 0.8f * d / (BUILTIN_DEPTHS - 1));
    ws.planck_function[d] = 1.0f + d;
  }
  for (int p = 0; p < NPROF; ++p) ws.optical_depth[p] = tau;
  integrate_equivalent_width(ws, BUILTIN_DEPTHS);
  int above = 0, below = 0;
  for (float x : Q::node) {
    above += x < std::log10(tau[0]);
    below += x > std::log10(tau[BUILTIN_DEPTHS - 1]);
  }
  EXPECT_EQ(above, 5);
  EXPECT_EQ(below, 7);
  const double f = expected_flux(tau, ws.planck_function, BUILTIN_DEPTHS);
  EXPECT_NEAR(ws.flux[0], f, 1e-6 * f);
}

// The float optical depth whose log10 (as the program takes it) is exactly `node`.
float depth_with_log_exactly(float node) {
  float t = std::pow(10.0f, node);
  for (int s = 0; s < 100; ++s) t = std::nextafter(t, 0.0f);
  for (int s = 0; s < 200; ++s, t = std::nextafter(t, 1e30f)) {
    if (std::log10(t) == node) return t;
  }
  return 0.0f;
}

TEST(IntegrateEquivalentWidth, NodeOnADepthPointReadsItsPlanckValue) {
  // Node 3 (log tau = -0.8859529) falls exactly on depth point 10; a Lagrange
  // evaluation there would divide by zero, the exact hit returns B(10) itself.
  const float hit = depth_with_log_exactly(Q::node[2]);
  ASSERT_GT(hit, 0.0f);
  LineWorkspace ws;
  build_profile_grid(100.0f, ws);
  DepthArray tau = reference_depths();
  ASSERT_LT(tau[9], hit);
  ASSERT_GT(tau[11], hit);
  tau[10] = hit;
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) ws.planck_function[d] = 1.0f + 0.37f * d * d;
  for (int p = 0; p < NPROF; ++p) ws.optical_depth[p] = tau;

  DepthArray log_tau{};
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) log_tau[d] = std::log10(tau[d]);
  EXPECT_EQ(oracle::interpolate_table(BUILTIN_DEPTHS, log_tau.data(), ws.planck_function.data(), 2, Q::node[2], nullptr),
            ws.planck_function[10]);

  const EquivalentWidthResult r = integrate_equivalent_width(ws, BUILTIN_DEPTHS);
  const double f = expected_flux(tau, ws.planck_function, BUILTIN_DEPTHS);
  EXPECT_NEAR(ws.flux[0], f, 1e-6 * f);
  expect_all_finite(ws, r);
}

// ---------------------------------------------------------------- non-positive optical depths

TEST(IntegrateEquivalentWidth, NonPositiveDepthsShortenTheScaleOfThatProfilePoint) {
  // Reference scale: log tau = -4, -3.67, ..., 1.0 at depth 16, 1.33 at depth 17, ... 2.0.
  const DepthArray tau = reference_depths();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int first_bad;  // first depth whose optical depth is not positive
    float bad;      // its value (and that of every deeper point)
    bool meaningful;
  };
  const Case cases[] = {
      {18, -2.0f, true},   // shortened scale still reaches log tau = 1.33 below the deepest node
      {17, 0.0f, false},   // ends at log tau = 1.0, above the deepest node 1.048
      {10, -1e-3f, false},
      {1, -5.0f, false},   // only the surface point left
      {0, -1e-20f, false}, // not even the surface
      {17, nan, false},    // an undefined optical depth counts as non-positive
  };
  const int p_bad = 7;
  for (const Case& c : cases) {
    LineWorkspace ws;
    build_profile_grid(100.0f, ws);
    for (int d = 0; d < BUILTIN_DEPTHS; ++d) ws.planck_function[d] = 1.0f + 0.25f * d;
    for (int p = 0; p < NPROF; ++p) ws.optical_depth[p] = tau;
    for (int d = c.first_bad; d < BUILTIN_DEPTHS; ++d) {
      // The deeper points need not stay negative: only the first non-positive one counts.
      ws.optical_depth[p_bad][d] = (d == c.first_bad || d % 2 == 0) ? c.bad : 50.0f;
    }
    const EquivalentWidthResult r = integrate_equivalent_width(ws, BUILTIN_DEPTHS);
    SCOPED_TRACE(testing::Message() << "first non-positive depth " << c.first_bad << " value " << c.bad);

    EXPECT_EQ(r.meaningful, c.meaningful);
    expect_all_finite(ws, r);
    const double f = c.first_bad == 0 ? 0.5 * ws.planck_function[0]
                                      : expected_flux(tau, ws.planck_function, c.first_bad);
    EXPECT_NEAR(ws.flux[p_bad], f, 1e-6 * f);
    // The other profile points keep the whole scale.
    const double f_full = expected_flux(tau, ws.planck_function, BUILTIN_DEPTHS);
    EXPECT_NEAR(ws.flux[0], f_full, 1e-6 * f_full);
  }
}

TEST(IntegrateEquivalentWidth, ShortenedScaleThatCoversEveryNodeChangesNothing) {
  // When the last usable depth lies below the deepest node, the deeper points never
  // enter: the result is bit for bit that of a positive continuation.
  const DepthArray tau = reference_depths();
  LineWorkspace good;
  build_profile_grid(100.0f, good);
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) good.planck_function[d] = 2.0f + std::sqrt(float(d));
  for (int p = 0; p < NPROF; ++p) {
    for (int d = 0; d < BUILTIN_DEPTHS; ++d) good.optical_depth[p][d] = tau[d] * (1.0f + 1.0f / (1.0f + p * p));
  }
  LineWorkspace bad = good;
  for (int p = 0; p < NPROF; p += 3) {
    for (int d = 18; d < BUILTIN_DEPTHS; ++d) bad.optical_depth[p][d] = -1.0f;
  }
  const EquivalentWidthResult rg = integrate_equivalent_width(good, BUILTIN_DEPTHS);
  const EquivalentWidthResult rb = integrate_equivalent_width(bad, BUILTIN_DEPTHS);
  EXPECT_EQ(rb.width, rg.width);
  EXPECT_EQ(bad.flux, good.flux);
  EXPECT_TRUE(rb.meaningful);
}

TEST(IntegrateEquivalentWidth, WidthIsMeaningfulExactlyWhenTheScaleReachesTheDeepestNode) {
  const float deepest = Q::node[NQUAD - 1];
  const float at = depth_with_log_exactly(deepest);
  ASSERT_GT(at, 0.0f);
  float below = at;
  while (std::log10(below) >= deepest) below = std::nextafter(below, 0.0f);

  for (const auto& [last_tau, meaningful] : {std::pair{at, true}, std::pair{below, false}}) {
    LineWorkspace ws;
    build_profile_grid(100.0f, ws);
    for (int d = 0; d < BUILTIN_DEPTHS; ++d) ws.planck_function[d] = 1.0f + d;
    DepthArray tau = reference_depths();
    tau[17] = last_tau;  // between log tau 1.0 (depth 16) and the end of the scale
    tau[18] = 0.0f;
    tau[19] = -0.5f;
    for (int p = 0; p < NPROF; ++p) ws.optical_depth[p] = reference_depths();
    ws.optical_depth[NPROF - 1] = tau;
    const EquivalentWidthResult r = integrate_equivalent_width(ws, BUILTIN_DEPTHS);
    EXPECT_EQ(r.meaningful, meaningful) << "last log tau " << std::log10(last_tau);
    expect_all_finite(ws, r);
  }
}

TEST(IntegrateEquivalentWidth, PositiveScaleEndingAboveTheDeepestNodeIsComputedAsUsual) {
  // All optical depths positive: clamped to the deepest Planck value, width meaningful.
  LineWorkspace ws;
  build_profile_grid(100.0f, ws);
  const DepthArray tau = reference_depths();
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) ws.planck_function[d] = 1.0f + d;
  for (int p = 0; p < NPROF; ++p) {
    for (int d = 0; d < BUILTIN_DEPTHS; ++d) ws.optical_depth[p][d] = tau[d] * 0.03f;  // ends at log tau 0.48
  }
  DepthArray shallow{};
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) shallow[d] = tau[d] * 0.03f;
  const EquivalentWidthResult r = integrate_equivalent_width(ws, BUILTIN_DEPTHS);
  EXPECT_TRUE(r.meaningful);
  const double f = expected_flux(shallow, ws.planck_function, BUILTIN_DEPTHS);
  EXPECT_NEAR(ws.flux[3], f, 1e-6 * f);
}


}  // namespace
}  // namespace tavek

// The depth points placed on a model's 5000 A scale: the surface point, depth 2 at the model's
// top or -5, the knee at 0.3, the bottom at the model's last layer, even steps between them, and
// T and log Ne interpolated linearly in log tau5000; for the 20 points of the built-in models and
// the classic physics and the 38 of a file model under the modern physics (every interval halved).
#include "model/depth_points.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace tavek {
namespace {

struct Layers {
  std::vector<float> log_tau, temperature, log_ne;
};

// Layers every 0.25 dex from `top` to `bottom`, T and log Ne linear in log tau.
Layers linear_layers(float top, float bottom) {
  Layers l;
  for (float x = top; x <= bottom + 1e-4f; x += 0.25f) {
    l.log_tau.push_back(x);
    l.temperature.push_back(6000.0f + 1000.0f * x);
    l.log_ne.push_back(13.0f + x);
  }
  return l;
}

ModelColumns place(const Layers& l, int n) { return place_depth_points(l.log_tau, l.temperature, l.log_ne, n); }

// The counts of depth points and where the knee (log tau5000 = 0.3) falls: 13 of the 18 intervals
// of 20 points above it, 26 of the 36 of 38 points.
struct Count {
  int n, knee;
};
constexpr Count COUNTS[] = {{BUILTIN_DEPTHS, 14}, {MODERN_FILE_DEPTHS, 27}};
static_assert(BUILTIN_DEPTHS == 20 && MODERN_FILE_DEPTHS == 38, "the table's counts");

// Steps between depths first..last all equal (to rounding).
void expect_even(const ModelColumns& c, int first, int last) {
  const float step = (c.log_tau5000[last] - c.log_tau5000[first]) / static_cast<float>(last - first);
  for (int d = first + 1; d <= last; ++d) EXPECT_NEAR(c.log_tau5000[d] - c.log_tau5000[d - 1], step, 1e-5f) << d;
}

TEST(DepthPoints, SurfaceTopKneeAndBottom) {
  const Layers l = linear_layers(-6.5f, 1.75f);
  for (const Count& k : COUNTS) {
    const ModelColumns c = place(l, k.n);
    const int last = k.n - 1;
    EXPECT_EQ(c.depths, k.n);
    EXPECT_EQ(c.log_tau5000[0], SURFACE_LOG_TAU) << k.n;
    EXPECT_EQ(c.temperature[0], l.temperature.front()) << k.n;  // isothermal above the model's top
    EXPECT_EQ(c.log_electron_density[0], l.log_ne.front()) << k.n;
    EXPECT_EQ(c.log_tau5000[1], DEPTH2_LOWEST_LOG_TAU) << k.n;
    EXPECT_EQ(c.log_tau5000[k.knee], KNEE_LOG_TAU) << k.n;
    EXPECT_EQ(c.log_tau5000[last], l.log_tau.back()) << k.n;
    EXPECT_EQ(c.temperature[last], l.temperature.back()) << k.n;
    expect_even(c, 1, k.knee);
    expect_even(c, k.knee, last);
    for (int d = 1; d < k.n; ++d) {
      EXPECT_GT(c.log_tau5000[d], c.log_tau5000[d - 1]) << k.n << " " << d;
      EXPECT_NEAR(c.temperature[d], 6000.0f + 1000.0f * c.log_tau5000[d], 2e-3f) << d;
      EXPECT_NEAR(c.log_electron_density[d], 13.0f + c.log_tau5000[d], 2e-6f) << d;
    }
    for (int d = k.n; d < MAX_DEPTHS; ++d) EXPECT_EQ(c.log_tau5000[d], 0.0f) << "unused depth " << d;
  }
}

// The 38 points halve every interval of the 20: every other one of them is one of the 20.
TEST(DepthPoints, ThirtyEightPointsHalveTheIntervalsOfTwenty) {
  for (const Layers& l : {linear_layers(-6.5f, 1.75f), linear_layers(-3.0f, 1.5f), linear_layers(-4.0f, 0.25f)}) {
    const ModelColumns coarse = place(l, BUILTIN_DEPTHS), fine = place(l, MODERN_FILE_DEPTHS);
    EXPECT_EQ(fine.log_tau5000[0], coarse.log_tau5000[0]);
    for (int d = 1; d < BUILTIN_DEPTHS; ++d)
      EXPECT_NEAR(fine.log_tau5000[2 * d - 1], coarse.log_tau5000[d], 2e-6f) << l.log_tau.front() << " " << d;
  }
}

TEST(DepthPoints, ModelStartingBelowMinusFiveKeepsItsTop) {
  for (const Count& k : COUNTS) {
    const ModelColumns c = place(linear_layers(-3.0f, 1.5f), k.n);
    EXPECT_EQ(c.log_tau5000[1], -3.0f) << k.n;
    EXPECT_EQ(c.log_tau5000[k.knee], KNEE_LOG_TAU) << k.n;
  }
}

TEST(DepthPoints, ModelEndingAboveTheKneeIsSpacedEvenly) {
  for (const Count& k : COUNTS) {
    const ModelColumns c = place(linear_layers(-4.0f, 0.25f), k.n);
    EXPECT_EQ(c.log_tau5000[1], -4.0f) << k.n;
    EXPECT_EQ(c.log_tau5000[k.n - 1], 0.25f) << k.n;
    expect_even(c, 1, k.n - 1);
  }
}

TEST(DepthPoints, PointOnALayerTakesItsValuesExactly) {
  // A temperature bump that interpolation between other layers would not give.
  const Layers l{{-5.0f, -1.0f, 0.3f, 0.5f, 2.0f}, {4000.0f, 5000.0f, 7777.7f, 7000.0f, 9000.0f},
                 {10.0f, 12.0f, 14.4f, 14.5f, 16.0f}};
  for (const Count& k : COUNTS) {
    const ModelColumns c = place(l, k.n);
    EXPECT_EQ(c.temperature[k.knee], 7777.7f) << k.n;
    EXPECT_EQ(c.log_electron_density[k.knee], 14.4f) << k.n;
    EXPECT_EQ(c.temperature[1], 4000.0f) << k.n;
  }
}

TEST(DepthPoints, CountOutsideTheArraysIsRefused) {
  const Layers l = linear_layers(-4.0f, 1.0f);
  EXPECT_THROW(place(l, 2), std::logic_error);
  EXPECT_THROW(place(l, MAX_DEPTHS + 1), std::logic_error);
}

}  // namespace
}  // namespace tavek

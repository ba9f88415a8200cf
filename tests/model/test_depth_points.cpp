// The depth points placed on a model's 5000 A scale: the surface point, depth 2 at the model's
// top or -5, the knee at 0.3, the bottom at the model's last layer, even steps between them, and
// T and log Ne interpolated linearly in log tau5000.
#include "model/depth_points.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

ModelColumns place(const Layers& l) { return place_depth_points(l.log_tau, l.temperature, l.log_ne); }

// Steps between depths first..last all equal (to rounding).
void expect_even(const ModelColumns& c, int first, int last) {
  const float step = (c.log_tau5000[last] - c.log_tau5000[first]) / static_cast<float>(last - first);
  for (int d = first + 1; d <= last; ++d) EXPECT_NEAR(c.log_tau5000[d] - c.log_tau5000[d - 1], step, 1e-5f) << d;
}

TEST(DepthPoints, SurfaceTopKneeAndBottom) {
  const Layers l = linear_layers(-6.5f, 1.75f);
  const ModelColumns c = place(l);
  constexpr int KNEE = 1 + UPPER_INTERVALS;
  EXPECT_EQ(c.log_tau5000[0], SURFACE_LOG_TAU);
  EXPECT_EQ(c.temperature[0], l.temperature.front());  // isothermal above the model's top
  EXPECT_EQ(c.log_electron_density[0], l.log_ne.front());
  EXPECT_EQ(c.log_tau5000[1], DEPTH2_LOWEST_LOG_TAU);
  EXPECT_EQ(c.log_tau5000[KNEE], KNEE_LOG_TAU);
  EXPECT_EQ(c.log_tau5000[NDEPTH - 1], l.log_tau.back());
  EXPECT_EQ(c.temperature[NDEPTH - 1], l.temperature.back());
  expect_even(c, 1, KNEE);
  expect_even(c, KNEE, NDEPTH - 1);
  for (int d = 1; d < NDEPTH; ++d) {
    EXPECT_NEAR(c.temperature[d], 6000.0f + 1000.0f * c.log_tau5000[d], 2e-3f) << d;
    EXPECT_NEAR(c.log_electron_density[d], 13.0f + c.log_tau5000[d], 2e-6f) << d;
  }
}

TEST(DepthPoints, ModelStartingBelowMinusFiveKeepsItsTop) {
  const ModelColumns c = place(linear_layers(-3.0f, 1.5f));
  EXPECT_EQ(c.log_tau5000[1], -3.0f);
  EXPECT_EQ(c.log_tau5000[1 + UPPER_INTERVALS], KNEE_LOG_TAU);
}

TEST(DepthPoints, ModelEndingAboveTheKneeIsSpacedEvenly) {
  const ModelColumns c = place(linear_layers(-4.0f, 0.25f));
  EXPECT_EQ(c.log_tau5000[1], -4.0f);
  EXPECT_EQ(c.log_tau5000[NDEPTH - 1], 0.25f);
  expect_even(c, 1, NDEPTH - 1);
}

TEST(DepthPoints, PointOnALayerTakesItsValuesExactly) {
  // A temperature bump that interpolation between other layers would not give.
  const Layers l{{-5.0f, -1.0f, 0.3f, 0.5f, 2.0f}, {4000.0f, 5000.0f, 7777.7f, 7000.0f, 9000.0f},
                 {10.0f, 12.0f, 14.4f, 14.5f, 16.0f}};
  const ModelColumns c = place(l);
  EXPECT_EQ(c.temperature[1 + UPPER_INTERVALS], 7777.7f);
  EXPECT_EQ(c.log_electron_density[1 + UPPER_INTERVALS], 14.4f);
  EXPECT_EQ(c.temperature[1], 4000.0f);
}

}  // namespace
}  // namespace tavek

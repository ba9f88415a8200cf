// The 5000 A optical depth of layers on a column-mass scale: each layer's opacity is the run's
// own at a depth of the same T and Ne, bit for bit (in batches of MAX_DEPTHS layers, the last one
// padded), and the integral over the column mass follows the trapezoid rule from kappa_1 m_1.
#include "continuum/tau5000_scale.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "continuum/continuous_opacity.hpp"
#include "model/model_grid.hpp"

namespace tavek {
namespace {

TEST(Tau5000Scale, LayerOpacityIsTheRunsOpacityBitForBit) {
  for (int cls = 1; cls <= 2; ++cls) {
    for (int choice = 1; choice <= NTEFF; ++choice) {
      ModelAtmosphere model;
      GasState gas;
      prepare_builtin_model(cls, choice, model, gas);
      ContinuumCaches caches;
      const Continuum5000 run = precompute_continuum_5000(precompute_continuum(model, gas), caches);
      // 2 x 20 + 5 layers: every depth forwards, backwards, then the first five again (more than
      // one batch, the last one padded).
      const BuiltinModel& table = MODEL_GRID[cls - 1][choice - 1];
      std::vector<int> depth_of;
      for (int d = 0; d < BUILTIN_DEPTHS; ++d) depth_of.push_back(d);
      for (int d = BUILTIN_DEPTHS - 1; d >= 0; --d) depth_of.push_back(d);
      for (int d = 0; d < 5; ++d) depth_of.push_back(d);
      std::vector<float> t, log_ne;
      for (int d : depth_of) {
        t.push_back(table.temperature[d]);
        log_ne.push_back(table.log_electron_density[d]);
      }
      const std::vector<float> kappa = continuum_5000_of_layers(t, log_ne);
      ASSERT_EQ(kappa.size(), depth_of.size());
      for (std::size_t j = 0; j < kappa.size(); ++j)
        EXPECT_EQ(kappa[j], run.kappa[depth_of[j]]) << "class " << cls << " choice " << choice << " layer " << j;
    }
  }
}

TEST(Tau5000Scale, TrapezoidFromTheFirstLayer) {
  // Constant kappa: tau = kappa m exactly; kappa linear in m: the trapezoid rule is exact.
  const std::vector<float> m = {0.5f, 1.0f, 2.0f, 4.0f};
  EXPECT_EQ(tau5000_of_layers(m, std::vector<float>{2.0f, 2.0f, 2.0f, 2.0f}), (std::vector<float>{1.0f, 2.0f, 4.0f, 8.0f}));
  // kappa = 3 m: tau_1 = kappa_1 m_1 = 0.75, then + 3/2 (m_j^2 - m_{j-1}^2).
  EXPECT_EQ(tau5000_of_layers(m, std::vector<float>{1.5f, 3.0f, 6.0f, 12.0f}),
            (std::vector<float>{0.75f, 1.875f, 6.375f, 24.375f}));
}

}  // namespace
}  // namespace tavek

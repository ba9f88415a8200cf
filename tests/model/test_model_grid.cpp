/*
 * Checks the table of built-in models and the atmosphere made from it. Three tests read MODEL_GRID
 * directly, for the order of its rows, the limits of its values and a few stated rows; the last
 * calls builtin_model_atmosphere and compares its columns with the table and with linear values.
 * The table is indexed from 0 but the function counts class and choice from 1, so MODEL_GRID[0][7]
 * and builtin_model_atmosphere(1, 8) are the same model.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/model_grid.hpp"

namespace tavek {
namespace {

TEST(ModelGrid, EveryModelStartsAtTheSurfacePointAndIncreasesStrictlyWithDepth) {
  for (int cls = 0; cls < 2; ++cls) {
    for (int choice = 0; choice < NTEFF; ++choice) {
      SCOPED_TRACE(::testing::Message() << "class " << cls + 1 << ", choice " << choice + 1);
      const BuiltinModel& m = MODEL_GRID[cls][choice];
      EXPECT_EQ(m.log_tau5000[0], -20.0f);
      // Starts at 1 because each depth is compared with the one above it; equal neighbours fail
      // too.
      for (int d = 1; d < BUILTIN_DEPTHS; ++d) {
        EXPECT_GT(m.log_tau5000[d], m.log_tau5000[d - 1]) << "depth " << d;
        EXPECT_GT(m.temperature[d], m.temperature[d - 1]) << "depth " << d;
        EXPECT_GT(m.log_electron_density[d], m.log_electron_density[d - 1]) << "depth " << d;
      }
    }
  }
}

TEST(ModelGrid, ValuesStayWithinTheBoundsOfTheGrid) {
  // Starting values far outside the table, so the first temperature read replaces both.
  float t_min = 1e30f, t_max = -1e30f;
  for (const auto& models : MODEL_GRID) {
    for (const BuiltinModel& m : models) {
      // The limits on log tau apply from index 1, since index 0 holds the surface point at -20 in
      // every model.
      EXPECT_GE(m.log_tau5000[1], -5.854f);
      EXPECT_LE(m.log_tau5000[1], -3.5065f);
      EXPECT_GE(m.log_tau5000[BUILTIN_DEPTHS - 1], 1.6349f);
      EXPECT_LE(m.log_tau5000[BUILTIN_DEPTHS - 1], 2.896f);
      for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
        t_min = std::fmin(t_min, m.temperature[d]);
        t_max = std::fmax(t_max, m.temperature[d]);
        EXPECT_GE(m.log_electron_density[d], 8.7262f);
        EXPECT_LE(m.log_electron_density[d], 16.1688f);
      }
    }
  }
  // Exact equality, unlike the one-sided limits above, shows that the coldest and hottest values
  // really occur in the table.
  EXPECT_EQ(t_min, 2908.9f);
  EXPECT_EQ(t_max, 81302.3f);
}

TEST(ModelGrid, StatedRowsOfTheDwarf6000AndGiant30000Models) {
  struct Row {
    int cls, choice, depth;  // depth 0 = surface point
    float log_tau, temperature, log_ne;
  };
  const Row rows[] = {
      {1, 8, 0, -20.0f, 3170.9f, 10.2172f},      {1, 8, 1, -3.5065f, 4539.3f, 11.3851f},
      {1, 8, 14, 0.0418f, 6905.1f, 14.1844f},    {1, 8, 19, 1.6728f, 9619.0f, 15.7192f},
      {2, 1, 0, -20.0f, 16057.5f, 10.5587f},     {2, 1, 1, -4.2189f, 18372.6f, 10.8628f},
      {2, 1, 14, 0.3555f, 35430.8f, 14.4317f},   {2, 1, 19, 2.7199f, 81302.3f, 15.755f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "class " << row.cls << ", choice " << row.choice
                                      << ", depth " << row.depth);
    // Class and choice in the rows count from 1 and are shifted here; depth already counts from 0.
    const BuiltinModel& m = MODEL_GRID[row.cls - 1][row.choice - 1];
    EXPECT_EQ(m.log_tau5000[row.depth], row.log_tau);
    EXPECT_EQ(m.temperature[row.depth], row.temperature);
    EXPECT_EQ(m.log_electron_density[row.depth], row.log_ne);
  }
}

TEST(BuiltinModelAtmosphere, TeffLogGAndLinearColumns) {
  const int teff[NTEFF] = {30000, 20000, 15000, 10000, 9000, 8000, 7000, 6000};
  const float log_g[2][NTEFF] = {{4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.5f, 4.5f},
                                 {3.5f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 2.5f, 2.5f}};
  for (int cls = 1; cls <= 2; ++cls) {
    for (int choice = 1; choice <= NTEFF; ++choice) {
      const ModelAtmosphere model = builtin_model_atmosphere(cls, choice);
      EXPECT_EQ(model.effective_temperature, teff[choice - 1]);
      EXPECT_EQ(model.log_g, log_g[cls - 1][choice - 1]);
      EXPECT_EQ(model.temperature, MODEL_GRID[cls - 1][choice - 1].temperature);
    }
  }
  // Dwarf 6000 K: the surface point is tau5000 = 1e-20, not zero; depth 15 (log
  // tau5000 0.0418, log Ne 14.1844) with Pe = Ne k T.
  const ModelAtmosphere model = builtin_model_atmosphere(1, 8);
  // The tolerance is a millionth of the value, so a surface optical depth flushed to zero would
  // fail.
  EXPECT_NEAR(model.tau5000[0], 1e-20f, 1e-26f);
  // 10^0.0418 = 1.1010 and 10^14.1844 = 1.529e14; with k = 1.3807e-16 erg/K, Ne k T at 6905.1 K is
  // 145.8. The relative tolerance of 5e-4 covers the rounding of these four-digit figures.
  EXPECT_NEAR(model.tau5000[14], 1.1010f, 1.1010f * 5e-4f);
  EXPECT_NEAR(model.electron_density[14], 1.529e14f, 1.529e14f * 5e-4f);
  EXPECT_NEAR(model.electron_pressure[14], 145.8f, 145.8f * 5e-4f);
}

}  // namespace
}  // namespace tavek

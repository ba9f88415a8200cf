#include "continuum/continuous_opacity.hpp"

#include <gtest/gtest.h>

#include "production.hpp"

#include <initializer_list>
#include <utility>

#include "model/model_grid.hpp"
#include "printed_value.hpp"

namespace tavek {
namespace {

using testing::frequency_of;
using testing::rounds_to;

struct PreparedModel {
  ModelAtmosphere model;
  GasState gas;
};

PreparedModel prepared(int luminosity_class, int teff_choice) {
  PreparedModel p;
  prepare_builtin_model(luminosity_class, teff_choice, p.model, p.gas);
  return p;
}

float opacity_fresh(const PreparedModel& p, int d, float wavelength) {
  ContinuumCaches caches;
  return testing::continuous_opacity(p.model, p.gas, d, wavelength, caches);
}

constexpr int DWARF = 1, GIANT = 2;
constexpr int TEFF_6000 = 8, TEFF_30000 = 1;

// Dwarf 6000 K model, depth 15 counted from the surface (d = 14).
TEST(ContinuousOpacity, Dwarf6000KDepth15) {
  const PreparedModel p = prepared(DWARF, TEFF_6000);
  const int d = 14;
  ASSERT_TRUE(rounds_to(p.model.temperature[d], 6905.1, 5));
  ASSERT_TRUE(rounds_to(p.model.electron_pressure[d], 145.8, 4));

  const struct {
    float wavelength;
    double printed;
  } cases[] = {{5000.0f, 1.47}, {3646.0f, 2.01}, {3648.0f, 1.08}, {10000.0f, 1.96}};
  for (const auto& c : cases)
    EXPECT_TRUE(rounds_to(opacity_fresh(p, d, c.wavelength), c.printed, 3))
        << "lambda = " << c.wavelength << " A";
}

TEST(ContinuousOpacity, Dwarf6000KDepth15PartsAt5000Angstrom) {
  const PreparedModel p = prepared(DWARF, TEFF_6000);
  const int d = 14;
  const float T = p.model.temperature[d];
  const float theta = 5040.0f / T;
  const float nu = frequency_of(5000.0f);
  float neutral_h = 0.0f;
  for (const auto& level : p.gas.hydrogen_level_population) neutral_h += level[d];
  const float rho = p.gas.mass_density[d];

  ContinuumCaches caches;
  const float hminus =
      testing::hminus_absorption(T, nu, caches.hminus) * neutral_h * p.model.electron_pressure[d] *
      1e-26f / rho;
  const float hydrogen = testing::hydrogen_absorption(T, nu, caches.hydrogen) * neutral_h / rho;
  const float metals = testing::silicon_magnesium_absorption(theta, nu, p.gas.neutral_silicon_per_h[d],
                                                            p.gas.neutral_magnesium_per_h[d],
                                                            caches.silicon_magnesium) *
                       neutral_h * 1e-26f / rho;
  EXPECT_TRUE(rounds_to(hminus, 1.38, 3));
  EXPECT_TRUE(rounds_to(hydrogen, 0.042, 2));
  EXPECT_TRUE(rounds_to(metals, 0.055, 2));
  EXPECT_EQ(testing::carbon_absorption(theta, nu), 0.0f);
  EXPECT_FLOAT_EQ(opacity_fresh(p, d, 5000.0f), hminus + hydrogen + metals);
}

// Bottom depth of the giant 30000 K model (T ~ 81302 K): the hydrogen free-free
// Gaunt polynomial is negative there and the coefficient goes negative, unclamped.
TEST(ContinuousOpacity, Giant30000KBottomDepth) {
  const PreparedModel p = prepared(GIANT, TEFF_30000);
  const int d = BUILTIN_DEPTHS - 1;
  ASSERT_TRUE(rounds_to(p.model.temperature[d], 81302.0, 5));

  const struct {
    float wavelength;
    double printed;
  } cases[] = {{5000.0f, 64.4}, {6000.0f, -457.0}, {10000.0f, -4470.0}};
  for (const auto& c : cases)
    EXPECT_TRUE(rounds_to(opacity_fresh(p, d, c.wavelength), c.printed, 3))
        << "lambda = " << c.wavelength << " A";
}

TEST(ContinuousOpacity, ScalesWithDensitiesExactly) {
  const PreparedModel p = prepared(DWARF, TEFF_6000);
  for (int d : {0, 9, 14, BUILTIN_DEPTHS - 1}) {
    for (float wavelength : {3400.0f, 5000.0f, 8000.0f}) {
      const float kappa = opacity_fresh(p, d, wavelength);

      PreparedModel denser = p;
      denser.gas.mass_density[d] *= 2.0f;
      EXPECT_EQ(opacity_fresh(denser, d, wavelength), kappa / 2.0f);

      PreparedModel more_absorbers = p;
      for (auto& level : more_absorbers.gas.hydrogen_level_population) level[d] *= 2.0f;
      more_absorbers.gas.neutral_carbon_density[d] *= 2.0f;
      EXPECT_EQ(opacity_fresh(more_absorbers, d, wavelength), kappa * 2.0f);
    }
  }
}

// The per-line loop alternates the line's wavelength with 5000 A at every depth;
// neither that nor any earlier history of the caches may change a value.
TEST(ContinuousOpacity, CacheHistoryNeverChangesAResult) {
  for (const auto& [cls, choice] : {std::pair{DWARF, TEFF_6000}, std::pair{GIANT, TEFF_30000}}) {
    const PreparedModel p = prepared(cls, choice);
    for (float line : {3400.0f, 3646.0f, 4996.0f, 5000.0f, 6000.0f, 10000.0f}) {
      ContinuumCaches alternating, depth_sweep;
      for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
        const float at_line = testing::continuous_opacity(p.model, p.gas, d, line, alternating);
        const float at_5000 = testing::continuous_opacity(p.model, p.gas, d, 5000.0f, alternating);
        EXPECT_EQ(at_line, opacity_fresh(p, d, line)) << "d = " << d << ", lambda = " << line;
        EXPECT_EQ(at_5000, opacity_fresh(p, d, 5000.0f)) << "d = " << d;
        EXPECT_EQ(testing::continuous_opacity(p.model, p.gas, d, line, depth_sweep), at_line)
            << "d = " << d << ", lambda = " << line;
      }
    }
  }
}

TEST(Continuum5000, EqualsTheContinuumAt5000AngstromBitForBit) {
  for (const auto& [cls, choice] : {std::pair{DWARF, TEFF_6000}, std::pair{GIANT, TEFF_30000}}) {
    const PreparedModel p = prepared(cls, choice);
    ContinuumCaches caches;
    testing::continuous_opacity(p.model, p.gas, BUILTIN_DEPTHS / 2, 4321.0f, caches);  // any prior state
    const Continuum5000 reference = precompute_continuum_5000(precompute_continuum(p.model, p.gas), caches);
    for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
      ContinuumCaches other;
      testing::continuous_opacity(p.model, p.gas, d, 6789.0f, other);
      EXPECT_EQ(reference.kappa[d], testing::continuous_opacity(p.model, p.gas, d, 5000.0f, other))
          << "d = " << d;
      EXPECT_GT(reference.kappa[d], 0.0f) << "d = " << d;
    }
  }
}

}  // namespace
}  // namespace tavek

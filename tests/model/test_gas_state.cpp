/*
 * Checks the gas computed for the built-in atmospheres against rounded reference numbers.
 * prepare_builtin_model fills a ModelAtmosphere and a GasState; the tests read those columns by
 * depth, or pass one depth's temperature and electron pressure to compute_gas_state_detail to see
 * the intermediate fractions. expect_printed turns each reference string into a value and a
 * tolerance, so the digits written in a string decide how strict its check is.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/gas_state_detail.hpp"
#include "model/model_grid.hpp"

namespace tavek {
namespace {

// The printed value, such as "1.26e17" or "0.0026", within half a unit of its
// last printed digit.
void expect_printed(double actual, const std::string& printed, const char* what) {
  const std::size_t e = printed.find_first_of("eE");
  const std::string mantissa = printed.substr(0, e);
  const int exponent = e == std::string::npos ? 0 : std::stoi(printed.substr(e + 1));
  const std::size_t point = mantissa.find('.');
  const int decimals = point == std::string::npos ? 0 : int(mantissa.size() - point - 1);
  // "1.26e17" has two decimals and exponent 17, so the tolerance is 0.5 * 10^15 = 5e14; "145.8"
  // has one decimal and no exponent, giving 0.05. Dropping a trailing zero from a string loosens
  // its check tenfold.
  const double half_unit = 0.5 * std::pow(10.0, exponent - decimals);
  EXPECT_NEAR(actual, std::stod(printed), half_unit) << what << " (printed " << printed << ")";
}

TEST(GasState, Dwarf6000KAtDepth15) {
  ModelAtmosphere model;
  GasState gas;
  prepare_builtin_model(1, 8, model, gas);
  const int d = 14;
  // Depth 15 is index 14. A different row would make every number below meaningless, so the test
  // stops here instead of going on.
  ASSERT_EQ(model.temperature[d], 6905.1f);
  expect_printed(model.electron_pressure[d], "145.8", "Pe");
  expect_printed(gas.hydrogen_nuclei_density[d], "1.26e17", "nh");
  expect_printed(gas.mass_density[d], "2.69e-7", "rho");
  const char* levels[NHLEVEL] = {"1.26e17", "1.80e10", "1.69e9", "9.88e8", "9.23e8"};
  for (int n = 0; n < NHLEVEL; ++n) {
    SCOPED_TRACE(::testing::Message() << "level " << n + 1);
    expect_printed(gas.hydrogen_level_population[n][d], levels[n], "N(H I, n)");
  }
  expect_printed(gas.neutral_carbon_density[d], "4.95e13", "C I");
  expect_printed(gas.neutral_magnesium_per_h[d], "4.17e-7", "Mg I / H I");
  expect_printed(gas.neutral_silicon_per_h[d], "3.39e-6", "Si I / H I");
}

TEST(GasState, Giant6000KSurfaceIsNeutralAtomicHydrogenWithDonorElectrons) {
  ModelAtmosphere model;
  GasState gas;
  prepare_builtin_model(2, 8, model, gas);
  ASSERT_EQ(model.temperature[0], 2908.9f);
  const GasStateDetail s = compute_gas_state_detail(model.temperature[0], model.electron_pressure[0]);
  expect_printed(s.neutral_fraction, "0.995", "x");
  expect_printed(s.molecule_fraction, "0.0026", "y");
  expect_printed(s.electron_fraction, "9.6e-6", "Z");
  expect_printed(s.donor_electrons, "9.6e-6", "s");
  // The detail and the stored gas state are the same computation.
  EXPECT_EQ(s.hydrogen_nuclei_density, gas.hydrogen_nuclei_density[0]);
  // Exact equality holds only because the detail was computed from the very temperature and
  // pressure stored at depth 0.
  EXPECT_EQ(s.mass_density, gas.mass_density[0]);
}

// mu = 1.271 hydrogen masses per hydrogen nucleus, and the mass density is that
// mass times the hydrogen nuclei density, at every depth of every model.
TEST(GasState, MassPerHydrogenNucleusIsTheSameEverywhere) {
  for (int cls = 1; cls <= 2; ++cls) {
    for (int choice = 1; choice <= NTEFF; ++choice) {
      // Declared inside the loop, so no value of the previous model can carry over into this one.
      ModelAtmosphere model;
      GasState gas;
      prepare_builtin_model(cls, choice, model, gas);
      for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
        SCOPED_TRACE(::testing::Message() << "class " << cls << ", choice " << choice
                                          << ", depth " << d);
        const GasStateDetail s =
            compute_gas_state_detail(model.temperature[d], model.electron_pressure[d]);
        expect_printed(s.mean_mass_per_nucleus, "1.271", "mu");
        // Recovers mu from the stored densities, with 1.67333e-24 g as the mass of a hydrogen
        // atom, so the stored columns are checked as well as the detail's own field.
        const double mu_from_density =
            gas.mass_density[d] / (1.67333e-24 * gas.hydrogen_nuclei_density[d]);
        expect_printed(mu_from_density, "1.271", "rho / (m_H nh)");
        // Nearly fully ionised metals may give exactly 0, never less.
        EXPECT_GE(gas.neutral_carbon_density[d], 0.0f);
        EXPECT_GE(gas.neutral_magnesium_per_h[d], 0.0f);
        EXPECT_GE(gas.neutral_silicon_per_h[d], 0.0f);
        EXPECT_GT(s.neutral_fraction, 0.0f);
        EXPECT_LE(s.neutral_fraction, 1.0f);
      }
    }
  }
}

}  // namespace
}  // namespace tavek

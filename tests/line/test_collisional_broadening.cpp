#include "line/collisional_broadening.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/element_table.hpp"
#include "model/model_grid.hpp"

namespace tavek {
namespace {


struct Dwarf6000 {
  ModelAtmosphere model;
  GasState gas;
  Dwarf6000() { prepare_builtin_model(1, 8, model, gas); }
  double neutral_hydrogen(int d) const {
    double n = 0.0;
    for (const DepthArray& level : gas.hydrogen_level_population) n += level[d];
    return n;
  }
};

// Without collisional constants the damping is the radiative constant at every depth, to the bit.
TEST(CollisionalBroadening, NothingButRadiationWhenTheCollisionalConstantsAreZero) {
  const Dwarf6000 m;
  const ElementEntry& iron = builtin_element_table()[*find_element(builtin_element_table(), 26, Physics::Classic)];
  CurrentLine line;
  line.stage = 1;
  line.wavelength = 5250.21f;
  line.excitation_potential = 0.12f;
  line.damping_constant = 1.118e16f / (line.wavelength * line.wavelength);
  const LineDamping zero{std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), WaalsKind::LogGamma6};
  const DepthArray gamma = damping_at_depths(resolve_broadening(zero, line, iron), iron.atomic_weight, m.model, m.gas);
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) EXPECT_EQ(gamma[d], line.damping_constant) << d;
}

// Each broadening scales as its documented power of temperature and with its perturbers'
// density: the ratio between a shallow and a deep layer.
TEST(CollisionalBroadening, ScalesWithTemperatureAndPerturberDensity) {
  const Dwarf6000 m;
  const float weight = 55.847f;
  struct Case {
    const char* name;
    LineBroadening constants;
    double temperature_power;
    bool electrons;  // perturbers: electrons (Stark), else neutral hydrogen
  };
  WaalsConstant gamma6{WaalsConstant::Form::Gamma6, 1.0e-8};
  WaalsConstant abo{WaalsConstant::Form::Abo, 0.0, 280.0, 0.25};
  WaalsConstant c6{WaalsConstant::Form::C6, 0.0, 0.0, 0.0, 1.0e-31};
  const Case cases[] = {
      {"log gamma6 from the list", {0.0, gamma6, 0.0}, 0.3, false},
      {"ABO sigma.alpha", {0.0, abo, 0.0}, (1.0 - 0.25) / 2.0, false},
      {"C6 (Unsöld)", {0.0, c6, 0.0}, 0.3, false},
      {"quadratic Stark", {0.0, WaalsConstant{}, 1.0e-6}, 1.0 / 6.0, true},
  };
  const int shallow = 4, deep = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DepthArray gamma = damping_at_depths(c.constants, weight, m.model, m.gas);
    const double density_ratio = c.electrons ? double(m.model.electron_density[deep]) / m.model.electron_density[shallow]
                                             : m.neutral_hydrogen(deep) / m.neutral_hydrogen(shallow);
    const double expected = density_ratio * std::pow(double(m.model.temperature[deep]) / m.model.temperature[shallow],
                                                     c.temperature_power);
    EXPECT_NEAR(double(gamma[deep]) / gamma[shallow], expected, 1.0e-6 * expected);
  }
}

// Unsöld's broadening by hydrogen in the form of Gray (2005, eq. 11.29), for a pure hydrogen
// gas: log gamma6 = 19.6 + 0.4 log C6 + log Pg - 0.7 log T (Pg in dyn cm^-2); it holds for
// heavy atoms (the reduced mass is that of hydrogen to 2 %). The constant 19.6 is given to 0.1.
TEST(CollisionalBroadening, UnsoldAgreesWithTheTextbookForm) {
  Dwarf6000 m;
  const double c6 = unsold_c6(1, 0.12, 5250.21, 7.87);
  EXPECT_GT(c6, 1.0e-33);
  EXPECT_LT(c6, 1.0e-30);
  const LineBroadening constants{0.0, WaalsConstant{WaalsConstant::Form::C6, 0.0, 0.0, 0.0, c6}, 0.0};
  const DepthArray gamma = damping_at_depths(constants, 55.847f, m.model, m.gas);
  for (int d : {3, 10, 17}) {
    const double t = m.model.temperature[d];
    const double pg = m.neutral_hydrogen(d) * 1.380649e-16 * t;
    const double textbook = 19.6 + 0.4 * std::log10(c6) + std::log10(pg) - 0.7 * std::log10(t);
    EXPECT_NEAR(std::log10(gamma[d]), textbook, 0.05) << d;
  }
  // An upper level above the ionisation limit has no Unsöld constant.
  EXPECT_EQ(unsold_c6(1, 5.0, 3500.0, 7.87), 0.0);
  // Singly ionised lines see the charge: Z^2 = 4 times the neutral value for the same gaps.
  const double neutral_same_gaps = unsold_c6(1, 3.0 - 8.33, 5000.0, 16.2 - 8.33);
  EXPECT_NEAR(unsold_c6(2, 3.0, 5000.0, 16.2), 4.0 * neutral_same_gaps, 1.0e-9 * neutral_same_gaps);
}

// The constants a list gives are used as the list means them.
TEST(CollisionalBroadening, ListedConstantsTakeTheirDocumentedMeaning) {
  const ElementEntry& iron = builtin_element_table()[*find_element(builtin_element_table(), 26, Physics::Classic)];
  CurrentLine line;
  line.stage = 1;
  line.wavelength = 5000.0f;
  line.excitation_potential = 1.0f;
  line.damping_constant = 4.472e8f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const LineBroadening listed = resolve_broadening({8.0f, -5.5f, -7.5f, WaalsKind::LogGamma6}, line, iron);
  EXPECT_NEAR(listed.radiative, 1.0e8, 1.0e2);
  EXPECT_NEAR(listed.stark, std::pow(10.0, -5.5), 1.0e-12);
  EXPECT_EQ(listed.waals.form, WaalsConstant::Form::Gamma6);
  EXPECT_NEAR(listed.waals.gamma6, std::pow(10.0, -7.5), 1.0e-15);
  const LineBroadening abo = resolve_broadening({nan, nan, 312.245f, WaalsKind::AboPacked}, line, iron);
  EXPECT_EQ(abo.waals.form, WaalsConstant::Form::Abo);
  EXPECT_EQ(abo.waals.sigma, 312.0);
  EXPECT_NEAR(abo.waals.alpha, 0.245, 1.0e-5);
  const LineBroadening none = resolve_broadening({nan, nan, nan, WaalsKind::None}, line, iron);
  const double unsold = unsold_c6(1, 1.0, 5000.0, iron.first_ionisation_potential);
  EXPECT_EQ(none.radiative, double(line.damping_constant));
  EXPECT_EQ(none.stark, 0.0);
  EXPECT_DOUBLE_EQ(none.waals.c6, UNSOLD_C6_ENHANCEMENT * unsold);
  EXPECT_DOUBLE_EQ(resolve_broadening({nan, nan, 1.5f, WaalsKind::MoogUnsoldFactor}, line, iron).waals.c6, 1.5 * unsold);
  EXPECT_NEAR(resolve_broadening({nan, nan, -31.5f, WaalsKind::MoogLogC6}, line, iron).waals.c6,
              std::pow(10.0, -31.5), 1.0e-36);
}

}  // namespace
}  // namespace tavek

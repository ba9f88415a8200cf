#include "populations/ionisation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/model_grid.hpp"

namespace tavek {
namespace {

// The lower-level density at depth 0, through the model's ionisation table.
float lower_level_density(const CurrentLine& line, const ElementTable& elements, const ModelAtmosphere& model,
                          const GasState& gas) {
  const IonisationTable table = precompute_ionisation(elements, model, gas, precompute_partition_functions(model));
  return lower_level_density_at(table, line, model, gas, 0);
}

constexpr int C = 0, NA = 3, MG = 4, CA = 9, FE = 15, SR = 20, BA = 24, HG = 38;

CurrentLine make_line(int row, int stage, float excitation_potential) {
  CurrentLine line;
  line.element_row = row;
  line.stage = stage;
  line.excitation_potential = excitation_potential;
  line.abundance = abundance_per_hydrogen(builtin_element_table()[row]);
  line.wavelength = 5000.0f;
  line.gf = 1.0f;
  return line;
}

// Saha equation with CODATA constants, log10(N_{r+1} Pe / N_r) in cgs.
double saha_log_ratio(double t, double chi_ev, double u_lower, double u_upper) {
  const double pi = 3.141592653589793;
  const double me = 9.1093837015e-28, k = 1.380649e-16, h = 6.62607015e-27, ev = 1.602176634e-12;
  return std::log10(2.0 * u_upper / u_lower * std::pow(2.0 * pi * me * k * t / (h * h), 1.5) * k *
                    t) -
         chi_ev * ev / (k * t) / std::log(10.0);
}

TEST(IonisationFractions, SumToOneAndFollowTheSahaEquation) {
  const ElementTable& elements = builtin_element_table();
  for (int k : {C, NA, MG, CA, FE, SR, BA, HG}) {
    const ElementEntry& e = elements[k];
    for (float t : {3500.0f, 5000.0f, 7500.0f, 10000.0f, 15000.0f, 25000.0f}) {
      for (float pe : {0.1f, 10.0f, 1000.0f, 1e5f}) {
        const float u1 = compute_partition_function(t, k, 1);
        const float u2 = compute_partition_function(t, k, 2);
        const float u3 = compute_partition_function(t, k, 3);
        const IonisationFractions f = compute_ionisation_fractions(
            t, pe, e.first_ionisation_potential, e.second_ionisation_potential, u1, u2, u3);
        SCOPED_TRACE(::testing::Message() << "row " << k << " T " << t << " Pe " << pe);
        EXPECT_NEAR(f.neutral + f.singly_ionised + f.doubly_ionised, 1.0f, 1e-6f);
        EXPECT_GE(f.neutral, 0.0f);
        EXPECT_GE(f.singly_ionised, 0.0f);
        EXPECT_GE(f.doubly_ionised, 0.0f);
        // The Saha constants of the program (0.4772, 5040) agree with the physical
        // ones to about 1e-3 dex over this range.
        if (f.neutral > 1e-30f && f.singly_ionised > 1e-30f) {
          EXPECT_NEAR(std::log10(double(f.singly_ionised) / f.neutral) + std::log10(double(pe)),
                      saha_log_ratio(t, e.first_ionisation_potential, u1, u2), 2e-3);
        }
        if (f.singly_ionised > 1e-30f && f.doubly_ionised > 1e-30f) {
          EXPECT_NEAR(
              std::log10(double(f.doubly_ionised) / f.singly_ionised) + std::log10(double(pe)),
              saha_log_ratio(t, e.second_ionisation_potential, u2, u3), 2e-3);
        }
      }
    }
  }
}

// At the deepest point of the hottest giant the neutral fits of Sm, Eu and Tm give
// U1 ~ 1e-27 or less, and N_II/N_I overflows single precision; the singly ionised
// fraction must still come out finite, as in a double-precision evaluation.
TEST(IonisationFractions, OverflowingIonisationRatioGivesTheLimitingFraction) {
  const ElementTable& elements = builtin_element_table();
  ModelAtmosphere model;
  GasState gas;
  prepare_builtin_model(2, 1, model, gas);
  const int d = BUILTIN_DEPTHS - 1;
  const float t = model.temperature[d];
  const float pe = model.electron_pressure[d];
  for (int k : {29, 30, 35}) {  // Sm, Eu, Tm
    const ElementEntry& e = elements[k];
    const float u1 = compute_partition_function(t, k, 1);
    const float u2 = compute_partition_function(t, k, 2);
    const float u3 = compute_partition_function(t, k, 3);
    const IonisationFractions f = compute_ionisation_fractions(
        t, pe, e.first_ionisation_potential, e.second_ionisation_potential, u1, u2, u3);
    // Same Saha constants, in double precision and in logarithms.
    const double s = 2.5 * std::log10(double(t)) - 0.4772;
    const double log_r1 = s + std::log10(2.0 * u2 / u1) - 5040.0 * e.first_ionisation_potential / t -
                          std::log10(double(pe));
    const double log_r2 = s + std::log10(2.0 * u3 / u2) -
                          5040.0 * e.second_ionisation_potential / t - std::log10(double(pe));
    ASSERT_GT(log_r1 + std::log10(double(pe)), 38.6) << "10^y1 no longer overflows, row " << k;
    const double singly = 1.0 / (1.0 + std::pow(10.0, log_r2) + std::pow(10.0, -log_r1));
    EXPECT_EQ(f.neutral, 0.0f) << k;
    EXPECT_NEAR(f.singly_ionised / singly, 1.0, 1e-5) << k;
    EXPECT_NEAR(f.neutral + f.singly_ionised + f.doubly_ionised, 1.0f, 1e-6f) << k;
  }
}

// Hand-made depth: only T, Pe, the hydrogen nuclei density and the mass density are read.
struct Depth {
  ModelAtmosphere model;
  GasState gas;
};

Depth make_depth(float t, float pe) {
  Depth s;
  s.model.temperature[0] = t;
  s.model.electron_pressure[0] = pe;
  s.gas.hydrogen_nuclei_density[0] = 1.2e17f;
  s.gas.mass_density[0] = 2.8e-7f;
  return s;
}

TEST(LowerLevelDensity, BoltzmannFactorIsExactlyOneAtZeroExcitationAndExponentialAbove) {
  const ElementTable& elements = builtin_element_table();
  for (int k : {C, NA, FE, BA}) {
    for (int stage : {1, 2}) {
      for (float t : {4500.0f, 9000.0f, 20000.0f}) {
        const Depth s = make_depth(t, 50.0f);
        const ElementEntry& e = elements[k];
        const float u1 = compute_partition_function(t, k, 1);
        const float u2 = compute_partition_function(t, k, 2);
        const float u3 = compute_partition_function(t, k, 3);
        const IonisationFractions f = compute_ionisation_fractions(
            t, 50.0f, e.first_ionisation_potential, e.second_ionisation_potential, u1, u2, u3);
        const float fraction = stage == 1 ? f.neutral : f.singly_ionised;
        const float u = stage == 1 ? u1 : u2;
        const CurrentLine ground = make_line(k, stage, 0.0f);
        const float n0 = lower_level_density(ground, elements, s.model, s.gas);
        // Whole stage over its partition function, per gram: nothing else multiplies it.
        EXPECT_EQ(n0, fraction * ground.abundance * s.gas.hydrogen_nuclei_density[0] /
                          (u * s.gas.mass_density[0]));
        for (float chi : {0.5f, 2.2f, 5.0f}) {
          const float n = lower_level_density(make_line(k, stage, chi), elements, s.model, s.gas);
          // Physical k = 8.617333e-5 eV/K; 11604.5 K/eV differs from 1/k by 1.6e-6.
          const double exponent = chi / (8.617333262e-5 * t);
          EXPECT_NEAR(n / n0 / std::exp(-exponent), 1.0, 2e-6 * exponent + 2e-6)
              << k << " " << stage << " " << t << " " << chi;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavek

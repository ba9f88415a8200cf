/*
 * Checks the line opacity and the depth factors behind it against independently evaluated numbers,
 * against the physical formulas and for its scaling with gf. Each test builds a line, an
 * atmosphere and a gas state, then hands them with a microturbulence to the testing helpers. The
 * hand-made atmospheres set depth 0 only, so the tests using them read no other depth. The gf test
 * takes a built-in model instead and walks every built-in depth.
 */
#include "line/line_opacity.hpp"

#include <gtest/gtest.h>

#include "production.hpp"

#include <cmath>
#include <cstring>

#include "line/voigt.hpp"
#include "model/model_grid.hpp"

namespace tavek {
namespace {

constexpr int C = 0, NA = 3, MG = 4, CA = 9, FE = 15, SR = 20, BA = 24, EU = 30, HG = 38;

// Derives gf from log_gf (-1.5 gives 0.0316) and takes the abundance from the built-in table, so a
// test with its own element table must set the abundance itself.
CurrentLine make_line(int row, int stage, float wavelength, float log_gf, float chi,
                      float damping) {
  CurrentLine line;
  line.element_row = row;
  line.stage = stage;
  line.wavelength = wavelength;
  line.log_gf = log_gf;
  line.gf = std::pow(10.0f, log_gf);
  line.excitation_potential = chi;
  line.abundance = abundance_per_hydrogen(builtin_element_table()[row]);
  line.damping_constant = damping;
  return line;
}

// The member order matters: WorkedExamples unpacks this struct by position into model, gas and
// xi_t.
struct Depth {
  ModelAtmosphere model;
  GasState gas;
  float microturbulence;
};

Depth make_depth(float t, float pe, float nh, float rho, float xi_t) {
  Depth s;
  s.model.temperature[0] = t;
  s.model.electron_pressure[0] = pe;
  s.microturbulence = xi_t;
  s.gas.hydrogen_nuclei_density[0] = nh;
  s.gas.mass_density[0] = rho;
  return s;
}

// Worked examples, evaluated independently in double precision (partition
// functions from the single-precision coefficients); the far offsets lie in the
// asymptotic wing.
TEST(LineOpacity, WorkedExamples) {
  struct Case {
    CurrentLine line;
    Depth depth;
    float offset;
    double kappa_centre, kappa_offset;
  };
  // Takes gf and the abundance as plain numbers, so the expected values do not depend on the
  // built-in abundances; log_gf is not set here.
  auto line = [](int row, int stage, float lambda, float gf, float chi, float abundance,
                 float damping) {
    CurrentLine l;
    l.element_row = row;
    l.stage = stage;
    l.wavelength = lambda;
    l.gf = gf;
    l.excitation_potential = chi;
    l.abundance = abundance;
    l.damping_constant = damping;
    return l;
  };
  // The first two cases differ only in the stage, which leaves the profile alone: both expected
  // opacities grow by the same factor, 8.25.
  const Case cases[] = {
      {line(FE, 1, 5001.23f, 0.031622777f, 2.2f, 4.6773514e-5f, 2.2e8f),
       make_depth(5800.0f, 30.0f, 1.1e17f, 2.6e-7f, 2.0f), 1.5f, 57.515009, 8.4445743e-05},
      {line(FE, 2, 5001.23f, 0.031622777f, 2.2f, 4.6773514e-5f, 2.2e8f),
       make_depth(5800.0f, 30.0f, 1.1e17f, 2.6e-7f, 2.0f), 1.5f, 474.57122, 0.00069678367},
      {line(NA, 1, 5889.95f, 1.3182567f, 0.0f, 2.1379621e-6f, 5.0e8f),
       make_depth(9000.0f, 400.0f, 5e16f, 1.2e-7f, 4.0f), 3.0f, 118.32618, 0.00032026324},
  };
  const ElementTable& elements = builtin_element_table();
  for (const Case& c : cases) {
    const auto& [model, gas, xi_t] = c.depth;
    EXPECT_NEAR(testing::line_opacity(c.line, elements, model, gas, xi_t, 0, 0.0f) / c.kappa_centre,
                1.0, 5e-6)
        << c.line.element_row << " " << c.line.stage;
    // Dividing by the expected value makes the tolerance relative; an absolute 5e-6 would let an
    // opacity of 8.4e-5 be wrong by 6 %.
    EXPECT_NEAR(testing::line_opacity(c.line, elements, model, gas, xi_t, 0, c.offset) / c.kappa_offset,
                1.0, 5e-6)
        << c.line.element_row << " " << c.line.stage;
  }
}

// Doppler width from the thermal speed sqrt(2kT/m) and the microturbulence; the
// damping parameter is Gamma / (4 pi Delta nu_D) with Delta nu_D = c Delta lambda_D / lambda^2.
TEST(LineOpacity, DopplerWidthAndDampingParameterArePhysical) {
  const ElementTable& elements = builtin_element_table();
  for (int row : {C, FE, BA, HG}) {
    for (float t : {4000.0f, 12000.0f, 40000.0f}) {
      for (float xi_t : {0.0f, 2.0f, 8.0f}) {
        ModelAtmosphere model;
        GasState gas;
        model.temperature[0] = t;
        model.electron_pressure[0] = 100.0f;
        gas.hydrogen_nuclei_density[0] = 1e17f;
        gas.mass_density[0] = 2e-7f;
        const CurrentLine line = make_line(row, 1, 6000.0f, -1.0f, 1.0f, 3e8f);
        const LineFactors factors = testing::line_factors(line, elements, model, gas, xi_t);
        const LineDepthFactors& f = factors[0];
        const double k = 1.380649e-16, amu = 1.66053907e-24, c_kms = 299792.458;
        // The division by 1e10 turns cm^2/s^2 into km^2/s^2, the unit of xi_t squared and of
        // c_kms.
        const double thermal2 = 2.0 * k * t / (elements[row].atomic_weight * amu) / 1e10;
        const double width = 6000.0 / c_kms * std::sqrt(thermal2 + double(xi_t) * xi_t);
        // the program's 0.01651225 lies 0.7 % below 2k/u: at most 0.35 % in the width
        EXPECT_NEAR(f.doppler_width_angstrom / width, 1.0, 4e-3) << row << " " << t << " " << xi_t;
        // Speed of light in angstroms per second, so the result is in Hz: a width of 0.02 A gives
        // 1.67e9 Hz and, with the damping constant 3e8, a damping parameter of 0.0143.
        const double dnu = 2.99792458e18 * f.doppler_width_angstrom / (6000.0 * 6000.0);
        EXPECT_NEAR(f.damping * 4.0 * M_PI * dnu / 3e8, 1.0, 2e-5);
        // line centre: H(a, 0) = 1 - 1.12838 a + a^2
        EXPECT_FLOAT_EQ(line_opacity_at(factors, 0, 0.0f) / f.kappa0,
                        1.0 - 1.12838 * f.damping + double(f.damping) * f.damping);
      }
    }
  }
}

TEST(LineOpacity, ProportionalToGf) {
  const ElementTable& elements = builtin_element_table();
  ModelAtmosphere model;
  GasState gas;
  prepare_builtin_model(1, 8, model, gas);
  CurrentLine line = make_line(FE, 1, 5001.23f, -1.5f, 2.2f, 2e8f);
  CurrentLine doubled = line;
  // Doubling a float is exact, which permits EXPECT_EQ below. log_gf keeps its old value, so the
  // test also requires the opacity to follow gf itself.
  doubled.gf = 2.0f * line.gf;
  for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
    for (float offset : {0.0f, 0.02f, 0.3f}) {
      EXPECT_EQ(testing::line_opacity(doubled, elements, model, gas, 2.0f, d, offset),
                2.0f * testing::line_opacity(line, elements, model, gas, 2.0f, d, offset));
    }
  }
}

}  // namespace
}  // namespace tavek

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "line/line_opacity.hpp"
#include "model/model_grid.hpp"

namespace tavek {
namespace {

bool bits_equal(float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; }

bool bits_equal(const LineDepthFactors& x, const LineDepthFactors& y) {
  return bits_equal(x.kappa0, y.kappa0) && bits_equal(x.damping, y.damping) &&
         bits_equal(x.doppler_width_angstrom, y.doppler_width_angstrom);
}

// The depth factors of a line from the per-run ionisation and Doppler-speed
// tables equal those computed per line, bit for bit: every built-in model, two
// microturbulences, every element, both stages, every depth, lines across the
// window with weak and strong gf and low and high excitation.
TEST(LineDepthTables, FactorsAreBitIdenticalOnEveryModel) {
  ElementTable elements = builtin_element_table();
  elements[15].enhancement = 0.5f;   // Fe
  elements[24].enhancement = -0.8f;  // Ba
  struct Shape {
    float wavelength, log_gf, chi;
  };
  const Shape shapes[] = {
      {3400.5f, -3.1f, 0.0f}, {5001.23f, -1.5f, 2.2f}, {6562.9f, 0.4f, 4.8f}, {9999.1f, 1.2f, 9.3f}};
  for (float xi_t : {0.0f, 2.5f}) {
    for (int cls = 1; cls <= 2; ++cls) {
      for (int choice = 1; choice <= NTEFF; ++choice) {
        ModelAtmosphere model;
        GasState gas;
        prepare_builtin_model(cls, choice, xi_t, model, gas);
        const PartitionTable partitions = compute_partition_table(model);
        const IonisationTable ionisation = compute_ionisation_table(elements, model, gas, partitions);
        const DopplerSpeedTable doppler = compute_doppler_speed_table(elements, model);
        for (int k = 0; k < NELEM; ++k) {
          for (int stage : {1, 2}) {
            for (const Shape& s : shapes) {
              CurrentLine line;
              line.element_row = k;
              line.stage = stage;
              line.wavelength = s.wavelength;
              line.log_gf = s.log_gf;
              line.gf = std::pow(10.0f, s.log_gf);
              line.excitation_potential = s.chi;
              line.abundance = abundance_per_hydrogen(elements[k]);
              line.damping_constant = 1.118e16f / (s.wavelength * s.wavelength);
              for (int d = 0; d < NDEPTH; ++d) {
                const LineDepthFactors per_line =
                    compute_line_depth_factors(line, elements, model, gas, partitions, d);
                const LineDepthFactors tabled =
                    compute_line_depth_factors(line, model, gas, ionisation, doppler, d);
                ASSERT_TRUE(bits_equal(per_line, tabled))
                    << "xi " << xi_t << " class " << cls << " choice " << choice << " row " << k
                    << " stage " << stage << " lambda " << s.wavelength << " depth " << d;
                // And through the profile, against the opacity written out in full.
                for (float offset : {0.0f, 0.05f, 1.3f}) {
                  ASSERT_TRUE(bits_equal(compute_line_opacity(line, elements, model, gas, d, offset),
                                         line_opacity_at(tabled, offset)))
                      << "xi " << xi_t << " class " << cls << " choice " << choice << " row " << k
                      << " stage " << stage << " lambda " << s.wavelength << " depth " << d
                      << " offset " << offset;
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavek

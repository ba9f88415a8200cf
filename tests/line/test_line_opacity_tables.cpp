#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "line/line_opacity.hpp"
#include "line_oracle.hpp"
#include "model/model_grid.hpp"

namespace tavek {
namespace {

bool bits_equal(float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The line opacity from the per-run ionisation and Doppler-speed tables and the
// line's depth factors equals the opacity written out straight, bit for bit:
// every built-in model, two microturbulences, every element, both stages, every
// depth, lines across the window with weak and strong gf and low and high
// excitation, offsets from the core to the far wing.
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
        prepare_builtin_model(cls, choice, model, gas);
        const PartitionTable partitions = precompute_partition_functions(model);
        const IonisationTable ionisation = precompute_ionisation(elements, model, gas, partitions);
        const DopplerSpeedTable doppler = precompute_doppler_speeds(elements, model, xi_t);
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
              const LineFactors factors = precompute_line_factors(line, model, gas, ionisation, doppler);
              for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
                for (float offset : {0.0f, 0.004f, 0.05f, 0.3f, 1.3f, 6.5f}) {
                  ASSERT_TRUE(bits_equal(oracle::line_opacity(line, elements, model, gas, xi_t, d, offset),
                                         line_opacity_at(factors, d, offset)))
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

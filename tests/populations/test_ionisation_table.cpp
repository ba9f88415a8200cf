#include <gtest/gtest.h>

#include "line_oracle.hpp"

#include <cstring>

#include "model/model_grid.hpp"
#include "populations/ionisation.hpp"

namespace tavek {
namespace {

bool bits_equal(float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The per-run table of stage fractions and U rho gives the lower-level density of
// the direct evaluation bit for bit: every built-in model, element, stage and
// depth (including those where N_II/N_I overflows and the limiting fraction is
// taken), excitation potentials from the ground level to far above the usual
// range, and abundances with and without an enhancement.
TEST(IonisationTable, LowerLevelDensityIsBitIdenticalOnEveryModel) {
  ElementTable enhanced = builtin_element_table();
  for (int k = 0; k < NELEM; ++k) enhanced[k].enhancement = (k % 3 == 0) ? 0.75f : -1.25f;
  const float excitation_potentials[] = {0.0f, 0.12f, 1.7f, 4.33f, 10.2f};
  for (int cls = 1; cls <= 2; ++cls) {
    for (int choice = 1; choice <= NTEFF; ++choice) {
      ModelAtmosphere model;
      GasState gas;
      prepare_builtin_model(cls, choice, model, gas);
      const PartitionTable partitions = precompute_partition_functions(model);
      const IonisationTable table = precompute_ionisation(enhanced, model, gas, partitions);
      for (int k = 0; k < NELEM; ++k) {
        const float abundances[] = {abundance_per_hydrogen(builtin_element_table()[k]),
                                    abundance_per_hydrogen(enhanced[k]), 1.0f};
        for (int stage : {1, 2}) {
          for (float chi : excitation_potentials) {
            for (float abundance : abundances) {
              CurrentLine line;
              line.element_row = k;
              line.stage = stage;
              line.excitation_potential = chi;
              line.abundance = abundance;
              for (int d = 0; d < BUILTIN_DEPTHS; ++d) {
                const float direct = oracle::lower_level_density(line, enhanced, model, gas, d);
                const float fast = lower_level_density_at(table, line, model, gas, d);
                ASSERT_TRUE(bits_equal(direct, fast))
                    << "class " << cls << " choice " << choice << " row " << k << " stage "
                    << stage << " chi " << chi << " abundance " << abundance << " depth " << d
                    << ": " << direct << " " << fast;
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

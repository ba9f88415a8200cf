// Ionisation energies and atomic partition functions of Barklem & Collet (2016):
// range checks over the generated tables and their interpolation
// (atomic_data.hpp, temperature_grid.hpp).
#include "data/atomic_data.hpp"

#include <array>
#include <cmath>

#include "data/physics_tables.hpp"
#include "data/temperature_grid.hpp"

namespace tavek::modern {

static_assert(MAX_ATOMIC_NUMBER == tables::MAX_Z && MAX_STAGE == tables::STAGES);

std::optional<float> ionisation_energy(int z, int stage) {
  if (z < 1 || z > MAX_ATOMIC_NUMBER || stage < 1 || stage > MAX_STAGE) return std::nullopt;
  const float energy = tables::IONISATION_ENERGIES[z - 1][stage - 1];
  if (energy <= 0.0f) return std::nullopt;  // -1 in the table: no such ion
  return energy;
}

bool ion_exists(int z, int stage) {
  if (z < 1 || z > MAX_ATOMIC_NUMBER || stage < 1 || stage > MAX_STAGE) return false;
  return stage == 1 || ionisation_energy(z, stage - 1).has_value();
}

std::optional<float> atomic_partition_function(int z, int stage, float temperature) {
  if (!ion_exists(z, stage) || !(temperature > 0.0f) || !std::isfinite(temperature)) return std::nullopt;
  // Each existing species' row, its ordinates and derivatives formed at first use.
  static const auto rows = [] {
    std::array<std::array<TemperatureGridRow, MAX_STAGE>, MAX_ATOMIC_NUMBER> out{};
    for (int k = 1; k <= MAX_ATOMIC_NUMBER; ++k)
      for (int s = 1; s <= MAX_STAGE; ++s)
        if (ion_exists(k, s))
          out[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(s - 1)] =
              temperature_grid_row(tables::ATOMIC_PARTITION[k - 1][s - 1], GridQuantity::PartitionFunction);
    return out;
  }();
  return interpolate_on_temperature_grid(rows[static_cast<std::size_t>(z - 1)][static_cast<std::size_t>(stage - 1)],
                                         temperature);
}

}  // namespace tavek::modern

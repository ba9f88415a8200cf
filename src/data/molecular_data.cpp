// Lookup and interpolation of the Barklem & Collet (2016) molecular tables
// (molecular_data.hpp, temperature_grid.hpp).
#include "data/molecular_data.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "data/physics_tables.hpp"
#include "data/temperature_grid.hpp"

namespace tavek::modern {
namespace {

const tables::MoleculeEntry& entry(int index) {
  if (index < 0 || index >= tables::MOLECULES)
    throw std::out_of_range("molecule index " + std::to_string(index) + " outside 0.." +
                            std::to_string(tables::MOLECULES - 1));
  return tables::MOLECULE_ENTRIES[index];
}

}  // namespace

int molecule_count() { return tables::MOLECULES; }

std::optional<int> find_molecule(std::string_view name) {
  for (int i = 0; i < tables::MOLECULES; ++i)
    if (name == tables::MOLECULE_ENTRIES[i].name) return i;
  return std::nullopt;
}

MoleculeInfo molecule_info(int index) {
  const tables::MoleculeEntry& e = entry(index);
  return {e.name, e.first_z, e.second_z, e.charge, e.charged_z};
}

namespace {
// Each molecule's two rows, their ordinates and derivatives formed at first use.
const std::vector<TemperatureGridRow>& rows(GridQuantity quantity) {
  auto make = [](GridQuantity q) {
    std::vector<TemperatureGridRow> out;
    for (int i = 0; i < tables::MOLECULES; ++i)
      out.push_back(temperature_grid_row(
          q == GridQuantity::PartitionFunction ? tables::MOLECULAR_PARTITION[i] : tables::LOG10_KP_PASCAL[i], q));
    return out;
  };
  static const std::vector<TemperatureGridRow> partition = make(GridQuantity::PartitionFunction);
  static const std::vector<TemperatureGridRow> constant = make(GridQuantity::LogEquilibriumConstant);
  return quantity == GridQuantity::PartitionFunction ? partition : constant;
}
}  // namespace

float molecular_partition_function(int index, float temperature) {
  entry(index);
  return interpolate_on_temperature_grid(rows(GridQuantity::PartitionFunction)[static_cast<std::size_t>(index)],
                                         temperature);
}

float log10_dissociation_constant_pascal(int index, float temperature) {
  entry(index);
  return interpolate_on_temperature_grid(rows(GridQuantity::LogEquilibriumConstant)[static_cast<std::size_t>(index)],
                                         temperature);
}

float log10_dissociation_constant(int index, float temperature) {
  return log10_dissociation_constant_pascal(index, temperature) + 1.0f;
}

}  // namespace tavek::modern

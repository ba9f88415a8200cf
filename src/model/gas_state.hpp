#pragma once
#include <array>

#include "model/model_atmosphere.hpp"

namespace tavek {

inline constexpr int NHLEVEL = 5;  // hydrogen levels stored (and summed by the continuum)
inline constexpr int NHSUM = 16;   // hydrogen levels in the neutral-hydrogen partition sum

// Gas state derived once per depth from T and Pe (index 0 = surface point).
struct GasState {
  std::array<DepthArray, NHLEVEL> hydrogen_level_population{};  // [n-1][d], cm^-3
  DepthArray neutral_carbon_density{};   // cm^-3
  DepthArray neutral_magnesium_per_h{};  // Mg I atoms per neutral H atom
  DepthArray neutral_silicon_per_h{};    // Si I atoms per neutral H atom
  DepthArray hydrogen_nuclei_density{};  // cm^-3, all forms
  DepthArray mass_density{};             // g cm^-3
};

// Fills every field of `gas` at depth d from model.temperature[d] and
// model.electron_pressure[d] (nothing else of the model is read).
void compute_gas_state(const ModelAtmosphere& model, int d, GasState& gas);

}  // namespace tavek

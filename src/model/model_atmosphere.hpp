#pragma once
#include <array>

#include "run_sizes.hpp"

namespace tavek {

using DepthArray = std::array<float, NDEPTH>;  // index 0 = surface point

// The chosen model atmosphere. tau5000 and electron_density hold log10 values
// from the load until the model table is written, linear values afterwards.
struct ModelAtmosphere {
  DepthArray tau5000{};            // optical depth at 5000 A
  DepthArray temperature{};        // K
  DepthArray electron_density{};   // Ne, cm^-3
  DepthArray electron_pressure{};  // Pe = Ne k T, dyn cm^-2 (k = 1.38066e-16)
  DepthArray microturbulence{};    // km/s, the typed value at every depth
  int luminosity_class = 0;        // 1 dwarf, 2 giant
  int teff_choice = 0;             // 1..8
  int effective_temperature = 0;   // K
  float log_g = 0.0f;
};

}  // namespace tavek

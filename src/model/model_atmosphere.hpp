#pragma once
#include <array>

#include "run_sizes.hpp"

namespace tavek {

using DepthArray = std::array<float, MAX_DEPTHS>;  // index 0 = surface point; depths past the model's count unused

// The model atmosphere the physics reads: linear values at every depth, built
// once from a model's tabulated (logarithmic) columns.
struct ModelAtmosphere {
  DepthArray tau5000{};            // optical depth at 5000 A
  DepthArray temperature{};        // K
  DepthArray electron_density{};   // Ne, cm^-3
  DepthArray electron_pressure{};  // Pe = Ne k T, dyn cm^-2 (k = 1.38066e-16)
  int effective_temperature = 0;   // K
  float log_g = 0.0f;              // log10 of the surface gravity, cgs
  int depths = BUILTIN_DEPTHS;     // depth points in use: indices 0 .. depths-1
};

// A model as tabulated: three columns from the surface point inwards.
struct ModelColumns {
  DepthArray log_tau5000{};
  DepthArray temperature{};           // K
  DepthArray log_electron_density{};  // log10 Ne, Ne in cm^-3
  int depths = BUILTIN_DEPTHS;        // rows in use: indices 0 .. depths-1 (the built-in tables' 20)
};

// The linear model atmosphere of tabulated columns: tau5000 = 10^log tau5000,
// Ne = 10^log Ne, Pe = Ne k T (k = 1.38066e-16 erg/K), single precision.
ModelAtmosphere linear_model_atmosphere(const ModelColumns& columns, int effective_temperature, float log_g);

}  // namespace tavek

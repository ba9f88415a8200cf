#pragma once
#include <array>

#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"

namespace tavek {

// One built-in model: three columns from the surface point inwards.
struct BuiltinModel {
  DepthArray log_tau5000;
  DepthArray temperature;           // K
  DepthArray log_electron_density;  // log10 Ne, Ne in cm^-3
};

inline constexpr int NTEFF = 8;  // temperature choices per luminosity class

// [luminosity_class - 1][teff_choice - 1]
extern const std::array<std::array<BuiltinModel, NTEFF>, 2> MODEL_GRID;

// Sets class, choice, effective temperature and log g, and copies the chosen
// model's columns (log values) into `model`. Microturbulence is left as it is.
void load_model(int luminosity_class, int teff_choice, ModelAtmosphere& model);

// Turns tau5000 and electron_density into linear values, forms the electron
// pressure and computes the gas state at every depth, surface first.
void linearise_model(ModelAtmosphere& model, GasState& gas);

// Convenience for tests and benchmarks: load + linearise with the given microturbulence.
void prepare_builtin_model(int luminosity_class, int teff_choice, float microturbulence,
                           ModelAtmosphere& model, GasState& gas);

}  // namespace tavek

#pragma once
#include <array>

#include "model/gas_state.hpp"
#include "model/model_atmosphere.hpp"

namespace tavek {

// One built-in model as tabulated: three columns from the surface point inwards.
using BuiltinModel = ModelColumns;

inline constexpr int NTEFF = 8;  // temperature choices per luminosity class (BUILTIN_DEPTHS points each: run_sizes.hpp)

// [luminosity_class - 1][teff_choice - 1]
extern const std::array<std::array<BuiltinModel, NTEFF>, 2> MODEL_GRID;

// Effective temperature (K) of temperature choice 1..8 and log g (cgs) of a
// class (1 dwarf, 2 giant) and choice.
int builtin_effective_temperature(int teff_choice);
float builtin_log_g(int luminosity_class, int teff_choice);

// The linear model atmosphere of a built-in model: tau5000 = 10^log tau5000,
// Ne = 10^log Ne, Pe = Ne k T.
ModelAtmosphere builtin_model_atmosphere(int luminosity_class, int teff_choice);

// A built-in model and its gas state at every depth, surface first.
void prepare_builtin_model(int luminosity_class, int teff_choice, ModelAtmosphere& model, GasState& gas);

}  // namespace tavek

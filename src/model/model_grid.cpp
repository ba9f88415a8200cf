#include "model/model_grid.hpp"

#include <cmath>

namespace tavek {

namespace {
// Effective temperature (K) per temperature choice, the same for both classes.
constexpr std::array<int, NTEFF> EFFECTIVE_TEMPERATURES = {30000, 20000, 15000, 10000,
                                                           9000,  8000,  7000,  6000};
// log10 g (cgs) per [class - 1][choice - 1]: dwarfs, then giants.
constexpr std::array<std::array<float, NTEFF>, 2> LOG_SURFACE_GRAVITY = {{
    {4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.5f, 4.5f},
    {3.5f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 2.5f, 2.5f},
}};

constexpr float BOLTZMANN_PE = 1.38066e-16f;  // erg/K, for Pe = Ne k T of the model
}  // namespace

void load_model(int luminosity_class, int teff_choice, ModelAtmosphere& model) {
  const BuiltinModel& source = MODEL_GRID.at(luminosity_class - 1).at(teff_choice - 1);
  model.luminosity_class = luminosity_class;
  model.teff_choice = teff_choice;
  model.effective_temperature = EFFECTIVE_TEMPERATURES[teff_choice - 1];
  model.log_g = LOG_SURFACE_GRAVITY[luminosity_class - 1][teff_choice - 1];
  model.tau5000 = source.log_tau5000;
  model.temperature = source.temperature;
  model.electron_density = source.log_electron_density;
}

void linearise_model(ModelAtmosphere& model, GasState& gas) {
  for (int d = 0; d < NDEPTH; ++d) {
    model.tau5000[d] = std::pow(10.0f, model.tau5000[d]);
    model.electron_density[d] = std::pow(10.0f, model.electron_density[d]);
    model.electron_pressure[d] = model.electron_density[d] * BOLTZMANN_PE * model.temperature[d];
    compute_gas_state(model, d, gas);
  }
}

void prepare_builtin_model(int luminosity_class, int teff_choice, float microturbulence,
                           ModelAtmosphere& model, GasState& gas) {
  model.microturbulence.fill(microturbulence);
  load_model(luminosity_class, teff_choice, model);
  linearise_model(model, gas);
}

}  // namespace tavek

// The linear model atmosphere the physics reads, from a model's tabulated columns
// (log tau5000, T, log Ne): tau5000 = 10^log tau5000, Ne = 10^log Ne and the
// electron pressure of an ideal gas, Pe = Ne k T in dyn cm^-2.
#include "model/model_atmosphere.hpp"

#include <cmath>

#include "constants.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek {

namespace {
constexpr float BOLTZMANN_PE = constants::BOLTZMANN_MODEL;  // erg/K, for Pe = Ne k T of the model
}

ModelAtmosphere linear_model_atmosphere(const ModelColumns& columns, int effective_temperature, float log_g) {
  ModelAtmosphere model;
  model.effective_temperature = effective_temperature;
  model.log_g = log_g;
  model.temperature = columns.temperature;
  model.depths = columns.depths;
  for (int d = 0; d < model.depths; ++d) {
    model.tau5000[d] = elementary::exp10(columns.log_tau5000[d]);
    model.electron_density[d] = elementary::exp10(columns.log_electron_density[d]);
    model.electron_pressure[d] = model.electron_density[d] * BOLTZMANN_PE * model.temperature[d];
  }
  return model;
}

}  // namespace tavek

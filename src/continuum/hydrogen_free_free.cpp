// H I free-free absorption with the van Hoof et al. (2014) Gaunt factors (see
// hydrogen_free_free.hpp).
#include "continuum/hydrogen_free_free.hpp"
#include "constants.hpp"

#include <cmath>

#include "continuum/continuum_tables.hpp"
#include "numeric/elementary_functions.hpp"

namespace tavek {

namespace {
float log_gamma2_of(float T) { return elementary::log10(constants::RYDBERG_EV / (constants::BOLTZMANN_EV * T)); }
float gaunt_at(float log_gamma2, float T, float lambda) {
  const float log_u = elementary::log10(constants::HC_OVER_K_CODATA / (lambda * T));
  return continuum_tables::gaunt_free_free(log_gamma2, log_u);
}
}  // namespace

float hydrogen_free_free_gaunt(float T, float lambda) { return gaunt_at(log_gamma2_of(T), T, lambda); }

HydrogenFreeFreeLayer hydrogen_free_free_layer(float T, float n_e, float n_hii) {
  return {(n_e * 3.6919e-22f) * (n_hii * 1e-15f), std::sqrt(T), log_gamma2_of(T)};
}

float hydrogen_free_free_nu3(float lambda) {
  const float nu15 = constants::LIGHT_ANGSTROM_HZ_CODATA / lambda * 1e-15f;
  return (nu15 * nu15) * nu15;
}

float hydrogen_free_free_of(const HydrogenFreeFreeLayer& layer, float T, float nu3, float lambda, float stimulated) {
  const float k = layer.densities / (layer.sqrt_t * nu3);
  return (k * gaunt_at(layer.log_gamma2, T, lambda)) * stimulated;
}

}  // namespace tavek

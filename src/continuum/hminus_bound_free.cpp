// H- photo-detachment (see hminus_bound_free.hpp).
#include "continuum/hminus_bound_free.hpp"
#include "constants.hpp"

#include "continuum/continuum_tables.hpp"
#include "continuum/stimulated_emission.hpp"

namespace tavek {

float hminus_bound_free_cross_section(float lambda) {
  return continuum_tables::hminus_cross_section_mb(constants::HC_EV_ANGSTROM / lambda) * 1e-18f;
}

float hminus_bound_free_of(float n_hminus, float cross_section, float stimulated) {
  return (n_hminus * cross_section) * stimulated;
}

float hminus_bound_free(float T, float n_hminus, float lambda) {
  return hminus_bound_free_of(n_hminus, hminus_bound_free_cross_section(lambda), stimulated_emission_factor(T, lambda));
}

}  // namespace tavek
